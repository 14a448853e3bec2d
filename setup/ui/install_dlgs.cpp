/*
 * Runs the setup's windows. The main window reads SetupRun::mode and posts itself a command. That
 * command opens the install path page, or asks a yes/no question and then opens the uninstall
 * page. The install page steps through pages 202 to 204, checks and creates the chosen folder, and
 * calls InstallSystem with the run's hooks plus a progress hook that updates its labels. Every
 * dialog holds the SetupSession and the SetupRun by reference, and results go back to the caller
 * through the run's installed, uninstalled, uninstallResult, brelPid and uninstallCopy fields. The
 * fax printer hooks leave a marker file in the prefix when this installation added the print
 * queue, so uninstalling leaves alone a queue it did not add.
 */
#include "setup/ui/install_dlgs.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>

#include "platform/file_io.h"
#include "platform/settings_store.h"
#include "platform/ui/dialog_stack.h"
#include "setup/close_running.h"
#include "setup/ui/setup_common.h"
#include "setup/ui/wizard_pages.h"
#include "shell/fax_printer.h"

namespace tarvix {

namespace {

// Name of the empty marker file in the installation prefix. It is created only after this
// installation added the fax print queue, and removeFaxPrinter takes its presence as proof that
// the queue is ours to remove.
constexpr const char* kPrinterMarker = "fax-printer-added";

// Fills the single %s in format with a. snprintf cuts the result at 2047 characters, so a very
// long path shows up cut short in the message.
std::string Format1(const char* format, const std::string& a) {
  char buf[2048];
  std::snprintf(buf, sizeof buf, format, a.c_str());
  return buf;
}

// The stored ThisProgramDir setting, read with a limit of 235 and passed through TrimSetupPath.
// Every caller here replaces an empty result with the default program folder.
std::string ThisProgramDirSetting() { return TrimSetupPath(SetupReadConfigure("ThisProgramDir", 235)); }

}  // namespace

// Shown by Install whenever the install page ends without OK, and that includes the user pressing
// Exit.
void ShowInstallFailed() {
  SetupBox(kSetupInstallTitle, "Conditions Prevented Proper Installation.", PromptButtons::kOk, PromptIcon::kWarning);
}

// The three lambdas capture the marker path, the prefix and serverBin by value, so they still work
// after paths is gone. addFaxPrinter and stopUserService return 1 or 0; removeFaxPrinter passes on
// whatever RemoveFaxPrinter returns.
InstallHooks FaxPrinterInstallHooks(const InstallPaths& paths, const std::string& serverBin) {
  InstallHooks h;
  const std::string marker = paths.Prefix() + "/" + kPrinterMarker;
  const std::string prefix = paths.Prefix();
  h.addFaxPrinter = [marker, prefix, serverBin] {
    SpawnCommandRunner run;
    if (!PrintServerRunning(run)) return 0;                       // nothing to add a queue to
    if (IsPrinterInstalled(kFaxPrinterQueueName, run)) return 1;  // someone else's: left alone
    // The filter and backend files are looked up beside the prefix, and their server folder is
    // then pointed at serverBin before the start-up check adds the queue.
    FaxPrinterFiles files = FaxPrinterFilesBeside(prefix);
    files.serverBin = serverBin;
    // Only a result of exactly 1 counts as added. Any other result leaves no marker, so
    // uninstalling will not touch the queue.
    if (CheckFaxPrinterAtStartUp(nullptr, run, files) != 1) return 0;
    FILE* f = std::fopen(marker.c_str(), "w");  // this installation added it
    // If the marker cannot be created, the queue still counts as added, but at uninstall it will
    // only be recognised as ours through the stored flag.
    if (f) std::fclose(f);
    return 1;
  };
  // Returns 1 without touching the queue when neither the marker nor the stored flag claims it. A
  // queue set up by someone else therefore survives uninstalling.
  h.removeFaxPrinter = [marker] {
    // Ours when this installation (the marker) or this user's brel (the store) added it.
    if (access(marker.c_str(), F_OK) != 0 && SetupReadConfigure(kFaxPrinterAddedValue) != "1") return 1;
    SpawnCommandRunner run;
    const int removed = RemoveFaxPrinter(nullptr, kFaxPrinterQueueName, 1, run);
    // The stored flag is cleared only when removal returned 1; any other result leaves the flag
    // set.
    if (removed == 1) SetupWriteConfigure(kFaxPrinterAddedValue, "0");
    return removed;
  };
  // disable --now both disables and stops the systemd user unit in one call. The output is
  // collected but not looked at, and only exit status 0 counts as success.
  h.stopUserService = [] {
    SpawnCommandRunner run;
    std::string out;
    return run.Run({"systemctl", "--user", "disable", "--now", "tarvix-brel.service"}, &out) == 0 ? 1 : 0;
  };
  return h;
}

// ---------------------------------------------------------------- 200

CSetupMainDlg::CSetupMainDlg(SetupSession& session, SetupRun& run, QWidget* parent)
    : PortDialog(IDD, parent), s_(session), run_(run) {
  setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
  setWindowIcon(QIcon(SetupFacePicture(64, 64)));
  // The grey window background fills the space around the centred picture that paintEvent draws.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
}

// CloseRunningMain gets the stored folder (or the default one), the settings store, a message-box
// callback and an event-pumping wait. It is called before the mode is checked, so it runs in every
// mode, UnInstall included.
bool CSetupMainDlg::OnInitDialog() {
  CentreOnDesktop(this);
  std::string folder = ThisProgramDirSetting();
  if (folder.empty()) folder = run_.paths.ProgramDir();
  CloseRunningMain(folder, SettingsStore::Current(), [](const std::string& m) { SetupBox(kSetupTitle, m, PromptButtons::kOk, PromptIcon::kNone); },
                   [](int ms) { SetupPumpWait(ms); });
  DescribeSetupPlatform(&s_);
  // UnInstall mode only copies the setup away and ends the window. The early return means no
  // install or uninstall command is ever posted in this mode.
  if (run_.mode == SetupMode::kUnInstall) {
    HandOverUninstall();
    EndDialog(kIdOk);
    return false;
  }
  const bool un = run_.mode == SetupMode::kUnInstall2;
  setWindowTitle(QString::fromLatin1(un ? "%1 UnInstalling" : "%1 Installation").arg(kSetupTitle));
  setWindowState(windowState() | Qt::WindowMaximized);
  // The job is posted rather than run here, so Install or Uninstall opens its modal page only
  // after OnInitDialog has returned and the maximised window is up.
  PostWindowCommand(Handle(), un ? ID_SETUP_UNINSTALL : ID_SETUP_INSTALL);
  return true;
}

// Centres the 480x344 picture. In a window narrower than 480 the x offset goes negative, so the
// picture is clipped equally on both sides.
void CSetupMainDlg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPixmap face = SetupFacePicture(480, 344);
  p.drawPixmap((width() - face.width()) / 2, (height() - face.height()) / 2, face);
}

