/*
 * The Send Fax dialog, in single-recipient or broadcast mode. BuildControls lays out the controls
 * and routes each button through OnCommand. OnInitDialog registers the dialog as the one open
 * instance and fills it from the global settings, and most option changes are written back to the
 * settings and the registry at once. Queue/Send goes to QueueSingleSend, or to BroadcastToList or
 * BroadcastToFaxBook. While a send or a cover page render is under way, Busy is true and commands
 * that arrive are deferred and run afterwards. The viewer, FaxBook picker and file chooser can
 * each be replaced through a static setter.
 */
#include "desk/ui/send_fax_dlg.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "desk/cover_editor.h"
#include "desk/faxbook.h"
#include "desk/ui/send_fax_files.h"
#include "desk/ui/faxbook_entries_dlg.h"
#include "faximage/ui/faxviewerdlg.h"
#include "internet/ui/email_setup_dlg.h"
#include "internet/ui/faxservice_dialogs.h"
#include "platform/ui/dialog_stack.h"
#include "shell/app_state.h"
#include "shell/fileutil.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/scheduler_notifier.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"
#include "shell/watchdog.h"

namespace tarvix {

using send_fax_files::AfterLastSlash;
using send_fax_files::Exists;

namespace {

// Set in OnInitDialog and cleared in OnDestroy or the destructor, only by the instance it points
// to. OpenSendFaxDialog returns it, and it is null when no Send Fax dialog is open.
CSendFaxDlg* g_SendFaxDlg = nullptr;
// Each of these three hooks falls back to its default (RunFaxViewer, RunFaxBookWindow,
// QFileDialog) when empty.
std::function<void(const std::string&)> g_viewer;
std::function<void(QWidget*)> g_picker;
std::function<std::string(const QString&, const QString&, const QString&)> g_chooser;

// The pane's placement: 300 pixels wide shows a letter page whole at its own height.
constexpr int kPaneWidth = 300;
// The preview panes and the placeholder labels whose places they take are all given this size.
constexpr int kPaneHeight = 392;

// Writes only to the registry's configure section. Callers update the in-memory setting
// themselves.
void StoreText(const char* name, const std::string& value) {
  RegWriteString(kSectionConfigure, name, value.c_str());
}

void StoreNumber(const char* name, int32_t value) {
  RegWriteInt(kSectionConfigure, name, value);
}

// The full-size view: the program's fax viewer, modally, on one fax file.
void DefaultViewer(const std::string& path) {
  RunFaxViewer(path);
}

// An empty result means the user cancelled, and every caller returns on it.
std::string ChooseFile(QWidget* owner, const QString& title, const QString& folder, const QString& filter) {
  if (g_chooser) return g_chooser(title, folder, filter);
  return QFileDialog::getOpenFileName(owner, title, folder, filter).toStdString();
}

}  // namespace

CSendFaxDlg* OpenSendFaxDialog() {
  return g_SendFaxDlg;
}

void CSendFaxDlg::SetFullSizeViewer(std::function<void(const std::string&)> viewer) {
  g_viewer = std::move(viewer);
}
void CSendFaxDlg::SetFaxBookPicker(std::function<void(QWidget*)> picker) {
  g_picker = std::move(picker);
}
void CSendFaxDlg::SetFileChooser(std::function<std::string(const QString&, const QString&, const QString&)> chooser) {
  g_chooser = std::move(chooser);
}

CSendFaxDlg::CSendFaxDlg(Mode mode, QWidget* parent) : PortDialog(IDD, parent), mode_(mode) {
  setWindowTitle(kSendFaxTitle);
  BuildControls();
}

CSendFaxDlg::~CSendFaxDlg() {
  if (g_SendFaxDlg == this) g_SendFaxDlg = nullptr;
}

std::string CSendFaxDlg::CoverPreviewPath() const {
  return std::string(g_Paths.TmpFilesDir) + "/view_cvr.pcx";
}

void CSendFaxDlg::BuildControls() {
  auto label = [this](int id, const QString& text) { return MakeCtl<QLabel>(id, text); };
  // Auto-default is off, so Enter triggers only Queue/Send. Clicks go through OnCommand, so they
  // share the deferral rules with posted commands.
  auto button = [this](int id, const QString& text) {
    auto* b = MakeCtl<QPushButton>(id, text);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id, 0, {}); });
    return b;
  };

  // Recipient.
  auto* to = new QGroupBox("Send to this Recipient - Type in or Select from FaxBook", this);
  auto* toGrid = new QGridLayout(to);
  recipient_ = MakeCtl<QLineEdit>(IDC_RECIPIENT);
  recipient_->setMaxLength(128);
  method_ = MakeCtl<QComboBox>(IDC_METHOD);
  method_->addItems({"Broadcast using a FaxBook", "Broadcast using a Comma Delimited File",
                     "Broadcast using a Text File (One Fax # on Each Line)"});
  number_ = MakeCtl<QLineEdit>(IDC_NUMBER);
  number_->setMaxLength(128);
  auto* dummy = button(IDC_DUMMY, "DUMMY");
  dummy->hide();
  toGrid->addWidget(label(IDC_RECIPIENT_LABEL, "Recipient"), 0, 0);
  toGrid->addWidget(recipient_, 0, 1);
  // The method combo shares the recipient's cell. OnInitDialog hides one of the two depending on
  // the mode.
  toGrid->addWidget(method_, 0, 1);
  toGrid->addWidget(button(IDC_FAXBOOKS, "Fax&Books"), 0, 2, 2, 1);
  toGrid->addWidget(label(IDC_NUMBER_LABEL, "Fax Number"), 1, 0);
  toGrid->addWidget(number_, 1, 1);
  Ctl<QPushButton>(IDC_FAXBOOKS)->setMinimumHeight(52);
  // textEdited fires only for user edits, not for setText, so filling the box never writes back.
  // Only single mode stores the text, limited to a 129-byte buffer.
  connect(recipient_, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (mode_ != kSingle) return;
    const std::string s = t.toStdString();
    g_Settings.ChangeTexts([&](TextSettings& x) { SafeStrCpy(x.CurrentRecipient(), s.c_str(), 129); });
  });
  connect(number_, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (mode_ != kSingle) return;
    const std::string s = t.toStdString();
    g_Settings.ChangeTexts([&](TextSettings& x) { SafeStrCpy(x.CurrentFaxNumber(), s.c_str(), 129); });
  });
  // filling_ stops OnMethodChanged while OnInitDialog sets the index. Otherwise OnMethodChanged
  // would post IDC_FAXBOOKS and open a chooser during initialisation.
  connect(method_, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) OnMethodChanged();
  });
  // The cover preview shows the recipient's merge values: a changed recipient is shown anew.
  connect(recipient_, &QLineEdit::editingFinished, this, [this] { ScheduleCoverRefresh(); });
  connect(number_, &QLineEdit::editingFinished, this, [this] { ScheduleCoverRefresh(); });

  auto* subjectRow = new QHBoxLayout;
  subject_ = MakeCtl<QLineEdit>(IDC_SUBJECT);
  subject_->setMaxLength(128);
  subjectRow->addWidget(label(IDC_SUBJECT_LABEL, "Subject"));
  subjectRow->addWidget(subject_, 1);

  // Cover page.
  auto* cover = new QGroupBox("Cover Page", this);
  SetCtlId(cover, IDC_COVER_GROUP);
  auto* coverGrid = new QGridLayout(cover);
  coverList_ = MakeCtl<QComboBox>(IDC_COVER_LIST);
  coverList_->setMinimumWidth(200);
  coverOnly_ = MakeCtl<QCheckBox>(IDC_COVER_ONLY, "Cover Page &Only");
  coverGrid->addWidget(coverList_, 0, 0, 1, 2);
  coverGrid->addWidget(coverOnly_, 1, 0);
  coverGrid->addWidget(button(IDC_EDIT_COVER, "&Edit Cover Page"), 1, 1);
  connect(coverList_, &QComboBox::activated, this, [this] { OnCoverSelected(); });
  connect(coverOnly_, &QCheckBox::clicked, this, [this] { OnCoverOnly(); });

  // Fax document.
  auto* faxBox = new QGroupBox("Fax", this);
  auto* faxGrid = new QGridLayout(faxBox);
  fax_ = MakeCtl<QLineEdit>(IDC_FAX);
  fax_->setMaxLength(259);
  fax_->setReadOnly(true);
  faxGrid->addWidget(label(IDC_FAX_LABEL, "Fax"), 0, 0);
  faxGrid->addWidget(fax_, 0, 1);
  faxGrid->addWidget(button(IDC_SELECT_FAX, "Select &Fax"), 0, 2);

  // More options: controls 1048 to 1062.
  moreBox_ = new QGroupBox("Options", this);
  auto* more = new QGridLayout(moreBox_);
  prefix_ = MakeCtl<QLineEdit>(IDC_PREFIX);
  prefix_->setMaxLength(128);
  suffix_ = MakeCtl<QLineEdit>(IDC_SUFFIX);
  suffix_->setMaxLength(128);
  more->addWidget(label(IDC_PREFIX_LABEL, "Fax# prefix"), 0, 0);
  more->addWidget(prefix_, 0, 1);
  more->addWidget(label(IDC_SUFFIX_LABEL, "Fax# suffix"), 0, 2);
  more->addWidget(suffix_, 0, 3);
  // The prefix and suffix are written to the settings and the registry on every keystroke, with no
  // Apply step.
  connect(prefix_, &QLineEdit::textEdited, this, [](const QString& t) {
    const std::string s = t.toStdString();
    g_Settings.ChangeTexts([&](TextSettings& x) { SafeStrCpy(x.FaxNumberPrefix, s.c_str()); });
    StoreText("FaxNumberPrefix", s);
  });
  connect(suffix_, &QLineEdit::textEdited, this, [](const QString& t) {
    const std::string s = t.toStdString();
    g_Settings.ChangeTexts([&](TextSettings& x) { SafeStrCpy(x.FaxNumberSuffix, s.c_str()); });
    StoreText("FaxNumberSuffix", s);
  });
  auto* schedule = new QGroupBox("Schedule", moreBox_);
  SetCtlId(schedule, IDC_SCHEDULE_GROUP);
  auto* scheduleRow = new QHBoxLayout(schedule);
  time_ = MakeCtl<QComboBox>(IDC_TIME);
  time_->setEditable(true);
  date_ = MakeCtl<QComboBox>(IDC_DATE);
  date_->setEditable(true);
  scheduleRow->addWidget(time_);
  scheduleRow->addWidget(date_);
  auto* resolution = new QGroupBox("Mod&e", moreBox_);
  SetCtlId(resolution, IDC_RESOLUTION_GROUP);
  auto* resolutionRow = new QHBoxLayout(resolution);
  fine_ = MakeCtl<QRadioButton>(IDC_FINE, "Fine");
  coarse_ = MakeCtl<QRadioButton>(IDC_COARSE, "Coarse");
  resolutionRow->addWidget(fine_);
  resolutionRow->addWidget(coarse_);
  auto* sendBy = new QGroupBox("Send Fax by", moreBox_);
  SetCtlId(sendBy, IDC_SENDBY_GROUP);
  auto* sendByRow = new QHBoxLayout(sendBy);
  modem_ = MakeCtl<QRadioButton>(IDC_MODEM, "Modem");
  internet_ = MakeCtl<QRadioButton>(IDC_INTERNET, "Internet");
  sendByRow->addWidget(modem_);
  sendByRow->addWidget(internet_);
  pageHeader_ = MakeCtl<QCheckBox>(IDC_PAGE_HEADER, "Include page header");
  deleteAfter_ = MakeCtl<QCheckBox>(IDC_DELETE_AFTER, "Delete fax after sending");
  more->addWidget(schedule, 1, 0, 1, 4);
  more->addWidget(resolution, 2, 0, 1, 2);
  more->addWidget(sendBy, 2, 2, 1, 2);
  more->addWidget(pageHeader_, 3, 0, 1, 2);
  more->addWidget(deleteAfter_, 3, 2, 1, 2);
  connect(fine_, &QRadioButton::clicked, this, [] {
    g_Settings.CoarseOrFine = 0;
    StoreNumber("CoarseOrFine", 0);
  });
  connect(coarse_, &QRadioButton::clicked, this, [] {
    g_Settings.CoarseOrFine = 1;
    StoreNumber("CoarseOrFine", 1);
  });
  connect(modem_, &QRadioButton::clicked, this, [] {
    g_Settings.SendFaxByInternet = 0;
    StoreNumber("SendFaxByInternet", 0);
  });
  // Internet sending needs both account fields. When either is missing, the radio goes back to
  // modem, the account dialog is shown, and 1 is not stored, even if the account is filled in
  // there.
  connect(internet_, &QRadioButton::clicked, this, [this] {
    auto texts = g_Settings.Texts();
    if (texts->ConcordUsername[0] == '\0' || texts->ConcordPinNumber[0] == '\0') {
      CheckModem();
      RunInternetAccount();
      return;
    }
    g_Settings.SendFaxByInternet = 1;
    StoreNumber("SendFaxByInternet", 1);
  });
  connect(pageHeader_, &QCheckBox::clicked, this, [](bool on) {
    g_Settings.PageHeader = on ? 1 : 0;
    StoreNumber("PageHeader", on ? 1 : 0);
  });
  connect(deleteAfter_, &QCheckBox::clicked, this, [](bool on) {
    g_Settings.SendAndDel = on ? 1 : 0;
    StoreNumber("SendAndDel", on ? 1 : 0);
  });

  // Buttons.
  auto* buttons = new QHBoxLayout;
  auto* send = button(IDC_SEND, "Queue/&Send Fax");
  send->setDefault(true);
  send->setMinimumWidth(140);
  auto* moreButton = button(IDC_MORE, "More &Options");
  moreButton->setMinimumWidth(110);
  // An empty label that ShowProgress fills in while a send works.
  progress_ = label(IDC_PROGRESS, "");
  buttons->addWidget(moreButton);
  buttons->addStretch(1);
  buttons->addWidget(progress_);
  buttons->addSpacing(12);
  buttons->addWidget(send);
  auto* closeButton = button(IDC_CLOSE, "&Close");
  closeButton->setMinimumWidth(90);
  buttons->addWidget(closeButton);

  auto* left = new QVBoxLayout;
  left->addWidget(to);
  left->addLayout(subjectRow);
  left->addWidget(cover);
  left->addWidget(faxBox);
  left->addWidget(moreBox_);
  left->addStretch(1);

  // Previews: the cover page and the fax, each with its full-size button.
  auto* coverCol = new QVBoxLayout;
  // The label only reserves the pane's place in the layout. OnInitDialog puts the pane at the
  // label's position and hides the label.
  auto* coverPlace = label(IDC_COVER_PANE, "");
  coverPlace->setFixedSize(kPaneWidth, kPaneHeight);
  // The cover pane gets 0 for its three page-control ids, so it has no page navigation. The fax
  // pane below gets the previous, list and next ids.
  coverPane_ = new CDcxPcxFaxViewerDlg(this, 0, 0, 0);
  coverCol->addWidget(label(IDC_VIEW_COVER_LABEL, "Cover Page"));
  coverCol->addWidget(coverPlace);
  coverCol->addWidget(coverPane_);
  coverCol->addWidget(button(IDC_VIEW_COVER, "V&iew cover page full size "));
  coverCol->addStretch(1);
  auto* faxCol = new QVBoxLayout;
  auto* faxPlace = label(IDC_FAX_PANE, "");
  faxPlace->setFixedSize(kPaneWidth, kPaneHeight);
  faxPane_ = new CDcxPcxFaxViewerDlg(this, IDC_PREV_PAGE, IDC_PAGE_LIST, IDC_NEXT_PAGE);
  faxCol->addWidget(label(IDC_VIEW_FAX_LABEL, "Fax"));
  faxCol->addWidget(faxPlace);
  faxCol->addWidget(faxPane_);
  auto* pages = new QHBoxLayout;
  pages->addWidget(button(IDC_VIEW_FAX, "&View fax full size"), 1);
  pages->addWidget(label(IDC_PAGES_LABEL, "Page"));
  pages->addWidget(button(IDC_PREV_PAGE, "<-"));
  pageList_ = MakeCtl<QComboBox>(IDC_PAGE_LIST);
  pages->addWidget(pageList_);
  pages->addWidget(button(IDC_NEXT_PAGE, "->"));
  for (int id : {IDC_PREV_PAGE, IDC_NEXT_PAGE}) Ctl<QPushButton>(id)->setFixedWidth(34);
  faxCol->addLayout(pages);
  faxCol->addStretch(1);
  connect(pageList_, &QComboBox::activated, this, [this] { OnCommand(IDC_PAGE_LIST, 0, {}); });
  // The page controls start hidden.
  for (int id : {IDC_PREV_PAGE, IDC_PAGE_LIST, IDC_NEXT_PAGE, IDC_PAGES_LABEL}) Ctl(id)->hide();
  pages->insertStretch(1, 0);

  auto* panes = new QHBoxLayout;
  panes->addLayout(left, 1);
  panes->addSpacing(6);
  panes->addLayout(coverCol);
  panes->addLayout(faxCol);
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  auto* top = new QVBoxLayout(this);
  top->addLayout(panes, 1);
  top->addWidget(rule);
  top->addLayout(buttons);
}

