/*
 * Builds the OutBox, InBox and Send Queue windows as one CEventLogDlg over an EventLogCore, which
 * holds the rows, the layout and the shared words (loading, open, pending, instance). Menu items,
 * header clicks, keys and buttons post their command ids back to the window, and OnCommand routes
 * each id to the core according to the window's kind. The core answers through the view methods
 * near the end of the file: they wrap row changes in the model's begin/end pairs, queue a column
 * fit, and run the dialogs and the replaceable runners. RunLogWindow runs one window modally and
 * returns the command for the window the user switched to, or 0.
 */
#include "desk/ui/event_log_dlgs.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTextStream>
#include <QTreeView>
#include <QVBoxLayout>
#include <cstring>
#include <vector>

#include "desk/event_errors.h"
#include "desk/ui/event_errors_dlg.h"
#include "desk/ui/outbox_results.h"
#include "faximage/viewer_browse.h"
#include "platform/owned_fd.h"
#include "platform/ui/message_dialog.h"
#include "platform/ui/menu_font_helpers.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_open.h"
#include "shell/app_state.h"
#include "shell/captions.h"
#include "shell/event_log_writers.h"
#include "shell/eventfile.h"
#include "shell/scheduler.h"
#include "shell/settings.h"
#include "shell/timetext.h"

namespace tarvix {

namespace {

// A function-local static, built on first use, so runners can be set before any window exists;
// SetEventLogRunners replaces the whole set at once.
EventLogRunners& Runners() {
  static EventLogRunners runners;
  return runners;
}

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Maps the layout's font number to the list's font: 2 and 3 use the shared fixed-font helpers, 4
// the system fixed font, and any other value (1, or 0 from an unset layout) the dialog's own font.
QFont ListFont(unsigned number, const QFont& dialog_font) {
  switch (number) {
    case 2: return CreateFixedFont();
    case 3: return CreateFixedFontNew();
    case 4: return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    default: return dialog_font;
  }
}

// The object name "ctl<id>" is how ApplyFont and CheckSortItem find these actions to set their
// checks. The command is posted rather than run, so it reaches OnCommand like every other command,
// and the handle is read when the item fires.
QAction* AddCommand(QWidget* window, QMenu* menu, const QString& text, uint32_t id,
                    const std::function<WindowHandle()>& handle) {
  QAction* action = AddMenuCommand(menu, text, static_cast<int>(id));
  action->setObjectName(QString("ctl%1").arg(id));
  QObject::connect(action, &QAction::triggered, window, [handle, id] { PostWindowCommand(handle(), id, 0); });
  return action;
}

// The popup menus 162, 164 and 166.
void RegisterPopupMenus() {
  // Each window's constructor calls this, but the three menu resources are registered only once
  // per process.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterMenuResource(162, [](QMenu* m) {
    AddMenuCommand(m, "Selected Event &Details...", ID_EO_DETAILS);
    AddMenuCommand(m, "Selected Event &Fax...", ID_EO_VIEW_FAX);
    AddMenuCommand(m, "Selected Event &Cover Page...", ID_EO_VIEW_COVER);
    AddMenuCommand(m, "Selected Event &Error Message...", ID_EO_ERROR);
    m->addSeparator();
    AddMenuCommand(m, "Make Changes to &Subject Field...", ID_EO_SUBJECT);
    AddMenuCommand(m, "Send &Again...", ID_EO_RESEND);
    AddMenuCommand(m, "&Delete Selected Events from OutBox...", ID_EO_DELETE);
    AddMenuCommand(m, "Delete Selected Events and &Faxes from OutBox...", ID_EO_DELETE_FAXES);
    m->addSeparator();
    AddMenuCommand(m, "Retrieve &Selected Internet Send Results", ID_EO_RESULTS_SELECTED);
    AddMenuCommand(m, "Retrieve &All Internet Send Results", ID_EO_RESULTS_ALL);
    m->addSeparator();
    AddMenuCommand(m, "Export OutBox &Events to a Text File...", ID_EO_EXPORT_TEXT);
    AddMenuCommand(m, "Export Recipients and &Fax Numbers to a Comma Delimited File...", ID_EO_EXPORT_NUMBERS);
  });
  RegisterMenuResource(164, [](QMenu* m) {
    AddMenuCommand(m, "&View Selected Event Details...", ID_EI_DETAILS);
    AddMenuCommand(m, "View Selected Event &Fax...", ID_EI_VIEW_FAX);
    AddMenuCommand(m, "View Selected Event &Error Message...", ID_EI_ERROR);
    m->addSeparator();
    AddMenuCommand(m, "&Print Selected Faxes", ID_EI_PRINT);
    AddMenuCommand(m, "&Forward Fax...", ID_EI_FORWARD);
    AddMenuCommand(m, "Make Changes to &Subject Field...", ID_EI_SUBJECT);
    AddMenuCommand(m, "Set Fax Read &Yes", ID_EI_READ_YES);
    AddMenuCommand(m, "Set Fax Read &No", ID_EI_READ_NO);
    m->addSeparator();
    AddMenuCommand(m, "&Delete Selected Events from InBox...", ID_EI_DELETE);
    AddMenuCommand(m, "Delete Selected Events and &Faxes from InBox...", ID_EI_DELETE_FAXES);
    AddMenuCommand(m, "&Purge All Events and All Faxes From InBox...", ID_EI_PURGE);
  });
  RegisterMenuResource(166, [](QMenu* m) {
    AddMenuCommand(m, "&View Selected Event Details...", ID_SQ_DETAILS);
    AddMenuCommand(m, "View Selected &Fax", ID_SQ_VIEW_FAX);
    m->addSeparator();
    AddMenuCommand(m, "Make &Changes to Subject Field...", ID_SQ_SUBJECT);
    AddMenuCommand(m, "&Edit > Re-&Schedule Selected Events Time/Date...", ID_SQ_RESCHEDULE);
    AddMenuCommand(m, "&Edit > &Delete Selected Events from Send Queue...", ID_SQ_DELETE);
  });
}

}  // namespace