// Handles only the two self-posted job commands. Every other id goes to PortDialog with the
// parameter and block dropped.
bool CSetupMainDlg::OnCommand(std::uint32_t id, std::int64_t, const std::vector<std::uint8_t>&) {
  if (id == ID_SETUP_INSTALL) {
    Install();
    return true;
  }
  if (id == ID_SETUP_UNINSTALL) {
    Uninstall();
    return true;
  }
  return PortDialog::OnCommand(id, 0, {});
}

// Copies the running executable into a new private temporary folder and hands it to
// startUninstallCopy. Each failure shows a box, removes whatever was created and returns with
// uninstallCopy still empty.
void CSetupMainDlg::HandOverUninstall() {
  SetupPumpWait(128);
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used only when it is set and not empty, otherwise /tmp. mkdtemp replaces the six X's
  // and creates the folder with mode 0700.
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvix-uninstall-XXXXXX";
  if (!mkdtemp(templ.data())) {
    SetupBox(kSetupTitle, "Unable to access a folder to install into.");
    return;
  }
  // The running setup's own file.
  char self[4096];
  // readlink does not end the buffer with a NUL, so n marks the length. When readlink fails, the
  // bare name brelset is tried instead, and the exists check resolves it against the current
  // folder.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string source = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string("brelset");
  const std::string target = templ + "/brelset";
  std::error_code ec;
  if (!std::filesystem::exists(source, ec)) {
    SetupBox(kSetupInstallTitle, Format1("Source File:\n%s\nis missing!", source), PromptButtons::kOk,
             PromptIcon::kError);
    rmdir(templ.c_str());
    return;
  }
  // Either a failed copy or a failed chmod to owner-only 0700 removes the whole temporary folder,
  // not just the target file.
  if (!std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec) ||
      chmod(target.c_str(), 0700) != 0) {
    char buf[4096];
    std::snprintf(buf, sizeof buf,
                  "Copying from:\n%s\nCopying to:\n%s\nThe file could not be copied.\n\no Is %s in use?\no Is your "
                  "disk full?\no You may have specified an invalid destination.\n",
                  source.c_str(), target.c_str(), target.c_str());
    SetupBox(kSetupInstallTitle, buf, PromptButtons::kOk, PromptIcon::kError);
    std::filesystem::remove_all(templ, ec);
    return;
  }
  // The copy's path is recorded even when startUninstallCopy is empty, so the caller still learns
  // where the copy is.
  run_.uninstallCopy = target;
  if (run_.startUninstallCopy) run_.startUninstallCopy(target);
}