// Tooltip texts are registered by control id, and some texts depend on the mode. They are shown
// only when WantToolTip is 1.
void CSendFaxDlg::AddTips() {
  ScreenTips& t = Tips();
  const bool broadcast = mode_ == kBroadcast;
  for (int id : {1039, 1040}) t.Add(id, "Person or business to receive a fax.");
  t.Add(1041, "Method of fax broadcasting.");
  t.Add(1043, broadcast ? "FaxBook, list of comma delimited fax information, or list of fax numbers to send faxes to."
                        : "Select a recipient and fax number from a FaxBook.");
  for (int id : {1044, 1045})
    t.Add(id, broadcast ? "FaxBook or list of fax number to broadcast to." : "Recipients fax number.");
  for (int id : {1046, 1047})
    t.Add(id, "This field will show up in the OutBox subject field to help you better track an event.");
  for (int id : {1048, 1049})
    t.Add(id,
          "The fax number prefix is used to dial anything needed before the fax number is dialed. Such as [*70,] to "
          "disable call waiting or [9,] to get an outside line. The comma is needed to causes the modem to pause for "
          "two seconds before dialing the fax number.");
  for (int id : {1050, 1051})
    t.Add(id,
          "Add/Suffix this number to the end of each and every fax number - Dial the fax number first and then this "
          "number last.");
  t.Add(1067, "Select a cover page.");
  t.Add(1068, "Create/Select/Edit a cover page.");
  t.Add(1069, "Send the cover page only - Do not include a fax.");
  for (int id : {1070, 1071})
    t.Add(id,
          "View a cover page full size in the fax viewer as the recipient would see it with all the merge fields "
          "filled in with meaningfull information.");
  t.Add(1073, "The currently selected default fax file.");
  t.Add(1074, "Select a fax file to send/view/edit.");
  t.Add(1075, "View previous page.");
  t.Add(1076, "Select page to view.");
  t.Add(1077, "View next page.");
  t.Add(1078, "szSF_PAGES_PB");
  for (int id : {1079, 1080}) t.Add(id, "View a fax full size in the fax viewer.");
  t.Add(1056, "Send the fax in the finest and best resolution.");
  t.Add(1057, "Send the fax in coarse resolution - Fast but poor quality.");
  const QString schedule =
      "The scheduled time and date the fax will be sent when you select a send fax buttons. To send now, do not "
      "change this field. To send an immediate priority fax, ";
  t.Add(1054, schedule + "delete the date field below or set it to 0.");
  t.Add(1053, schedule + "delete this date field or set it to 0.");
  t.Add(1061,
        "Include a page header at the top of each fax consisting of the date, time, and identifying you as the "
        "sender.");
  t.Add(1062,
        "Delete the fax file after sending - Delete will take place when you click the [Purge Send Fax and Delete "
        "Files] button found in [Options].");
  t.Add(1063, "Send this fax to this recipient.");
  t.Add(1064, "Make more or less options visible.");
  t.Add(1065, "Close this box, do not send fax.");
  t.SetEnabled(g_Settings.WantToolTip.load() == 1);
}