void SetEventLogRunners(const EventLogRunners& runners) {
  Runners() = runners;
}
const EventLogRunners& GetEventLogRunners() {
  return Runners();
}

// Send Queue rows: image 0 blue, 1 yellow, any other green. The other logs: image 0 green, 2 blue,
// any other red. Each icon is a 16x16 circle with a darker rim and a pale highlight.
QIcon LogRowIcon(LogKind kind, int image) {
  static const QColor kGreen(0, 160, 0), kRed(200, 0, 0), kBlue(0, 64, 208), kYellow(230, 190, 0);
  QColor colour;
  if (kind == LogKind::kSendQueue)
    colour = image == 0 ? kBlue : (image == 1 ? kYellow : kGreen);
  else
    colour = image == 0 ? kGreen : (image == 2 ? kBlue : kRed);
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(colour.darker(150));
  p.setBrush(colour);
  p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 110));
  p.drawEllipse(QRectF(5, 4.5, 4.5, 3.5));
  return QIcon(pixmap);
}

// Returns 1 once the text has been painted. It returns 0 if the file can't be opened, no printer
// is chosen, the dialog is cancelled or the painter can't start. The choose_printer runner takes
// precedence over ask; with neither, the printer's default is used.
int PrintTextFile(const std::string& path, const QString& document_name, bool ask, QWidget* parent) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(document_name);
  const EventLogRunners& runners = Runners();
  if (runners.choose_printer) {
    const std::string chosen = runners.choose_printer(parent);
    if (chosen.empty()) return 0;
    // A name longer than four characters that ends in ".pdf" is written as a PDF to that path. Any
    // other name is taken as a printer name, cut to 180 characters.
    if (chosen.size() > 4 && chosen.compare(chosen.size() - 4, 4, ".pdf") == 0) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(QString::fromStdString(chosen));
    } else {
      printer.setPrinterName(QString::fromStdString(chosen.substr(0, 180)));
    }
  } else if (ask) {
    QPrintDialog dialog(&printer, parent);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    if (dialog.exec() != QDialog::Accepted) return 0;
  }
  QPainter painter;
  if (!painter.begin(&printer)) return 0;
  // A twentieth of the width is the left margin and a 67th of the height is the line step. With a
  // 6700-pixel-high viewport the step is 100, and the first line's baseline falls at 500, the
  // fifth line.
  const QRect page = painter.viewport();
  const int margin = page.width() / 20;
  const int line_height = page.height() / 67;
  QFont font("Courier New");
  font.setPointSize(11);
  painter.setFont(font);
  int y = line_height * 4;
  QTextStream in(&file);
  while (!in.atEnd()) {
    // At most 82 characters are read per call, so a longer line prints as several lines. Trailing
    // spaces and line ends are chopped before drawing.
    QString line = in.readLine(82);
    while (!line.isEmpty() && (line.endsWith(' ') || line.endsWith('\r') || line.endsWith('\n'))) line.chop(1);
    painter.drawText(QPoint(margin, y + line_height), line);
    y += line_height;
  }
  painter.end();
  return 1;
}

// ---- The list model ----------------------------------------------------------------------

int LogListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has rows, and a row has no children.
  return parent.isValid() ? 0 : core_->RowCount();
}
int LogListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(core_->Info().columns.size());
}
QVariant LogListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= core_->RowCount()) return {};
  const LogRow& row = core_->Row(index.row());
  if (role == Qt::DisplayRole) return Q(row.text[static_cast<size_t>(index.column())]);
  if (role == Qt::DecorationRole && index.column() == 0) {
    // One cache shared by every model, indexed by kind and by image mod 3; each icon is drawn the
    // first time it is needed.
    static QIcon icons[3][3];
    QIcon& icon = icons[static_cast<int>(core_->Kind())][row.image % 3];
    if (icon.isNull()) icon = LogRowIcon(core_->Kind(), row.image);
    return icon;
  }
  return {};
}
QVariant LogListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return Q(core_->HeaderText(section));
  // A header tip shows only when WantToolTip is 1 and the family has a tip for that column.
  if (role == Qt::ToolTipRole && g_Settings.WantToolTip.load() == 1 &&
      section < static_cast<int>(core_->Info().column_tips.size()))
    return QString::fromUtf8(core_->Info().column_tips[static_cast<size_t>(section)]);
  return {};
}
// The core's rows have already been replaced, so an empty begin/end pair just tells the view and
// its selection to read everything again.
void LogListModel::Reset() {
  beginResetModel();
  endResetModel();
}
// The view and its selection are told before the core's rows change and again after; told
// only after, the selection model would read the rows below a removed one against the
// shorter list and drop them from the selection.
void LogListModel::Inserting(int row) {
  beginInsertRows(QModelIndex(), row, row);
}
void LogListModel::Inserted(int) {
  endInsertRows();
}
void LogListModel::Removing(int row) {
  beginRemoveRows(QModelIndex(), row, row);
}
void LogListModel::Removed(int) {
  endRemoveRows();
}
// The whole row, every column, is repainted.
void LogListModel::Changed(int row) {
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}
void LogListModel::Headers() {
  emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// ---- The list window --------------------------------------------------------------------

CEventLogDlg::CEventLogDlg(LogKind kind, QWidget* parent)
    : PortDialog(Family(kind).dialog_id, parent), core_(kind, this) {
  // Registered here so the popup menus exist before any context menu is asked for.
  RegisterPopupMenus();
  setWindowTitle(QString::fromUtf8(Family(kind).title));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  BuildMenuBar();
  layout->setMenuBar(menuBar_);
  BuildList();
  layout->addWidget(list_);
  // Hidden default button and Return/Enter shortcut both post the kind's enter command, which
  // OnCommand treats like View Fax.
  const uint32_t enter_id = kind == LogKind::kOutBox ? ID_EO_ENTER : (kind == LogKind::kInBox ? ID_EI_ENTER : ID_SQ_ENTER);
  enter_ = MakeCtl<QPushButton>(static_cast<int>(enter_id), "Enter");
  enter_->setDefault(true);
  enter_->hide();
  connect(enter_, &QPushButton::clicked, this, [this, enter_id] { PostWindowCommand(Handle(), enter_id, 0); });
  auto* enter_key = new QAction(this);
  enter_key->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  // Window-wide, so Enter works wherever the focus is in this window.
  enter_key->setShortcutContext(Qt::WindowShortcut);
  connect(enter_key, &QAction::triggered, this, [this, enter_id] { PostWindowCommand(Handle(), enter_id, 0); });
  addAction(enter_key);
  resize(900, 480);
  // The instance word stays 1 while this window exists; the destructor clears it.
  core_.Words().instance = 1;
}

CEventLogDlg::~CEventLogDlg() {
  core_.Words().instance = 0;
}

// The loading word is 1 while the core reads its rows; the handlers below ignore user input during
// that time.
bool CEventLogDlg::Loading() const {
  return core_.Words().loading.load() == 1;
}

// Picks the id that matches this window's kind; OutBox is also the fallback.
uint32_t CEventLogDlg::Cmd(uint32_t eo, uint32_t ei, uint32_t sq) const {
  switch (core_.Kind()) {
    case LogKind::kInBox: return ei;
    case LogKind::kSendQueue: return sq;
    default: return eo;
  }
}

void CEventLogDlg::BuildMenuBar() {
  menuBar_ = new QMenuBar(this);
  const auto handle = [this] { return Handle(); };
  // Every item goes through AddCommand, so its action is named "ctl<id>" and posts its id.
  auto add = [&](QMenu* m, const char* text, uint32_t id) { return AddCommand(this, m, text, id, handle); };
  const LogFamily& f = core_.Info();
  QMenu* file = menuBar_->addMenu("&File");
  if (f.kind == LogKind::kOutBox) {
    add(file, "&Close OutBox", ID_EO_CLOSE);
    QMenu* edit = menuBar_->addMenu("&Edit");
    add(edit, "Make Changes to &Subject Field...", ID_EO_SUBJECT);
    add(edit, "Send &Again...", ID_EO_RESEND);
    edit->addSeparator();
    add(edit, "&Delete Selected Events from OutBox...", ID_EO_DELETE);
    add(edit, "Delete Selected Events and &Faxes from OutBox...", ID_EO_DELETE_FAXES);
    add(edit, "&Purge All Events and All Faxes From OutBox...", ID_EO_PURGE);
    QMenu* view = menuBar_->addMenu("&View");
    add(view, "Selected Event &Details...", ID_EO_DETAILS);
    add(view, "Selected Event &Fax...", ID_EO_VIEW_FAX);
    add(view, "Selected Event &Cover Page...", ID_EO_VIEW_COVER);
    add(view, "Selected Event &Error Message...", ID_EO_ERROR);
    view->addSeparator();
    add(view, "Send &Queue...", ID_EO_VIEW_SEND_QUEUE);
    add(view, "&InBox - Events Log...", ID_EO_VIEW_INBOX);
    view->addSeparator();
    add(view, "Retrieve &Selected Internet Send Results", ID_EO_RESULTS_SELECTED);
    add(view, "Retrieve &All Internet Send Results", ID_EO_RESULTS_ALL);
    QMenu* exp = menuBar_->addMenu("Ex&port");
    add(exp, "Export OutBox &Events to a Text File...", ID_EO_EXPORT_TEXT);
    add(exp, "Export Recipients and &Fax Numbers to a Comma Delimited File...", ID_EO_EXPORT_NUMBERS);
  } else if (f.kind == LogKind::kInBox) {
    add(file, "&Close InBox", ID_EI_CLOSE);
    add(file, "&Print Selected Faxes", ID_EI_PRINT);
    QMenu* edit = menuBar_->addMenu("&Edit");
    add(edit, "Make Changes to &Subject Field...", ID_EI_SUBJECT);
    add(edit, "&Delete Selected Events from InBox...", ID_EI_DELETE);
    add(edit, "Delete Selected Events and &Faxes from InBox...", ID_EI_DELETE_FAXES);
    add(edit, "&Purge All Events and All Faxes From InBox...", ID_EI_PURGE);
    edit->addSeparator();
    add(edit, "&Forward Fax...", ID_EI_FORWARD);
    edit->addSeparator();
    add(edit, "Set Fax Read &Yes", ID_EI_READ_YES);
    add(edit, "Set Fax Read &No", ID_EI_READ_NO);
    QMenu* view = menuBar_->addMenu("&View");
    add(view, "Selected Event &Details...", ID_EI_DETAILS);
    add(view, "Selected Event &Fax...", ID_EI_VIEW_FAX);
    add(view, "Selected Event &Error Message...", ID_EI_ERROR);
    view->addSeparator();
    add(view, "Send &Queue...", ID_EI_VIEW_SEND_QUEUE);
    add(view, "&OutBox - Events Log...", ID_EI_VIEW_OUTBOX);
    QMenu* exp = menuBar_->addMenu("Ex&port");
    add(exp, "Ex&port InBox to Text File...", ID_EI_EXPORT_TEXT);
  } else {
    add(file, "&Close Send Queue", ID_SQ_CLOSE);
    QMenu* edit = menuBar_->addMenu("&Edit");
    add(edit, "Make Changes to &Subject Field...", ID_SQ_SUBJECT);
    add(edit, "Re-&Schedule Selected Events Time/Date...", ID_SQ_RESCHEDULE);
    add(edit, "&Delete Selected Events from Send Queue...", ID_SQ_DELETE);
    QMenu* view = menuBar_->addMenu("&View");
    add(view, "Selected Event &Details...", ID_SQ_DETAILS);
    add(view, "Selected Event &Fax", ID_SQ_VIEW_FAX);
    view->addSeparator();
    add(view, "&OutBox - Events Log...", ID_SQ_VIEW_OUTBOX);
    add(view, "&InBox - Events Log...", ID_SQ_VIEW_INBOX);
  }
  QMenu* sort = menuBar_->addMenu("&Sort");
  const char* sorts[] = {"&Ascending", "&Descending", "&No Sort"};
  // Ids sort_first to sort_first+2 are Ascending, Descending and No Sort; CheckSortItem keeps
  // exactly one of them checked.
  for (uint32_t i = 0; i < 3; ++i) add(sort, sorts[i], f.sort_first + i)->setCheckable(true);
  QMenu* font = menuBar_->addMenu("&Font");
  const char* fonts[] = {"&MS Sans Serif", "&Courier", "&Courier New", "&OEM Fixed"};
  // Ids font_first to font_first+3 store layout fonts 1 to 4 (font = id - font_first + 1).
  for (uint32_t i = 0; i < 4; ++i) add(font, fonts[i], f.font_first + i)->setCheckable(true);
  QMenu* help = menuBar_->addMenu("&Help");
  add(help, "&Help", Cmd(ID_EO_HELP, ID_EI_HELP, ID_SQ_HELP));
}

void CEventLogDlg::BuildList() {
  list_ = new QTreeView(this);
  // Gives the list its control id.
  SetCtlId(list_, core_.Info().list_id);
  model_ = new LogListModel(&core_, this);
  list_->setModel(model_);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setAllColumnsShowFocus(true);
  list_->setAlternatingRowColors(true);
  // The view never sorts by itself; a header click asks the core to resort its rows.
  list_->setSortingEnabled(false);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->header()->setSectionsClickable(true);
  // Without a stretched last section, the widths that FitColumnsToWindow sets are the widths
  // shown.
  list_->header()->setStretchLastSection(false);
  list_->setStyleSheet("QTreeView { gridline-color: #c8c8c8; }");
  // The list is watched for keys and its viewport for resizes (see eventFilter).
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);
  // Stores the clicked column as the sort column and posts the resort command; clicks are ignored
  // while loading.
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (Loading()) return;
    core_.Layout().sort_by = column;
    PostWindowCommand(Handle(), core_.Info().resort_command, 0);
  });
  // Widths are stored in unscaled units: with a scale of 1.6, a 160-pixel column is stored as 100.
  // Resizes made by the fit itself (fitting_ set) do not make a column the user's.
  connect(list_->header(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
    if (column < 0 || column >= static_cast<int>(core_.Layout().widths.size())) return;
    if (Loading()) return;
    if (!fitting_) KeepUsersWidth(column);  // the user sized a column: it stays so
    core_.Layout().widths[static_cast<size_t>(column)] = static_cast<int>(size / WidthScale() + 0.5);
  });
  // A double click posts the view-fax command; this is ignored while loading.
  connect(list_, &QTreeView::doubleClicked, this, [this] {
    if (!Loading()) PostWindowCommand(Handle(), core_.Info().view_fax_command, 0);
  });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (Loading()) return;
    // Popup menu 162 is for the OutBox, 164 for the InBox and 166 for the Send Queue.
    const int menu = Cmd(162, 164, 166);
    TrackContextMenu(menu, Handle(), list_->viewport()->mapToGlobal(at));
  });
}