// Waits one second, then runs the install page modally. On OK it marks the run installed and
// starts the installed program through startBrel, storing the returned process id in brelPid.
void CSetupMainDlg::Install() {
  SetupPumpWait(1000);
  CInstallPathDlg page(s_, run_, this);
  if (page.DoModal() != kIdOk) {
    ShowInstallFailed();
    EndDialog(kIdCancel);
    return;
  }
  // The menu entries, the autostart entry and the user unit came with the files; on
  // this system no restart is needed before brel runs.
  update();
  // Calling update() and then pumping events for 500 ms lets the face repaint where the closed
  // page was before the program is started.
  SetupPumpWait(500);
  run_.installed = true;
  if (run_.startBrel) run_.brelPid = run_.startBrel(run_.paths);
  EndDialog(kIdOk);
}

// The question defaults to No. Any answer but Yes, and any end of page 205 other than OK, ends the
// main window with Cancel and shows no message.
void CSetupMainDlg::Uninstall() {
  char question[256];
  std::snprintf(question, sizeof question, "Do you really want to UnInstall %s?", kSetupTitle);
  if (SetupBox(kSetupTitle, question, PromptButtons::kYesNo, PromptIcon::kQuestion, kPromptNo) != kPromptYes) {
    EndDialog(kIdCancel);
    return;
  }
  SetupPumpWait(1000);
  CUnInstallDlg page(s_, run_, this);
  if (page.DoModal() != kIdOk) {
    EndDialog(kIdCancel);
    return;
  }
  char done[256];
  std::snprintf(done, sizeof done, "%s has been UnInstalled.", kSetupTitle);
  SetupBox(kSetupTitle, done);
  EndDialog(kIdOk);
}

// ---------------------------------------------------------------- 201

