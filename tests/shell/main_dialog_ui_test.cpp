#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/instance.h"
#include "platform/ui/buttons.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/resources.h"
#include "platform/ui/shell_open.h"
#include "shell/app_state.h"
#include "shell/desktop.h"
#include "shell/error_log.h"
#include "shell/eventfile.h"
#include "shell/scheduler.h"
#include "shell/scheduler_notifier.h"
#include "shell/watchdog.h"
#include "shell/ui/app.h"
#include "shell/fax_printer.h"
#include "shell/ui/main_dialog.h"
#include "support/brel_start_fixture.h"
#include "support/fake_opener.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Saves a picture of a window when TARVIX_SCREENSHOT_DIR names a folder.
void Screenshot(QWidget* w, const char* name) {
  const char* dir = getenv("TARVIX_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  w->grab().save(QString("%1/%2.png").arg(dir, name));
}

// Posts Exit to the main dialog once its start-up is through. The first start asks its
// questions inside the start-up; an Exit that arrives while one is open is held until the
// start-up ends and leaves the questions after it unasked (as a stop request does), so a
// test that wants every question answered must not post its Exit before.
void ExitOnceStarted(CMainDlg* dialog, QTimer* poll) {
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [dialog, poll] {
    if (g_StartupComplete.load() != 1) return;
    poll->stop();
    PostWindowCommand(dialog->Handle(), ID_FILE_EXIT, 0);
  });
  poll->start();
}

class MainDialogTest : public BrelStartTest {
 protected:
  void SetUp() override {
    BrelStartTest::SetUp();
  }
  void TearDown() override {
    SessionLogClose();
    BrelStartTest::TearDown();
  }
  // A program folder and a sender, as after the first run.
  std::string Prepare() {
    folder_ = MakeProgramFolderWithSender();
    return folder_;
  }
  std::string SessionLog() { return ReadFile(folder_ + "/sessions/brel_log.txt"); }
  std::string folder_;
};

