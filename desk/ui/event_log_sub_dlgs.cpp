/*
 * Builds and runs the dialogs the event log windows open: the two stepping details dialogs (308,
 * 315), the text export (295), the comma-delimited export (311), Send Again (310) and Re-Schedule
 * (307). CStepDetailsDlg lays out one label and value control per Form label, fills them from the
 * subclass's Values, and on Page Up or Page Down posts ID_DETAILS_NAVIGATE to the owner window,
 * then pumps events until the shared DetailsStepRequest is answered; it then refills or closes.
 * Accepting ends a dialog with EndDialog(1) and cancelling or closing with EndDialog(2); the
 * results stay in each dialog's members for the caller to read afterwards. Send Again and
 * Re-Schedule share the time and date check and the DOS word conversion.
 */
#include "desk/ui/event_log_dlgs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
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

// The dialogs the event log windows open: event details, exports, ReSend and Re-Schedule.

namespace tarvix {

namespace {

// Qt reads the bytes as UTF-8.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Writes a text file whole; false when it could not be created or written.
bool WriteTextFile(const std::string& path, const std::string& text) {
  // O_TRUNC drops any earlier contents; 0600 applies only when the file is created, so an existing
  // file keeps its mode.
  OwnedFd fd(::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes at done; any failed or zero-byte
  // write gives up and leaves a partial file behind.
  while (done < text.size()) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Waits (20 ms pumped steps, at least one) until the owner answered a step request.
void WaitForStep(StepRequest& request) {
  // do-while pumps at least once, even when the answer is already set; StopRequested ends the wait
  // unanswered, and the found check then decides.
  do {
    WaitAndPump(20, 1);
  } while (request.done.load() == 0 && !StopRequested());
}

// Asks the owner list window for the previous (1) or next (2) event; true with the record
// and the title of the event stepped to.
bool StepThroughOwner(WindowHandle owner, int direction, FaxEvent* record, std::string* title) {
  // DetailsStepRequest is shared with the owner; done is cleared before posting so an answer left
  // over from an earlier step is not taken as this one's.
  DetailsStepRequest.direction = direction;
  DetailsStepRequest.done = 0;
  // A post that fails means no one will answer, so there is no wait.
  if (PostWindowCommand(owner, ID_DETAILS_NAVIGATE, 0) == 0) return false;
  WaitForStep(DetailsStepRequest);
  // Any found other than 1 (no event in that direction, or a stop) leaves record and title
  // untouched; the caller then closes the dialog.
  if (DetailsStepRequest.found.load() != 1) return false;
  *record = DetailsStepRequest.record;
  *title = DetailsStepRequest.title;
  return true;
}

// Writes a details report into eldetail.txt and prints it, asking for the printer.
void PrintDetailsReport(QWidget* dialog, const std::string& title, const std::string& report, int kind) {
  // Every details report uses the same file name, so each print overwrites the one before.
  const std::string path = std::string(g_Paths.TmpFilesDir) + "/eldetail.txt";
  if (!WriteTextFile(path, report)) {
    Prompt(dialog, title, StrFormat("Can not create:\n%s\nIs the path valid?\nIs your HardDrive full?", path.c_str()),
           PromptButtons::kOk, PromptIcon::kError);
    return;
  }
  // The dialog is disabled while PrintTextFile runs (it asks for a printer), so no step or second
  // print can start meanwhile; the print result is ignored and the dialog is re-enabled either
  // way.
  dialog->setEnabled(false);
  PrintTextFile(path, QString::fromUtf8(DetailsDocumentName(kind)), true, dialog);
  dialog->setEnabled(true);
  dialog->update();
}

// Page Up / Page Down of a details dialog: the direction, or 0 for another key.
int StepDirectionOf(const QKeyEvent* e) {
  // 1 and 2 are the directions StepThroughOwner passes to the owner: Page Up is previous, Page
  // Down next.
  return e->key() == Qt::Key_PageUp ? 1 : (e->key() == Qt::Key_PageDown ? 2 : 0);
}

// A label whose "&" marks the key of the field it names (Alt+key moves there).
QLabel* BuddyLabel(const char* text, QWidget* field, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(field);
  return label;
}

QLineEdit* ReadOnlyEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(true);
  edit->setMinimumWidth(420);
  return edit;
}
}  // namespace

// ---- The details dialogs (308, 315) ----------------------------------------------------

CStepDetailsDlg::CStepDetailsDlg(const Form& form, const FaxEvent& record, std::string title, WindowHandle owner,
                                 QWidget* parent)
    : PortDialog(form.idd, parent),
      record_(record),
      title_(std::move(title)),
      firstId_(form.first_id),
      count_(static_cast<int>(form.labels.size())),
      printId_(form.print_id),
      closeId_(form.close_id),
      owner_(owner) {
  // This caption lasts only until the first Fill replaces it with ShownTitle.
  setWindowTitle(form.caption);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Traverse previous or next event using [PgUp] and [PgDn].", this));
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(3);
  // Value controls take consecutive ids from first_id: dialog 308 has 26 labels, so its ids run
  // kDetailsFirstEdit to kDetailsFirstEdit + 25; dialog 315 has 15.
  for (int i = 0; i < count_; ++i) {
    auto* label = new QLabel(Q(form.labels[static_cast<size_t>(i)]), this);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QWidget* value;
    if (form.edits) {
      value = ReadOnlyEdit(this);
    } else {
      auto* text = new QLabel(this);
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      text->setMinimumWidth(380);
      value = text;
    }
    SetCtlId(value, firstId_ + i);
    grid->addWidget(label, i, 0);
    grid->addWidget(value, i, 1);
  }
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* print = MakeCtl<QPushButton>(printId_, "&Print");
  auto* close = MakeCtl<QPushButton>(closeId_, form.close_text);
  buttons->addWidget(print);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  // Clicks post their id through the window port instead of acting at once, so they reach
  // OnCommand by the same path as commands sent from elsewhere.
  connect(print, &QPushButton::clicked, this, [this] { PostWindowCommand(Handle(), printId_, 0); });
  connect(close, &QPushButton::clicked, this, [this] { PostWindowCommand(Handle(), closeId_, 0); });
}

bool CStepDetailsDlg::OnInitDialog() {
  // Cleared on each start, so a reopened dialog ignores Escape again.
  closing_ = false;
  Fill();
  if (auto* close = Ctl<QPushButton>(closeId_)) close->setFocus();
  return true;
}

void CStepDetailsDlg::Fill() {
  setWindowTitle(Q(ShownTitle()));
  const std::vector<std::string> texts = Values();
  // Stops at the shorter of the controls and the texts: extra texts are dropped, and controls past
  // the last text keep what they showed.
  for (int i = 0; i < count_ && i < static_cast<int>(texts.size()); ++i) {
    QWidget* w = Ctl(firstId_ + i);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      edit->setText(Q(texts[static_cast<size_t>(i)]));
      // Puts the caret at the start so a long value shows its beginning, not its end.
      edit->setCursorPosition(0);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setText(Q(texts[static_cast<size_t>(i)]));
    }
  }
}

void CStepDetailsDlg::keyPressEvent(QKeyEvent* e) {
  // Page keys are handled here and never reach PortDialog; every other key goes on as usual.
  if (const int direction = StepDirectionOf(e)) {
    Step(direction);
    return;
  }
  PortDialog::keyPressEvent(e);
}

void CStepDetailsDlg::Step(int direction) {
  // On success record_ and title_ already hold the new event, so Fill shows it; otherwise the
  // dialog closes through its own close command.
  if (StepThroughOwner(owner_, direction, &record_, &title_))
    Fill();
  else
    PostWindowCommand(Handle(), closeId_, 0);
}

bool CStepDetailsDlg::OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) {
  // The ids from Form are ints, hence the casts before comparing.
  if (static_cast<int>(id) == printId_) {
    Print();
    return true;
  }
  // The title bar's close (kCmdWmClose) acts like the close button; closing_ is set before
  // EndDialog so the reject it may lead to passes through.
  if (static_cast<int>(id) == closeId_ || id == kCmdWmClose) {
    closing_ = true;
    EndDialog(2);
    return true;
  }
  return PortDialog::OnCommand(id, param, block);
}

