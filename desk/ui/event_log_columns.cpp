// The event log windows' column fitting: the widths of the list's columns that are not
// the user's, fitted to the window and to the texts of the rows (each measured as the list
// measures a cell), and which widths count as the user's. The rest of the list window is
// in event_log_dlgs.cpp.
#include "desk/ui/event_log_dlgs.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QMetaObject>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "desk/log_columns.h"

namespace tarvix {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

double CEventLogDlg::WidthScale() const {
  // The widths are kept in pixels of the 8-point dialog font they were made for (about five
  // pixels a character); a larger desktop font widens the columns alike.
  const double scale = QFontMetricsF(list_->font()).averageCharWidth() / 5.0;
  return scale > 1.0 ? scale : 1.0;
}

// The columns whose width is not the user's (none stored, none sized) are fitted to the
// window and the rows: a date column to its whole form, a column of short texts to its
// longest text (to its default while there are no rows), and the free-text columns share
// what the window has to spare. The user's columns keep their widths.
void CEventLogDlg::FitColumnsToWindow() {
  // Not while the rows are being read or a command changes them: their end asks again.
  if (list_ == nullptr || Loading() || !list_->isEnabled() || AllWidthsUsers()) return;
  const LogFamily& f = core_.Info();
  const std::vector<bool>& users = core_.Layout().stored;
  const size_t n = f.columns.size();
  const bool rows = core_.RowCount() > 0;
  std::vector<int> base(n), wanted(n);
  std::vector<bool> free(n, false);
  const std::vector<int> cells = SampledCellWidths();
  for (size_t i = 0; i < n; ++i) {
    const int column = static_cast<int>(i);
    base[i] = static_cast<int>(f.columns[i].width * WidthScale() + 0.5);
    if (i < users.size() && users[i]) {
      wanted[i] = list_->columnWidth(column);
      continue;
    }
    wanted[i] = std::max(list_->header()->sectionSizeHint(column), cells[i]);
    switch (f.columns[i].text) {
      case LogColumnText::kFree: free[i] = true; break;
      case LogColumnText::kShort:
        if (!rows) wanted[i] = std::max(wanted[i], base[i]);
        break;
      case LogColumnText::kDateTime:
      case LogColumnText::kReceived: wanted[i] = std::max(wanted[i], FormWidth(column)); break;
    }
  }
  const std::vector<int> widths = FitLogColumns(base, wanted, list_->viewport()->width(), free);
  fitting_ = true;
  for (size_t i = 0; i < n; ++i)
    if (list_->columnWidth(static_cast<int>(i)) != widths[i]) list_->setColumnWidth(static_cast<int>(i), widths[i]);
  fitting_ = false;
  fittedToRows_ = rows;
}

// One fit for the resizes and row changes that come at once, after the last of them.
void CEventLogDlg::QueueFit() {
  if (list_ == nullptr || AllWidthsUsers()) return;
  fit_.Ask();
}

bool CEventLogDlg::AllWidthsUsers() const {
  const std::vector<bool>& users = core_.Layout().stored;
  return std::all_of(users.begin(), users.end(), [](bool user) { return user; });
}

// A width the user sets is his from now on, and so are the widths fitted to the rows
// beside it (the layout he adjusts); widths fitted to an empty list are not: they are
// fitted again, to the rows that come.
void CEventLogDlg::KeepUsersWidth(int column) {
  std::vector<bool>& users = core_.Layout().stored;
  if (fittedToRows_) std::fill(users.begin(), users.end(), true);
  if (column >= 0 && static_cast<size_t>(column) < users.size()) users[static_cast<size_t>(column)] = true;
}

// The width of a date column's whole form at the list's font: its texts with every digit
// the font's widest, measured as the list measures a cell.
int CEventLogDlg::FormWidth(int column) const {
  const std::vector<std::string> forms =
      LogColumnFormTexts(core_.Info().columns.at(static_cast<size_t>(column)), CurrentTextFormats());
  const QFontMetricsF metrics(list_->font());
  QChar widest('0');
  for (char16_t digit = u'1'; digit <= u'9'; ++digit)
    if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest)) widest = QChar(digit);
  int width = 0;
  for (const std::string& form : forms) {
    QString text = Q(form);
    for (QChar& c : text)
      if (c.isDigit()) c = widest;
    width = std::max(width, CellWidth(column, text));
  }
  return width;
}

// The width a cell of the column takes for a text (with the row's image in the first
// column), as the list's items measure themselves.
int CEventLogDlg::CellWidth(int column, const QString& text) const {
  QStyleOptionViewItem option;
  option.initFrom(list_);
  option.widget = list_;
  option.font = list_->font();
  option.fontMetrics = QFontMetrics(option.font);
  option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  option.textElideMode = list_->textElideMode();
  option.features = QStyleOptionViewItem::HasDisplay;
  option.text = text;
  if (column == 0) {
    const int icon = list_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list_);
    const QSize size = list_->iconSize().isValid() ? list_->iconSize() : QSize(icon, icon);
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.icon = LogRowIcon(core_.Kind(), 0);
    option.decorationSize = option.icon.actualSize(size);
  }
  return list_->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), list_).width();
}

// The widths the columns need for their texts, each measured as the list measures a cell,
// on the rows in view and on the rows with the longest texts of that column: every cell of
// a long log laid out would take seconds, and its widest cell is among its longest texts.
std::vector<int> CEventLogDlg::SampledCellWidths() const {
  const size_t columns = core_.Info().columns.size();
  std::vector<int> widths(columns, -1);
  const int count = core_.RowCount();
  if (count == 0) return widths;
  constexpr int kInView = 128;  // at most, from the first row in view
  constexpr size_t kLongest = 16;
  const QModelIndex top = list_->indexAt(QPoint(0, 0));
  const QModelIndex bottom = list_->indexAt(QPoint(0, list_->viewport()->height() - 1));
  const int first = top.isValid() ? top.row() : 0;
  const int last = bottom.isValid() ? std::min(bottom.row(), first + kInView - 1) : std::min(count, kInView) - 1;
  if (!longestKnown_) {
    longestRows_ = LongestTextRows(count, columns, kLongest,
                                   [this](int row, size_t c) { return core_.Row(row).text.Size(c); });
    longestKnown_ = true;
  }
  for (size_t c = 0; c < columns; ++c) {
    const int column = static_cast<int>(c);
    auto measure = [&](int row) {
      widths[c] = std::max(widths[c], list_->sizeHintForIndex(model_->index(row, column)).width());
    };
    for (int row = first; row <= last; ++row) measure(row);
    for (const int row : longestRows_[c])
      if (row < count) measure(row);
  }
  return widths;
}

}  // namespace tarvix