TEST_F(MainDialogTest, StartsInOrderRunsAndExits) {
  Prepare();
  // A temporary log copy from an earlier run goes at the exit.
  std::ofstream(folder_ + "/tmpfiles/tmlog001.txt") << "old";
  CMainDlg dialog;
  std::vector<std::string> steps;
  int32_t transWhileRunning = 0;
  int startupComplete = 0;
  QString caption, trayTip, receiveText;
  bool logMenuEnabled = false;
  QTimer::singleShot(0, [&] {
    steps = dialog.StartupSteps();
    transWhileRunning = RegReadInt(kSectionHandles, "TransHandle", -1);
    startupComplete = g_StartupComplete.load();
    caption = dialog.windowTitle();
    trayTip = dialog.Tray() != nullptr ? dialog.Tray()->toolTip() : QString();
    receiveText = dialog.Ctl<QPushButton>(1002)->text();
    for (QAction* a : dialog.MenuBar()->actions())
      for (QAction* item : a->menu()->actions())
        if (item->data().toInt() == ID_VIEW_SESSION_LOG) logMenuEnabled = item->isEnabled();
    Screenshot(&dialog, "main_dialog");
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  const std::vector<std::string> expected = {"version",
                                             "program-folder",
                                             "folder-tree",
                                             "single-instance",
                                             "settings",
                                             "help-files",
                                             "session-log",
                                             "message-file",
                                             "tray",
                                             "thread:internet-results",
                                             "thread:watchdog",
                                             "thread:modem-log",
                                             "thread:modem-engine",
                                             "thread:scheduler",
                                             "thread:status-text",
                                             "fax-printer",
                                             "auto-start",
                                             "running"};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(transWhileRunning, static_cast<int32_t>(getpid()));
  EXPECT_EQ(startupComplete, 1);
  EXPECT_EQ(caption, "Tarvix for Windows - Version 17.12.01");
  EXPECT_EQ(trayTip, "Tarvix for Windows\nLeft-click use\nRight-click exit");
  EXPECT_TRUE(logMenuEnabled);
  // Modem1Usage is 3 by default, but no COM-Port is chosen yet: the button says so.
  EXPECT_EQ(receiveText, "Not Ready to &Receive Faxes");
  // After the exit: TransHandle 0, Startup and Shutdown lines, temporary logs gone,
  // the default message file written.
  EXPECT_EQ(RegReadInt(kSectionHandles, "TransHandle", -1), 0);
  EXPECT_EQ(g_StopFlag.load(), 1);
  const std::string log = SessionLog();
  EXPECT_NE(log.find("Session Log File: " + folder_ + "/sessions/brel_log.txt"), std::string::npos);
  const size_t start = log.find("Tarvix for Windows, Version 17.12.01, Startup - [,] ");
  const size_t stop = log.find("Tarvix for Windows, Version 17.12.01, Shutdown - ");
  EXPECT_NE(start, std::string::npos);
  EXPECT_NE(stop, std::string::npos);
  EXPECT_LT(start, stop);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/tmpfiles/tmlog001.txt"));
  EXPECT_EQ(ReadFile(folder_ + "/messages/faxmsg.txt"),
            "Hello [%$%FN],\r\n\r\nPlease find a fax attached to this email.\r\n\r\nKind Regards,\r\nAnn "
            "Example\r\n\r\n");
  EXPECT_FALSE(SessionLogIsOpen());
  // The help set was written out of the program's resources.
  const std::string help = ReadFile(folder_ + "/help/brelhelp.htm");
  EXPECT_NE(help.find("<title>Tarvix for Windows - Help</title>"), std::string::npos);
  EXPECT_FALSE(ReadFile(folder_ + "/help/style.css").empty());
}

// The threads the start-up starts do their work while brel runs: the watchdog reaps a
// finished worker, the scheduler takes a drop file into the queue, and the status
// thread writes both status boxes, whose CR LF line ends show as separate lines.
TEST_F(MainDialogTest, StartedThreadsRunWhileBrelRuns) {
  Prepare();
  CMainDlg dialog;
  bool workersUp = false, reaped = false, queued = false, counted = false;
  QString activity, counts;
  QTimer::singleShot(0, [&] {
    workersUp = tarvix::WorkerActive(tarvix::kWorkerScheduler) &&
                tarvix::WorkerActive(tarvix::kWorkerStatusText) && tarvix::WatchdogRunning.load() == 1;
    // Watchdog: a one-shot worker that ended is reaped within a few cycles.
    std::atomic<bool> ran{false};
    tarvix::StartWorker(tarvix::kWorkerSound, [&ran] { ran = true; });
    reaped = PumpUntil([&] { return ran.load() && !tarvix::WorkerActive(tarvix::kWorkerSound); }, 10000);
    // Scheduler: a drop file in the queue folder becomes a queued send.
    FaxEvent send = NewFaxEvent();
    send.EventType = kEventTypeSend;
    send.Flags = kEventByModem;
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, send), 1);
    tarvix::g_DropScanTick = 99;
    queued = PumpUntil(
        [] { return CountLiveEvents(g_Paths.FutureSendQueue) + CountLiveEvents(g_Paths.SendNowQueue) == 1; },
        15000);
    // Status text: the counts follow, line by line.
    counted = PumpUntil(
        [&] { return dialog.Ctl<QPlainTextEdit>(1001)->toPlainText().endsWith("1 Faxes in Send Queue"); }, 15000);
    counts = dialog.Ctl<QPlainTextEdit>(1001)->toPlainText();
    activity = dialog.Ctl<QPlainTextEdit>(1000)->toPlainText();
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  EXPECT_TRUE(workersUp);
  EXPECT_TRUE(reaped);
  EXPECT_TRUE(queued);
  EXPECT_TRUE(counted) << counts.toStdString();
  EXPECT_EQ(counts, "0 Faxes in InBox\n0 Faxes in OutBox\n1 Faxes in Send Queue");
  const QStringList lines = activity.split('\n');
  ASSERT_EQ(lines.size(), 2) << activity.toStdString();
  EXPECT_EQ(lines[0], "Currently No Fax Event - No Modem COM-Port Selected") << "no port chosen yet";
  EXPECT_EQ(lines[1].size(), 24) << lines[1].toStdString();  // "Www Mmm dd yyyy hh:mm:ss"
  // The threads ended with brel.
  EXPECT_FALSE(tarvix::WorkerActive(tarvix::kWorkerScheduler));
  EXPECT_FALSE(tarvix::WorkerActive(tarvix::kWorkerStatusText));
  EXPECT_EQ(tarvix::WatchdogRunning.load(), 0);
}

// The status boxes show the lines they are given as lines.
TEST_F(MainDialogTest, StatusBoxesShowLinesAsLines) {
  Prepare();
  CMainDlg dialog;
  QString shown;
  int blocks = 0;
  QTimer::singleShot(0, [&] {
    const std::string text = "first line\r\nsecond line\r\nthird line";
    PostWindowCommand(dialog.Handle(), tarvix::kCmdSetControlText, 1001, text.data(), text.size());
    PumpUntil([&] { return dialog.Ctl<QPlainTextEdit>(1001)->toPlainText().startsWith("first"); }, 5000);
    shown = dialog.Ctl<QPlainTextEdit>(1001)->toPlainText();
    blocks = dialog.Ctl<QPlainTextEdit>(1001)->document()->blockCount();
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  EXPECT_EQ(shown, "first line\nsecond line\nthird line");
  EXPECT_EQ(blocks, 3);
}

// The PIN of the internet fax account never reaches the session log in clear.
TEST_F(MainDialogTest, StartupLineMasksThePin) {
  Prepare();
  RegWriteString(kSectionConfigure, "ConcordUsername", "ann");
  RegWriteString(kSectionConfigure, "ConcordPinNumber", "4711");
  CMainDlg dialog;
  QTimer::singleShot(0, [&] { PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0); });
  dialog.DoModal();
  const std::string log = SessionLog();
  EXPECT_NE(log.find("Startup - [ann,****] "), std::string::npos);
  EXPECT_EQ(log.find("4711"), std::string::npos);
}

TEST_F(MainDialogTest, MissingProgramFolderEndsWithPermissionsMessage) {
  CMainDlg dialog;
  dialog.DoModal();
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows");
  EXPECT_EQ(prompter_.Last().text.rfind("Permissions Problems\n\nIf you experience permissions problems", 0),
            0u);
  EXPECT_EQ(dialog.StartupSteps().back(), "program-folder");
  EXPECT_EQ(RegReadInt(kSectionHandles, "TransHandle", -1), -1);  // untouched
  EXPECT_EQ(g_MainInitialised.load(), 0);
  EXPECT_EQ(g_StopFlag.load(), 0);  // no shut-down pass
}

TEST_F(MainDialogTest, FolderTreeFailureEndsBeforeAnyThread) {
  RegWriteString(kSectionConfigure, "ThisProgramDir", "/proc/no-such-place/brel");
  CMainDlg dialog;
  dialog.DoModal();
  EXPECT_EQ(dialog.StartupSteps().back(), "folder-tree");
  EXPECT_EQ(g_StartupComplete.load(), 0);
  EXPECT_EQ(RegReadInt(kSectionHandles, "TransHandle", -1), -1);
}

TEST_F(MainDialogTest, AsksForTheSenderOnce) {
  folder_ = MakeProgramFolder();
  std::vector<QString> titles;
  // Answers the message dialog whose title is given, as soon as it is up.
  auto answer = [&](QString title, const char* text) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&titles, timer, title, text] {
      auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (d == nullptr || !d->isVisible() || d->windowTitle() != title) return;
      timer->stop();
      timer->deleteLater();
      titles.push_back(title);
      FindCtl<QLineEdit>(d, 1256)->setText(text);
      FindCtl<QPushButton>(d, 1257)->click();
    });
    timer->start();
  };
  answer("Tarvix for Windows, Your Name", "Ann Example");
  answer("Tarvix for Windows, From Email Address", "ann@example.org");
  CMainDlg dialog;
  QTimer exit;
  ExitOnceStarted(&dialog, &exit);
  dialog.DoModal();
  ASSERT_EQ(titles.size(), 2u);
  char text[200];
  RegReadString(kSectionConfigure, "CurrentFromName", "", text, sizeof text);
  EXPECT_STREQ(text, "Ann Example");
  RegReadString(kSectionConfigure, "CurrentFromEmailAddress", "", text, sizeof text);
  EXPECT_STREQ(text, "ann@example.org");
}