void CStepDetailsDlg::reject() {
  // Escape reaches reject without closing_ set and is ignored; only the close paths end the
  // dialog.
  if (closing_) PortDialog::reject();
}

// Event details (308).
CEventDetailsDlg::CEventDetailsDlg(const FaxEvent& record, int kind, std::string title, WindowHandle owner,
                                   QWidget* parent)
    : CStepDetailsDlg(
          Form{IDD,
               kDetailsFirstEdit,
               {"Event Type :",        "From :",           "Recipient :",
                "Remote ID :",         "Subject :",        "Send Fax Number :",
                "FaxBook :",           "Header :",         "Cover Page CVR File :",
                "Cover Page PCX File :", "Source Fax File :", "Destination Fax File :",
                "Number of Pages :",   "Pages Transfered :", "Transfer Mode :",
                "Queued Time :",       "Scheduled Time :", "Length Connected :",
                "Concluded Time :",    "Status of Event :", "Connect Status :",
                "Number of Errors :",  "Event Error :",    "Event Handle :",
                "Internet Handle :",   "Modem Number :"},
               true,
               IDC_PRINT,
               IDC_CLOSE,
               "&Close",
               "Events Log OutBox Entry Details"},
          record, std::move(title), owner, parent),
      kind_(kind) {}

std::vector<std::string> CEventDetailsDlg::Values() const {
  // DetailsValues gets the event kind and the current text formats; its texts are copied into the
  // vector the base class fills from.
  const DetailsTexts texts = DetailsValues(record_, kind_, CurrentTextFormats());
  return std::vector<std::string>(texts.begin(), texts.end());
}