bool CEventLogDlg::eventFilter(QObject* watched, QEvent* e) {
  // A resize only queues a fit, so a drag of the window's edge gives one fit after it ends instead
  // of one per step.
  if (list_ != nullptr && watched == list_->viewport() && e->type() == QEvent::Resize) QueueFit();
  if (watched == list_ && e->type() == QEvent::KeyPress && !Loading()) {
    auto* key = static_cast<QKeyEvent*>(e);
    // Delete or Ctrl+X posts delete-with-faxes. The Send Queue is excluded, so its keys go on to
    // the base filter, and the 0 passed to Cmd is never used.
    const bool del = key->key() == Qt::Key_Delete ||
                     (key->key() == Qt::Key_X && (key->modifiers() & Qt::ControlModifier));
    if (del && core_.Kind() != LogKind::kSendQueue) {
      PostWindowCommand(Handle(), Cmd(ID_EO_DELETE_FAXES, ID_EI_DELETE_FAXES, 0), 0);
      // Consumed, so the list itself does not act on the key.
      return true;
    }
  }
  return PortDialog::eventFilter(watched, e);
}

void CEventLogDlg::ApplyFont() {
  const LogFamily& f = core_.Info();
  // Only the item whose position plus one equals the layout's font is checked; a font outside 1 to
  // 4 leaves all of them unchecked.
  for (uint32_t i = 0; i < 4; ++i)
    if (auto* a = menuBar_->findChild<QAction*>(QString("ctl%1").arg(f.font_first + i)))
      a->setChecked(i + 1 == core_.Layout().font);
  list_->setFont(ListFont(core_.Layout().font, font()));
}