// The first start as a user does it: the questions open with the focus in the edit
// line, a name with a space is typed whole and Enter applies it; the default message
// is signed with that name.
TEST_F(MainDialogTest, FirstStartNameIsTypedAndEnterApplies) {
  folder_ = MakeProgramFolder();
  // Answers each question as it comes up: types into whatever has the focus, then Enter.
  std::vector<QString> answers = {"Ann Example", "ann@example.org"};
  std::vector<QString> focused;
  size_t next = 0;
  QString last;  // the title of the question answered last (the dialogs share an address)
  QTimer typist;
  typist.setInterval(10);
  QObject::connect(&typist, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (d == nullptr || !d->isVisible() || !InheritsClass(d, "CMessageDlg") || d->windowTitle() == last ||
        next >= answers.size())
      return;
    last = d->windowTitle();
    QWidget* focus = d->focusWidget() != nullptr ? d->focusWidget() : d;
    focused.push_back(focus->objectName());
    TypeInto(focus, answers[next++]);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(focus, &enter);
  });
  typist.start();
  CMainDlg dialog;
  QTimer exit;
  ExitOnceStarted(&dialog, &exit);
  dialog.DoModal();
  typist.stop();
  EXPECT_EQ(focused, (std::vector<QString>{"ctl1256", "ctl1256"}));
  char text[200];
  RegReadString(kSectionConfigure, "CurrentFromName", "", text, sizeof text);
  EXPECT_STREQ(text, "Ann Example");
  RegReadString(kSectionConfigure, "CurrentFromEmailAddress", "", text, sizeof text);
  EXPECT_STREQ(text, "ann@example.org");
  EXPECT_NE(ReadFile(folder_ + "/messages/faxmsg.txt").find("Kind Regards,\r\nAnn Example\r\n"),
            std::string::npos);
}