void CSendFaxDlg::ShowMoreOptions(bool more) {
  // Every id from IDC_PREFIX_LABEL through IDC_DELETE_AFTER is visited. Ids without a control
  // return null and are skipped.
  for (int id = IDC_PREFIX_LABEL; id <= IDC_DELETE_AFTER; ++id)
    if (QWidget* w = Ctl(id)) w->setVisible(more);
  moreBox_->setVisible(more);
  Ctl<QPushButton>(IDC_MORE)->setText(more ? "Less &Options" : "More &Options");
}

// Also used by the Forward Fax dialog. The clock is refreshed first, so the time list is built
// around the current time and its selected entry comes from BuildSendTimeList. The date list
// always starts at its first entry.
void FillSendTimeDateCombos(QComboBox* time_list, QComboBox* date_list) {
  UpdateClock();
  SendTimeList times = BuildSendTimeList(g_Clock.Hour.load(), g_Clock.Minute.load(), g_Clock.Second.load(),
                                         g_Settings.TimeFormat.load());
  time_list->clear();
  for (const std::string& e : times.entries) time_list->addItem(QString::fromStdString(e));
  time_list->setCurrentIndex(times.selected);
  date_list->clear();
  for (const std::string& d : BuildSendDateList(time(nullptr), g_Settings.DateFormat.load()))
    date_list->addItem(QString::fromStdString(d));
  date_list->setCurrentIndex(0);
}