CInstallPathDlg::CInstallPathDlg(SetupSession& session, SetupRun& run, QWidget* parent)
    : PortDialog(IDD, parent), s_(session), run_(run) {
  setWindowTitle(QStringLiteral("%1 Installation").arg(kSetupTitle));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* side = new QLabel(this);
  side->setPixmap(WizardSidePicture(430));
  side->setAlignment(Qt::AlignTop);
  side->setStyleSheet(QStringLiteral("background: #80B8DF;"));
  outer->addWidget(side);
  auto* right = new QVBoxLayout;
  right->setContentsMargins(20, 16, 20, 14);
  auto* group = MakeCtl<QGroupBox>(IDC_WINDOWS_TYPE);
  auto* g = new QVBoxLayout(group);
  g->setSpacing(8);
  auto* select = MakeCtl<QLabel>(IDC_SELECT_TEXT);
  select->setWordWrap(true);
  select->setText(QStringLiteral("Select a Drive and a Path to the Folder where you want %1 to be Installed.")
                      .arg(kSetupTitle));
  g->addWidget(select);
  auto* installing = MakeCtl<QLabel>(IDC_INSTALLING_TEXT);
  installing->setText(QStringLiteral("Installing %1 to the following Folder . . . ").arg(kSetupTitle));
  g->addWidget(installing);
  auto* pathRow = new QHBoxLayout;
  auto* path = MakeCtl<QLineEdit>(IDC_PATH);
  pathRow->addWidget(path, 1);
  auto* browse = MakeCtl<QPushButton>(IDC_BROWSE, tr("&Browse"));
  browse->setAutoDefault(false);
  pathRow->addWidget(browse);
  g->addLayout(pathRow);
  g->addSpacing(6);
  // The source and target labels are filled by the progress hook while files are copied. They are
  // selectable so a path can be copied out of them.
  for (int id : {IDC_SOURCE, IDC_TARGET}) {
    auto* l = MakeCtl<QLabel>(id);
    l->setStyleSheet(QStringLiteral("color: #404a58;"));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setMinimumWidth(420);
    g->addWidget(l);
  }
  auto* progress = MakeCtl<QLabel>(IDC_PROGRESS);
  progress->setFont(SetupFixedFont());
  progress->setStyleSheet(QStringLiteral("color: #1E4E8C;"));
  progress->setMinimumHeight(22);
  progress->setFrameShape(QFrame::StyledPanel);
  progress->setFrameShadow(QFrame::Sunken);
  g->addWidget(progress);
  g->addStretch();
  right->addWidget(group, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* next = MakeCtl<QPushButton>(IDC_NEXT, tr("   &Next >"));
  auto* quick = MakeCtl<QPushButton>(IDC_QUICK, tr("Quick and Easy - Finish >"));
  auto* exit = MakeCtl<QPushButton>(IDC_EXIT, tr("&Exit"));
  for (QPushButton* b : {next, quick, exit}) {
    b->setAutoDefault(false);
    b->setMinimumWidth(96);
    buttons->addWidget(b);
  }
  // Quick is the default button. Next differs from it only in clearing quickInstall before the
  // pages run.
  quick->setDefault(true);
  right->addSpacing(10);
  right->addLayout(buttons);
  outer->addLayout(right, 1);
  setMinimumSize(660, 380);
  // Each click runs OnCommand with the control's id and then emits commandHandled. The unary plus
  // turns the enum constants into int, so all four pairs share one type.
  for (auto [b, id] : {std::pair{browse, +IDC_BROWSE}, {next, +IDC_NEXT}, {quick, +IDC_QUICK}, {exit, +IDC_EXIT}})
    connect(b, &QPushButton::clicked, this, [this, id = id] {
      OnCommand(static_cast<std::uint32_t>(id), 0, {});
      emit commandHandled(static_cast<unsigned>(id));
    });
}

// Integer arithmetic, step*136/steps bars. For example, step 3 of 7 gives 408/7 = 58 bars, and
// step 7 of 7 gives 136. A steps value of 0 or below gives an empty line.
std::string CInstallPathDlg::ProgressLine(int step, int steps) {
  if (steps <= 0) return std::string();
  return std::string(static_cast<size_t>(step * 136 / steps), '|');
}

bool CInstallPathDlg::OnInitDialog() {
  CentreOnDesktop(this);
  Ctl<QLabel>(IDC_SOURCE)->setText(Qs("Source: " + run_.source.programsDir));
  std::string proposed = ThisProgramDirSetting();
  std::error_code ec;
  // A stored folder that is no longer a directory is replaced by the default program folder, so a
  // stale setting is never proposed.
  if (proposed.empty() || !std::filesystem::is_directory(proposed, ec)) proposed = run_.paths.ProgramDir();
  auto* path = Ctl<QLineEdit>(IDC_PATH);
  // The same 236-character limit is checked again in NextOrQuick on the trimmed text.
  path->setMaxLength(236);
  path->setText(Qs(TrimSetupPath(proposed)));
  Ctl<QGroupBox>(IDC_WINDOWS_TYPE)->setTitle(Qs(s_.windowsTypeText));
  Ctl(IDC_QUICK)->setFocus();
  return true;
}

bool CInstallPathDlg::OnCommand(std::uint32_t id, std::int64_t, const std::vector<std::uint8_t>&) {
  switch (id) {
    case IDC_BROWSE: {
      const QString chosen = QFileDialog::getExistingDirectory(
          this, QStringLiteral("Select a Path for Installing %1").arg(kSetupTitle), Ctl<QLineEdit>(IDC_PATH)->text());
      if (!chosen.isEmpty())
        Ctl<QLineEdit>(IDC_PATH)->setText(Qs(TrimSetupPath(Ss(chosen).substr(0, 235)) + "/TarvixW"));
      return true;
    }
    case IDC_NEXT:
      // Next clears quickInstall; Quick keeps whatever value the session already holds. RunPages
      // uses that value to decide where Back leads.
      s_.quickInstall = 0;
      NextOrQuick();
      return true;
    case IDC_QUICK:
      NextOrQuick();
      return true;
    case IDC_EXIT:
      EndDialog(kIdCancel);
      return true;
    default:
      return PortDialog::OnCommand(id, 0, {});
  }
}

// Runs pages 202, 203 and 204 modally in order, resetting wizardBack before each one. Cancelling
// any page cancels this dialog and returns false. Back from 202, or from any page during a quick
// install, returns false and leaves this dialog open; Back anywhere else goes down one page. For
// example, Next on 202 then Back on 203 shows 202 again. The result is true only once 204 ends
// going forward.
bool CInstallPathDlg::RunPages() {
  int page = 202;
  for (;;) {
    s_.wizardBack = 0;
    int r = kIdCancel;
    if (page == 202) r = CFromNameDlg(s_, this).DoModal();
    if (page == 203) r = CComPortDlg(s_, this).DoModal();
    if (page == 204) r = CInitStringDlg(s_, this).DoModal();
    if (r != kIdOk) {
      EndDialog(kIdCancel);
      return false;
    }
    if (s_.wizardBack) {
      if (page == 202 || s_.quickInstall) return false;  // back to this dialog
      --page;
      continue;
    }
    if (page == 204) return true;
    ++page;
  }
}

// The pages run before the path is checked. If the path is refused, the user lands back here, and
// the next press runs the pages again.
void CInstallPathDlg::NextOrQuick() {
  if (!RunPages()) return;
  const std::string path = TrimSetupPath(Ss(Ctl<QLineEdit>(IDC_PATH)->text()));
  if (path.size() > 236) {
    SetupBox(kSetupTitle, "The Path you Specified is to long.", PromptButtons::kOk, PromptIcon::kError);
    return;
  }
  // strcasecmp ignores letter case, so installing into the source's programs folder or into the
  // prefix is refused even when only the case differs.
  if (strcasecmp(path.c_str(), TrimSetupPath(run_.source.programsDir).c_str()) == 0 ||
      strcasecmp(path.c_str(), run_.paths.Prefix().c_str()) == 0) {
    SetupBox(kSetupTitle,
             "You can not install from the same directory that you are installing to.\n\nPlease select a different "
             "directory.");
    return;
  }
  // The program folder and the folders above it that are new are the user's only, as
  // the installation makes them; the autostart entry runs brel from there.
  if (path.empty() || path[0] != '/' || !MakePrivateFolders(path)) {
    // An empty, relative or uncreatable path is replaced in the field by the folder that
    // ProgramDir() reports once programDir is cleared, and the dialog stays open for another try.
    InstallPaths fallback = run_.paths;
    fallback.programDir.clear();
    char buf[2048];
    std::snprintf(buf, sizeof buf,
                  "The Path to the Folder you Specified:\n%s\ncould not be created.\n\nThe Folder will be set to:\n%s",
                  path.c_str(), fallback.ProgramDir().c_str());
    SetupBox(kSetupTitle, buf, PromptButtons::kOk, PromptIcon::kError);
    Ctl<QLineEdit>(IDC_PATH)->setText(Qs(fallback.ProgramDir()));
    return;
  }
  // From here on, both the run's paths and the session hold the chosen folder; InstallSystem
  // receives run_.paths.
  run_.paths.programDir = path;
  s_.installFolder = path;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The progress hook captures this dialog, so it goes on a copy of the hooks. run_.hooks never
  // holds it after this page is gone.
  InstallHooks hooks = run_.hooks;
  hooks.progress = [this](int step, int steps, const std::string& source, const std::string& target) {
    Ctl<QLabel>(IDC_SOURCE)->setText(Qs(source.empty() ? std::string() : "Source: " + source));
    Ctl<QLabel>(IDC_TARGET)->setText(Qs(target.empty() ? std::string() : "Target: " + target));
    Ctl<QLabel>(IDC_PROGRESS)->setText(Qs(ProgressLine(step, steps)));
    // processEvents repaints the labels during copying, because InstallSystem runs on this same
    // thread.
    QCoreApplication::processEvents();
  };
  std::string message;
  const SetupError e = InstallSystem(run_.paths, run_.source, SettingsStore::Current(), hooks, &message);
  // The wait cursor is restored before any message box, on success and on failure alike.
  QApplication::restoreOverrideCursor();
  if (e != SetupError::kNone) {
    // Any error shows InstallSystem's message and ends the page with Cancel. Install then adds its
    // general failure box on top.
    SetupBox(kSetupInstallTitle, message, PromptButtons::kOk, PromptIcon::kError);
    EndDialog(kIdCancel);
    return;
  }
  EndDialog(kIdOk);
}

// ---------------------------------------------------------------- 205

CUnInstallDlg::CUnInstallDlg(SetupSession& session, SetupRun& run, QWidget* parent)
    : PortDialog(IDD, parent), s_(session), run_(run) {
  setWindowTitle(QStringLiteral("%1 UnInstall").arg(kSetupTitle));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* side = new QLabel(this);
  side->setPixmap(WizardSidePicture(360));
  side->setAlignment(Qt::AlignTop);
  side->setStyleSheet(QStringLiteral("background: #80B8DF;"));
  outer->addWidget(side);
  auto* right = new QVBoxLayout;
  right->setContentsMargins(20, 18, 20, 14);
  auto* warning = MakeCtl<QLabel>(IDC_WARNING);
  warning->setWordWrap(true);
  warning->setMinimumWidth(440);
  warning->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  warning->setTextInteractionFlags(Qt::TextSelectableByMouse);
  right->addWidget(warning, 1);
  auto* kept = new QLabel(tr("Your received and sent faxes (the folders faxin and faxout) are kept."), this);
  kept->setStyleSheet(QStringLiteral("color: #1E4E8C;"));
  right->addWidget(kept);
  right->addSpacing(8);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, tr("&Cancel"));
  auto* finish = MakeCtl<QPushButton>(IDC_FINISH, tr("&Finish"));
  for (QPushButton* b : {cancel, finish}) {
    b->setAutoDefault(false);
    b->setMinimumWidth(96);
    buttons->addWidget(b);
  }
  // Cancel is the default button, so pressing Enter never starts the removal.
  cancel->setDefault(true);
  right->addLayout(buttons);
  outer->addLayout(right, 1);
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(kIdCancel); });
  // Finish calls UninstallSystem with the run's hooks, which is where the fax printer and user
  // unit hooks run. The result goes into uninstallResult, and the page ends with OK even when
  // removal failed.
  connect(finish, &QPushButton::clicked, this, [this] {
    // RunAsNtService, the fax printer, the folders and the entries: UninstallSystem.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::string message;
    run_.uninstallResult = UninstallSystem(run_.paths, SettingsStore::Current(), run_.hooks, &message);
    run_.uninstalled = true;
    QApplication::restoreOverrideCursor();
    EndDialog(kIdOk);
  });
}

