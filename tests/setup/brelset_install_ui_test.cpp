// The whole round through brelset's windows, driven by control id: install into a
// scratch home (install page, Quick and Easy, the three first-run pages), brel started
// from the installed files with "InstallingTheProgram" and closed through the setup's
// close request, then UnInstall2 (question, page 205, Finish): the home is as before,
// the user's faxes excepted.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/settings_store.h"
#include "setup/close_running.h"
#include "setup/ui/brelset_app.h"
#include "setup/ui/install_dlgs.h"
#include "setup/ui/modem_tester_dlg.h"
#include "setup/ui/wizard_pages.h"
#include "support/file_modes.h"
#include "support/folder_listing.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"

// Passed unchanged to brel when Spawn starts it.
extern char** environ;

using namespace tarvix;

namespace {

namespace fs = std::filesystem;
// Registry root of brel's settings; Read appends the section name to it.
constexpr const char* kRoot = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel";

std::string ProcLink(pid_t pid, const char* what) {
  char buf[4096];
  // Reads the /proc link for the process, leaving one byte of room. An unreadable or empty link
  // gives an empty string.
  const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/" + what).c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string CmdLine(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  for (char& c : s)
    if (c == '\0') c = ' ';
  return s;
}

// Starts the program with no arguments, inside folder, with this process's environment. Returns -1
// if the spawn fails.
pid_t Spawn(const std::string& program, const std::string& folder) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

class BrelsetInstallTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    home_ = dir_.Sub("home");
    // The user's own files, which FolderListing compares before and after, so any removal of them
    // shows up.
    TouchFile(home_ + "/.local/share/applications/other.desktop");  // the user's own things
    TouchFile(home_ + "/.config/autostart/other.desktop");
    TouchFile(home_ + "/Documents/letter.txt");
    // Only variables that were set are saved. TearDown unsets all five and restores the saved
    // ones, so a variable that was unset stays unset.
    for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "CUPS_SERVER"})
      if (const char* old = getenv(v)) saved_.emplace_back(v, old);
    setenv("HOME", home_.c_str(), 1);
    // With these unset, the install paths come from HOME alone, as in the proposed
    // ~/.local/share/brel.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    setenv("XDG_CACHE_HOME", dir_.Sub("cache").c_str(), 1);  // Qt's and fontconfig's caches are not ours
    // A socket path with no print server behind it.
    setenv("CUPS_SERVER", dir_.Sub("no-cups.sock").c_str(), 1);  // no print server: no queue to add
    // No modem on this machine's ports; brel's sender is known from an earlier installation.
    for (int n = 1; n <= 5; ++n)
      SettingsStore::Current()->Set(std::string(kRoot) + "\\Ports", "COM" + std::to_string(n),
                                    dir_.Sub("no-tty-" + std::to_string(n)));
    RegWriteString(kSectionConfigure, "CurrentFromName", "Ann Example");
    RegWriteString(kSectionConfigure, "CurrentFromEmailAddress", "ann@example.org");
    session_.engine.SetLockDir("");
  }
  void TearDown() override {
    // kill with signal 0 only checks that the brel process still exists; it is then killed and
    // reaped so no child outlives the test.
    if (brel_ > 0 && kill(brel_, 0) == 0) {
      kill(brel_, SIGKILL);
      waitpid(brel_, nullptr, 0);
    }
    for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "CUPS_SERVER"}) unsetenv(v);
    for (auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
    TempStoreTest::TearDown();
  }
  std::string Read(const std::string& section, const char* name) {
    // The store is reopened so that values written by another process are seen.
    SettingsStore::ResetCurrent();  // what the other process wrote
    std::string v;
    SettingsStore::Current()->Get(std::string(kRoot) + "\\" + section, name, &v);
    return v;
  }
  // An installation from the built programs into the folders of $HOME.
  static SetupRun InstallRun() {
    SetupRun run;
    run.mode = SetupMode::kInstall;
    run.paths = InstallPathsFromEnvironment();
    run.source = {TARVIX_BINARY_DIR, std::string(TARVIX_SOURCE_DIR) + "/resources"};
    run.hooks = FaxPrinterInstallHooks(run.paths);
    return run;
  }
  // The setup window's installation through Quick and Easy and the name page; onPathPage
  // sees the install page before Quick and Easy is clicked. The setup window's result.
  static int QuickInstall(SetupSession& session, SetupRun& run, const std::function<void(QDialog*)>& onPathPage) {
    // Handlers are registered before DoModal and run when a dialog of the named class becomes
    // modal. The install page's handler runs onPathPage before clicking Quick and Easy.
    WhenModal(
        [&](QDialog* d) {
          onPathPage(d);
          d->findChild<QPushButton*>("ctl1009")->click();  // Quick and Easy - Finish
        },
        "tarvix::CInstallPathDlg");
    WhenModal(
        [](QDialog* d) {
          d->findChild<QLineEdit*>("ctl1014")->setText("Ann Example");
          d->findChild<QLineEdit*>("ctl1017")->setText("5550100");
          d->findChild<QPushButton*>("ctl1019")->click();
        },
        "tarvix::CFromNameDlg");
    CSetupMainDlg main(session, run);
    return main.DoModal();
  }
  // Polls every 50 ms and returns false once the limit passes with done still false.
  bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  std::string home_;
  std::vector<std::pair<std::string, std::string>> saved_;
  SetupSession session_;
  pid_t brel_ = -1;
};