void CSendFaxDlg::FillTimeDate() {
  FillSendTimeDateCombos(time_, date_);
}

void CSendFaxDlg::ShowDftFax() {
  fax_->setText(QString::fromUtf8(g_Settings.Texts()->DftFax));
  // Puts the cursor at the end, so the file name at the end of a long path stays visible.
  fax_->end(false);
}

bool CSendFaxDlg::OnInitDialog() {
  initialising_ = true;
  // The instance pointer, shell handle and window words are set before any wait below. A capture
  // notice that arrives during those waits must find the dialog.
  g_SendFaxDlg = this;
  SetShellWindowHandle(ShellWindow::kSendFax, Handle());
  WindowWords(ShellWindow::kSendFax).instance.store(1);
  // Open from here on: a capture notice may come during the waits below.
  WindowWords(ShellWindow::kSendFax).open.store(1);
  // A capture that finished while no Send Fax dialog was open is the fax to send.
  if (g_CapturedFaxWaiting.load() == 1 && !CapturedFaxPath().empty()) {
    const std::string captured = CapturedFaxPath();
    g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftFax, captured.c_str()); });
  }
  // Lets OnDestroy write CoverPage to the registry only if it changed.
  coverPageAtStart_ = g_Settings.CoverPage.load();

  ShowMoreOptions(g_Settings.ShowMoreOptions.load() == 1);
  if (mode_ == kBroadcast) {
    Ctl<QLabel>(IDC_RECIPIENT_LABEL)->setText("Method");
    Ctl<QPushButton>(IDC_FAXBOOKS)->setText("Browse...");
    recipient_->hide();
    filling_ = true;
    const uint32_t m = g_Settings.FaxBroadcastMethod.load();
    // Stored methods above 2 show as index 2: for example, 5 shows the text-file method, while the
    // label still gets the raw value.
    method_->setCurrentIndex(m <= 2 ? static_cast<int>(m) : 2);
    filling_ = false;
    Ctl<QLabel>(IDC_NUMBER_LABEL)->setText(BroadcastMethodLabel(m));
    number_->setReadOnly(true);
  } else {
    Ctl<QLabel>(IDC_RECIPIENT_LABEL)->setText("Recipient");
    Ctl<QLabel>(IDC_NUMBER_LABEL)->setText("Fax Number");
    method_->hide();
  }
  SendFaxDaskinRecord() = coverpage::DaskinStrucRecord{};
  CentreOnDesktop(this);
  // Disabled for the rest of initialisation and enabled again near its end. OnCapturedFaxReady
  // keeps it disabled while initialising_ is set.
  setEnabled(false);

  // The panes take the places of the statics 1081 and 1082.
  for (auto [pane, id] : {std::pair{coverPane_, IDC_COVER_PANE}, std::pair{faxPane_, IDC_FAX_PANE}}) {
    QWidget* place = Ctl(id);
    pane->Place(QRect(place->pos(), QSize(kPaneWidth, kPaneHeight)));
    place->hide();
    pane->show();
  }
  WaitAndPump(100);
  while (coverPane_->initialising || faxPane_->initialising) WaitAndPump(10);

  FillTimeDate();
  {
    auto texts = g_Settings.Texts();
    // A default fax whose file no longer exists is cleared before it is shown.
    if (!Exists(texts->DftFax)) g_Settings.ChangeTexts([](TextSettings& t) { t.DftFax[0] = '\0'; });
  }
  ShowDftFax();
  subject_->setText("Send Fax");
  deleteAfter_->setChecked(g_Settings.SendAndDel.load() == 1);
  (g_Settings.CoarseOrFine.load() == 0 ? fine_ : coarse_)->setChecked(true);
  {
    auto texts = g_Settings.Texts();
    if (texts->ConcordUsername[0] == '\0' || texts->ConcordPinNumber[0] == '\0') g_Settings.SendFaxByInternet = 0;
    (g_Settings.SendFaxByInternet.load() == 0 ? modem_ : internet_)->setChecked(true);
    prefix_->setText(QString::fromUtf8(texts->FaxNumberPrefix));
    suffix_->setText(QString::fromUtf8(texts->FaxNumberSuffix));
  }
  pageHeader_->setChecked(g_Settings.PageHeader.load() == 1);
  // Both previews are forced: the cover is rendered and the fax pane is loaded.
  FillCoverPageList(true, true);

  if (!Exists(g_Settings.Texts()->DftFaxBook)) g_Settings.ChangeTexts([](TextSettings& t) { t.DftFaxBook[0] = '\0'; });
  if (mode_ == kBroadcast) {
    ShowBroadcastTarget();
  } else {
    auto texts = g_Settings.Texts();
    recipient_->setText(QString::fromUtf8(texts->CurrentRecipient()));
    number_->setText(QString::fromUtf8(texts->CurrentFaxNumber()));
  }
  subject_->setFocus();
  AddTips();

  // exchange consumes the waiting-capture flag. The loop waits up to 300 × 100 ms = 30 s for a
  // cover print and both pane loads to finish. The notice is then posted, so it is handled after
  // initialisation returns.
  if (g_CapturedFaxWaiting.exchange(0) == 1) {
    WaitAndPump(100);
    for (int i = 0; i < 300; ++i) {
      if (SendFaxDaskinRecord().mode != coverpage::kDaskinModePrint && !coverPane_->loading && !faxPane_->loading)
        break;
      WaitAndPump(100);
    }
    PostWindowCommand(Handle(), ID_CAPTURED_FAX_READY, 0);
  }
  // At most 100 × 50 ms = 5 s, and less once neither pane is loading.
  WaitWhilePanesBusy(100, 50);
  setEnabled(true);
  initialising_ = false;
  // During installation, the full-size fax view is opened through a posted command once
  // initialisation is over.
  if (g_Settings.InstallingTheProgram.load() == 1) PostWindowCommand(Handle(), IDC_VIEW_FAX, 0);
  return true;
}