void CEventDetailsDlg::Print() {
  // title_ follows the steps, so the error prompt names the event shown now; the document name
  // comes from kind_.
  PrintDetailsReport(this, title_, FullEventReport(record_, kind_, CurrentTextFormats()), kind_);
}

// The InBox's entry details (315).
CInBoxEntryDetailsDlg::CInBoxEntryDetailsDlg(const FaxEvent& record, std::string title, WindowHandle owner,
                                             QWidget* parent)
    : CStepDetailsDlg(Form{IDD,
                           kInBoxDetailsFirst,
                           {"Event Type :", "Remote ID :", "Subject :", "Destination Fax File :", "Number of Pages :",
                            "Transfer Mode :", " Start Time :", "Length Connected :", "Concluded Time :",
                            "Status of Event :", "Connect Status :", "Number of Errors :", "Event Error :",
                            "Event Handle :", "Modem Number :"},
                           false,
                           IDC_PRINT,
                           IDC_DONE,
                           "&Done",
                           "Events Log InBox Entry Details"},
                      record, std::move(title), owner, parent) {}

std::vector<std::string> CInBoxEntryDetailsDlg::Values() const {
  // The InBox texts take no kind; there is one InBox layout.
  const InBoxDetailsTexts texts = InBoxDetailsValues(record_, CurrentTextFormats());
  return std::vector<std::string>(texts.begin(), texts.end());
}

void CInBoxEntryDetailsDlg::Print() {
  // kDetailsInBox picks the InBox document name for the print job.
  PrintDetailsReport(this, title_, InBoxDetailsText(record_, CurrentTextFormats()), kDetailsInBox);
}

// ---- Export events (295) -------------------------------------------------------------------

CExportOutBoxEventsDlg::CExportOutBoxEventsDlg(ExportRequest request, QWidget* parent)
    : PortDialog(IDD, parent), request_(std::move(request)) {
  // The caption, like the count text and the inbox flag, comes from the ExportRequest the core
  // built.
  setWindowTitle(Q(request_.caption));
  auto* layout = new QVBoxLayout(this);
  auto* count = MakeCtl<QLabel>(IDC_COUNT);
  count->setWordWrap(true);
  layout->addWidget(count);
  file_ = MakeCtl<QLabel>(IDC_FILE);
  file_->setFrameShape(QFrame::StyledPanel);
  file_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(file_);
  auto* group = new QGroupBox("Export format", this);
  auto* g = new QVBoxLayout(group);
  full_ = MakeCtl<QRadioButton>(IDC_FULL, "&full detailed report; like information in Details");
  auto* simple = MakeCtl<QRadioButton>(IDC_SIMPLE, "s&imple report; like information in Events Log");
  g->addWidget(full_);
  g->addWidget(simple);
  layout->addWidget(group);
  delete_ = MakeCtl<QCheckBox>(IDC_DELETE);
  layout->addWidget(delete_);
  auto* buttons = new QHBoxLayout;
  selected_ = MakeCtl<QPushButton>(IDC_SELECTED, "Export &Selected Events to Text File");
  auto* all = MakeCtl<QPushButton>(IDC_ALL, "Export &All Events to Text File");
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, "&Cancel");
  buttons->addWidget(selected_);
  buttons->addWidget(all);
  buttons->addStretch();
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(selected_, &QPushButton::clicked, this, [this] { Export(true); });
  connect(all, &QPushButton::clicked, this, [this] { Export(false); });
  connect(cancel, &QPushButton::clicked, this, [this] {
    // Cancel withdraws the proposed export file name; an export (EndDialog(1)) keeps it for the
    // file about to be written.
    UnproposeExportFileName();
    EndDialog(2);
  });
}

