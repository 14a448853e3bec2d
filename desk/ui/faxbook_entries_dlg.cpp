/*
 * Shows one FaxBook as a multi-select list and drives its commands from a menu bar, header clicks,
 * double-clicks and a right-button menu. Each command is posted as a window command and arrives in
 * OnCommand, which refuses all but the sort while the book loads. OnCommand hands data work to the
 * FaxBook functions, and those read and change the list through the FaxBookView overrides here
 * (RowCount, Row, AddRow and the rest). A column's width is either the user's, kept and saved, or
 * fitted to the window and the longest texts by a coalesced fit that is queued on each resize and
 * row change. Closing goes through CloseWindow, which picks the selected entry, saves the list
 * settings and ends the dialog; OnDestroy then records the current book as the default.
 * CEditFaxBookEntryDlg edits one record and hands it back only after its check passes.
 */
#include "desk/ui/faxbook_entries_dlg.h"

#include <algorithm>
#include <utility>
#include <QAbstractItemModel>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>

#include "desk/log_columns.h"
#include "desk/ui/faxbook_books_dlgs.h"
#include "desk/ui/faxbook_bulk_dlgs.h"
#include "desk/ui/faxbook_help.h"
#include "platform/ui/menu_font_helpers.h"
#include "platform/ui/resources.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

using namespace tarvix;

namespace {

// Widths used when no width is stored for a column, and the base widths FitLogColumns starts from
// on every fit.
constexpr int kDefaultWidths[kFaxBookFields] = {164, 148, 113, 75, 75, 75, 66, 61};

const char* kListTip =
    "Double-click an entry to select it into the SendFax system. A FaxBook entry has a total of eight fields: "
    "[Recipient], [Fax Number], [Field 1], [Field 2], [Field 3], [Field 4], [Field 5], and [Field 6]. Even though "
    "there are a total of eight fields, you do not the [Recipient] have to fill in all of the fields. The only two "
    "mandatory fields are and [Fax Number]. The recipient needs to be in the first field and the fax number needs to "
    "be in the second field. You can use Field 1 - 6 for anything you want. You can merge these fields into the "
    "cover page editor.";

// Tooltip for header column `column`: the first two columns have their own texts, and any later
// column names its optional field by column - 1, so column 4 gives "Field 3".
QString HeaderTip(int column) {
  if (column == kRecipient)
    return "This recipient field is the name of the person or company where the fax will be sent to.";
  if (column == kFaxNumber) return "The fax number where the fax is to be sent.";
  return QString("You can merge this optional field into a cover page from: [SendFax], [Edit Cover Page], [Fields], "
                 "[Field %1].")
      .arg(column - 1);
}

// Role under which each row keeps its entry number on column 0; AddRow stores it and Row reads it
// back, so the number survives the clear-and-refill of a sort.
constexpr int kEntryNumberRole = Qt::UserRole + 1;

// The window settings of the list (section Configure).
const char* const kWidthNames[kFaxBookFields] = {
    "ColumnWidthListCtrlRecipientFb", "ColumnWidthListCtrlFaxNumberFb", "ColumnWidthListCtrlField1Fb",
    "ColumnWidthListCtrlField2Fb",    "ColumnWidthListCtrlField3Fb",    "ColumnWidthListCtrlField4Fb",
    "ColumnWidthListCtrlField5Fb",    "ColumnWidthListCtrlField6Fb"};

// Menu 169: the list's right-button menu.
void RegisterFaxBookContextMenu() {
  // Each window's constructor calls this, but the static flag lets the menu's builder be
  // registered only once per process.
  static bool done = false;
  if (done) return;
  done = true;
  // Uses the same command ids as the menu bar, so a right-click choice ends in the same OnCommand
  // cases.
  RegisterMenuResource(169, [](QMenu* m) {
    AddMenuCommand(m, "&Add Entry...", CFaxBookEntriesDlg::ID_ADD);
    AddMenuCommand(m, "&Edit Entry...", CFaxBookEntriesDlg::ID_EDIT);
    AddMenuCommand(m, "&Delete Entry...", CFaxBookEntriesDlg::ID_DELETE);
    m->addSeparator();
    AddMenuCommand(m, "&Import Entries...", CFaxBookEntriesDlg::ID_IMPORT);
    AddMenuCommand(m, "E&xport Entries...", CFaxBookEntriesDlg::ID_EXPORT);
    AddMenuCommand(m, "&Remove Duplicates...", CFaxBookEntriesDlg::ID_REMOVE_DUPS);
    m->addSeparator();
    AddMenuCommand(m, "&Group Send to All or Selected...", CFaxBookEntriesDlg::ID_GROUP_SEND);
  });
}

}  // namespace