void CSendFaxDlg::WaitWhilePanesBusy(int steps, int ms) {
  // Stops as soon as neither pane is loading. Otherwise it gives up after steps × ms milliseconds,
  // even if a pane is still loading.
  for (int i = 0; i < steps && (coverPane_->loading || faxPane_->loading); ++i) WaitAndPump(ms);
}

void CSendFaxDlg::ShowBroadcastTarget() {
  const uint32_t m = g_Settings.FaxBroadcastMethod.load();
  // Methods 1 and 2 show the full path of the number list. Method 0 shows only the group FaxBook's
  // file name, and falls back to the default FaxBook when the group file is missing.
  if (m == 1 || m == 2) {
    if (!Exists(g_Settings.Texts()->DftListOfFaxNumbers))
      g_Settings.ChangeTexts([](TextSettings& t) { t.DftListOfFaxNumbers[0] = '\0'; });
    number_->setText(QString::fromUtf8(g_Settings.Texts()->DftListOfFaxNumbers));
  } else {
    if (!Exists(g_Settings.Texts()->DftGroupFaxBook))
      g_Settings.ChangeTexts([](TextSettings& t) { SafeStrCpy(t.DftGroupFaxBook, t.DftFaxBook); });
    number_->setText(QString::fromStdString(AfterLastSlash(g_Settings.Texts()->DftGroupFaxBook)));
  }
  number_->end(false);
}

