/*
 * Builds the Configure dialog and the small dialogs it opens. A list of three page icons on the
 * left switches among the Info / Help, General and Fax Settings pages, which share one frame and
 * are shown one at a time. Most page controls store their setting as soon as they are clicked,
 * through StoreNumber or ApplySetting, and some also update g_Settings or the main dialog.
 * g_ConfigureDlg points at the live Configure dialog, so pages and sub-dialogs can reach it to
 * switch screen tips on every page or to show it again after a modal sub-dialog. The sounds,
 * date-format, paint-program and fax-help dialogs build their controls in the constructor, load
 * values in OnInitDialog where they have one, and report through EndDialog: 1 for Apply, Close or
 * Done, 2 for Cancel.
 */
#include "shell/ui/configure_dlg.h"
#include "shell/ui/configure_common.h"

#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "internet/ui/email_setup_dlg.h"
#include "internet/ui/faxservice_dialogs.h"
#include "platform/prompter.h"
#include "platform/ui/dialog_layout.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/file_chooser.h"
#include "platform/ui/resources.h"
#include "shell/app_state.h"
#include "shell/captions.h"
#include "shell/channel.h"
#include "shell/desktop.h"
#include "shell/event_sounds.h"
#include "shell/settings.h"
#include "shell/settings_pages.h"
#include "shell/ui/fax_settings_dlg.h"
#include "shell/ui/main_dialog.h"
#include "shell/ui/workers.h"
#include "shell/utils.h"