// A negative sort argument means "use the stored setting"; both values are then range-checked, so
// a stored column of 9 falls back to 0 and an order outside 1-3 falls back to 1 (ascending).
CFaxBookEntriesDlg::CFaxBookEntriesDlg(FaxBookSession session, int sort_column, int sort_order, QWidget* parent)
    : PortDialog(IDD, parent), session_(std::move(session)) {
  if (sort_column < 0) sort_column = RegReadInt(kSectionConfigure, "ListCtrlSortByFb", 0);
  if (sort_order < 0) sort_order = RegReadInt(kSectionConfigure, "ListCtrlSortOrderFb", 1);
  sortColumn_ = sort_column >= 0 && sort_column < kFaxBookFields ? sort_column : 0;
  sortOrder_ = sort_order >= 1 && sort_order <= 3 ? sort_order : 1;
  // The menu bar is built before the list because BuildList's handlers and later calls such as
  // CheckSortItem look up actions in menuBar_.
  RegisterFaxBookContextMenu();
  setWindowTitle(kFaxBooksCaption);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  BuildMenuBar();
  layout->setMenuBar(menuBar_);
  BuildList();
  layout->addWidget(list_);
  // The size the window comes back to from maximised.
  resize(820, 420);
}

// The model is disconnected here because QObject deletes the children, the list among them, only
// after this destructor has run. Without it, the rowsRemoved that clearing fires would call
// QueueFit on a half-destroyed window.
CFaxBookEntriesDlg::~CFaxBookEntriesDlg() {
  // The list's rows go with the window's children, after this part of it.
  if (list_ != nullptr) list_->model()->disconnect(this);
}

void CFaxBookEntriesDlg::BuildMenuBar() {
  menuBar_ = new QMenuBar(this);
  // Each action is named "ctl<id>" so CheckSortItem, SetListFont and the header command can find
  // it later with findChild. Triggering an action posts its id to the window instead of calling a
  // handler directly, so every command reaches OnCommand and its loading check.
  auto add = [this](QMenu* menu, const QString& text, int id) {
    QAction* action = AddMenuCommand(menu, text, id);
    action->setObjectName(QString("ctl%1").arg(id));
    connect(action, &QAction::triggered, this, [this, id] { PostWindowCommand(Handle(), id, 0); });
    return action;
  };
  QMenu* file = menuBar_->addMenu("&File");
  add(file, "&Close FaxBooks", ID_CLOSE);
  QMenu* books = menuBar_->addMenu("Fax&Books");
  add(books, "&New...", ID_NEW);
  add(books, "&Open...", ID_OPEN);
  QMenu* edit = menuBar_->addMenu("&Edit");
  add(edit, "&Add Entry...", ID_ADD);
  add(edit, "&Edit Entry...", ID_EDIT);
  add(edit, "&Delete Entry...", ID_DELETE);
  add(edit, "&Import Entries...", ID_IMPORT);
  add(edit, "E&xport Entries...", ID_EXPORT);
  add(edit, "&Group Send to All or Selected...", ID_GROUP_SEND);
  add(edit, "&Remove Duplicates...", ID_REMOVE_DUPS);
  QMenu* options = menuBar_->addMenu("&Options");
  add(options, "&Re-Define FaxBooks Header Buttons...", ID_HEADERS);
  QMenu* search = menuBar_->addMenu("Se&arch");
  const char* searchTexts[] = {"&Recipient...", "&Fax Number...", "Field &1...", "Field &2...",
                               "Field &3...",   "Field &4...",     "Field &5...", "Field &6..."};
  for (int i = 0; i < kFaxBookFields; ++i) add(search, searchTexts[i], ID_SEARCH_FIRST + i);
  add(search, "&All Fields...", ID_SEARCH_ALL);
  QMenu* sort = menuBar_->addMenu("&Sort");
  // Checkable, with the check set by CheckSortItem from sortOrder_; the three ids map to orders 1,
  // 2 and 3 in that sequence.
  for (int id : {ID_SORT_ASCENDING, ID_SORT_DESCENDING, ID_SORT_NONE}) {
    QAction* a = add(sort, id == ID_SORT_ASCENDING ? "&Ascending" : id == ID_SORT_DESCENDING ? "&Descending" : "&No Sort", id);
    a->setCheckable(true);
  }
  QMenu* font = menuBar_->addMenu("&Font");
  const char* fonts[] = {"&MS Sans Serif", "&Courier", "&Courier New", "&OEM Fixed"};
  // Entry i posts ID_FONT_FIRST + i, which OnCommand turns into SetListFont(i + 1), so the four
  // texts line up with font numbers 1-4.
  for (int i = 0; i < 4; ++i) add(font, fonts[i], ID_FONT_FIRST + i)->setCheckable(true);
  QMenu* help = menuBar_->addMenu("&Help");
  add(help, "&Help", ID_HELP);
}