bool CExportOutBoxEventsDlg::OnInitDialog() {
  Ctl<QLabel>(IDC_COUNT)->setText(Q(request_.count_text));
  full_->setChecked(true);
  delete_->setChecked(false);
  delete_->setText(request_.inbox ? "Delete Exported Records and Associated Faxes from the InBox"
                                  : "Delete Exported Records and Associated Faxes from the OutBox");
  // The proposed path is stored in request_, so the caller reads the target file from Request();
  // the prefix is IB for the InBox and OB for the OutBox.
  request_.path = ProposeExportFileName(request_.inbox ? "IB" : "OB");
  file_->setText(Q(request_.path));
  // With nothing selected, only Export All is offered.
  selected_->setVisible(request_.selected_count > 0);
  Ctl<QPushButton>(IDC_ALL)->setFocus();
  return true;
}

void CExportOutBoxEventsDlg::Export(bool selected) {
  // The options are read at click time and left in request_; the caller reads them through
  // Request() after a result of 1.
  request_.selected_only = selected;
  request_.full_report = full_->isChecked();
  request_.delete_exported = delete_->isChecked();
  EndDialog(1);
}

// ---- Export recipients and fax numbers (311) ---------------------------------------------

CExportOutBoxFaxNumbersDlg::CExportOutBoxFaxNumbersDlg(QWidget* parent) : PortDialog(IDD, parent) {
  setWindowTitle("Export OutBox Recipient/Fax Nmubers to Comma Delimited file");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Export to this file:", this));
  file_ = MakeCtl<QLineEdit>(IDC_FILE);
  // 259 characters, matching the substr in ExportEntries.
  file_->setMaxLength(259);
  file_->setMinimumWidth(420);
  layout->addWidget(file_);
  allRadio_ = MakeCtl<QRadioButton>(IDC_ALL, "All Entries");
  selectedRadio_ = MakeCtl<QRadioButton>(IDC_SELECTED, "Only the Selected Entries");
  layout->addWidget(allRadio_);
  layout->addWidget(selectedRadio_);
  auto* buttons = new QHBoxLayout;
  auto* exp = MakeCtl<QPushButton>(IDC_EXPORT, "Export Entries");
  auto* help = MakeCtl<QPushButton>(IDC_HELP, "&Help");
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, "&Cancel");
  buttons->addWidget(exp);
  buttons->addStretch();
  buttons->addWidget(help);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(exp, &QPushButton::clicked, this, [this] { ExportEntries(); });
  connect(help, &QPushButton::clicked, this,
          [] { ShellOpen(QString("%1/outbox.htm").arg(QString::fromUtf8(g_Paths.HelpDir))); });
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
}

bool CExportOutBoxFaxNumbersDlg::OnInitDialog() {
  (g_ExportAllEntries ? allRadio_ : selectedRadio_)->setChecked(true);
  file_->setText(Q(ProposeNumbersFileName()));
  Ctl<QPushButton>(IDC_EXPORT)->setFocus();
  return true;
}