namespace tarvix {

// Set by the Configure dialog's constructor and OnInitDialog, and cleared by its destructor only
// while it still points at that dialog; callers test it for null before use.
CConfigureDlg* g_ConfigureDlg = nullptr;

using namespace configure_detail;

namespace {

// Shared by the Configure dialog's Close button and the sounds dialog's Done button.
const char kCloseTip[] = "I am done here, close this dialog box.";

// The three icons of the page list, 60 x 60 each (bitmap 210 when the resources hold it).
QIcon PageIcon(int row) {
  // The bitmap is treated as a strip of 60 x 60 icons side by side, so three icons need a width of
  // at least 180.
  QImage strip = LoadBitmapResource(210);
  if (!strip.isNull() && strip.width() >= 180) {
    // Row r is cut from x = r * 60, so row 2 takes x 120..179 of the strip.
    QImage one = strip.copy(row * 60, 0, 60, 60);
    QPixmap pm = QPixmap::fromImage(one);
    // White pixels become transparent, so the icon's white background does not show on the list.
    pm.setMask(pm.createMaskFromColor(Qt::white));
    return QIcon(pm);
  }
  // Without the bitmap, each icon is drawn by hand on a transparent 60 x 60 pixmap. row indexes a
  // three-entry colour table, so it must be 0, 1 or 2.
  QPixmap pm(60, 60);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colours[3] = {QColor(0x2a, 0x6f, 0xc9), QColor(0x3c, 0x9a, 0x52), QColor(0xc8, 0x6a, 0x1e)};
  // The vertical gradient runs from a lighter tint at the top to the base colour at the bottom of
  // the tile.
  QLinearGradient g(0, 0, 0, 60);
  g.setColorAt(0, colours[row].lighter(140));
  g.setColorAt(1, colours[row]);
  p.setBrush(g);
  p.setPen(QPen(colours[row].darker(130), 2));
  p.drawRoundedRect(QRectF(4, 4, 52, 52), 12, 12);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  if (row == 0) {  // information
    p.drawEllipse(QPointF(30, 16), 4.5, 4.5);
    p.drawRoundedRect(QRectF(26, 25, 8, 23), 3, 3);
  } else if (row == 1) {  // three sliders
    for (int i = 0; i < 3; ++i) {
      const double y = 18 + i * 12;
      p.drawRoundedRect(QRectF(13, y - 1.5, 34, 3), 1.5, 1.5);
      // The three knobs sit at x 22, 36 and 28 for sliders 0, 1 and 2, so they do not line up.
      p.drawEllipse(QPointF(i == 1 ? 36 : (i == 0 ? 22 : 28), y), 5, 5);
    }
  } else {  // a fax machine: paper over a body
    p.drawRect(QRectF(19, 11, 22, 18));
    p.setBrush(colours[row].darker(120));
    for (int i = 0; i < 3; ++i) p.drawRect(QRectF(22, 15 + i * 4, 16, 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(12, 29, 36, 19), 4, 4);
    p.setBrush(colours[row]);
    for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(33 + i * 5, 39), 1.8, 1.8);
    // Draws a small rectangle in the tile colour on the left of the white body, beside the three
    // dots.
    p.drawRect(QRectF(16, 34, 11, 8));
  }
  return QIcon(pm);
}

}  // namespace

// ---------------------------------------------------------------- NoEscapeDialog

void NoEscapeDialog::reject() {
  // Escape reaches reject() without closeEvent, so closing_ is false and nothing happens. A
  // reject() reached while closeEvent runs is passed on, so the dialog can still be closed from
  // its window frame.
  if (closing_) PortDialog::reject();
}

void NoEscapeDialog::closeEvent(QCloseEvent* e) {
  // closing_ is true only for the length of the base closeEvent, and only there does reject() go
  // through.
  closing_ = true;
  PortDialog::closeEvent(e);
  closing_ = false;
}

ConfigurePage::ConfigurePage(int resourceId, QWidget* parent)
    : QWidget(parent), resourceId_(resourceId), tips_(this) {
  // Gives each page an object name built from its resource id, for example id 1234 gives
  // "page1234".
  setObjectName(QStringLiteral("page%1").arg(resourceId));
}

// ---------------------------------------------------------------- Info / Help page

CScreenTipsPageDlg::CScreenTipsPageDlg(QWidget* parent) : ConfigurePage(IDD, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  // A heading at 1.4 times the label's own point size, in bold.
  auto* title = MakeCtl<QLabel>(IDC_TEXT1, tr("Screen Tips"));
  QFont big = title->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  title->setFont(big);
  layout->addWidget(title);
  auto* text = MakeCtl<QLabel>(IDC_TEXT2, tr("With this setting checked, if you are unfamiliar with a particular "
                                             "setting, hold your mouse over it and an explanation for that setting "
                                             "will pop up."));
  text->setWordWrap(true);
  layout->addWidget(text);
  layout->addSpacing(10);
  auto* box = MakeCtl<QCheckBox>(IDC_USE_TIPS, tr("Use ScreenTips"));
  layout->addWidget(box);
  layout->addSpacing(18);
  // This label gets no control id, so it takes no screen tip.
  auto* help = new QLabel(
      tr("<b>Help</b><br>The pages on the left set up this program: <i>General</i> for how it starts, prompts and "
         "logs, <i>Fax Settings</i> for your fax modem and for sending faxes by internet and e-mail. Every change is "
         "saved the moment you make it.<br><br>For more, open <i>Help</i> from the main window's Help menu."),
      this);
  help->setWordWrap(true);
  help->setTextFormat(Qt::RichText);
  layout->addWidget(help);
  layout->addStretch(1);
  // Only a stored 1 checks the box; any other value leaves it clear.
  box->setChecked(g_Settings.WantToolTip.load() == 1);
  const QString tip = tr(
      "With this setting checked, if you are unfamiliar with a particular setting, hold your mouse over it and an "
      "explanation for that setting will pop up.");
  // The checkbox and both labels show the same tip, so hovering the heading or the text explains
  // the box too.
  for (int id : {IDC_USE_TIPS, IDC_TEXT1, IDC_TEXT2}) Tips().Add(id, tip);
  // Each click updates the global, stores the setting, then turns tips on or off across the whole
  // Configure dialog and the main dialog.
  connect(box, &QCheckBox::clicked, this, [box] {
    const bool on = box->isChecked();
    g_Settings.WantToolTip = on ? 1 : 0;
    StoreNumber("WantToolTip", on ? 1 : 0);
    if (g_ConfigureDlg) g_ConfigureDlg->SetConfigureScreenTips(on);
  });
  // Marks the page as loaded.
  ready_ = true;
}

// ---------------------------------------------------------------- General page

CGeneralPageDlg::CGeneralPageDlg(QWidget* parent) : ConfigurePage(IDD, parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  auto* startGroup = new QGroupBox(tr("Start-up and window"), this);
  auto* sg = new QGridLayout(startGroup);
  // The checkboxes are laid out in a two-column grid. Their state is loaded and their handlers
  // connected later, in Init.
  sg->addWidget(MakeCtl<QCheckBox>(IDC_AUTOSTART, tr("Start Tarvix when you log in")), 0, 0);
  sg->addWidget(MakeCtl<QCheckBox>(IDC_NT_SERVICE, tr("Run as an NT service")), 0, 1);
  sg->addWidget(MakeCtl<QCheckBox>(IDC_TRAY, tr("Minimize to system Tray")), 1, 0);
  sg->addWidget(MakeCtl<QCheckBox>(IDC_HIDE_IN_TRAY, tr("Minimize on start-up")), 1, 1);
  sg->addWidget(MakeCtl<QCheckBox>(IDC_TOPMOST, tr("Tarvix top-most window")), 2, 0);
  layout->addWidget(startGroup);

  auto* promptGroup = new QGroupBox(tr("Prompts"), this);
  auto* pg = new QGridLayout(promptGroup);
  pg->addWidget(MakeCtl<QCheckBox>(IDC_PROMPT_DELETE, tr("Prompt before deleting")), 0, 0);
  pg->addWidget(MakeCtl<QCheckBox>(IDC_INCOMING_BOX, tr("Show a box when a fax has come in")), 0, 1);
  // Spans both columns of the prompts grid.
  pg->addWidget(MakeCtl<QCheckBox>(IDC_STOP_ON_ERROR, tr("Show a message and stop on errors")), 1, 0, 1, 2);
  layout->addWidget(promptGroup);

  auto* row = new QHBoxLayout;
  auto* soundGroup = new QGroupBox(tr("After each event"), this);
  auto* sv = new QVBoxLayout(soundGroup);
  sv->addWidget(MakeCtl<QRadioButton>(IDC_SOUND_VERBAL, tr("Verbal Report")));
  sv->addWidget(MakeCtl<QRadioButton>(IDC_SOUND_OKERR, tr("OK or ERROR Sound")));
  sv->addWidget(MakeCtl<QRadioButton>(IDC_SOUND_NONE, tr("No Sound")));
  row->addWidget(soundGroup);
  auto* logGroup = new QGroupBox(tr("Session log"), this);
  auto* lv = new QVBoxLayout(logGroup);
  lv->addWidget(MakeCtl<QRadioButton>(IDC_LOG_NONE, tr("No Session Log file")));
  lv->addWidget(MakeCtl<QRadioButton>(IDC_LOG_APPEND, tr("One log file, append to it each session")));
  lv->addWidget(MakeCtl<QRadioButton>(IDC_LOG_NEW, tr("New log file with new name each session")));
  lv->addWidget(MakeCtl<QCheckBox>(IDC_DEL_LOGS, tr("Delete all log files on exit")));
  row->addWidget(logGroup, 1);
  layout->addLayout(row);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(MakeCtl<QPushButton>(IDC_PAINT_PROGRAM, tr("Select Program to &View/Edit Bitmap Files...")));
  buttons->addWidget(MakeCtl<QPushButton>(IDC_DATE_FORMAT, tr("Select Date and/or &Time Format...")));
  layout->addLayout(buttons);
  layout->addStretch(1);

  // The radios of each group exclude each other only within the group.
  for (auto [a, b] : {std::pair{IDC_SOUND_VERBAL, IDC_SOUND_NONE}, std::pair{IDC_LOG_NONE, IDC_LOG_NEW}}) {
    auto* group = new QButtonGroup(this);
    // Relies on each group's ids being consecutive from a to b. An id outside that range would be
    // left out of the group, and one inside it that is not a radio would be added.
    for (int id = a; id <= b; ++id) group->addButton(Ctl<QRadioButton>(id));
  }

  Tips().Add(IDC_TOPMOST, tr("This program will stay on top of other program."));
  Tips().Add(IDC_TRAY, tr("Having this check box selected will cause Tarvix to appear in the System Tray. Once in the "
                          "tray, you can click the small icon in the tray to minimize or normalize Tarvix."));
  Tips().Add(IDC_HIDE_IN_TRAY, tr("Minimize when this program starts."));
  Tips().Add(IDC_AUTOSTART,
             tr("Start this program when Windows starts. This puts an ICON in your [Start], [Programs], [Startup] "
                "folder. Note: This is the default and is highly recommended!"));
  Tips().Add(IDC_NT_SERVICE, tr("Runs the fax program as a service, so that it keeps sending and receiving faxes while "
                                "nobody is logged on. Recommended only for network administrators."));
  Tips().Add(IDC_PROMPT_DELETE, tr("You will be prompted when you delete something from the In Box, Out Box, and Send "
                                   "Queue."));
  Tips().Add(IDC_LOG_NONE, tr("The session log keeps a log of all events in this fax program. Select [No Session Log "
                              "File] to not use and create the session log files."));
  Tips().Add(IDC_LOG_APPEND,
             tr("Use the same log file, appending the log information to the end of the file each session."));
  Tips().Add(IDC_LOG_NEW, tr("Create a new session log each time this fax program is started."));
  Tips().Add(IDC_DEL_LOGS, tr("Delete any log files when you exit the program."));
  // Init runs after every control exists, because it reads them through Ctl.
  Init();
}

void CGeneralPageDlg::Init() {
  // ready_ stays false while the controls are loaded, so the radio and log handlers, which test
  // it, store nothing until the end of Init.
  ready_ = false;
  SettingsGlobals& s = g_Settings;
  Ctl<QCheckBox>(IDC_TOPMOST)->setChecked(s.TopMost.load() == 1);
  Ctl<QCheckBox>(IDC_TRAY)->setChecked(s.UseSystemTray.load() == 1);
  Ctl<QCheckBox>(IDC_AUTOSTART)->setChecked(s.AutoStart.load() == 1);
  // The service box belongs to Windows NT only (platform code above 3); Linux is 0.
  auto* service = Ctl<QCheckBox>(IDC_NT_SERVICE);
  service->setChecked(s.RunAsNtService.load() == 1);
  service->setEnabled(GetWindowsVersionCode() > 3);
  Ctl<QCheckBox>(IDC_PROMPT_DELETE)->setChecked(s.PromptBeforeDelete.load() == 1);
  Ctl<QCheckBox>(IDC_INCOMING_BOX)->setChecked(s.IncomingFaxCompletedDialogBox.load() == 1);
  Ctl<QCheckBox>(IDC_STOP_ON_ERROR)->setChecked(s.MessageBoxAndStopOnError.load() == 1);
  Ctl<QCheckBox>(IDC_HIDE_IN_TRAY)->setChecked(s.HideInTrayOnStartup.load() == 1);
  const int sound = s.MakeSoundAfterEachEvent.load();
  // Stored sound 0 shows Verbal, 1 shows OK/Error, and any other value shows No Sound; for example
  // 5 shows No Sound.
  Ctl<QRadioButton>(sound == 0 ? IDC_SOUND_VERBAL : sound == 1 ? IDC_SOUND_OKERR : IDC_SOUND_NONE)->setChecked(true);
  const int log = s.LogAction.load();
  // Stored log 3 shows New, 2 shows Append, and any other value, 0 and 1 included, shows None.
  Ctl<QRadioButton>(log == 3 ? IDC_LOG_NEW : log == 2 ? IDC_LOG_APPEND : IDC_LOG_NONE)->setChecked(true);
  Ctl<QCheckBox>(IDC_DEL_LOGS)->setChecked(s.DelAllLogFilesOnExit.load() == 1);

  // Reads a checkbox as the 0 or 1 that the settings store holds.
  auto box = [this](int id) { return Ctl<QCheckBox>(id)->isChecked() ? 1 : 0; };
  connect(Ctl<QCheckBox>(IDC_AUTOSTART), &QCheckBox::clicked, this, [this] { OnAutoStart(); });
  // The tray setting goes into g_Settings first, then the main window's tray icon follows it, and
  // then it is stored.
  connect(Ctl<QCheckBox>(IDC_TRAY), &QCheckBox::clicked, this, [box] {
    g_Settings.UseSystemTray = box(IDC_TRAY);
    if (g_MainDlg) g_MainDlg->ShowTrayIcon(box(IDC_TRAY) == 1);
    StoreNumber("UseSystemTray", box(IDC_TRAY));
  });
  connect(Ctl<QCheckBox>(IDC_HIDE_IN_TRAY), &QCheckBox::clicked, this,
          [box] { StoreNumber("HideInTrayOnStartup", box(IDC_HIDE_IN_TRAY)); });
  // Top-most is stored and passed on to the main window; g_Settings.TopMost is not touched here.
  connect(Ctl<QCheckBox>(IDC_TOPMOST), &QCheckBox::clicked, this, [box] {
    StoreNumber("TopMost", box(IDC_TOPMOST));
    if (g_MainDlg) g_MainDlg->SetTopMostWindow(box(IDC_TOPMOST) == 1);
  });
  connect(Ctl<QCheckBox>(IDC_PROMPT_DELETE), &QCheckBox::clicked, this,
          [box] { StoreNumber("PromptBeforeDelete", box(IDC_PROMPT_DELETE)); });
  connect(Ctl<QCheckBox>(IDC_INCOMING_BOX), &QCheckBox::clicked, this,
          [box] { StoreNumber("IncomingFaxCompletedDialogBox", box(IDC_INCOMING_BOX)); });
  connect(Ctl<QCheckBox>(IDC_STOP_ON_ERROR), &QCheckBox::clicked, this,
          [box] { StoreNumber("MessageBoxAndStopOnError", box(IDC_STOP_ON_ERROR)); });
  // These loops rely on the same consecutive id ranges as the button groups above.
  for (int id = IDC_SOUND_VERBAL; id <= IDC_SOUND_NONE; ++id)
    connect(Ctl<QRadioButton>(id), &QRadioButton::clicked, this, [this] { OnSound(); });
  for (int id = IDC_LOG_NONE; id <= IDC_LOG_NEW; ++id)
    connect(Ctl<QRadioButton>(id), &QRadioButton::clicked, this, [this] { OnLog(); });
  connect(Ctl<QCheckBox>(IDC_DEL_LOGS), &QCheckBox::clicked, this, [this, box] {
    // Ignored until Init has finished loading the page.
    if (ready_) StoreNumber("DelAllLogFilesOnExit", box(IDC_DEL_LOGS));
  });
  connect(Ctl<QPushButton>(IDC_PAINT_PROGRAM), &QPushButton::clicked, this, [] {
    // Opens a modal dialog with the current program path. Only an Apply result (1) stores the new
    // path, and the Configure dialog is shown again either way.
    CPaintProgramDlg dlg(g_Settings.Texts()->PaintProgram);
    if (dlg.DoModal() == 1) ApplySetting("PaintProgram", dlg.Program());
    if (g_ConfigureDlg) g_ConfigureDlg->show();
  });
  connect(Ctl<QPushButton>(IDC_DATE_FORMAT), &QPushButton::clicked, this, [] {
    // Passes the stored codes in and stores both codes only on Apply (1); Cancel stores nothing.
    CDateFormatDlg dlg(g_Settings.DateFormat.load(), g_Settings.TimeFormat.load());
    if (dlg.DoModal() == 1) {
      StoreNumber("DateFormat", dlg.DateFormat());
      StoreNumber("TimeFormat", dlg.TimeFormat());
    }
    if (g_ConfigureDlg) g_ConfigureDlg->show();
  });
  ready_ = true;
}

// Autostart and the service run exclusively: checking autostart while the service box is checked
// clears the service box and stores 0 for it.
void CGeneralPageDlg::OnAutoStart() {
  auto* autoStart = Ctl<QCheckBox>(IDC_AUTOSTART);
  auto* service = Ctl<QCheckBox>(IDC_NT_SERVICE);
  if (autoStart->isChecked() && service->isChecked()) {
    service->setChecked(false);
    StoreNumber("RunAsNtService", 0);
  }
  const int on = autoStart->isChecked() ? 1 : 0;
  // Writes and updates the autostart entry only when the box differs from g_Settings.AutoStart, so
  // a click that leaves the value the same changes nothing.
  if (on != g_Settings.AutoStart.load()) {
    StoreNumber("AutoStart", on);
    UpdateAutoStartEntry();
  }
}

void CGeneralPageDlg::OnSound() {
  if (!ready_) return;
  // Maps the checked radio back to the stored code: Verbal 0, OK/Error 1, None 2.
  const int v = Ctl<QRadioButton>(IDC_SOUND_VERBAL)->isChecked() ? 0
                : Ctl<QRadioButton>(IDC_SOUND_OKERR)->isChecked() ? 1
                                                                   : 2;
  StoreNumber("MakeSoundAfterEachEvent", v);
}

void CGeneralPageDlg::OnLog() {
  if (!ready_) return;
  // None is written as 1 even though the display maps any value other than 2 or 3 to None. A
  // stored 0, for example, gives v = 1 here, so it is stored and the log is reopened.
  const int v = Ctl<QRadioButton>(IDC_LOG_NEW)->isChecked() ? 3 : Ctl<QRadioButton>(IDC_LOG_APPEND)->isChecked() ? 2 : 1;
  // The session log is reopened only when the choice really changed.
  if (v == g_Settings.LogAction.load()) return;
  StoreNumber("LogAction", v);
  OpenSessionLog();
}

// ---------------------------------------------------------------- Configure

CConfigureDlg::CConfigureDlg() : NoEscapeDialog(IDD) {
  setWindowTitle(tr("Configure"));
  auto* outer = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  // The page list is a single column of 60 x 60 icons in 112 x 100 cells, fixed at 116 pixels wide
  // with no horizontal scroll bar, so the captions wrap under each icon.
  icons_ = MakeCtl<QListWidget>(IDC_ICONS);
  icons_->setViewMode(QListView::IconMode);
  icons_->setFlow(QListView::TopToBottom);
  icons_->setWrapping(false);
  icons_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  icons_->setMovement(QListView::Static);
  icons_->setIconSize(QSize(60, 60));
  icons_->setGridSize(QSize(112, 100));
  icons_->setSpacing(0);
  icons_->setFixedWidth(116);
  icons_->setWordWrap(true);
  icons_->setSelectionMode(QAbstractItemView::SingleSelection);
  body->addWidget(icons_);
  auto* place = MakeCtl<QFrame>(IDC_PAGE_PLACE);
  place->setFrameShape(QFrame::StyledPanel);
  auto* stack = new QGridLayout(place);
  stack->setContentsMargins(4, 4, 4, 4);
  tipsPage_ = new CScreenTipsPageDlg(place);
  general_ = new CGeneralPageDlg(place);
  modem_ = new CModemPageDlg(this, place);
  pages_[0] = tipsPage_;
  pages_[1] = general_;
  pages_[2] = modem_;
  // The captions line up with pages_ and with PageIcon rows 0 to 2.
  const char* captions[3] = {"Info / Help", "General", "Fax Settings"};
  for (int i = 0; i < 3; ++i) {
    // The pages share one place: each keeps its room while hidden, so the dialog has the
    // size of the largest and does not change size from page to page.
    QSizePolicy policy = pages_[i]->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    pages_[i]->setSizePolicy(policy);
    // All three pages go into the same grid cell (0, 0), so only the one that is shown is visible.
    stack->addWidget(pages_[i], 0, 0);
    pages_[i]->hide();
    auto* item = new QListWidgetItem(PageIcon(i), tr(captions[i]), icons_);
    // Each item stores its page index, which the selection handler passes to ShowPage.
    item->setData(Qt::UserRole, i);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
  }
  body->addWidget(place, 1);
  outer->addLayout(body, 1);
  auto* close = MakeCtl<QPushButton>(IDC_CLOSE, tr("&Close"));
  AddButtonRow(outer, {close});
  // Close ends the dialog with 1.
  connect(close, &QPushButton::clicked, this, [this] { EndDialog(1); });
  connect(icons_, &QListWidget::itemSelectionChanged, this, [this] {
    // With single selection there is at most one selected item. Clearing the selection shows
    // nothing new, so the current page stays.
    for (QListWidgetItem* item : icons_->selectedItems()) ShowPage(item->data(Qt::UserRole).toInt());
  });
  // Lets the pages find this dialog while it is still being built; OnInitDialog sets the pointer
  // again.
  g_ConfigureDlg = this;
}

CConfigureDlg::~CConfigureDlg() {
  if (g_ConfigureDlg == this) g_ConfigureDlg = nullptr;
}

bool CConfigureDlg::OnInitDialog() {
  g_ConfigureDlg = this;
  // setCurrentRow selects row 0, and the selection handler shows that page. The explicit
  // ShowPage(0) covers the case where row 0 was already current and no selection change fired;
  // otherwise it returns at once.
  icons_->setCurrentRow(0);
  ShowPage(0);
  Tips().Add(IDC_ICONS, tr("Select an ICON to configure settings."));
  Tips().Add(IDC_CLOSE, tr(kCloseTip));
  // Turns the dialog's tips, every page's tips and the main dialog's tips to the stored setting,
  // after all tips have been added.
  SetConfigureScreenTips(g_Settings.WantToolTip.load() == 1);
  // Sizes the dialog to its largest page, since hidden pages keep their room.
  adjustSize();
  CentreOnDesktop(this);
  return true;
}

void CConfigureDlg::ShowPage(int row) {
  // Ignores rows outside 0..2 and the page already shown.
  if (row < 0 || row > 2 || row == current_) return;
  if (current_ >= 0) pages_[current_]->hide();
  pages_[row]->show();
  pages_[row]->update();
  // current_ is set before the list row changes, so the selection handler that setCurrentRow
  // triggers calls ShowPage(row) again and returns at once instead of looping.
  current_ = row;
  if (icons_->currentRow() != row) icons_->setCurrentRow(row);
}

void CConfigureDlg::SetConfigureScreenTips(bool on) {
  // Tips are switched on the dialog, on each of its three pages and on the main dialog, so one
  // checkbox governs all of them.
  Tips().SetEnabled(on);
  tipsPage_->Tips().SetEnabled(on);
  general_->Tips().SetEnabled(on);
  modem_->Tips().SetEnabled(on);
  if (g_MainDlg) g_MainDlg->SyncScreenTips(on);
}

// ---------------------------------------------------------------- sounds

const CSoundsPageDlg::Row CSoundsPageDlg::kRows[4] = {
    {"FaxSndOkWav", 1166, 1170, 1167, 1168, 1169, "Select Successfully Sent Fax Event Sound", kSoundSendOk},
    {"FaxSndErWav", 1171, 1175, 1172, 1173, 1174, "Select Failed Send Fax Event Sound", kSoundSendError},
    {"FaxRcvOkWav", 1176, 1180, 1177, 1178, 1179, "Select Successfully Received Fax Event Sound", kSoundReceiveOk},
    {"FaxRcvErWav", 1181, 1185, 1182, 1183, 1184, "Select Failed Receive Fax Event Sound", kSoundReceiveError},
};

CSoundsPageDlg::CSoundsPageDlg() : NoEscapeDialog(IDD) {
  setWindowTitle(tr("Verbal Report Sounds Overrides"));
  auto* layout = new QVBoxLayout(this);
  const char* labels[4] = {"Successfully sent fax:", "Failed send fax:", "Successfully received fax:",
                           "Failed receive fax:"};
  const char* tips[4] = {"After a successful send fax event", "After a failed send fax event",
                         "After a successful receive fax event", "After a failed receive fax event"};
  // Stored override paths for the four events, in kRows order; an empty string means the default
  // voice.
  std::string values[4];
  SettingText("FaxSndOkWav", &values[0]);
  SettingText("FaxSndErWav", &values[1]);
  SettingText("FaxRcvOkWav", &values[2]);
  SettingText("FaxRcvErWav", &values[3]);
  for (int i = 0; i < 4; ++i) {
    const Row& row = kRows[i];
    auto* group = new QGroupBox(this);
    auto* g = new QGridLayout(group);
    auto* label = MakeCtl<QLabel>(row.label, tr(labels[i]));
    auto* edit = MakeCtl<QLineEdit>(row.edit);
    // The path can be changed only through Browse and Use Default, so the edit always shows what
    // was stored.
    edit->setReadOnly(true);
    edit->setMinimumWidth(340);
    edit->setPlaceholderText(tr("(the default verbal report voice)"));
    edit->setText(QString::fromUtf8(values[i].c_str()));
    g->addWidget(label, 0, 0, 1, 4);
    g->addWidget(edit, 1, 0);
    auto* browse = MakeCtl<QPushButton>(row.browse, tr("Browse..."));
    auto* useDefault = MakeCtl<QPushButton>(row.useDefault, tr("Use Default"));
    auto* test = MakeCtl<QPushButton>(row.test, tr("Test"));
    g->addWidget(browse, 1, 1);
    g->addWidget(useDefault, 1, 2);
    g->addWidget(test, 1, 3);
    g->setColumnStretch(0, 1);
    layout->addWidget(group);
    const QString tip =
        tr("%1, this WAV file will be played. If this field is blank, the default verbal report voice will be heard.")
            .arg(tr(tips[i]));
    Tips().Add(row.label, tip);
    Tips().Add(row.edit, tip);
    Tips().Add(row.browse, tr("Select a WAV file."));
    Tips().Add(row.useDefault, tr("Delete this WAV file and use the default voice."));
    Tips().Add(row.test, tr("Test play the selected WAV file or default voice."));
    // The lambdas capture the index i rather than the row, and look the row up in kRows when
    // clicked.
    connect(browse, &QPushButton::clicked, this, [this, i] { Browse(kRows[i]); });
    connect(useDefault, &QPushButton::clicked, this, [this, i] { UseDefault(kRows[i]); });
    connect(test, &QPushButton::clicked, this, [this, i] { Test(kRows[i]); });
  }
  auto* done = MakeCtl<QPushButton>(IDC_DONE, tr("&Done"));
  AddButtonRow(layout, {done});
  Tips().Add(IDC_DONE, tr(kCloseTip));
  // Follows the stored screen-tip setting when the dialog opens.
  Tips().SetEnabled(g_Settings.WantToolTip.load() == 1);
  connect(done, &QPushButton::clicked, this, [this] { EndDialog(1); });
  CentreOnDesktop(this);
}

void CSoundsPageDlg::Browse(const Row& row) {
  std::string current;
  SettingText(row.setting, &current);
  FileChoiceRequest ask;
  ask.title = tr(row.title);
  ask.filters = QStringList{tr("Select WAV File (*.wav)"), tr("All Files (*)")};
  // The file chooser starts at the current WAV path, or at the program's folder when none is set.
  ask.folder = QString::fromUtf8(current.empty() ? g_Paths.ThisProgramDir : current.c_str());
  std::string chosen = ChooseFile(this, ask);
  // An empty result means nothing was chosen, so the edit and the setting stay as they were.
  if (chosen.empty()) return;
  // Keeps at most 259 bytes of the path before it is shown and stored.
  chosen = chosen.substr(0, 259);
  Ctl<QLineEdit>(row.edit)->setText(QString::fromUtf8(chosen.c_str()));
  ApplySetting(row.setting, chosen);
}

void CSoundsPageDlg::UseDefault(const Row& row) {
  Ctl<QLineEdit>(row.edit)->clear();
  // An empty value makes the event use the default voice, as the placeholder says.
  ApplySetting(row.setting, "");
}

void CSoundsPageDlg::Test(const Row& row) {
  // Hands this row's built-in sound id to StartSoundThread.
  StartSoundThread(row.builtInSound);
}

// ---------------------------------------------------------------- Date Format

CDateFormatDlg::CDateFormatDlg(int dateFormat, int timeFormat)
    : PortDialog(IDD), date_(dateFormat), time_(timeFormat) {
  setWindowTitle(tr("Date Format"));
  auto* layout = new QVBoxLayout(this);
  auto* dateGroup = new QGroupBox(tr("Date"), this);
  auto* dv = new QVBoxLayout(dateGroup);
  dv->addWidget(MakeCtl<QRadioButton>(IDC_MDY, tr("MM/DD/YYYY - USA")));
  dv->addWidget(MakeCtl<QRadioButton>(IDC_DMY, tr("DD.MM.YYYY - UK")));
  dv->addWidget(MakeCtl<QRadioButton>(IDC_YMD, tr("YYYY-MM-DD - WORLD")));
  auto* timeGroup = new QGroupBox(tr("Time"), this);
  auto* tv = new QVBoxLayout(timeGroup);
  tv->addWidget(MakeCtl<QRadioButton>(IDC_12H, tr("HH:MM:SS am/pm")));
  tv->addWidget(MakeCtl<QRadioButton>(IDC_24H, tr("HH:MM:SS - 24 hour")));
  auto* groups = new QHBoxLayout;
  groups->addWidget(dateGroup);
  groups->addWidget(timeGroup);
  layout->addLayout(groups);
  auto* apply = MakeCtl<QPushButton>(IDC_APPLY, tr("&Apply"));
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, tr("&Cancel"));
  AddButtonRow(layout, {apply, cancel});
  connect(apply, &QPushButton::clicked, this, [this] {
    // Date codes are 1 for MM/DD/YYYY, 2 for DD.MM.YYYY and 3 for YYYY-MM-DD; time codes are 1 for
    // 12-hour and 2 for 24-hour. The caller reads them after a result of 1.
    date_ = Ctl<QRadioButton>(IDC_MDY)->isChecked() ? 1 : Ctl<QRadioButton>(IDC_DMY)->isChecked() ? 2 : 3;
    time_ = Ctl<QRadioButton>(IDC_12H)->isChecked() ? 1 : 2;
    EndDialog(1);
  });
  // Cancel returns 2 and leaves date_ and time_ as they were passed in.
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
}