void CFaxBookEntriesDlg::BuildList() {
  list_ = new QTreeWidget(this);
  SetCtlId(list_, IDC_LIST);
  list_->setColumnCount(kFaxBookFields);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setAllColumnsShowFocus(true);
  list_->setAlternatingRowColors(true);
  list_->setSortingEnabled(false);
  // fitting_ is raised so the widths set here do not reach the sectionResized handler as user
  // sizing. A stored width of 0 or more marks the column as the user's; -1 (none stored) leaves it
  // free to be fitted.
  fitting_ = true;
  for (int i = 0; i < kFaxBookFields; ++i) {
    const int stored = RegReadInt(kSectionConfigure, kWidthNames[i], -1);
    users_[static_cast<size_t>(i)] = stored >= 0;
    list_->setColumnWidth(i, stored >= 0 ? stored : kDefaultWidths[i]);
    list_->headerItem()->setToolTip(i, HeaderTip(i));
  }
  fitting_ = false;
  list_->header()->setStretchLastSection(false);
  // Viewport resizes reach eventFilter, which queues a fit: the free columns must share the list's
  // new width.
  list_->viewport()->installEventFilter(this);
  connect(list_->header(), &QHeaderView::sectionResized, this, [this](int column) {
    if (!fitting_ && !loading_) KeepUsersWidth(column);  // the user sized a column: it stays so
  });
  // Rows added, changed or removed: the columns that are not the user's are fitted again.
  QAbstractItemModel* model = list_->model();
  connect(model, &QAbstractItemModel::rowsInserted, this, [this] { QueueFit(); });
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { QueueFit(); });
  connect(model, &QAbstractItemModel::dataChanged, this, [this] { QueueFit(); });
  connect(model, &QAbstractItemModel::modelReset, this, [this] { QueueFit(); });
  list_->setToolTip(kListTip);
  list_->header()->setSectionsClickable(true);
  // A header click changes only the column; the order stays sortOrder_, and the sort itself runs
  // when the posted ID_SORT_NOW arrives.
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (loading_) return;
    sortColumn_ = column;
    PostWindowCommand(Handle(), ID_SORT_NOW, 0);
  });
  // A double-click closes the window, and CloseWindow then picks the selected entry.
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (!loading_) PostWindowCommand(Handle(), ID_CLOSE, 0);
  });
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (!loading_) TrackContextMenu(169, Handle(), list_->viewport()->mapToGlobal(at));
  });
}

// loading_ stays true across the load so that commands, header clicks, double-clicks and width
// tracking are all held off.
bool CFaxBookEntriesDlg::OnInitDialog() {
  closing_ = false;
  loading_ = true;
  CheckSortItem();
  SetListFont(RegReadInt(kSectionConfigure, "ListCtrlFontFb", 1));
  // Shown maximised (the modal run shows it in this state).
  setWindowState(windowState() | Qt::WindowMaximized);
  LoadFaxBook(*this, session_);  // also sorts
  loading_ = false;
  // The fit must come after loading_ is cleared, because FitColumnsToWindow returns at once while
  // it is set.
  FitColumnsToWindow();
  SortList();
  return true;
}

bool CFaxBookEntriesDlg::eventFilter(QObject* watched, QEvent* e) {
  // Only resizes of the list's viewport count; every event still goes on to the base filter.
  if (list_ != nullptr && watched == list_->viewport() && e->type() == QEvent::Resize) QueueFit();
  return PortDialog::eventFilter(watched, e);
}