void CEventLogDlg::CheckSortItem() {
  const LogFamily& f = core_.Info();
  // Sort order 1 checks Ascending, 2 checks Descending, and any other value (0 included) checks No
  // Sort.
  const int order = core_.Layout().sort_order;
  for (uint32_t i = 0; i < 3; ++i)
    if (auto* a = menuBar_->findChild<QAction*>(QString("ctl%1").arg(f.sort_first + i)))
      a->setChecked(static_cast<int>(i) == (order == 1 ? 0 : (order == 2 ? 1 : 2)));
}

// The loading word is set first, so that the header and key handlers ignore everything until the
// rows are read. The layout is read before the menu checks, the font and the widths that depend on
// it.
bool CEventLogDlg::OnInitDialog() {
  setWindowIcon(LoadIconSet(1128));
  closing_ = false;
  endAllowed_ = false;
  core_.Words().loading = 1;
  core_.ReadLayout();
  CheckSortItem();
  ApplyFont();
  fitting_ = true;
  // Stored widths are scaled up for the current font: a stored 100 with a scale of 1.6 becomes 160
  // pixels.
  for (size_t i = 0; i < core_.Layout().widths.size(); ++i)
    list_->setColumnWidth(static_cast<int>(i), static_cast<int>(core_.Layout().widths[i] * WidthScale() + 0.5));
  fitting_ = false;
  list_->setToolTip(g_Settings.WantToolTip.load() == 1 ? QString::fromUtf8(core_.Info().list_tip) : QString());
  // The window's handle is registered under the family's window slot; OnDestroy sets it back to 0.
  SetShellWindowHandle(core_.Info().window, Handle());
  // The window is shown maximized before its rows are read.
  showMaximized();
  // If the rows can't be read, loading is cleared and the window closes through the posted close
  // command.
  if (core_.Load() == 0) {
    core_.Words().loading = 0;
    PostWindowCommand(Handle(), kCmdWmClose, 0);
    return true;
  }
  // Loading must be 0 before the fit, because FitColumnsToWindow returns at once while Loading()
  // is true.
  core_.Words().pending = 0;
  core_.Words().loading = 0;
  core_.Words().open = 1;
  FitColumnsToWindow();
  // Only for the OutBox, and only when Internet send results are still outstanding. Yes posts
  // Retrieve All, which runs once this returns.
  if (core_.Kind() == LogKind::kOutBox && core_.ResultsPending()) {
    const int answer = Prompt(
        this, core_.Info().title,
        "You have sent faxes using ZodovovOza via the Internet and have not retrieved all of the results yet.\n\nIf "
        "you want to retrieve the results now, click [Yes], or later you can click [View], [Retrieve All Internet "
        "Send Results] to retrieve the results.\n\nFrom the main menu, click [Help], [Help], [Send Fax by - your "
        "modem, Internet API, attached to email], and read about [Defer Internet Send Results].\n\nDo you want to "
        "[Retrieve All Internet Send Results] now?",
        PromptButtons::kYesNo, PromptIcon::kQuestion);
    if (answer == kPromptYes) PostWindowCommand(Handle(), ID_EO_RESULTS_ALL, 0);
  }
  return true;
}

// Same convention as the delete commands: an operation that returns 0 is followed by a reload of
// the rows, and any other result leaves the rows as they are.
void CEventLogDlg::Run(int (EventLogCore::*op)()) {
  if ((core_.*op)() == 0) core_.Load();
}

// The selector is 1 for OutBox, 2 for InBox and 3 for Send Queue. RunLogWindow reads it after this
// window's DoModal returns and opens that window next.
void CEventLogDlg::SwitchTo(int selector) {
  if (!core_.IsReadyForCommand()) return;
  LogWindowSelector = selector;
  PostWindowCommand(Handle(), kCmdWmClose, 0);
}

// Tells the user that a feature which needs a runner is not available.
void CEventLogDlg::MissingPart(const char* what) {
  Prompt(this, core_.Info().title, StrFormat("%s is not available in this version of %s.", what, kProductName),
         PromptButtons::kOk, PromptIcon::kInformation);
}