// Handles three cases in order. If the delete-marker file is present, it is removed and nothing
// else happens. A cover page capture is shown in the cover pane. Any other capture becomes the fax
// to send.
void CSendFaxDlg::OnCapturedFaxReady(bool cover_page) {
  const bool was_enabled = isEnabled();
  // Disabling takes the keyboard focus from the box the user is typing in (a cover preview
  // announced while the number is being typed): it goes back there afterwards.
  QPointer<QWidget> focus = focusWidget();
  setEnabled(false);
  // During the initialisation the dialog stays disabled until its end.
  auto enable = [this, was_enabled, focus] {
    // During initialisation the enabled state from before is restored, which keeps the dialog
    // disabled. Afterwards it is always enabled. Focus is returned only if disabling left no
    // widget focused.
    setEnabled(initialising_ ? was_enabled : true);
    if (isEnabled() && focus != nullptr && focusWidget() == nullptr) focus->setFocus(Qt::OtherFocusReason);
  };
  coverpage::DaskinStrucRecord& rec = SendFaxDaskinRecord();
  if (Exists(g_Paths.Send2FaxDelFile)) {
    unlink(g_Paths.Send2FaxDelFile);
    enable();
    return;
  }
  // A cover page render's page, told by the capture (a user's print that comes while a render
  // waits is never taken for it).
  if (cover_page) {
    const std::string target = SendFaxCaptureTarget();
    // The page is shown only while a render is waiting for it (print mode) and the pane has no
    // page yet. The mode is reset to edit in every case.
    if (rec.mode == coverpage::kDaskinModePrint && !target.empty() && IsOpen() && !coverPane_->page_shown)
      coverPane_->PostShowFile(target);
    rec.mode = coverpage::kDaskinModeEdit;
    enable();
    return;
  }
  // A document printed to the fax printer: it becomes the fax to send.
  const std::string captured = CapturedFaxPath();
  if (!captured.empty()) g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftFax, captured.c_str()); });
  // Minimising and then restoring brings the dialog to the front with the new file shown.
  showMinimized();
  ShowDftFax();
  WaitAndPump(20);
  FillTimeDate();
  WaitAndPump(20);
  showNormal();
  raise();
  activateWindow();
  CentreOnDesktop(this);
  // The pane is reloaded when the flag asks for it (the flag is consumed either way), when no page
  // is shown, or when the pane holds a different file.
  if (g_ShowCapturedFax.exchange(0) == 1 || !faxPane_->page_shown || faxPane_->Path() != g_Settings.Texts()->DftFax)
    LoadFaxPane();
  enable();
  subject_->setFocus();
}

void CSendFaxDlg::SelectFax() {
  std::string folder = g_Settings.Texts()->DftFax;
  // Browsing starts in the default fax's folder. If that file is missing, the setting is cleared
  // and browsing starts in FaxOutDir.
  if (Exists(folder)) {
    folder = folder.substr(0, folder.find_last_of('/'));
  } else {
    g_Settings.ChangeTexts([](TextSettings& t) { t.DftFax[0] = '\0'; });
    folder = g_Paths.FaxOutDir;
  }
  const std::string chosen = ChooseFile(this, "Select Fax", QString::fromStdString(folder),
                                        "Fax (*.dcx) (*.dcx);;Fax (*.pcx) (*.pcx);;All Files (*.*) (*)");
  if (chosen.empty()) return;
  // A cancelled choice or a file that CheckFaxFile rejects leaves the default fax unchanged.
  if (!CheckFaxFile(chosen.c_str(), this, kSendFaxCaption)) return;
  g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftFax, chosen.c_str(), 261); });
  ShowDftFax();
  LoadFaxPane();
}