void CFaxBookEntriesDlg::FitColumnsToWindow() {
  // Not while the FaxBook is being read or sorted: their end asks again.
  if (list_ == nullptr || loading_ || sorting_ || AllWidthsUsers()) return;
  const size_t n = kFaxBookFields;
  std::vector<int> base(kDefaultWidths, kDefaultWidths + n), wanted(n);
  std::vector<bool> free(n, false);
  const std::vector<int> cells = LongestCellWidths();
  for (size_t i = 0; i < n; ++i) {
    const int column = static_cast<int>(i);
    if (users_[i]) {
      wanted[i] = list_->columnWidth(column);
      continue;
    }
    free[i] = true;
    // A free column wants the wider of its header text and its widest measured cell; a user's
    // column asks for its present width so FitLogColumns can leave it as it is.
    wanted[i] = std::max(list_->header()->sectionSizeHint(column), cells[i]);
  }
  const std::vector<int> widths = FitLogColumns(base, wanted, list_->viewport()->width(), free);
  // The new widths are set under fitting_ so sectionResized does not take them for the user's.
  // Only columns that actually change are touched.
  fitting_ = true;
  for (size_t i = 0; i < n; ++i)
    if (list_->columnWidth(static_cast<int>(i)) != widths[i]) list_->setColumnWidth(static_cast<int>(i), widths[i]);
  fitting_ = false;
  // Remembers whether these widths were fitted to real entries; KeepUsersWidth uses it to decide
  // whether sizing one column adopts all of them.
  fittedToRows_ = RowCount() > 0;
}

void CFaxBookEntriesDlg::QueueFit() {
  // fit_ is a CoalescedCall, so many rows inserted in a burst lead to one FitColumnsToWindow once
  // the burst ends.
  if (list_ == nullptr || AllWidthsUsers()) return;
  fit_.Ask();
}

bool CFaxBookEntriesDlg::AllWidthsUsers() const {
  return std::all_of(users_.begin(), users_.end(), [](bool user) { return user; });
}

// A width the user sets is his from now on, and so are the widths fitted to the entries
// beside it (the layout he adjusts); widths fitted to an empty FaxBook are not: they are
// fitted again, to the entries that come.
void CFaxBookEntriesDlg::KeepUsersWidth(int column) {
  // For example, if the last fit measured rows and the user drags column 3, every column becomes
  // the user's and is saved on close. If the book was empty, only column 3 does.
  if (fittedToRows_) users_.fill(true);
  if (column >= 0 && column < kFaxBookFields) users_[static_cast<size_t>(column)] = true;
}

// The widths the columns need for their texts, each measured as the list measures a cell,
// on the entries with the longest texts of each column: a FaxBook's widest cell is among
// them, and measuring every cell of a long FaxBook would take long.
std::vector<int> CFaxBookEntriesDlg::LongestCellWidths() const {
  // LongestTextRows picks, per column, the rows whose texts have the most characters; only those
  // cells are measured in pixels with the list's own size hint.
  const std::vector<std::vector<int>> longest =
      LongestTextRows(list_->topLevelItemCount(), kFaxBookFields, 16, [this](int row, size_t c) {
        return static_cast<size_t>(list_->topLevelItem(row)->text(static_cast<int>(c)).size());
      });
  // A column with no measured row keeps -1, so the header's size hint wins in FitColumnsToWindow.
  std::vector<int> widths(kFaxBookFields, -1);
  for (size_t c = 0; c < longest.size(); ++c)
    for (const int row : longest[c])
      widths[c] = std::max(widths[c], list_->sizeHintForIndex(list_->model()->index(row, static_cast<int>(c))).width());
  return widths;
}

void CFaxBookEntriesDlg::CheckSortItem() {
  // Order n checks the item id ID_SORT_ASCENDING + n - 1 and clears the other two.
  for (int id : {ID_SORT_ASCENDING, ID_SORT_DESCENDING, ID_SORT_NONE})
    menuBar_->findChild<QAction*>(QString("ctl%1").arg(id))->setChecked(id - ID_SORT_ASCENDING + 1 == sortOrder_);
}

void CFaxBookEntriesDlg::SortList() {
  // sorting_ blocks re-entry and also stops FitColumnsToWindow while the list is cleared and
  // refilled.
  if (sorting_) return;
  sorting_ = true;
  // Header texts are rebuilt on each sort because FaxBookHeaderLabel takes the sort column and
  // order into account.
  for (int i = 0; i < kFaxBookFields; ++i)
    list_->headerItem()->setText(i, QString::fromStdString(FaxBookHeaderLabel(i, sortColumn_, sortOrder_)));
  EnableCommands(false);
  std::vector<FaxBookRecord> rows;
  std::vector<bool> selected;
  const int n = RowCount();
  rows.reserve(n);
  for (int i = 0; i < n; ++i) {
    rows.push_back(Row(i));
    // The selection travels with its entry.
    rows.back().flags = IsSelected(i) ? 1 : 0;
  }
  SortFaxBookRows(rows, sortColumn_, sortOrder_);
  // Clearing and re-adding fires rowsRemoved and rowsInserted, which queue a fit for after the
  // sort.
  list_->clear();
  for (const FaxBookRecord& r : rows) {
    AddRow(r);
    if (r.flags) list_->topLevelItem(list_->topLevelItemCount() - 1)->setSelected(true);
  }
  UpdateFaxBookTitle(*this, session_);
  EnableCommands(true);
  sorting_ = false;
}