bool CEventLogDlg::OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) {
  const LogFamily& f = core_.Info();
  // Shared by the three members.
  if (id == kCmdWmClose) {
    CloseWindow();
    return true;
  }
  // Only records the order and moves the check; the rows are resorted by a later resort command.
  if (id >= f.sort_first && id < f.sort_first + 3) {
    if (!core_.IsReadyForCommand()) return true;
    core_.Layout().sort_order = static_cast<int>(id - f.sort_first) + 1;
    CheckSortItem();
    return true;
  }
  // A new font changes every text width, so the columns are fitted again.
  if (id >= f.font_first && id < f.font_first + 4) {
    if (!core_.IsReadyForCommand()) return true;
    core_.Layout().font = id - f.font_first + 1;
    ApplyFont();
    FitColumnsToWindow();
    return true;
  }
  // resorting_ keeps a second resort from starting while one is running; the command is also
  // ignored while loading.
  if (id == f.resort_command) {
    if (resorting_ || Loading()) return true;
    resorting_ = true;
    core_.SortList();
    resorting_ = false;
    return true;
  }
  // The step is copied in from the viewer's browse words only when browsing is on and this window
  // owns it. The answer is written back in order, with answered stored last, so the viewer reads
  // the index, path and found flag before it sees the answer.
  if (id == ID_VIEWER_NAVIGATE) {
    // The fax viewer asks through its browse words: the step goes in, the answer back.
    ViewerEventBrowse& b = g_ViewerEventBrowse;
    const bool viewer = b.browseOn.load() != 0 && b.owner.load() == Handle();
    if (viewer) {
      ViewerStepRequest.index = b.currentIndex.load();
      ViewerStepRequest.last_index = b.lastIndex.load();
      ViewerStepRequest.direction = b.direction.load();
    }
    core_.Navigate(&ViewerStepRequest, true);
    if (viewer) {
      b.currentIndex.store(ViewerStepRequest.index);
      SafeStrCpy(b.faxPath, ViewerStepRequest.fax_path.c_str(), sizeof b.faxPath);
      b.found.store(ViewerStepRequest.found.load());
      b.answered.store(1);
    }
    return true;
  }
  // The details dialog's step request was tied to this window by ShowDetails.
  if (id == ID_DETAILS_NAVIGATE) {
    core_.Navigate(&DetailsStepRequest, false);
    return true;
  }
  // The help page is outbox.htm for suffix "eo", otherwise inbox.htm for the InBox and sendque.htm
  // for the Send Queue, in the help folder. Focus then returns to the list.
  if (id == Cmd(ID_EO_HELP, ID_EI_HELP, ID_SQ_HELP)) {
    if (!core_.IsReadyForCommand()) return true;
    ShellOpen(QString("%1/%2.htm").arg(g_Paths.HelpDir, QString::fromUtf8(f.suffix).toLower() == "eo" ? "outbox"
                                                                : (core_.Kind() == LogKind::kInBox ? "inbox" : "sendque")));
    FocusList();
    return true;
  }
  // Filled only by the event-added and event-due commands, from the block that comes with the
  // command.
  EventNotify notify;
  switch (core_.Kind()) {
    case LogKind::kOutBox:
      switch (id) {
        case ID_EO_CLOSE:
          if (core_.IsReadyForCommand()) PostWindowCommand(Handle(), kCmdWmClose, 0);
          return true;
        case ID_EO_SUBJECT: core_.ChangeSubject(); return true;
        case ID_EO_RESEND: Run(&EventLogCore::ReSend); return true;
        case ID_EO_DELETE:
          if (core_.DeleteSelected(false) == 0) core_.Load();
          return true;
        case ID_EO_DELETE_FAXES:
          if (core_.DeleteSelected(true) == 0) core_.Load();
          return true;
        case ID_EO_PURGE: Run(&EventLogCore::Purge); return true;
        case ID_EO_DETAILS: core_.Details(); return true;
        case ID_EO_VIEW_FAX:
        case ID_EO_ENTER: core_.ViewFax(); return true;
        case ID_EO_VIEW_COVER: core_.ViewCoverPage(); return true;
        case ID_EO_ERROR: core_.ErrorHelp(); return true;
        case ID_EO_VIEW_SEND_QUEUE: SwitchTo(3); return true;
        case ID_EO_VIEW_INBOX: SwitchTo(2); return true;
        case ID_EO_RESULTS_SELECTED:
        case ID_EO_RESULTS_ALL:
          if (core_.RetrieveResults(id == ID_EO_RESULTS_SELECTED) == 0) core_.Load();
          return true;
        case ID_EO_EXPORT_TEXT: Run(&EventLogCore::ExportText); return true;
        case ID_EO_EXPORT_NUMBERS: Run(&EventLogCore::ExportNumbers); return true;
        case ID_OUTBOX_EVENT_ADDED:
          // A block that fails to decode still clears the pending word.
          if (DecodeEventNotifyBlock(block, &notify)) {
            core_.LiveAdded(notify);
          } else {
            core_.Words().pending = 0;
          }
          return true;
        default: break;
      }
      break;
    case LogKind::kInBox:
      switch (id) {
        case ID_EI_CLOSE:
          if (core_.IsReadyForCommand()) PostWindowCommand(Handle(), kCmdWmClose, 0);
          return true;
        case ID_EI_PRINT: core_.PrintSelected(); return true;
        case ID_EI_SUBJECT: core_.ChangeSubject(); return true;
        case ID_EI_DELETE:
          if (core_.DeleteSelected(false) == 0) core_.Load();
          return true;
        case ID_EI_DELETE_FAXES:
          if (core_.DeleteSelected(true) == 0) core_.Load();
          return true;
        case ID_EI_PURGE: Run(&EventLogCore::Purge); return true;
        case ID_EI_FORWARD: core_.ForwardSelected(); return true;
        case ID_EI_DETAILS: core_.Details(); return true;
        case ID_EI_VIEW_FAX:
        case ID_EI_ENTER: core_.ViewFax(); return true;
        case ID_EI_ERROR: core_.ErrorHelp(); return true;
        case ID_EI_READ_YES:
        case ID_EI_READ_NO:
          if (core_.SetReadFlag(id == ID_EI_READ_YES ? 1 : 0) == 0) core_.Load();
          return true;
        case ID_EI_VIEW_SEND_QUEUE: SwitchTo(3); return true;
        case ID_EI_VIEW_OUTBOX: SwitchTo(1); return true;
        case ID_EI_EXPORT_TEXT: Run(&EventLogCore::ExportText); return true;
        case ID_INBOX_EVENT_ADDED:
          if (DecodeEventNotifyBlock(block, &notify)) {
            core_.LiveAdded(notify);
          } else {
            core_.Words().pending = 0;
          }
          return true;
        default: break;
      }
      break;
    case LogKind::kSendQueue:
      switch (id) {
        case ID_SQ_CLOSE:
          if (core_.IsReadyForCommand()) PostWindowCommand(Handle(), kCmdWmClose, 0);
          return true;
        case ID_SQ_SUBJECT: core_.ChangeSubject(); return true;
        case ID_SQ_RESCHEDULE: Run(&EventLogCore::ReSchedule); return true;
        case ID_SQ_DELETE:
          if (core_.DeleteSelected(false) == 0) core_.Load();
          return true;
        case ID_SQ_DETAILS: core_.Details(); return true;
        case ID_SQ_VIEW_FAX:
        case ID_SQ_ENTER: core_.ViewFax(); return true;
        case ID_SQ_VIEW_OUTBOX: SwitchTo(1); return true;
        case ID_SQ_VIEW_INBOX: SwitchTo(2); return true;
        case ID_QUEUE_EVENT_ADDED:
        case ID_QUEUE_EVENT_DUE:
          if (DecodeEventNotifyBlock(block, &notify)) {
            if (id == ID_QUEUE_EVENT_ADDED)
              core_.LiveAdded(notify);
            else
              core_.LiveDue(notify);
          } else {
            core_.Words().pending = 0;
          }
          return true;
        // For taken and removed events, the number travels in param, narrowed to 32 bits.
        case ID_QUEUE_EVENT_TAKEN: core_.LiveTaken(static_cast<int32_t>(param)); return true;
        case ID_QUEUE_EVENT_REMOVED: core_.LiveRemoved(static_cast<int32_t>(param)); return true;
        default: break;
      }
      break;
  }
  // Ids this window doesn't handle go to the base dialog.
  return PortDialog::OnCommand(id, param, block);
}