// Each way of ending runs the one shut-down: Exit, the tray menu's Exit, the
// setup program's 65000 and the end of the desktop session.
TEST_F(MainDialogTest, EveryTriggerShutsDownOnce) {
  struct Trigger {
    const char* name;
    std::function<void(CMainDlg&)> fire;
  } triggers[] = {
      {"exit", [](CMainDlg& d) { PostWindowCommand(d.Handle(), ID_FILE_EXIT, 0); }},
      {"tray-exit",
       [](CMainDlg& d) {
         // The tray menu carries the Exit command; it posts it to the dialog.
         QMenu* menu = LoadMenuResource(159, &d);
         EXPECT_NE(menu, nullptr);
         if (menu == nullptr || menu->actions().size() != 1) {
           PostWindowCommand(d.Handle(), ID_FILE_EXIT, 0);
           return;
         }
         EXPECT_EQ(menu->actions()[0]->text(), "E&xit Tarvix for Windows");
         PostWindowCommand(d.Handle(), MenuCommandId(menu->actions()[0]), 0);
         delete menu;
       }},
      {"setup-close", [](CMainDlg& d) { PostWindowCommand(d.Handle(), ID_SETUP_CLOSE_APP, 0); }},
      {"session-end", [](CMainDlg& d) { d.OnEndSession(false); }},
      {"close-box", [](CMainDlg& d) { d.close(); }},
  };
  Prepare();
  for (const Trigger& t : triggers) {
    SCOPED_TRACE(t.name);
    g_StopFlag = 0;
    g_MainInitialised = 1;
    g_CloseAllowed = 0;
    std::filesystem::remove(folder_ + "/sessions/brel_log.txt");
    CMainDlg dialog;
    QTimer::singleShot(0, [&] { t.fire(dialog); });
    dialog.DoModal();
    EXPECT_EQ(RegReadInt(kSectionHandles, "TransHandle", -1), 0);
    const std::string log = SessionLog();
    const size_t first = log.find(", Shutdown - ");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(", Shutdown - ", first + 1), std::string::npos);  // once
  }
}