// Through these overrides the shared FaxBook code sees the list's top-level items as its rows, in
// display order.
int CFaxBookEntriesDlg::RowCount() {
  return list_->topLevelItemCount();
}

FaxBookRecord CFaxBookEntriesDlg::Row(int row) {
  FaxBookRecord r;
  QTreeWidgetItem* item = list_->topLevelItem(row);
  // An index with no row gives a default-constructed record.
  if (!item) return r;
  for (int i = 0; i < kFaxBookFields; ++i) r.Set(i, item->text(i).toStdString().c_str());
  r.entry_number = item->data(0, kEntryNumberRole).toInt();
  return r;
}

bool CFaxBookEntriesDlg::IsSelected(int row) {
  QTreeWidgetItem* item = list_->topLevelItem(row);
  return item && item->isSelected();
}

bool CFaxBookEntriesDlg::AddRow(const FaxBookRecord& r) {
  auto* item = new QTreeWidgetItem(list_);
  // Texts are stored as UTF-8, matching Row's reading back.
  for (int i = 0; i < kFaxBookFields; ++i) item->setText(i, QString::fromUtf8(r.text[i]));
  item->setData(0, kEntryNumberRole, r.entry_number);
  return true;
}

void CFaxBookEntriesDlg::SetRow(int row, const FaxBookRecord& r) {
  // Only the field texts change; the row keeps the entry number it was added with.
  if (QTreeWidgetItem* item = list_->topLevelItem(row))
    for (int i = 0; i < kFaxBookFields; ++i) item->setText(i, QString::fromUtf8(r.text[i]));
}

void CFaxBookEntriesDlg::DeleteRow(int row) {
  // takeTopLevelItem detaches the item from the list, so it is deleted here; an index out of range
  // yields a null pointer, and deleting null does nothing.
  delete list_->takeTopLevelItem(row);
}

void CFaxBookEntriesDlg::ClearRows() {
  list_->clear();
}

void CFaxBookEntriesDlg::SetTitle(const std::string& title) {
  setWindowTitle(QString::fromStdString(title));
}

void CFaxBookEntriesDlg::EnableCommands(bool enable) {
  list_->setEnabled(enable);
  // Disables the list and the menu commands from Close to the last font; the Help command's id
  // lies past the range's end.
  EnableMenuItemRange(menuBar_, ID_CLOSE, ID_FONT_FIRST + 3, enable);
}

bool RunFaxBookWindow(QWidget* parent) {
  FaxBookSession session;
  session.faxnums_dir = g_Paths.FaxNumsDir;
  session.path = g_Settings.Texts()->DftFaxBook;
  // The -1 arguments take the sort column and order from the stored settings.
  CFaxBookEntriesDlg books(session, -1, -1, parent);
  books.DoModal();
  return books.Picked();
}

void CFaxBookEntriesDlg::SetListFont(int n) {
  // All four font items are unchecked first, so at most one stays checked.
  for (int i = 0; i < 4; ++i)
    if (auto* a = menuBar_->findChild<QAction*>(QString("ctl%1").arg(ID_FONT_FIRST + i))) a->setChecked(false);
  QFont font;
  switch (n) {
    case 1:
      font = this->font();
      break;
    case 2:
      font = CreateFixedFont();
      break;
    case 3:
      font = CreateFixedFontNew();
      break;
    case 4:
      font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
      break;
    // Any n outside 1-4 returns here, before the list's font or font_ change.
    default:
      return;
  }
  font_ = n;
  list_->setFont(font);
  // Font n checks item ID_FONT_FIRST + n - 1, the inverse of OnCommand's mapping.
  if (auto* a = menuBar_->findChild<QAction*>(QString("ctl%1").arg(ID_FONT_FIRST + n - 1))) a->setChecked(true);
}