// closing_ stops a second close, and nothing happens while the core is busy. The open word is
// cleared and blocked waits are woken before saving. Widths are converted back to unscaled units,
// and endAllowed_ is set so that EndDialog's reject is let through.
void CEventLogDlg::CloseWindow() {
  if (closing_) return;
  if (!core_.IsReadyForCommand()) return;
  closing_ = true;
  core_.Words().open = 0;
  WakeBlockedWaits();
  EnableCommands(false);
  SetTitle(StrFormat("%s is Saving and Closing Window...", core_.Info().title));
  for (size_t i = 0; i < core_.Layout().widths.size(); ++i)
    core_.Layout().widths[i] = static_cast<int>(list_->columnWidth(static_cast<int>(i)) / WidthScale() + 0.5);
  core_.SaveLayout();
  endAllowed_ = true;
  EndDialog(2);
}

// Clears every shared word and wakes any wait, even if the window never reached CloseWindow.
void CEventLogDlg::OnDestroy() {
  core_.Words().open = 0;
  core_.Words().pending = 0;
  core_.Words().loading = 0;
  WakeBlockedWaits();
  SetShellWindowHandle(core_.Info().window, 0);
}

// Escape reaches reject(); it closes only after CloseWindow has set endAllowed_.
void CEventLogDlg::reject() {
  // Escape alone does not close the window.
  if (endAllowed_) PortDialog::reject();
}

// The title-bar close is refused and reposted, so it goes through CloseWindow's checks and the
// layout gets saved.
void CEventLogDlg::closeEvent(QCloseEvent* e) {
  e->ignore();
  PostWindowCommand(Handle(), kCmdWmClose, 0);
}

// ---- EventLogView ---------------------------------------------------------------------

void CEventLogDlg::SetTitle(const std::string& title) {
  setWindowTitle(Q(title));
}
// While a command runs, the list and the family's command range are disabled. FitColumnsToWindow
// skips a disabled list, so enabling queues the fit it skipped.
void CEventLogDlg::EnableCommands(bool enable) {
  list_->setEnabled(enable);
  EnableMenuItemRange(menuBar_, static_cast<int>(core_.Info().first_command),
                      static_cast<int>(core_.Info().last_command), enable);
  if (enable) QueueFit();  // a fit put off while the command ran
}
// With NoUpdate, row 0 becomes current without being selected, so the keys have a place to start.
void CEventLogDlg::FocusList() {
  list_->setFocus();
  if (model_->rowCount() > 0 && !list_->currentIndex().isValid())
    list_->selectionModel()->setCurrentIndex(model_->index(0, 0), QItemSelectionModel::NoUpdate);
}
// restoreOverrideCursor is called only when an override is active, so an extra false call does
// nothing.
void CEventLogDlg::SetWaitCursor(bool wait) {
  if (wait)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else if (QApplication::overrideCursor() != nullptr)
    QApplication::restoreOverrideCursor();
}
// Each change of the rows asks for a fit (the rows' longest texts are found again once).
void CEventLogDlg::RowsReset() {
  // Clearing longestKnown_ makes SampledCellWidths scan again for each column's longest texts at
  // the next fit.
  longestKnown_ = false;
  model_->Reset();
  QueueFit();
}
// Only begins the insert; RowInserted ends it once the core holds the new row.
void CEventLogDlg::RowInserting(int position) {
  model_->Inserting(position);
}
void CEventLogDlg::RowInserted(int position) {
  longestKnown_ = false;
  model_->Inserted(position);
  QueueFit();
}
void CEventLogDlg::RowChanged(int position) {
  longestKnown_ = false;
  model_->Changed(position);
  QueueFit();
}
void CEventLogDlg::RowRemoving(int position) {
  model_->Removing(position);
}
void CEventLogDlg::RowRemoved(int position) {
  longestKnown_ = false;
  model_->Removed(position);
  QueueFit();
}
void CEventLogDlg::HeadersChanged() {
  model_->Headers();
}
// Asks whether the whole row is selected, not a single cell.
bool CEventLogDlg::IsSelected(int position) {
  return list_->selectionModel()->isRowSelected(position, QModelIndex());
}
void CEventLogDlg::SelectAll() {
  list_->selectAll();
}
// Clears the other rows, selects this whole row, makes it current and scrolls it into view.
void CEventLogDlg::SelectOnly(int position) {
  const QModelIndex index = model_->index(position, 0);
  list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list_->scrollTo(index);
}