void CExportOutBoxFaxNumbersDlg::ExportEntries() {
  const std::string path = file_->text().toStdString().substr(0, 259);
  // An existing file is appended to only when the user says Yes; any other answer proposes a new
  // name and keeps the dialog open.
  if (::access(path.c_str(), F_OK) == 0) {
    if (Prompt(this, windowTitle().toStdString(),
               StrFormat("%s\nexists.\n\nDo you want to append to it?", path.c_str()), PromptButtons::kYesNo,
               PromptIcon::kQuestion) != kPromptYes) {
      file_->setText(Q(ProposeNumbersFileName()));
      return;
    }
  } else {
    // Creates an empty file to prove the path can be made; OwnedFd closes it at once. Success is
    // judged by access afterwards, not by what open returned.
    OwnedFd made(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    if (::access(path.c_str(), F_OK) != 0) {
      Prompt(this, windowTitle().toStdString(), StrFormat("Unable to create:\n%s\n", path.c_str()),
             PromptButtons::kOk, PromptIcon::kError);
      file_->setText(Q(ProposeNumbersFileName()));
      return;
    }
  }
  // Path(), AllEntries() and the remembered choice are set only on this path, which always ends
  // with 1.
  path_ = path;
  all_ = allRadio_->isChecked();
  g_ExportAllEntries = all_;
  EndDialog(1);
}

// ---- Send Again (310) and Re-Schedule (307) ------------------------------------------------

std::string CurrentTimeWithSeconds() {
  // UpdateClock refreshes g_Clock before its fields are read; the text follows the user's time
  // format setting.
  UpdateClock();
  return FormatTimeText(g_Clock.Hour.load(), g_Clock.Minute.load(), g_Clock.Second.load(),
                        g_Settings.TimeFormat.load());
}

std::string CurrentDateText() {
  UpdateClock();
  return FormatDateText(g_Clock.Year.load(), g_Clock.Month.load(), g_Clock.Day.load(), g_Settings.DateFormat.load());
}

CReSendDlg::CReSendDlg(ReSendRequest request, QWidget* parent) : PortDialog(IDD, parent), request_(std::move(request)) {
  setWindowTitle("ReSend");
  auto* layout = new QGridLayout(this);
  time_ = MakeCtl<QLineEdit>(IDC_TIME);
  // Edit limits of 11 and 10 match the left(11) and left(10) taken when the texts are converted.
  time_->setMaxLength(11);
  layout->addWidget(BuddyLabel("&Time:", time_, this), 0, 0);
  layout->addWidget(time_, 0, 1);
  date_ = MakeCtl<QLineEdit>(IDC_DATE);
  date_->setMaxLength(10);
  layout->addWidget(BuddyLabel("&Date:", date_, this), 1, 0);
  layout->addWidget(date_, 1, 1);
  faxLabel_ = MakeCtl<QLabel>(IDC_FAX_LABEL, "&Fax#");
  fax_ = MakeCtl<QLineEdit>(IDC_FAX);
  faxLabel_->setBuddy(fax_);
  fax_->setMaxLength(127);
  fax_->setMinimumWidth(260);
  layout->addWidget(faxLabel_, 2, 0);
  layout->addWidget(fax_, 2, 1);
  // "&&" shows one literal ampersand instead of marking a shortcut key.
  delete_ = MakeCtl<QCheckBox>(IDC_DELETE, "ReSend && Delete from Events Log OutBox");
  layout->addWidget(delete_, 3, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  auto* ok = MakeCtl<QPushButton>(IDC_OK, "&OK");
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, "&Cancel");
  auto* help = MakeCtl<QPushButton>(IDC_HELP, "&Help");
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  layout->addLayout(buttons, 4, 0, 1, 2);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
  connect(help, &QPushButton::clicked, this,
          [] { ShellOpen(QString("%1/outbox.htm").arg(QString::fromUtf8(g_Paths.HelpDir))); });
}

bool CReSendDlg::OnInitDialog() {
  // Delete from the log starts checked each time the dialog opens.
  delete_->setChecked(true);
  time_->setText(Q(CurrentTimeWithSeconds()));
  date_->setText(Q(CurrentDateText()));
  // The fax number can be edited only for a single selected event; with several, the field is
  // hidden and request_.fax_number stays as the core gave it.
  const bool one = request_.selected_count == 1;
  faxLabel_->setVisible(one);
  fax_->setVisible(one);
  if (one) fax_->setText(Q(request_.fax_number));
  time_->setFocus();
  time_->selectAll();
  return true;
}

namespace {

// Refuses a time or date that does not exist (and says so) with the field focused and its
// text selected; true when both can be taken.
bool TimeAndDateExist(QDialog* dialog, QLineEdit* time, QLineEdit* date) {
  // The time is checked before the date; the first field refused is focused and selected, and the
  // other is not checked. An empty refusal text means the field is acceptable.
  for (QLineEdit* edit : {time, date}) {
    const std::string text = edit->text().toStdString();
    const std::string refusal = edit == time ? TimeTextRefusal(text, g_Settings.TimeFormat.load())
                                             : DateTextRefusal(text, g_Settings.DateFormat.load());
    if (refusal.empty()) continue;
    Prompt(dialog, dialog->windowTitle().toStdString(), refusal, PromptButtons::kOk, PromptIcon::kInformation);
    edit->setFocus();
    edit->selectAll();
    return false;
  }
  return true;
}

}  // namespace

void CReSendDlg::Ok() {
  if (!TimeAndDateExist(this, time_, date_)) return;
  // As Send Fax and Forward Fax: an event without a number would dial nothing.
  if (request_.selected_count == 1 && fax_->text().trimmed().isEmpty()) {
    Prompt(this, windowTitle().toStdString(), "An Event must include a Fax Number.", PromptButtons::kOk,
           PromptIcon::kInformation);
    fax_->setFocus();
    return;
  }
  request_.delete_from_log = delete_->isChecked();
  // Both texts become DOS-style 16-bit time and date words, the form the request carries back to
  // the core.
  request_.time_word = TimeTextToDosTime(time_->text().left(11).toStdString().c_str());
  request_.date_word = DateTextToDosDate(date_->text().left(10).toStdString().c_str());
  // The number is taken only when the field was shown, cut to the edit's 127-character limit.
  if (request_.selected_count == 1) request_.fax_number = fax_->text().left(127).toStdString();
  EndDialog(1);
}

CReScheduleDlg::CReScheduleDlg(QWidget* parent) : PortDialog(IDD, parent) {
  setWindowTitle("Re-Schedule Send");
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox("Schedule:", this);
  auto* grid = new QGridLayout(group);
  time_ = MakeCtl<QLineEdit>(IDC_TIME);
  time_->setMaxLength(11);
  grid->addWidget(BuddyLabel("&Time:", time_, this), 0, 0);
  grid->addWidget(time_, 0, 1);
  date_ = MakeCtl<QLineEdit>(IDC_DATE);
  date_->setMaxLength(10);
  grid->addWidget(BuddyLabel("&Date:", date_, this), 1, 0);
  grid->addWidget(date_, 1, 1);
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  auto* ok = MakeCtl<QPushButton>(IDC_OK, "&OK");
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, "&Cancel");
  auto* help = MakeCtl<QPushButton>(IDC_HELP, "&Help");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  ok->setDefault(true);
  // Both fields must pass TimeAndDateExist before the words are set; on refusal the dialog stays
  // open with the faulty field selected.
  connect(ok, &QPushButton::clicked, this, [this] {
    if (!TimeAndDateExist(this, time_, date_)) return;
    time_word_ = TimeTextToDosTime(time_->text().left(11).toStdString().c_str());
    date_word_ = DateTextToDosDate(date_->text().left(10).toStdString().c_str());
    closing_ = true;
    EndDialog(1);
  });
  // closing_ is set before EndDialog so that the reject it may lead to is let through.
  connect(cancel, &QPushButton::clicked, this, [this] {
    closing_ = true;
    EndDialog(2);
  });
  connect(help, &QPushButton::clicked, this,
          [] { ShellOpen(QString("%1/sendque.htm").arg(QString::fromUtf8(g_Paths.HelpDir))); });
}

bool CReScheduleDlg::OnInitDialog() {
  // Both fields start at the current time and date, with the time selected so that typing replaces
  // it.
  time_->setText(Q(CurrentTimeWithSeconds()));
  date_->setText(Q(CurrentDateText()));
  time_->setFocus();
  time_->selectAll();
  return true;
}

void CReScheduleDlg::reject() {
  // Escape does not end the dialog; the title bar's close does, as a cancel.
  if (closing_) PortDialog::reject();
}

void CReScheduleDlg::closeEvent(QCloseEvent* e) {
  // closing_ is set first so that the reject Qt may call during the close is let through; the
  // close counts as a cancel (2).
  closing_ = true;
  e->accept();
  EndDialog(2);
}

}  // namespace tarvix