bool CDateFormatDlg::OnInitDialog() {
  // Any date code other than 1 or 2 checks YYYY-MM-DD, so 0 shows as the world format; any time
  // code other than 1 checks 24-hour.
  Ctl<QRadioButton>(date_ == 1 ? IDC_MDY : date_ == 2 ? IDC_DMY : IDC_YMD)->setChecked(true);
  Ctl<QRadioButton>(time_ == 1 ? IDC_12H : IDC_24H)->setChecked(true);
  // Focus starts on Cancel, so pressing Enter right away keeps the current formats.
  Ctl<QPushButton>(IDC_CANCEL)->setFocus();
  CentreOnDesktop(this);
  return true;
}

// ---------------------------------------------------------------- Select Paint Program

CPaintProgramDlg::CPaintProgramDlg(std::string program) : PortDialog(IDD), program_(std::move(program)) {
  setWindowTitle(tr("Select Paint Program"));
  auto* layout = new QVBoxLayout(this);
  auto* text = MakeCtl<QLabel>(IDC_TEXT, tr(kText));
  text->setWordWrap(true);
  text->setMinimumWidth(420);
  layout->addWidget(text);
  auto* row = new QHBoxLayout;
  auto* path = MakeCtl<QLineEdit>(IDC_PATH);
  // The edit holds at most 260 characters, the same limit Apply applies.
  path->setMaxLength(260);
  row->addWidget(path, 1);
  auto* browse = MakeCtl<QPushButton>(IDC_BROWSE, tr("&Browse"));
  row->addWidget(browse);
  layout->addLayout(row);
  auto* apply = MakeCtl<QPushButton>(IDC_APPLY, tr("&Apply"));
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, tr("&Cancel"));
  AddButtonRow(layout, {apply, cancel});
  connect(browse, &QPushButton::clicked, this, [this, path, apply] {
    FileChoiceRequest ask;
    ask.title = tr("Select a Program to View/Edit Bitmap Files");
    ask.filters = QStringList{tr("Bitmap Viewer/Editor (*)"), tr("All Files (*)")};
    // Browsing starts from the typed path, or from /usr/bin when the edit is empty.
    ask.folder = path->text().isEmpty() ? QStringLiteral("/usr/bin") : path->text();
    const std::string chosen = ChooseFile(this, ask);
    if (chosen.empty()) return;
    path->setText(QString::fromUtf8(chosen.c_str()));
    // Moves focus to Apply once a program has been picked, ready to confirm.
    apply->setFocus();
  });
  connect(apply, &QPushButton::clicked, this, [this, path] {
    // program_ is read through Program() by the caller, and only after a result of 1.
    program_ = path->text().left(260).toUtf8().toStdString();
    EndDialog(1);
  });
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
}