// DoModal returns 1 for OK. Only then is the request overwritten; on false it is left as it came
// in.
bool CEventLogDlg::RunExportDialog(ExportRequest* request) {
  CExportOutBoxEventsDlg dialog(*request, this);
  if (dialog.DoModal() != 1) return false;
  *request = dialog.Request();
  return true;
}

bool CEventLogDlg::RunNumbersExportDialog(ExportRequest* request) {
  CExportOutBoxFaxNumbersDlg dialog(this);
  if (dialog.DoModal() != 1) return false;
  // The path and the scope are written only on OK; selected_only is the inverse of the dialog's
  // all-entries choice.
  request->path = dialog.Path();
  request->selected_only = !dialog.AllEntries();
  return true;
}

bool CEventLogDlg::RunReSendDialog(ReSendRequest* request) {
  CReSendDlg dialog(*request, this);
  if (dialog.DoModal() != 1) return false;
  *request = dialog.Request();
  return true;
}

// Both words are written only when the dialog returns 1.
bool CEventLogDlg::RunReScheduleDialog(uint16_t* date_word, uint16_t* time_word) {
  CReScheduleDlg dialog(this);
  if (dialog.DoModal() != 1) return false;
  *date_word = dialog.DateWord();
  *time_word = dialog.TimeWord();
  return true;
}

// buttons must point to four strings. edit is both the starting text and the result: it is
// overwritten with the edited text whatever button is pressed. The field holds up to 512
// characters.
int CEventLogDlg::AskWithEdit(const std::string& caption, const std::string& text, const std::string* buttons,
                              std::string* edit) {
  MessageDialogRequest ask;
  ask.title = caption;
  ask.text = text;
  ask.editText = *edit;
  ask.editSize = 512;
  for (int i = 0; i < 4; ++i) ask.buttons[i] = buttons[i];
  std::string edited;
  const int answer = ShowMessageDialog(ask, &edited);
  *edit = edited;
  return answer;
}

// This window becomes the owner of DetailsStepRequest, the request that ID_DETAILS_NAVIGATE passes
// to the core. InBox records use their own details dialog.
void CEventLogDlg::ShowDetails(const FaxEvent& record, int kind, const std::string& title) {
  DetailsStepRequest.owner = Handle();
  if (kind == kDetailsInBox) {
    CInBoxEntryDetailsDlg dialog(record, title, Handle(), this);
    dialog.DoModal();
  } else {
    CEventDetailsDlg dialog(record, kind, title, Handle(), this);
    dialog.DoModal();
  }
}

// The window is named as the step owner only when stepping is wanted; otherwise the owner is 0,
// and the runner is given the same handle.
void CEventLogDlg::ShowFaxViewer(const std::string& path, bool step) {
  ViewerStepRequest.owner = step ? Handle() : 0;
  if (Runners().view_fax) {
    Runners().view_fax(path, step, step ? Handle() : 0);
    return;
  }
  MissingPart("The fax viewer");
}

void CEventLogDlg::ShowErrorHelp(unsigned number) {
  CEventErrorsDlg dialog(number, this);
  dialog.DoModal();
}

void CEventLogDlg::OpenFile(const std::string& path, const std::string& folder) {
  if (Runners().open_file) {
    Runners().open_file(path, folder);
    return;
  }
  ShellOpen(Q(path));
}

void CEventLogDlg::Forward(const FaxEvent& record) {
  if (Runners().forward_fax) {
    Runners().forward_fax(record);
    return;
  }
  MissingPart("Forward Fax");
}

bool CEventLogDlg::PrintFax(const FaxEvent& record) {
  if (Runners().print_fax) return Runners().print_fax(record);
  MissingPart("Fax printing");
  return false;
}

// Uses the runner if one is set, otherwise the built-in retrieval.
int CEventLogDlg::RetrieveInternetResults(bool selected_only) {
  if (Runners().retrieve_results) return Runners().retrieve_results(selected_only, this);
  return StartRetrieveInternetResults(selected_only, this);
}

// ---- Running the windows from the main dialog ------------------------------------------

int RunLogWindow(uint32_t command) {
  // The selector is cleared before the window runs, so only a switch made in this run counts. An
  // unknown command runs no window and returns 0.
  LogWindowSelector = 0;
  if (command == ID_FAXBOX_OUTBOX) {
    COutBoxDlg dialog;
    dialog.DoModal();
  } else if (command == ID_FAXBOX_INBOX) {
    CInBoxDlg dialog;
    dialog.DoModal();
  } else if (command == ID_FAXBOX_SEND_QUEUE) {
    CSendQueueDlg dialog;
    dialog.DoModal();
  }
  // exchange reads and clears the selector in one step. For example, SwitchTo(2) in the OutBox
  // makes this return ID_FAXBOX_INBOX.
  switch (LogWindowSelector.exchange(0)) {
    case 1: return ID_FAXBOX_OUTBOX;
    case 2: return ID_FAXBOX_INBOX;
    case 3: return ID_FAXBOX_SEND_QUEUE;
    default: return 0;
  }
}

}  // namespace tarvix