TEST_F(MainDialogTest, ServiceLogOffOnlySavesAndEscapeDoesNotClose) {
  Prepare();
  RegWriteInt(kSectionConfigure, "RunAsNtService", 1);
  CMainDlg dialog;
  bool stillRunning = false;
  QTimer::singleShot(0, [&] {
    g_Settings.ChangeTexts([](TextSettings& t) { SafeStrCpy(t.GlobalPhoneNumber, "5"); });
    dialog.OnEndSession(true);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &esc);
    QCoreApplication::processEvents();
    stillRunning = dialog.isVisible() && g_StopFlag.load() == 0;
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  EXPECT_TRUE(stillRunning);
}

TEST_F(MainDialogTest, DialPadReceiveButtonAndTips) {
  Prepare();
  RegWriteInt(kSectionConfigure, "Modem1Usage", 1);
  CMainDlg dialog;
  QString afterKeys, receiveNoPort, receiveWithPort;
  int usageNoPort = -1, usageWithPort = -1;
  uint32_t tipsAfter = 99;
  QString tipShown;
  QTimer::singleShot(0, [&] {
    for (int id : {1005, 1015, 1014, 1016}) dialog.Ctl<QPushButton>(id)->click();
    PumpUntil([&] { return dialog.Ctl<QLineEdit>(1003)->text().size() == 4; }, 5000);
    afterKeys = dialog.Ctl<QLineEdit>(1003)->text();
    // No COM port: the question, and the usage stays.
    prompter_.Script({kPromptNo});
    PostWindowCommand(dialog.Handle(), ID_RECEIVE_BUTTON, 0);
    PumpUntil([&] { return prompter_.Count() == 1; }, 5000);
    usageNoPort = g_Settings.Modem1Usage.load();
    receiveNoPort = dialog.Ctl<QPushButton>(1002)->text();
    g_Settings.Modem1ComPort = 1;
    PostWindowCommand(dialog.Handle(), ID_RECEIVE_BUTTON, 0);
    PumpUntil([&] { return g_Settings.Modem1Usage.load() == 3; }, 5000);
    usageWithPort = RegReadInt(kSectionConfigure, "Modem1Usage", -1);
    receiveWithPort = dialog.Ctl<QPushButton>(1002)->text();
    // Screen tips off, then on again.
    PostWindowCommand(dialog.Handle(), ID_HELP_SCREENTIPS, 0);
    PumpUntil([&] { return g_Settings.WantToolTip.load() == 0; }, 5000);
    tipsAfter = RegReadUlong(kSectionConfigure, "WantToolTip", 99);
    tipShown = dialog.Ctl(1004)->toolTip();
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  EXPECT_EQ(afterKeys, "10*#");
  EXPECT_EQ(usageNoPort, 1);
  EXPECT_EQ(receiveNoPort, "Not Ready to &Receive Faxes");
  EXPECT_EQ(prompter_.Requests()[0].buttons, PromptButtons::kYesNo);
  EXPECT_EQ(usageWithPort, 3);
  EXPECT_EQ(receiveWithPort, "Ready to &Receive Faxes");
  EXPECT_EQ(tipsAfter, 0u);
  EXPECT_TRUE(tipShown.isEmpty());
}

TEST_F(MainDialogTest, DialPadStopsAt128Characters) {
  Prepare();
  RegWriteString(kSectionConfigure, "GlobalPhoneNumber", std::string(127, '5').c_str());
  CMainDlg dialog;
  QString text;
  QTimer::singleShot(0, [&] {
    for (int i = 0; i < 3; ++i) PostWindowCommand(dialog.Handle(), 1005, 0);
    PostWindowCommand(dialog.Handle(), 1, 0);
    PumpUntil([&] { return dialog.Ctl<QLineEdit>(1003)->text().size() >= 128; }, 5000);
    QCoreApplication::processEvents();
    text = dialog.Ctl<QLineEdit>(1003)->text();
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  EXPECT_EQ(text, QString(127, '5') + "1");
}

// A second instance asks the running one over the instance socket; the running
// one answers with its top dialog's handle.
TEST_F(MainDialogTest, RunningInstanceAnswersActivate) {
  Prepare();
  CMainDlg dialog;
  std::uint32_t command = 0;
  std::int64_t param = 0;
  WindowHandle mainHandle = 0;
  QTimer::singleShot(0, [&] {
    mainHandle = dialog.Handle();
    InstanceClient client;
    EXPECT_EQ(client.Send(InstanceSocketPath(folder_, "brel"), ID_INSTANCE_ACTIVATE, 12345), 1);
    PumpUntil([&] { return client.PollReply(&command, &param) != 0; }, 20000);
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  EXPECT_EQ(command, ID_INSTANCE_ACTIVATED);
  EXPECT_EQ(param, mainHandle);
}

TEST_F(MainDialogTest, InstalledMessageComesFirstAfterAnInstallation) {
  Prepare();
  SafeStrCpy(g_CommandLine, "InstallingTheProgram", sizeof g_CommandLine);
  QString title, text;
  WhenModal(
      [&](QDialog* d) {
        title = d->windowTitle();
        text = FindCtl<QLabel>(d, 1791)->text();
        FindCtl<QPushButton>(d, 1792)->click();
      },
      "CMessageWindowDlg");
  CMainDlg dialog;
  // The Exit arrives while the message window holds up the start-up: it is
  // carried out once the start-up is through, with the settings loaded.
  QTimer::singleShot(0, [&] { PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0); });
  dialog.DoModal();
  const std::vector<std::string> steps = dialog.StartupSteps();
  EXPECT_EQ(RegReadInt(kSectionHandles, "TransHandle", -1), 0);
  EXPECT_NE(SessionLog().find(", Shutdown - "), std::string::npos);
  EXPECT_EQ(title, "Tarvix for Windows");
  EXPECT_TRUE(text.startsWith("Tarvix for Windows is installed on your Hard-Drive.")) << text.toStdString();
  EXPECT_TRUE(text.endsWith("Select [OK] to start Tarvix for Windows begin faxing."));
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), "installed-message");
  EXPECT_EQ(steps.back(), "running");
}

// A service asks nothing: no sender questions, boxes answered unattended.
TEST_F(MainDialogTest, ServiceModeAsksNoQuestions) {
  folder_ = MakeProgramFolder();
  g_ServiceMode = 1;
  CMainDlg dialog;
  bool modalSeen = false;
  QTimer::singleShot(0, [&] {
    modalSeen = QApplication::activeModalWidget() != nullptr && QApplication::activeModalWidget() != &dialog;
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  EXPECT_FALSE(modalSeen);
  EXPECT_EQ(dialog.StartupSteps().back(), "running");
  char text[100];
  RegReadString(kSectionConfigure, "CurrentFromName", "<none>", text, sizeof text);
  EXPECT_STREQ(text, "<none>");
}

// While another process holds the instance lock, no second instance runs: a
// service ends at once, a desktop start ends when the holder never answers.
TEST_F(MainDialogTest, HeldLockWithoutAnAnswerEndsTheNewStart) {
  Prepare();
  RegWriteInt(kSectionHandles, "TransHandle", 999999);  // names nobody who listens
  InstanceLock holder;
  ASSERT_EQ(holder.TryAcquire(folder_, "brel"), 1);
  for (int service : {1, 0}) {
    SCOPED_TRACE(service);
    g_ServiceMode = service;
    g_MainInitialised = 1;
    g_CloseAllowed = 0;
    CMainDlg dialog;
    dialog.DoModal();
    EXPECT_EQ(dialog.StartupSteps().back(), "handed-over");
    EXPECT_EQ(g_MainInitialised.load(), 0);
    EXPECT_EQ(RegReadInt(kSectionHandles, "TransHandle", -1), 999999);  // untouched
    EXPECT_EQ(g_StopFlag.load(), 0);
  }
}

// An ending signal while the first start asks for the sender: the question closes
// unanswered, the next one is not asked, and the program shuts down in full.
TEST_F(MainDialogTest, SignalDuringTheSenderQuestionEndsTheStart) {
  folder_ = MakeProgramFolder();
  RegWriteInt(kSectionConfigure, "LogAction", 2);
  std::vector<QString> titles;
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [&titles] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (d == nullptr || !d->isVisible() || !InheritsClass(d, "CMessageDlg")) return;
    if (!titles.empty() && titles.back() == d->windowTitle()) return;
    titles.push_back(d->windowTitle());
    CloseForSignal();
  });
  timer->start();
  CMainDlg dialog;
  dialog.DoModal();
  delete timer;
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], "Tarvix for Windows, Your Name");
  EXPECT_EQ(RegReadInt(kSectionHandles, "TransHandle", -1), 0);
  EXPECT_NE(SessionLog().find(", Shutdown - "), std::string::npos);
}

// View, Session Log opens a numbered copy of the log; the log goes on being written.
TEST_F(MainDialogTest, SessionLogCopiesAreNumberedAndOpened) {
  Prepare();
  FakeOpener opener(dir_.Sub("opener"));
  CMainDlg dialog;
  QTimer::singleShot(0, [&] {
    PostWindowCommand(dialog.Handle(), ID_VIEW_SESSION_LOG, 0);
    PostWindowCommand(dialog.Handle(), ID_VIEW_SESSION_LOG, 0);
    PostWindowCommand(dialog.Handle(), ID_HELP_HELP, 0);
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  const std::vector<std::string> opened = opener.Opened();
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], folder_ + "/tmpfiles/tmlog001.txt");
  EXPECT_EQ(opened[1], folder_ + "/tmpfiles/tmlog002.txt");
  EXPECT_EQ(opened[2], "file://" + folder_ + "/help/brelhelp.htm");
  EXPECT_TRUE(prompter_.Requests().empty());
  // The copies went with the exit; the log itself holds the Shutdown line after them.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/tmpfiles/tmlog001.txt"));
  EXPECT_NE(SessionLog().find(", Shutdown - "), std::string::npos);
}

// Without a tray host the window minimises normally instead of vanishing.
TEST_F(MainDialogTest, HideToTrayWithoutATrayHostMinimises) {
  Prepare();
  RegWriteInt(kSectionConfigure, "HideInTrayOnStartup", 1);
  RegWriteInt(kSectionConfigure, "InstallingTheProgram", 0);
  CMainDlg dialog;
  bool minimised = false, hidden = true;
  int showCmd = -1;
  QTimer::singleShot(0, [&] {
    PumpUntil([&] { return dialog.isMinimized(); }, 5000);
    minimised = dialog.isMinimized();
    hidden = dialog.isHidden();
    showCmd = g_MinimiseShowCmd.load();
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // the offscreen platform has none
  EXPECT_EQ(showCmd, 5);
  EXPECT_TRUE(minimised);
  EXPECT_FALSE(hidden);
}

// The print server's programs run beside the window, never on the way to it: while lpstat
// does not answer, the main window is up and running; once it answers, the check goes on
// and its message still comes to the window.
TEST_F(MainDialogTest, PrinterCheckRunsBesideTheWindow) {
  Prepare();
  SetFaxPrinterCheckAtStartUp(true);
  const std::string bin = dir_.Sub("bin"), gate = dir_.Sub("bin/gate"), calls = dir_.Sub("bin/calls");
  ASSERT_TRUE(std::filesystem::create_directory(bin));
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  // lpstat -r waits (10 s at most) for the gate and then says the server runs; the queue is
  // not there, and adding it fails.
  std::ofstream(bin + "/lpstat") << "#!/bin/sh\necho \"$*\" >> '" << calls << "'\n"
                                 << "[ \"$1\" = -r ] || exit 1\n"
                                 << "timeout 10 cat '" << gate << "' >/dev/null && echo 'scheduler is running' && exit 0\n"
                                 << "echo 'gate never opened' >> '" << calls << "'\nexit 1\n";
  std::ofstream(bin + "/lpadmin") << "#!/bin/sh\necho 'lpadmin: Forbidden' >&2\nexit 1\n";
  std::filesystem::permissions(bin + "/lpstat", std::filesystem::perms::owner_all);
  std::filesystem::permissions(bin + "/lpadmin", std::filesystem::perms::owner_all);
  const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin + ":/bin:/usr/bin").c_str(), 1);
  // Opens the gate once lpstat reads it (never blocks the test: no reader, no opening).
  auto openGate = [&] {
    return PumpUntil([&] {
      const int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return false;
      close(fd);
      return true;
    }, 10000);
  };
  CMainDlg dialog;
  bool askedServer = false, runningWhileAsked = false, gateOpened = false;
  size_t promptsWhileAsked = 99;
  QTimer::singleShot(0, [&] {
    askedServer = PumpUntil([&] { return ReadFile(calls).find("-r") != std::string::npos; }, 10000);
    runningWhileAsked = dialog.isVisible() && g_StartupComplete.load() == 1 &&
                        dialog.StartupSteps().back() == "running";
    promptsWhileAsked = prompter_.Count();
    gateOpened = openGate();
    PumpUntil([&] { return prompter_.Count() > promptsWhileAsked; }, 10000);
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(askedServer);
  EXPECT_TRUE(runningWhileAsked);
  EXPECT_EQ(promptsWhileAsked, 0u);
  EXPECT_TRUE(gateOpened);
  EXPECT_EQ(ReadFile(calls).find("gate never opened"), std::string::npos);
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().caption, "Adding Quenlow Print to Fax");
  EXPECT_NE(ReadFile(calls).find("-p Quenlow_Print_to_Fax"), std::string::npos);
}

// No print server runs (the real lpstat asks one at an address where none listens): the
// start says so once, with the command that starts it.
TEST_F(MainDialogTest, NoPrintServerIsToldOnceAtStartWithTheCommandThatStartsIt) {
  Prepare();
  SetFaxPrinterCheckAtStartUp(true);
  setenv("CUPS_SERVER", dir_.Sub("no-print-server.sock").c_str(), 1);
  CMainDlg dialog;
  QTimer::singleShot(0, [&] {
    PumpUntil([&] { return prompter_.Count() > 0; }, 15000);
    PumpUntil([] { return false; }, 500);  // time for a second one that must not come
    PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
  });
  dialog.DoModal();
  unsetenv("CUPS_SERVER");
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows");
  EXPECT_EQ(prompter_.Last().text, PrintServerNotRunningText());
  EXPECT_NE(prompter_.Last().text.find("The print server (CUPS) is not running."), std::string::npos);
  EXPECT_NE(prompter_.Last().text.find("\n\n    sudo systemctl enable --now cups\n\n"), std::string::npos)
      << prompter_.Last().text;
}

TEST(MainDialogColours, ShadowAndLightAreClamped) {
  ComputeButtonColors(QColor(40, 128, 240));
  EXPECT_EQ(g_ButtonColors[4], QColor(0, 64, 176));
  EXPECT_EQ(g_ButtonColors[5], QColor(71, 159, 255));
  EXPECT_EQ(g_ButtonColors[0], QColor(40, 128, 240));
  EXPECT_EQ(g_ButtonColors[2], QColor(0, 0, 0));
}

TEST(StartCommandLine, Words) {
  struct Case {
    const char* line;
    bool service, autoStart, installing;
    unsigned wait;
  } cases[] = {
      {"", false, false, false, 0},
      {"ServiveStarted", true, false, false, 30000},
      {"serviveSTARTED", true, false, false, 30000},
      {"AutoStart", false, true, false, 15000},
      {"AUTOSTART", false, true, false, 15000},
      {"InstallingTheProgram", false, false, true, 0},
      {"installingtheprogram", false, false, false, 0},  // exact only
      {"AutoStart now", false, false, false, 0},         // the whole line counts
  };
  for (const Case& c : cases) {
    StartRequest r = ParseStartCommandLine(c.line);
    EXPECT_EQ(r.service, c.service) << c.line;
    EXPECT_EQ(r.autoStart, c.autoStart) << c.line;
    EXPECT_EQ(r.installing, c.installing) << c.line;
    EXPECT_EQ(r.waitMs, c.wait) << c.line;
  }
}

}  // namespace