bool CPaintProgramDlg::OnInitDialog() {
  Ctl<QLineEdit>(IDC_PATH)->setText(QString::fromUtf8(program_.c_str()));
  Ctl<QPushButton>(IDC_BROWSE)->setFocus();
  CentreOnDesktop(this);
  return true;
}

// ---------------------------------------------------------------- How to create a fax

CCreatingFaxHelpDlg::CCreatingFaxHelpDlg() : PortDialog(IDD) {
  setWindowTitle(tr("How to create a fax"));
  auto* layout = new QVBoxLayout(this);
  auto* text = MakeCtl<QPlainTextEdit>(IDC_TEXT);
  text->setReadOnly(true);
  text->setMinimumSize(520, 360);
  layout->addWidget(text);
  auto* close = MakeCtl<QPushButton>(IDC_CLOSE, tr("&Close"));
  AddButtonRow(layout, {close});
  connect(close, &QPushButton::clicked, this, [this] { EndDialog(1); });
}

QString CCreatingFaxHelpDlg::HelpText() {
  return QStringLiteral(
      "Creating a Fax:\n"
      "A fax starts as a document in any other program: a letter in your word processor, a spreadsheet, a web "
      "page or a picture.\n\n"
      "Generating a Fax:\n"
      "Print the document to the \"Quenlow Print to Fax\" printer, as you would print it on paper.\n\n"
      "Viewing the Fax:\n"
      "When the printing is done, the fax is shown in the program's fax viewer, page by page.\n\n"
      "Sending the Fax:\n"
      "Close the viewer and the Send Fax box opens with the fax ready to send.\n\n"
      "See Help for more details.\n\n"
      "Information about the [Quenlow Print to Fax]:\n"
      "The printer was installed with this program. While the program runs it turns any document printed to it "
      "into a fax.\n");
}

bool CCreatingFaxHelpDlg::OnInitDialog() {
  // The help text is loaded here rather than in the constructor and shown read-only.
  Ctl<QPlainTextEdit>(IDC_TEXT)->setPlainText(HelpText());
  // Focus starts on Close, so Enter dismisses the help.
  Ctl<QPushButton>(IDC_CLOSE)->setFocus();
  CentreOnDesktop(this);
  return true;
}

}  // namespace tarvix