// The installation to remove is found only through the stored ThisProgramDir. If that is empty or
// not a directory, the page ends with Cancel, and Uninstall closes the main window with no further
// message.
bool CUnInstallDlg::OnInitDialog() {
  CentreOnDesktop(this);
  const std::string folder = ThisProgramDirSetting();
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, "The installation of %s that you are UnInstalling from:\n%s\ncan not be found.",
                  kSetupTitle, folder.c_str());
    SetupBox(kSetupTitle, buf);
    EndDialog(kIdCancel);
    return false;
  }
  s_.installFolder = folder;
  // UninstallSystem is given the found folder, not the default program folder.
  run_.paths.programDir = folder;
  char text[4096];
  std::snprintf(text, sizeof text,
                "You are UnInstalling [%s] from Folder:\n%s\n\nDoing this will remove folder:\n%s\nfrom this computer. "
                "It will also remove all the messages and email addresses that you may have in it and its "
                "sub-folders.\n\nAre you sure you want to do this?",
                kSetupTitle, folder.c_str(), folder.c_str());
  // fromUtf8 keeps folder names with non-ASCII characters readable in the warning.
  Ctl<QLabel>(IDC_WARNING)->setText(QString::fromUtf8(text));
  Ctl(IDC_CANCEL)->setFocus();
  return true;
}

}  // namespace tarvix