TEST_F(BrelsetInstallTest, InstallStartBrelAndUninstallLeaveTheHomeAsItWas) {
  // The installation copies the built brel, so without it the test cannot run.
  if (access((std::string(TARVIX_BINARY_DIR) + "/brel").c_str(), X_OK) != 0) GTEST_SKIP() << "brel is not built";
  const auto before = FolderListing(home_);

  SetupRun run = InstallRun();
  std::string proposed;
  // The program folder the install page proposes is read before Quick and Easy is clicked.
  EXPECT_EQ(QuickInstall(session_, run,
                         [&](QDialog* d) { proposed = d->findChild<QLineEdit*>("ctl1004")->text().toStdString(); }),
            kIdOk);
  ASSERT_TRUE(run.installed);
  brel_ = run.brelPid;
  ASSERT_GT(brel_, 0);
  EXPECT_EQ(proposed, home_ + "/.local/share/brel") << "the proposed program folder";

  // What the installation wrote.
  const std::string prefix = home_ + "/.local/share/tarvix";
  for (const char* f : {"/brel", "/brelset", "/resources/icons/128.png"})
    EXPECT_TRUE(fs::exists(prefix + f)) << f;
  EXPECT_TRUE(fs::exists(home_ + "/.local/share/applications/tarvix-modem-tester.desktop"));
  EXPECT_TRUE(fs::exists(home_ + "/.config/autostart/tarvix-brel.desktop"));
  EXPECT_TRUE(fs::exists(home_ + "/.config/systemd/user/tarvix-brel.service"));
  EXPECT_EQ(Read("Configure", "ThisProgramDir"), home_ + "/.local/share/brel");
  EXPECT_EQ(Read("Configure", "FaxFromName"), "Ann Example");
  EXPECT_EQ(Read("Configure", "Modem1OurTSI_CSI"), "5550100");
  // No modem answered on the five nonexistent ports, so port 0 and the fallback model 4 with its
  // string are stored.
  EXPECT_EQ(Read("Configure", "Modem1ComPort"), "0") << "no modem found: N/A";
  EXPECT_EQ(Read("Configure", "Modem1SndModemNameIdx"), "4") << "the search's fallback model";
  EXPECT_EQ(Read("Configure", "Modem1SndExtInitString"), "AT&F&C1&D2S7=60");

  // The setup started the installed brel with the word, in its program folder. (Its
  // first start shows the installation's welcome window, which nobody answers here.)
  const std::string folder = home_ + "/.local/share/brel";
  // The exe link, working folder and command line together show that the installed copy was
  // started in the program folder with the word.
  EXPECT_EQ(ProcLink(brel_, "exe"), prefix + "/brel");
  EXPECT_EQ(ProcLink(brel_, "cwd"), folder);
  EXPECT_EQ(CmdLine(brel_), prefix + "/brel InstallingTheProgram");
  // Its welcome window would wait forever, so it is killed and reaped before the next start.
  kill(brel_, SIGKILL);
  waitpid(brel_, nullptr, 0);

  // The installed brel runs: it takes its place as the running instance and builds its
  // folder tree in the program folder the setup wrote.
  brel_ = Spawn(prefix + "/brel", folder);
  ASSERT_GT(brel_, 0);
  // A running instance records its pid as TransHandle, so equality means this spawned brel took
  // its place.
  ASSERT_TRUE(WaitFor([&] { return Read("Handles", "TransHandle") == std::to_string(brel_); }))
      << "the installed brel did not start: TransHandle " << Read("Handles", "TransHandle");
  EXPECT_TRUE(fs::is_directory(folder + "/faxin")) << "brel built its folder tree";

  // The setup's close request ends it, as before an uninstallation.
  EXPECT_EQ(CloseRunningMain(folder, SettingsStore::Current(), nullptr,
                             [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
            1);
  int status = -1;
  // With WNOHANG, waitpid returns the pid only once brel has exited, and it also reaps the
  // process.
  ASSERT_TRUE(WaitFor([&] { return waitpid(brel_, &status, WNOHANG) == brel_; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  brel_ = -1;

  // A fax received meanwhile; then UnInstall2.
  TouchFile(home_ + "/.local/share/brel/faxin/fax0001.dcx");
  SetupRun un;
  un.mode = SetupMode::kUnInstall2;
  un.paths = InstallPathsFromEnvironment();
  un.hooks = FaxPrinterInstallHooks(un.paths);
  prompter_.Clear();
  // Yes answers the first question, "Do you really want to UnInstall", whose default is No.
  prompter_.Script({kPromptYes});
  std::string warning;
  // The uninstall page's label is captured before Finish, to check that it names the program
  // folder.
  WhenModal(
      [&](QDialog* d) {
        warning = d->findChild<QLabel*>("ctl1011")->text().toStdString();
        d->findChild<QPushButton*>("ctl1013")->click();  // Finish
      },
      "tarvix::CUnInstallDlg");
  {
    CSetupMainDlg main(session_, un);
    EXPECT_EQ(main.DoModal(), kIdOk);
  }
  EXPECT_TRUE(un.uninstalled);
  EXPECT_EQ(un.uninstallResult, SetupError::kNone);
  ASSERT_GE(prompter_.Count(), 2u);
  EXPECT_EQ(prompter_.Requests()[0].text, "Do you really want to UnInstall Tarvix for Windows?");
  EXPECT_EQ(prompter_.Requests()[0].default_answer, kPromptNo);
  EXPECT_EQ(prompter_.Last().text, "Tarvix for Windows has been UnInstalled.");
  EXPECT_EQ(warning.rfind("You are UnInstalling [Tarvix for Windows] from Folder:\n" + home_ + "/.local/share/brel\n", 0),
            0u)
      << warning;
  // FolderListing marks folders with a trailing '/'. After uninstalling, only the fax and the two
  // folders that hold it remain beyond the home's earlier contents.
  auto expected = before;
  for (const char* kept : {".local/share/brel/", ".local/share/brel/faxin/", ".local/share/brel/faxin/fax0001.dcx"})
    expected.insert(kept);
  EXPECT_EQ(FolderListing(home_), expected);
}

TEST_F(BrelsetInstallTest, TheInstallWindowMakesEveryFolderPrivateWhateverTheUmask) {
  if (access((std::string(TARVIX_BINARY_DIR) + "/brel").c_str(), X_OK) != 0) GTEST_SKIP() << "brel is not built";
  struct Case {
    const char* typed;                          // the program folder typed in; null: the proposed one
    std::vector<std::string> existing;          // the user's folders before, 0755
    std::vector<std::string> made;              // folders the installation must have made
    const char* why;
  };
  const Case cases[] = {
      {nullptr, {".config"}, {".local/", ".local/share/", ".local/share/brel/", ".local/share/brel/messages/",
                              ".local/share/tarvix/", ".local/share/tarvix/resources/",
                              ".local/share/tarvix/resources/icons/", ".local/share/applications/",
                              ".config/autostart/", ".config/systemd/", ".config/systemd/user/"},
       "a new home: the proposed folder and everything above it are new"},
      {"Fax Programs/TarvixW", {".local", ".local/share", ".local/share/applications", ".config", ".config/autostart"},
       {"Fax Programs/", "Fax Programs/TarvixW/", "Fax Programs/TarvixW/faxnums/", ".local/share/tarvix/",
        ".config/systemd/user/"},
       "a program folder typed in, under a folder that does not exist yet; the desktop's folders exist"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case gets a fresh home, so folders made by one case cannot count as existing in the
    // next.
    const std::string home = dir_.Sub("umask-home-" + std::to_string(++n));
    for (const std::string& e : c.existing) {
      fs::create_directories(home + "/" + e);
      chmod((home + "/" + e).c_str(), 0755);
    }
    fs::create_directories(home);
    // HOME must be set before InstallRun, because InstallPathsFromEnvironment reads it.
    setenv("HOME", home.c_str(), 1);
    const auto before = FolderListing(home);
    SetupSession session;
    session.engine.SetLockDir("");
    SetupRun run = InstallRun();
    // Returning -1 means no brel is started, so this test needs no cleanup of a child process.
    run.startBrel = [](const InstallPaths&) { return -1; };
    {
      // The OpenUmask object lives only for the installation, so the modes checked below are those
      // the installation chose.
      OpenUmask open;
      EXPECT_EQ(QuickInstall(session, run,
                             [&](QDialog* d) {
                               if (c.typed)
                                 d->findChild<QLineEdit*>("ctl1004")->setText(
                                     QString::fromStdString(home + "/" + c.typed));
                             }),
                kIdOk);
    }
    ASSERT_TRUE(run.installed) << (prompter_.Count() ? prompter_.Last().text : "");
    const auto after = FolderListing(home);
    for (const std::string& m : c.made) EXPECT_TRUE(after.count(m) && !before.count(m)) << m << " was made";
    for (const std::string& entry : after) {
      // Every folder that did not exist before must be 0700. For example, in the first case
      // ".local/" is new and must be 0700, while ".config" was the user's and must stay 0755.
      if (entry.back() == '/' && !before.count(entry)) {
        EXPECT_EQ(ModeOf(home + "/" + entry), 0700u) << entry << " was made by the installation";
      }
    }
    for (const std::string& e : c.existing) EXPECT_EQ(ModeOf(home + "/" + e), 0755u) << e << " is the user's";
  }
}

TEST_F(BrelsetInstallTest, ExitOnTheInstallPageInstallsNothing) {
  const auto before = FolderListing(home_);
  SetupRun run;
  run.paths = InstallPathsFromEnvironment();
  run.source = {TARVIX_BINARY_DIR, std::string(TARVIX_SOURCE_DIR) + "/resources"};
  run.startBrel = [](const InstallPaths&) { return -1; };
  // Exit on the install page ends the window with Cancel and the message that installation was
  // prevented.
  WhenModal([](QDialog* d) { d->findChild<QPushButton*>("ctl1010")->click(); }, "tarvix::CInstallPathDlg");
  CSetupMainDlg main(session_, run);
  EXPECT_EQ(main.DoModal(), kIdCancel);
  EXPECT_FALSE(run.installed);
  EXPECT_EQ(prompter_.Last().text, "Conditions Prevented Proper Installation.");
  EXPECT_EQ(FolderListing(home_), before);
}

TEST_F(BrelsetInstallTest, UninstallAnsweredNoRemovesNothing) {
  SetupRun run;
  run.paths = InstallPathsFromEnvironment();
  run.source = {TARVIX_BINARY_DIR, std::string(TARVIX_SOURCE_DIR) + "/resources"};
  run.startBrel = [](const InstallPaths&) { return -1; };
  std::string msg;
  // The files are installed directly, without windows, so only the uninstall path goes through the
  // dialogs.
  ASSERT_EQ(InstallSystem(run.paths, run.source, SettingsStore::Current(), {}, &msg), SetupError::kNone) << msg;
  const auto installed = FolderListing(home_);
  run.mode = SetupMode::kUnInstall2;
  // No answers the uninstall question, so the listing must match the installed one exactly.
  prompter_.Script({kPromptNo});
  CSetupMainDlg main(session_, run);
  EXPECT_EQ(main.DoModal(), kIdCancel);
  EXPECT_FALSE(run.uninstalled);
  EXPECT_EQ(FolderListing(home_), installed);
}

TEST_F(BrelsetInstallTest, UnInstallHandsOverToAPrivateCopyOfTheSetup) {
  const std::string tmp = dir_.Sub("tmp");
  fs::create_directories(tmp);
  const char* oldTmp = getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  // TMPDIR is pointed into the scratch folder, so the private copy lands where the test can
  // inspect it.
  setenv("TMPDIR", tmp.c_str(), 1);
  SetupRun run;
  run.mode = SetupMode::kUnInstall;
  run.paths = InstallPathsFromEnvironment();
  std::string started;
  // Records the copy's path instead of starting it. Returning 1 counts as a successful hand-over.
  run.startUninstallCopy = [&](const std::string& copy) {
    started = copy;
    return 1;
  };
  CSetupMainDlg main(session_, run);
  main.DoModal();
  // TMPDIR is restored before the assertions, so a failing one cannot leave it changed.
  if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1); else unsetenv("TMPDIR");
  ASSERT_FALSE(started.empty()) << (prompter_.Count() ? prompter_.Last().text : "");
  EXPECT_EQ(started, run.uninstallCopy);
  EXPECT_EQ(fs::path(started).parent_path().parent_path().string(), tmp);
  EXPECT_EQ(fs::path(started).parent_path().filename().string().rfind("tarvix-uninstall-", 0), 0u);
  EXPECT_EQ(fs::path(started).filename(), "brelset");
  EXPECT_EQ(access(started.c_str(), X_OK), 0);
  // The running setup here is the test program itself, so the copy must match its size.
  EXPECT_EQ(fs::file_size(started), fs::file_size("/proc/self/exe")) << "a copy of the running setup";
  EXPECT_FALSE(run.uninstalled) << "this instance removes nothing";
}

TEST_F(BrelsetInstallTest, ModemTesterModeAsksAboutTheReportAndLogsIntoTheProgramFolder) {
  const std::string folder = dir_.Sub("program folder");
  fs::create_directories(folder);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  // The modem tester logs into the working folder, and this folder's name contains a space.
  ASSERT_EQ(chdir(folder.c_str()), 0);
  prompter_.Script({kPromptNo});
  std::string logPath;
  WhenModal(
      [&](QDialog* d) {
        logPath = static_cast<CModemTesterDlg*>(d)->LogFilePath();
        // The log path is taken while the window is open, then ID_EXIT is posted to close it.
        PostWindowCommand(static_cast<CModemTesterDlg*>(d)->Handle(), CModemTesterDlg::ID_EXIT);
      },
      "tarvix::CModemTesterDlg");
  EXPECT_EQ(RunModemTesterMode(SetupMode::kModemTester2, session_), 0);
  ASSERT_EQ(chdir(old), 0);
  ASSERT_GE(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Requests()[0].text,
            "Do you want to Fax Test All Modems and send the resulting log report to Quenlow Tech-Support for "
            "analyzes?");
  EXPECT_EQ(prompter_.Requests()[0].buttons, PromptButtons::kYesNo);
  // No to the report question leaves sendTestReport at 0.
  EXPECT_EQ(session_.sendTestReport, 0);
  EXPECT_EQ(logPath, folder + "/Modem001.txt");
  EXPECT_TRUE(fs::exists(folder + "/Modem001.txt"));
}

TEST_F(BrelsetInstallTest, BackOnThePortPageAfterNextShowsTheNamePageAgain) {
  const auto before = FolderListing(home_);
  SetupRun run;
  run.paths = InstallPathsFromEnvironment();
  run.source = {TARVIX_BINARY_DIR, std::string(TARVIX_SOURCE_DIR) + "/resources"};
  run.startBrel = [](const InstallPaths&) { return -1; };
  int namePages = 0;
  // The first visit fills the name page and clicks Next. The second visit, after Back on the port
  // page, clicks Exit.
  std::function<void(QDialog*)> onName = [&](QDialog* d) {
    ++namePages;
    if (namePages == 1) {
      d->findChild<QLineEdit*>("ctl1014")->setText("Ann Example");
      d->findChild<QLineEdit*>("ctl1017")->setText("5550100");
      d->findChild<QPushButton*>("ctl1019")->click();  // Next
    } else {
      d->findChild<QPushButton*>("ctl1021")->click();  // Exit
    }
  };
  // ctl1008 leads from the install page to the name page; no Quick and Easy click is made.
  WhenModal([](QDialog* d) { d->findChild<QPushButton*>("ctl1008")->click(); }, "tarvix::CInstallPathDlg");
  WhenModal([&](QDialog* d) {
    // Each handler serves one showing, so the first name-page handler registers another for the
    // page's return.
    WhenModal(onName, "tarvix::CFromNameDlg");  // the second time the name page shows
    onName(d);
  }, "tarvix::CFromNameDlg");
  prompter_.Script({kPromptNo});  // the port page: no automatic search
  // Back on the port page must show the name page again rather than ending the window.
  WhenModal([](QDialog* d) { d->findChild<QPushButton*>("ctl1028")->click(); }, "tarvix::CComPortDlg");  // Back
  CSetupMainDlg main(session_, run);
  EXPECT_EQ(main.DoModal(), kIdCancel);
  EXPECT_EQ(namePages, 2);
  // After the round trip quickInstall is 0, and Exit leaves the home unchanged.
  EXPECT_EQ(session_.quickInstall, 0) << "Next cleared it";
  EXPECT_EQ(prompter_.Last().text, "Conditions Prevented Proper Installation.");
  EXPECT_EQ(FolderListing(home_), before) << "nothing installed";
}

}  // namespace