void CFaxBookEntriesDlg::SaveWindowSettings() {
  // Only the user's widths are kept: the others are fitted again by the next window, to the
  // entries it shows.
  for (int i = 0; i < kFaxBookFields; ++i)
    if (users_[static_cast<size_t>(i)]) RegWriteInt(kSectionConfigure, kWidthNames[i], list_->columnWidth(i));
  RegWriteInt(kSectionConfigure, "ListCtrlSortByFb", sortColumn_);
  RegWriteInt(kSectionConfigure, "ListCtrlSortOrderFb", sortOrder_);
  RegWriteInt(kSectionConfigure, "ListCtrlFontFb", font_);
}

void CFaxBookEntriesDlg::OnDestroy() {
  // The current FaxBook outlives the window.
  const std::string path = session_.path;
  // Both the in-memory settings and the stored setting are written, so the next RunFaxBookWindow
  // opens the book that was current when this one closed.
  g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftFaxBook, path.c_str()); });
  RegWriteString(kSectionConfigure, "DftFaxBook", path.c_str());
}

void CFaxBookEntriesDlg::Progress() {
  // Called by the FaxBook functions during long work so the window keeps handling events.
  PumpMessages();
}

void CFaxBookEntriesDlg::FocusList() {
  list_->setFocus();
}

bool CFaxBookEntriesDlg::RunEditDialog(FaxBookRecord* record, bool fax_number_only) {
  CEditFaxBookEntryDlg dlg(*record, fax_number_only, this);
  // Only an OK end (1) changes *record; Cancel ends with 2 and leaves it as it was.
  if (dlg.DoModal() != 1) return false;
  *record = dlg.Record();
  return true;
}

bool CFaxBookEntriesDlg::OnCommand(std::uint32_t id, std::int64_t, const std::vector<std::uint8_t>&) {
  // ID_SORT_NOW is let through because a header click may post it before loading ends.
  if (loading_ && id != ID_SORT_NOW) {
    Prompt(this, kFaxBooksCaption, "Please wait for the FaxBook to finish loading.");
    return true;
  }
  // The Sample FaxBook's question answered Yes: the FaxBooks dialog, to make or open another.
  auto AskedForOtherFaxBook = [this](bool other) {
    if (other) PostWindowCommand(Handle(), ID_NEW, 0);
    return true;
  };
  // Returning true marks a command as handled; only unknown ids reach the default's final false.
  switch (id) {
    case ID_CLOSE:
      CloseWindow();
      return true;
    case ID_EDIT:
      EditFaxBookEntry(*this, session_);
      return true;
    case ID_DELETE: {
      bool other = false;
      // Entries cannot be deleted, added, deduplicated or imported in the Sample FaxBook;
      // CheckSampleFaxBook asks instead, and its answer may open the FaxBooks dialog.
      if (CheckSampleFaxBook(this, session_.path, 1, &other)) return AskedForOtherFaxBook(other);
      DeleteSelectedFaxBookEntries(*this, session_, g_Settings.PromptBeforeDelete.load() == 1);
      return true;
    }
    case ID_ADD: {
      bool other = false;
      if (CheckSampleFaxBook(this, session_.path, 1, &other)) return AskedForOtherFaxBook(other);
      CAddFaxBookEntryDlg add(*this, session_, this);
      add.DoModal();
      UpdateFaxBookTitle(*this, session_);
      FocusList();
      return true;
    }
    case ID_EXPORT:
    case ID_GROUP_SEND:
      Export(id == ID_GROUP_SEND);
      return true;
    case ID_REMOVE_DUPS: {
      bool other = false;
      if (CheckSampleFaxBook(this, session_.path, 1, &other)) return AskedForOtherFaxBook(other);
      EnableCommands(false);
      // Commands are disabled while duplicates are removed from the file. Only a change reloads
      // the list from the file and sorts it again.
      const bool changed = RunRemoveDuplicates(this, session_.path, dupFields_);
      EnableCommands(true);
      if (changed) {
        LoadFaxBook(*this, session_);
        SortList();
      }
      FocusList();
      return true;
    }
    case ID_NEW:
    case ID_OPEN: {
      CMaintainFaxBooksDlg dlg(session_.faxnums_dir, session_.path, this);
      dlg.DoModal();
      // The list is reloaded only when the chosen book's path differs ignoring case; opening the
      // same book again leaves the list as it is.
      if (!EqualNoCase(dlg.CurrentPath(), session_.path)) {
        session_.path = dlg.CurrentPath();
        LoadFaxBook(*this, session_);
        FitColumnsToWindow();
        UpdateFaxBookTitle(*this, session_);
        PostWindowCommand(Handle(), ID_SORT_NOW, 0);
      }
      return true;
    }
    case ID_HEADERS: {
      CFaxBookHeadersDlg dlg(FaxBookHeaders(), this);
      if (dlg.DoModal() == 1) {
        // New header names go to both the column titles and the Search menu's per-field items, so
        // the two stay in step.
        FaxBookHeaders() = dlg.Names();
        for (int i = 0; i < kFaxBookFields; ++i) {
          list_->headerItem()->setText(i, QString::fromStdString(FaxBookHeaderLabel(i, sortColumn_, sortOrder_)));
          if (auto* a = menuBar_->findChild<QAction*>(QString("ctl%1").arg(ID_SEARCH_FIRST + i)))
            a->setText(QString::fromStdString(FaxBookHeaders().name[i]));
        }
      }
      return true;
    }
    case ID_IMPORT: {
      bool other = false;
      if (CheckSampleFaxBook(this, session_.path, 1, &other)) return AskedForOtherFaxBook(other);
      CImportFaxBookDlg dlg(session_.faxnums_dir, chooser_, this);
      if (dlg.DoModal() == 1) ImportFaxBookFile(*this, session_, dlg.File());
      UpdateFaxBookTitle(*this, session_);
      FocusList();
      return true;
    }
    case ID_SORT_ASCENDING:
    case ID_SORT_DESCENDING:
    case ID_SORT_NONE:
      // Only the order and its check change here; the list is re-sorted on the next header click
      // or ID_SORT_NOW.
      sortOrder_ = static_cast<int>(id) - ID_SORT_ASCENDING + 1;
      CheckSortItem();
      return true;
    case ID_SORT_NOW:
      SortList();
      return true;
    case ID_HELP:
      tarvix::OpenFaxBookHelp(this);
      return true;
    default:
      if (id >= ID_FONT_FIRST && id <= ID_FONT_FIRST + 3) {
        SetListFont(static_cast<int>(id) - ID_FONT_FIRST + 1);
        // A new font changes the text widths, so the free columns are fitted again.
        FitColumnsToWindow();
        return true;
      }
      if (id >= ID_SEARCH_FIRST && id <= ID_SEARCH_ALL) {
        // Search ids map to fields by offset, so ID_SEARCH_FIRST + 2 searches field 2 and
        // ID_SEARCH_ALL passes -1 (all fields). A hit opens the edit dialog on the selected found
        // row.
        if (Search(id == ID_SEARCH_ALL ? -1 : static_cast<int>(id) - ID_SEARCH_FIRST) >= 0)
          PostWindowCommand(Handle(), ID_EDIT, 0);
        FocusList();
        return true;
      }
      return false;
  }
}