void CSendFaxDlg::OnFaxBooks() {
  const uint32_t m = g_Settings.FaxBroadcastMethod.load();
  // Broadcast methods 1 and 2 pick a number-list file. Every other case runs the FaxBook window,
  // with this dialog hidden, and reads its choice back from the settings.
  if (mode_ == kBroadcast && m != 0) {
    // SelectFaxNumberListFile.
    const std::string chosen = ChooseFile(this, "Select List of Fax Numbers File", g_Paths.FaxNumsDir,
                                          "List of Fax Numbers (*.txt) (*.txt);;All Files (*.*) (*)");
    if (chosen.empty()) return;
    g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftListOfFaxNumbers, chosen.c_str(), 260); });
    number_->setText(QString::fromStdString(chosen));
    number_->end(false);
    RefreshCoverForRecipient();
    return;
  }
  hide();
  if (g_picker) {
    g_picker(this);
  } else {
    RunFaxBookWindow();
  }
  show();
  if (mode_ == kBroadcast) {
    // In broadcast mode the FaxBook left current in the FaxBook window becomes the group FaxBook.
    g_Settings.ChangeTexts([](TextSettings& t) { SafeStrCpy(t.DftGroupFaxBook, t.DftFaxBook); });
    number_->setText(QString::fromStdString(AfterLastSlash(g_Settings.Texts()->DftGroupFaxBook)));
    number_->end(false);
    RefreshCoverForRecipient();
  } else {
    {
      auto texts = g_Settings.Texts();
      recipient_->setText(QString::fromUtf8(texts->CurrentRecipient()));
      number_->setText(QString::fromUtf8(texts->CurrentFaxNumber()));
    }
    RefreshCoverForRecipient();
  }
}

void CSendFaxDlg::OnMethodChanged() {
  const int m = method_->currentIndex();
  g_Settings.FaxBroadcastMethod = static_cast<uint32_t>(m);
  StoreNumber("FaxBroadcastMethod", m);
  Ctl<QLabel>(IDC_NUMBER_LABEL)->setText(BroadcastMethodLabel(static_cast<uint32_t>(m)));
  ShowBroadcastTarget();
  // Posted rather than called, so the chooser for the new method opens after the combo's signal
  // has returned.
  PostWindowCommand(Handle(), IDC_FAXBOOKS, 0);
}

void CSendFaxDlg::OnSend() {
  sending_ = true;
  // The destructor runs on every return path. It clears sending_ and lets AfterBusy run any
  // deferred commands.
  struct SendEnds {
    CSendFaxDlg* dlg;
    ~SendEnds() {
      dlg->sending_ = false;
      dlg->AfterBusy();
    }
  } ends{this};
  if (mode_ == kBroadcast) {
    // Broadcast mode only posts the broadcast command. By the time it is handled, this call has
    // returned and sending_ is clear again.
    PostWindowCommand(Handle(), g_Settings.FaxBroadcastMethod.load() != 0 ? ID_BROADCAST_LIST : ID_BROADCAST_FAXBOOK, 0);
    return;
  }
  setEnabled(false);
  if (!QueueSingleSend(*this)) {
    setEnabled(true);
    return;
  }
  // The internet account is checked only when internet sending is on and EmailRecipientAddress
  // yields nothing for the current number.
  const bool by_internet = g_Settings.SendFaxByInternet.load() == 1 &&
                           EmailRecipientAddress(g_Settings.Texts()->CurrentFaxNumber()).empty();
  if (by_internet && !CheckInternetFaxAccount(this, [this] { RunInternetAccount(); }, [this] { CheckModem(); })) {
    setEnabled(true);
    return;
  }
  g_DropScanTick.store(99);
  WakeBlockedWaits();
  // The dialog closes with 1 only after a single send has been queued. A failure re-enables it and
  // keeps it open.
  EndDialog(1);
}

void CSendFaxDlg::OnBroadcast(bool list) {
  sending_ = true;
  struct SendEnds {
    CSendFaxDlg* dlg;
    ~SendEnds() {
      dlg->sending_ = false;
      dlg->AfterBusy();
    }
  } ends{this};
  setEnabled(false);
  // The account is checked for both broadcast kinds, whatever send method is set.
  if (!CheckInternetFaxAccount(this, [this] { RunInternetAccount(); }, [this] { CheckModem(); })) {
    setEnabled(true);
    return;
  }
  if (list)
    BroadcastToList(*this);
  else
    BroadcastToFaxBook(*this);
  // After a broadcast the dialog stays open, with focus on the FaxBooks button.
  setEnabled(true);
  Ctl(IDC_FAXBOOKS)->setFocus();
  g_DropScanTick.store(99);
  WakeBlockedWaits();
}

SendFields CSendFaxDlg::Fields() {
  SendFields f;
  // In broadcast mode the recipient and number are left empty, since the targets come from the
  // list or group FaxBook.
  if (mode_ == kSingle) {
    f.recipient = recipient_->text().toStdString();
    f.fax_number = number_->text().toStdString();
  }
  f.time_text = time_->currentText().toStdString();
  f.date_text = date_->currentText().toStdString();
  f.subject = subject_->text().toStdString();
  // No current cover entry (-1) becomes 0, the "no cover page" item.
  f.cover_index = coverList_->currentIndex() < 0 ? 0 : coverList_->currentIndex();
  f.cover_only = coverOnly_->isChecked();
  return f;
}

void CSendFaxDlg::ClearCoverOnly() {
  coverOnly_->setChecked(false);
}

void CSendFaxDlg::FocusFaxNumber() {
  number_->setFocus();
}

void CSendFaxDlg::ShowProgress(const std::string& text) {
  progress_->setText(QString::fromStdString(text));
  // Events are pumped so the label repaints while a long send keeps the event loop busy.
  PumpMessages();
}

void CSendFaxDlg::RunEmailSetup() {
  RunEmailFaxSetupFirst();
}