int CFaxBookEntriesDlg::Search(int field) {
  if (RowCount() == 0) {
    Prompt(this, kFaxBooksCaption, kNoEntriesText);
    return -1;
  }
  CSearchFaxBookDlg dlg(field, this);
  FaxBookSearchSettings& st = FaxBookSearchState();
  // Cancelling or giving empty text ends the search with no match.
  if (dlg.DoModal() != 1 || st.text.empty()) return -1;
  std::vector<int32_t> numbers;
  int first_selected = -1;
  for (int i = 0; i < RowCount(); ++i) {
    // The file search gets the entry numbers in display order, so the row it returns indexes the
    // list as it is sorted now.
    numbers.push_back(Row(i).entry_number);
    if (first_selected < 0 && IsSelected(i)) first_selected = i;
  }
  // Find Down with nothing selected starts at the top.
  const int start = st.find_down ? (first_selected < 0 ? 0 : first_selected) : st.start_row;
  const int row = SearchFaxBookFile(this, session_.path, numbers, start,
                                    {st.text, st.case_sensitive, st.whole_field, field});
  if (row < 0) return -1;
  // The found row becomes the only selection, which is what the ID_EDIT posted by OnCommand works
  // on.
  list_->clearSelection();
  list_->topLevelItem(row)->setSelected(true);
  list_->scrollToItem(list_->topLevelItem(row));
  st.start_row = row + 1;
  return row;
}

void CFaxBookEntriesDlg::Export(bool group_send) {
  if (RowCount() == 0) {
    Prompt(this, kFaxBooksCaption, kNoEntriesText);
    return;
  }
  if (group_send)
    Prompt(this, kFaxBooksCaption,
           "In the next dialog box, you will be exporting to a [Comma-Delimited] file.\n\nUpon clicking the [Export "
           "Entries] button, the selected entries will be placed in the file you specified, the FaxBooks dialog box "
           "will close, and the file path will be place in the [Send Fax] box in the blue [Send to Group Fax Numbers "
           "List] edit box.\n\nTo send to this list, click the blue [Send Fax to Group List] button.");
  CExportFaxBookDlg dlg(session_.faxnums_dir, exportAll_, this);
  if (dlg.DoModal() != 1) return;
  // The All Entries choice is remembered for the next export in this window.
  exportAll_ = dlg.AllEntries();
  const int written = ExportFaxBookEntries(*this, dlg.Path(), exportAll_);
  // A group send closes the window only if the export wrote at least one entry; the path is then
  // returned by GroupSendFile.
  if (group_send && written > 0) {
    exportPath_ = dlg.Path();
    list_->clearSelection();  // so the picked entry keeps its previous value
    CloseWindow();
  }
}

void CFaxBookEntriesDlg::CloseWindow() {
  // closing_ keeps a second close, such as a double-click and a close event in a row, from saving
  // and ending twice.
  if (closing_) return;
  closing_ = true;
  // With an empty list no entry is picked and picked_ stays false.
  if (RowCount() > 0) picked_ = PickFaxBookEntry(*this);
  EnableCommands(false);
  // Commands are disabled and the title shows the saving message before the settings are written
  // and the dialog ends with 1.
  SetTitle(StrFormat("%s is Saving and Closing Window...", kFaxBooksCaption));
  SaveWindowSettings();
  EndDialog(1);
}

void CFaxBookEntriesDlg::reject() {
  // Escape does not close the window; File > Close and a double-click do.
}

void CFaxBookEntriesDlg::closeEvent(QCloseEvent* e) {
  // The close is always ignored so Qt itself never hides the window; ending it is left to
  // CloseWindow, and only when loading has finished.
  e->ignore();
  if (loading_) {
    Prompt(this, kFaxBooksCaption, "Please wait for the FaxBook to finish loading.");
    return;
  }
  CloseWindow();
}

// Works on a copy of the record, so the caller's record changes only through Record() after OK.
CEditFaxBookEntryDlg::CEditFaxBookEntryDlg(const FaxBookRecord& record, bool fax_number_only, QWidget* parent)
    : PortDialog(IDD, parent), record_(record), faxOnly_(fax_number_only) {
  setWindowTitle("Edit FaxBook Entries");
  auto* grid = new QGridLayout(this);
  for (int i = 0; i < kFaxBookFields; ++i) {
    auto* label = MakeCtl<QLabel>(LabelId(i), QString::fromStdString(FaxBookHeaders().name[i]));
    edits_[i] = MakeCtl<QLineEdit>(EditId(i));
    edits_[i]->setMaxLength(128);
    edits_[i]->setText(QString::fromUtf8(record_.text[i]));
    edits_[i]->setMinimumWidth(320);
    // In fax-number-only mode, every edit box except the fax number is disabled.
    edits_[i]->setEnabled(!faxOnly_ || i == kFaxNumber);
    grid->addWidget(label, i, 0);
    grid->addWidget(edits_[i], i, 1, 1, 3);
  }
  auto* ok = MakeCtl<QPushButton>(IDC_OK, "&OK");
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, "&Cancel");
  auto* help = MakeCtl<QPushButton>(IDC_HELP, "&Help");
  tarvix::ConnectFaxBookHelp(help);
  ok->setDefault(true);
  // The buttons sit on the row below the last field.
  grid->addWidget(ok, kFaxBookFields, 1);
  grid->addWidget(cancel, kFaxBookFields, 2);
  grid->addWidget(help, kFaxBookFields, 3);
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
}

bool CEditFaxBookEntryDlg::OnInitDialog() {
  // Focus starts on the only editable field in fax-number-only mode, otherwise on the recipient.
  edits_[faxOnly_ ? kFaxNumber : kRecipient]->setFocus();
  return true;
}

void CEditFaxBookEntryDlg::Ok() {
  // Starting from record_ keeps its fields other than the texts, such as the entry number.
  FaxBookRecord r = record_;
  for (int i = 0; i < kFaxBookFields; ++i) r.Set(i, edits_[i]->text().toStdString().c_str());
  int focus = -1;
  // On a failed check the dialog stays open, with focus moved to the field the check reports, if
  // any.
  if (!CheckEditedFaxBookEntry(this, &r, &focus)) {
    if (focus >= 0) edits_[focus]->setFocus();
    return;
  }
  record_ = r;
  EndDialog(1);
}

}  // namespace tarvix