void RunEmailFaxSetupFirst() {
  // Returns at once if the setup dialog is already open. After it closes, the window at the top of
  // the dialog stack is raised and activated.
  if (CEmailFaxSetupDlg::IsOpen()) return;
  {
    CEmailFaxSetupDlg setup;
    setup.DoModal();
  }
  // The window that asked comes back to the front.
  if (QWidget* top = DialogStackTop()) {
    top->raise();
    top->activateWindow();
  }
}

void CSendFaxDlg::RunInternetAccount() {
  CInternetFaxAccountDlg account;
  account.DoModal();
}

// Sets only the in-memory setting and the radio button. The registry is not written, unlike a
// click on the Modem button.
void CSendFaxDlg::CheckModem() {
  g_Settings.SendFaxByInternet = 0;
  modem_->setChecked(true);
}

bool CSendFaxDlg::OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) {
  switch (id) {
    case IDC_SEND:
    case ID_BROADCAST_FAXBOOK:
    case ID_BROADCAST_LIST:
      // A send command that arrives while a send runs is dropped. One that arrives during a cover
      // render is deferred, with duplicates by id merged by DeferCommand.
      if (sending_) return true;  // the send under way is the one asked for
      if (Busy()) {
        DeferCommand(id, param);  // after the render under way
        return true;
      }
      if (id == IDC_SEND)
        OnSend();
      else
        OnBroadcast(id == ID_BROADCAST_LIST);
      return true;
    case IDC_CLOSE:
      EndDialog(2);
      return true;
    case IDC_MORE: {
      const bool more = g_Settings.ShowMoreOptions.load() != 1;
      g_Settings.ShowMoreOptions = more ? 1 : 0;
      StoreNumber("ShowMoreOptions", more ? 1 : 0);
      ShowMoreOptions(more);
      return true;
    }
    case IDC_FAXBOOKS:
      OnFaxBooks();
      return true;
    case IDC_EDIT_COVER:
      if (Busy())
        DeferCommand(id, param);
      else
        EditCoverPage();
      return true;
    case IDC_SELECT_FAX:
      SelectFax();
      return true;
    case IDC_VIEW_COVER: {
      hide();
      // The viewer may change the default fax, so it is put back. Viewing the cover page must not
      // change the fax to send.
      const std::string keep = g_Settings.Texts()->DftFax;
      if (g_viewer)
        g_viewer(CoverPreviewPath());
      else
        DefaultViewer(CoverPreviewPath());
      g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftFax, keep.c_str()); });
      show();
      return true;
    }
    case IDC_VIEW_FAX: {
      hide();
      const std::string before = g_Settings.Texts()->DftFax;
      if (g_viewer)
        g_viewer(before);
      else
        DefaultViewer(before);
      // The compare ignores case. Only a real change of the default fax reloads the pane.
      if (!EqualNoCase(before, g_Settings.Texts()->DftFax)) {
        ShowDftFax();
        LoadFaxPane();
      }
      show();
      return true;
    }
    case IDC_PREV_PAGE:
    case IDC_NEXT_PAGE:
    case IDC_PAGE_LIST: {
      PreviewDecoder& d = faxPane_->Decoder();
      // Pages are numbered from 1, and list index 0 is page 1. Previous on page 1 or next on the
      // last page leaves the page as it is, and nothing is decoded again.
      uint32_t page = d.CurrentPage();
      if (id == IDC_PREV_PAGE && page > 1) --page;
      if (id == IDC_NEXT_PAGE && page < d.PageCount()) ++page;
      if (id == IDC_PAGE_LIST) page = static_cast<uint32_t>(pageList_->currentIndex() + 1);
      if (page != d.CurrentPage()) {
        d.SetCurrentPage(page);
        faxPane_->PostDecode();
      }
      return true;
    }
    case ID_CAPTURED_FAX_READY:
      // A printed fax becomes the document to send once no render or send is under way.
      if (param != kCapturedCoverPage && Busy())
        DeferCommand(id, param);
      else
        OnCapturedFaxReady(param == kCapturedCoverPage);
      return true;
    default:
      return PortDialog::OnCommand(id, param, block);
  }
}

void CSendFaxDlg::OnDestroy() {
  // A printed fax announced while a render or send was under way and not taken up before the
  // dialog closed: the main dialog opens Send Fax with it, as for a print while none is open.
  for (const auto& [id, param] : commandsAfter_) {
    // Each pending document capture sets the waiting flag again and posts Send Fax to the main
    // dialog. Cover page captures are dropped.
    if (id != ID_CAPTURED_FAX_READY || param == kCapturedCoverPage) continue;
    g_CapturedFaxWaiting.store(1);
    PostToWindow(ShellWindow::kMainDialog, ID_TOOLS_SEND_FAX, 0);
  }
  commandsAfter_.clear();
  // The shell registrations made at the start of OnInitDialog are undone, and the preview file is
  // deleted.
  WindowWords(ShellWindow::kSendFax).open.store(0);
  WindowWords(ShellWindow::kSendFax).instance.store(0);
  SetShellWindowHandle(ShellWindow::kSendFax, 0);
  unlink(CoverPreviewPath().c_str());
  Tips().SetEnabled(false);
  // CoverPage is stored only if it changed while the dialog was open, but DftCvr is always stored.
  if (g_Settings.CoverPage.load() != coverPageAtStart_) StoreNumber("CoverPage", g_Settings.CoverPage.load());
  StoreText("DftCvr", g_Settings.Texts()->DftCvr);
  if (g_SendFaxDlg == this) g_SendFaxDlg = nullptr;
}

}  // namespace tarvix
