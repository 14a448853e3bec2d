// The Modem Tester window driven by its control ids against spandsp's modem on the
// virtual fax line, Debian's iaxmodem, a pty nobody answers on and a missing port; modems
// behind device links chosen in its device box or found after COM5, and device paths that
// are no modem; the support form it writes; and the port page's search through it.
#include "setup/ui/modem_tester_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ui/shell_open.h"
#include "support/dialog_test_util.h"
#include "support/fake_opener.h"
#include "support/file_modes.h"
#include "setup/support_form.h"
#include "setup/ui/wizard_pages.h"
#include "support/modal_driver.h"
#include "support/modem_tester_support.h"
#include "support/temp_store.h"
#include "tools/scripted_modem.h"
#include "tools/virtual_fax_line.h"

using namespace tarvix;
using tarvix::testtools::ExpectedInterrogation;
using tarvix::testtools::IaxModem;
using tarvix::testtools::ScriptedModem;
using tarvix::testtools::SentCommands;
using tarvix::testtools::VirtualFaxLine;

namespace {

constexpr const char* kPorts = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Ports";

// Each path handed to the shell opener during a test, in order. SetUp clears it, so a test sees
// only its own opens.
std::vector<QString> g_opened;
// SetUp installs this as the shell opener. It records the path and reports success, so no browser
// starts and the hand-off of the support form can be checked through g_opened.
bool RecordOpen(const QString& path) {
  g_opened.push_back(path);
  return true;
}

// Reads the whole file in binary mode, so the CRLF line ends of the log and the form survive for
// exact matching. A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each search restarts one character after the previous hit, so overlapping matches count: "aa" in
// "aaa" gives 2.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ModemTesterWindowTest : public TempStoreTest {
 protected:
  // The temporary folder becomes the install folder, with quick install off. COM1 to COM5 point at
  // paths under it that no test creates, so every port fails to open until a test repoints one.
  // That is why searches log COM1 to COM5 as missing first.
  void SetUp() override {
    TempStoreTest::SetUp();
    session_.engine.SetLockDir("");
    session_.installFolder = dir_.path();
    session_.quickInstall = 0;
    for (unsigned n = 1; n <= 5; ++n) Port(n, dir_.Sub("no-tty-" + std::to_string(n)));
    g_opened.clear();
    SetShellOpener(&RecordOpen);
  }
  // The desktop opener is restored before the base tears down, so a later test only records opens
  // if its own SetUp installs RecordOpen again.
  void TearDown() override {
    SetShellOpener(nullptr);
    TempStoreTest::TearDown();
  }
  // Writes the COMn value under kPorts that the window reads as the device path for that port; n 1
  // gives "COM1".
  void Port(unsigned n, const std::string& path) {
    SettingsStore::Current()->Set(kPorts, "COM" + std::to_string(n), path);
  }
  // Posted rather than called, so ID_EXIT is handled by the window's own event loop and DoModal
  // returns after the callback that posted it.
  static void Exit(CModemTesterDlg& t) { PostWindowCommand(t.Handle(), CModemTesterDlg::ID_EXIT); }
  // A modem that answers ATI3 with its name (and OK to every other command), on COM1.
  void StartModemOnCom1(ScriptedModem& modem) {
    // The ATI3 rule is added ahead of the AT* rule, which answers OK to everything else.
    modem.addRule({"ATI3", ScriptedModem::lines({"Tarvix test modem 1.0", "OK"})});
    modem.addRule({"AT*", ScriptedModem::lines({"OK"})});
    std::string error;
    // An ASSERT here only leaves this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop the test too.
    ASSERT_TRUE(modem.start(&error)) << error;
    // COM1 is set only after start, because the pty path exists only once the modem runs.
    Port(1, modem.ptyPath());
  }
  // With the modem on COM1: ATI3 sent (a log to send), then the support form asked for with
  // this message; the form is made once the command has its turn.
  static void AskForSupportForm(CModemTesterDlg& t, const char* message) {
    // Index 1 is COM1; index 0 is the N/A entry, as the silent-port test shows.
    t.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST)->setCurrentIndex(1);
    t.Ctl<QLineEdit>(CModemTesterDlg::IDC_COMMAND)->setText("ATI3");
    t.Ctl<QPushButton>(CModemTesterDlg::IDC_SEND)->click();
    // Registered before the command is posted, so the text-input dialog that ID_SUPPORT_MAIL opens
    // is answered as soon as it goes modal. The class name picks that dialog out.
    WhenModal(
        [message](QDialog* d) {
          TypeInto(d->findChild<QWidget*>("ctl1061"), message);
          d->findChild<QPushButton*>("ctl1063")->click();  // Next
        },
        "tarvix::CTextInputDlg");
    // Queued behind the Send click, so the support form is built from a log that already holds the
    // ATI3 exchange.
    PostWindowCommand(t.Handle(), CModemTesterDlg::ID_SUPPORT_MAIL);
  }
  // A folder shaped like /dev that the window's device list shows in place of the machine's.
  std::string DevFolder() {
    // The by-id subfolder is created up front, so tests can put links in it without making folders
    // themselves.
    const std::string dev = dir_.Sub("dev");
    std::filesystem::create_directories(dev + "/serial/by-id");
    // Set with overwrite, so the device list scans this test's folder instead of the machine's
    // /dev.
    setenv("TARVIX_SERIAL_DEV", dev.c_str(), 1);
    return dev;
  }
  std::string Link(const std::string& path, const std::string& target) {
    // symlink gives 0 on success. A failure is reported, but the path is still returned, so the
    // test goes on and fails at its own checks.
    EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    return path;
  }
  // The value starts empty, and the tests compare against "" to show a COMn was never written.
  std::string StoredPort(unsigned n) {
    std::string value;
    SettingsStore::Current()->Get(kPorts, "COM" + std::to_string(n), &value);
    return value;
  }
  // One item per line, each ended by "\n": a box holding one item x gives "x\n".
  static std::string Items(QComboBox* box) {
    std::string out;
    for (int i = 0; i < box->count(); ++i) out += box->itemText(i).toStdString() + "\n";
    return out;
  }
  // Tests change its fields, such as quickInstall or sendTestReport, before they build the window
  // or page from it.
  SetupSession session_;
};

TEST_F(ModemTesterWindowTest, TestSelectedModemInterrogatesTheVirtualFaxLine) {
  VirtualFaxLine line;
  std::string error;
  ASSERT_TRUE(line.start(&error)) << error;
  // Only COM1 reaches a modem; COM2 to COM5 keep the missing paths from SetUp.
  Port(1, line.ptyPath());
  CModemTesterDlg tester(session_);
  std::string shown;
  // The callback runs once the window is modal. The click runs the whole interrogation before it
  // returns, so the log can be read straight after it.
  WhenModal([&](QDialog*) {
    tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST)->setCurrentIndex(1);
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_TEST_SELECTED)->click();
    shown = tester.Ctl<QPlainTextEdit>(CModemTesterDlg::IDC_LOG)->toPlainText().toStdString();
    Exit(tester);
  });
  tester.DoModal();
  const std::string log = tester.LogText();
  auto expected = ExpectedInterrogation(false);
  expected.erase(expected.begin(), expected.begin() + 3);  // the port check's AT&F, ATV1, AT come before it
  EXPECT_EQ(SentCommands(log), expected);
  EXPECT_NE(log.find("This FaxModem supports Class 1, Fax Mode.\r\n"), std::string::npos);
  // rfind with a start of 0 tests whether the text begins with the prefix: 0 means the log starts
  // with this header.
  EXPECT_EQ(log.rfind("Log of Modem Commands and Responses\r\nTarvix for Windows Installation 17.12.01\r\n", 0), 0u);
  EXPECT_NE(log.find("----------- modem interrogation results -----------"), std::string::npos);
  EXPECT_NE(shown.find("OUT: AT+FCLASS=?\nIN : "), std::string::npos) << "the window shows the log";
  // The log file is the window's log, closed with its End Session line.
  ASSERT_EQ(tester.LogFilePath(), dir_.Sub("Modem001.txt"));
  const std::string file = ReadFile(tester.LogFilePath());
  // The file begins with exactly the window's log text; the End Session line follows it.
  EXPECT_EQ(file.rfind(log, 0), 0u);
  EXPECT_NE(file.find("End Session - "), std::string::npos);
}

TEST_F(ModemTesterWindowTest, TestAllModemsWithIaxModemThenTheSupportForm) {
  IaxModem iax;
  std::string error;
  ASSERT_TRUE(iax.Start(dir_.path(), &error)) << error;
  Port(1, iax.device());
  // Setting sendTestReport to 1 makes the support form follow on its own, so the dialog below is
  // the only input the test gives.
  session_.sendTestReport = 1;  // the tester starts Fax Test All Modems by itself
  CModemTesterDlg tester(session_);
  WhenModal(
      [&](QDialog* d) {
        TypeInto(d->findChild<QWidget*>("ctl1061"), "Faxes stop after page one");
        d->findChild<QPushButton*>("ctl1063")->click();
        // Exit is queued on a 200 ms timer rather than posted inside the text dialog's callback.
        // Next has already been clicked by then.
        QTimer::singleShot(200, [&] { Exit(tester); });
      },
      "tarvix::CTextInputDlg");
  tester.DoModal();
  const std::string log = tester.LogText();
  // The full list, the port check's three commands included, because Test All Modems opens COM1
  // itself.
  EXPECT_EQ(SentCommands(log), ExpectedInterrogation(false)) << "only COM1 answers; the other ports do not open";
  EXPECT_NE(log.find("IN : 0,1,1.0\r\n"), std::string::npos);
  EXPECT_NE(log.find("This FaxModem does not support Class 2, Fax Mode.\r\n"), std::string::npos);
  // Each of COM2 to COM5 gets its own failed-open block, with CRLF line ends in the log.
  for (int n = 2; n <= 5; ++n)
    EXPECT_NE(log.find("While trying to open your modem on COM" + std::to_string(n) +
                       " an error occurred as follows:\r\nWindows Open Modem function returned:\r\nError Code "
                       "2:\r\nThe system cannot find the UART(COM-Port) specified:\r\n"),
              std::string::npos)
        << "COM" << n;
  // The support form: written into the program folder and handed to the browser.
  ASSERT_EQ(g_opened.size(), 1u);
  // The single recorded open is the form in the install folder, the one handed to the browser.
  EXPECT_EQ(g_opened[0].toStdString(), dir_.Sub("email_ts.htm"));
  const std::string page = ReadFile(dir_.Sub("email_ts.htm"));
  EXPECT_NE(page.find("Faxes stop after page one\r\n\r\nLog of Modem Commands and Responses"), std::string::npos);
  EXPECT_NE(page.find("SUB - Tarvix modem test results"), std::string::npos);
  // The form's background image is written next to it.
  EXPECT_TRUE(std::ifstream(dir_.Sub("bg_sky.jpg")).good());
  iax.Stop();
}

TEST_F(ModemTesterWindowTest, TheLogAndTheSupportFormAreTheUsersOnlyWhateverTheUmask) {
  ScriptedModem modem;
  // Propagates the helper's fatal assertion, so the test stops if the modem cannot start.
  ASSERT_NO_FATAL_FAILURE(StartModemOnCom1(modem));
  // The name and address stored here are what the form is expected to carry as the user's address.
  SettingsStore::Current()->Set(kSetupConfigureKey, "CurrentFromName", "Ann Example");
  SettingsStore::Current()->Set(kSetupConfigureKey, "CurrentFromEmailAddress", "ann@example.org");
  const std::string form = dir_.Sub("email_ts.htm");
  // An earlier form readable by all, which the tester has to replace with one only the user can
  // read.
  std::ofstream(form) << "an earlier form";
  ASSERT_EQ(chmod(form.c_str(), 0644), 0) << "as an earlier version wrote it";
  OpenUmask open;
  CModemTesterDlg tester(session_);
  bool formOpened = false;
  WhenModal([&](QDialog*) {
    AskForSupportForm(tester, "No dial tone on the second line");
    // Waits up to 60 s while pumping events, so the queued Send and support-form commands can run
    // before Exit is posted.
    formOpened = PumpUntil([] { return !g_opened.empty(); }, 60000);
    Exit(tester);
  });
  tester.DoModal();
  ASSERT_TRUE(formOpened) << "the support form was handed to the browser";
  ASSERT_EQ(tester.LogFilePath(), dir_.Sub("Modem001.txt"));
  EXPECT_NE(ReadFile(tester.LogFilePath()).find("IN : Tarvix test modem 1.0\r\n"), std::string::npos);
  // The log is checked for mode 0600, not just for its content.
  EXPECT_EQ(ModeOf(tester.LogFilePath()), 0600u) << "the log";
  const std::string page = ReadFile(form);
  EXPECT_NE(page.find("ann@example.org"), std::string::npos) << "the form holds the user's address";
  EXPECT_NE(page.find("No dial tone on the second line"), std::string::npos);
  EXPECT_EQ(ModeOf(form), 0600u) << "the support form, over an earlier one that everybody could read";
}

// The support form handed to the desktop's opener, xdg-open found on $PATH (a stand-in that
// ends with the code a case gives): its verdict is awaited. When it cannot open the form (no
// browser: xdg-open ends with code 3) the user is told where the form is and where to go
// instead; when it opens the form nothing more is said.
TEST_F(ModemTesterWindowTest, TheSupportFormSaysWhenNoBrowserOpensIt) {
  ScriptedModem modem;
  ASSERT_NO_FATAL_FAILURE(StartModemOnCom1(modem));
  // exit is the code the opener ends with, told says whether an error box is expected, and why
  // labels the trace.
  struct Case {
    int exit;
    bool told;
    const char* why;
  } cases[] = {{3, true, "no browser to open it"}, {0, false, "the browser shows it"}};
  const std::string form = dir_.Sub("email_ts.htm");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Drops RecordOpen in each round, so the form goes to the FakeOpener on PATH.
    SetShellOpener(nullptr);  // the desktop's own opener
    // Each case gets its own folder, named after its exit code, so the two rounds do not share an
    // opener.
    FakeOpener opener(dir_.Sub("opener" + std::to_string(c.exit)));
    opener.OnPath();
    opener.SetExit(c.exit);
    // Cleared per case, so the box check below sees only this round's prompts.
    prompter_.Clear();
    CModemTesterDlg tester(session_);
    bool handed = false;
    WhenModal([&](QDialog*) {
      AskForSupportForm(tester, "Faxes stop after page one");
      // The command runs within this wait, the opener's verdict included.
      handed = PumpUntil([&] { return !opener.Opened().empty() || prompter_.Count() > 0; }, 60000) &&
               !opener.Opened().empty();
      Exit(tester);
    });
    tester.DoModal();
    ASSERT_TRUE(handed) << "the support form was handed to the opener";
    ASSERT_EQ(opener.Opened().size(), 1u);
    EXPECT_TRUE(opener.Opened()[0].ends_with("/email_ts.htm")) << opener.Opened()[0];
    EXPECT_TRUE(std::ifstream(form).good());
    std::vector<std::string> boxes;
    for (const PromptRequest& r : prompter_.Requests()) boxes.push_back(r.text);
    // With exit 0 no box may appear; the case ends here.
    if (!c.told) {
      EXPECT_EQ(boxes, std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << "the user is told the browser could not be opened";
    // The message names the form's full path and the form's action address for the user to go to
    // instead.
    EXPECT_EQ(boxes[0], "The browser could not be opened to show the [Quenlow email form]:\n" + form +
                            "\n\nOpen this file in your browser yourself, or go to\n" + kSupportFormAction);
    EXPECT_EQ(prompter_.Last().icon, PromptIcon::kError);
    EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows");
  }
}

TEST_F(ModemTesterWindowTest, SilentPortAndMissingPortGiveTheirMessages) {
  // No rules are added, so no command gets an answer.
  ScriptedModem silent;  // a terminal that never answers
  std::string error;
  ASSERT_TRUE(silent.start(&error)) << error;
  Port(1, silent.ptyPath());
  CModemTesterDlg tester(session_);
  std::vector<PromptRequest> boxes;
  int selectedAfterNa = -1;
  WhenModal([&](QDialog*) {
    // Find All tries COM1 to COM5. Only COM1 opens, with nobody answering, giving one no-modem
    // line and four missing-port lines.
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_FIND_ALL)->click();
    // Send with N/A selected: COM1 is selected and the user asked to choose.
    tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST)->setCurrentIndex(0);
    tester.Ctl<QLineEdit>(CModemTesterDlg::IDC_COMMAND)->setText("ATI3");
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_SEND)->click();
    selectedAfterNa = tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST)->currentIndex();
    // Closes the port list's drop-down, so it does not stay open over the next steps.
    tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST)->hidePopup();
    // The missing COM2: the message box with Retry and Cancel.
    prompter_.Script({kPromptCancel});
    tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST)->setCurrentIndex(2);
    // COM2 points at a missing path, so its open fails and the Retry/Cancel box appears.
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_SEND)->click();
    boxes = prompter_.Requests();
    Exit(tester);
  });
  tester.DoModal();
  const std::string log = tester.LogText();
  EXPECT_EQ(Count(log, "There does not appear to be a modem on this opened UART.\r\n"), 1) << log;
  // The search's four failures only; the failed open from Send on COM2 adds no such line to the
  // log.
  EXPECT_EQ(Count(log, "The system cannot find the UART(COM-Port) specified:\r\n"), 4) << "COM2 to COM5";
  EXPECT_EQ(selectedAfterNa, 1);
  // First the choose-a-port prompt, then COM2's open error.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Please Select a Modem/COM-Port (COM?)");
  EXPECT_EQ(boxes[1].caption, "Tarvix for Windows Installation");
  EXPECT_EQ(boxes[1].buttons, PromptButtons::kRetryCancel);
  EXPECT_EQ(boxes[1].text,
            "While trying to open your modem on COM2 an error occurred as follows:\nWindows Open Modem function "
            "returned:\nError Code 2:\nThe system cannot find the UART(COM-Port) specified:\nIn other words, there is "
            "probably no UART or Modem on this COM-Port.\n\nYou may have made a mistake when choosing your "
            "COM-Port/Modem.\n\nIf this is a valid COM-Port: Is another device, such as, your Internet connection or "
            "UPS (Uninterrupted Power Supply) using it?\n\n");
  EXPECT_EQ(Count(log, "OUT: ATI3"), 0) << "nothing is sent to a port that did not open";
}

TEST_F(ModemTesterWindowTest, AModemChosenInTheDeviceBoxIsTestedUnderItsComNumber) {
  // spandsp's modem behind a stable USB name, listed in the device box; a scripted modem on a
  // pty behind a link of the user's own, typed in.
  VirtualFaxLine line;
  std::string error;
  ASSERT_TRUE(line.start(&error)) << error;
  ScriptedModem typed;
  typed.addRule({"ATI3", ScriptedModem::lines({"Quenlow Test Modem 2.1", "OK"})});
  typed.addRule({"AT*", ScriptedModem::lines({"OK"})});
  ASSERT_TRUE(typed.start(&error)) << error;
  const std::string byId = Link(DevFolder() + "/serial/by-id/usb-Quenlow_Fax_Modem_A2-if00", line.ptyPath());
  // This link lies outside the dev folder, so the box does not list it and it has to be typed in.
  const std::string own = Link(dir_.Sub("my-modem"), typed.ptyPath());
  CModemTesterDlg tester(session_);
  std::string listed, afterPick, afterTyping, shownDevice;
  int pickedPort = -1, typedPort = -1;
  WhenModal([&](QDialog*) {
    auto* device = tester.Ctl<QComboBox>(CModemTesterDlg::IDC_DEVICE);
    auto* ports = tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST);
    listed = Items(device);
    // Picked from the list, as a click in its drop-down does.
    const int at = device->findText(QString::fromStdString(byId));
    device->setCurrentIndex(at);
    emit device->activated(at);
    pickedPort = ports->currentIndex();
    afterPick = ports->currentText().toStdString();
    shownDevice = device->currentText().toStdString();
    // Tests the device just picked, now selected as COM6.
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_TEST_SELECTED)->click();
    // Typed, then Enter.
    device->setEditText(QString::fromStdString(own));
    emit device->lineEdit()->returnPressed();
    typedPort = ports->currentIndex();
    afterTyping = ports->currentText().toStdString();
    tester.Ctl<QLineEdit>(CModemTesterDlg::IDC_COMMAND)->setText("ATI3");
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_SEND)->click();
    Exit(tester);
  });
  tester.DoModal();
  EXPECT_EQ(listed, byId + "\n") << "the machine's serial devices: here the one by-id link";
  // Index 6 is COM6, because index 0 is N/A and indexes 1 to 5 are COM1 to COM5.
  EXPECT_EQ(pickedPort, 6) << "COM1 to COM5 are taken by the fixture's Ports values";
  EXPECT_EQ(afterPick, "COM6   " + byId);
  EXPECT_EQ(shownDevice, byId);
  EXPECT_EQ(StoredPort(6), byId) << "kept as COM6 in the Ports section";
  EXPECT_EQ(typedPort, 7);
  EXPECT_EQ(afterTyping, "COM7   " + own);
  EXPECT_EQ(StoredPort(7), own);
  EXPECT_EQ(prompter_.Count(), 0u) << "no message for devices that are modems";
  const std::string log = tester.LogText();
  auto interrogation = ExpectedInterrogation(false);
  // The three port-check commands are dropped, as in the first test.
  interrogation.erase(interrogation.begin(), interrogation.begin() + 3);
  interrogation.push_back("ATI3");  // the typed command, on the typed device
  EXPECT_EQ(SentCommands(log), interrogation);
  EXPECT_NE(log.find("Opened COM6 - "), std::string::npos);
  EXPECT_NE(log.find("This FaxModem supports Class 1, Fax Mode.\r\n"), std::string::npos) << "spandsp answered";
  EXPECT_NE(log.find("Closed COM6 - "), std::string::npos) << "choosing another device closes the open one";
  EXPECT_NE(log.find("Opened COM7 - "), std::string::npos);
  EXPECT_NE(log.find("OUT: ATI3\r\nIN : Quenlow Test Modem 2.1\r\n"), std::string::npos) << log;
  // The typed modem got ATI3 alone, so testing COM6 sent nothing to it.
  EXPECT_EQ(typed.commands(), std::vector<std::string>{"ATI3"});
}

TEST_F(ModemTesterWindowTest, FindAllModemsGoesOnToTheSerialDevicesAfterCom5) {
  VirtualFaxLine line;  // spandsp's modem, on the second device of the list
  std::string error;
  ASSERT_TRUE(line.start(&error)) << error;
  ScriptedModem adapter;  // a serial adapter with no modem behind it
  ASSERT_TRUE(adapter.start(&error)) << error;
  const std::string dev = DevFolder();
  // A ScriptedModem without rules, which answers nothing.
  const std::string byId = Link(dev + "/serial/by-id/usb-FTDI_Serial_Adapter_A10-if00", adapter.ptyPath());
  // A plain tty-style name in the dev folder; it becomes COM7, after the by-id link at COM6.
  const std::string acm = Link(dev + "/ttyACM0", line.ptyPath());
  CModemTesterDlg tester(session_);
  std::string selected, shownDevice, comList;
  WhenModal([&](QDialog*) {
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_FIND_ALL)->click();
    auto* ports = tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST);
    selected = ports->currentText().toStdString();
    // Items 6 and 7 are the numbers the search handed out beyond COM5.
    comList = ports->itemText(6).toStdString() + "\n" + ports->itemText(7).toStdString();
    shownDevice = tester.Ctl<QComboBox>(CModemTesterDlg::IDC_DEVICE)->currentText().toStdString();
    Screenshot(&tester, "brelset_206_find_all_modems");
    // The found modem is the selected one: it is tested through its device.
    tester.Ctl<QLineEdit>(CModemTesterDlg::IDC_COMMAND)->setText("AT+FCLASS=?");
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_SEND)->click();
    Exit(tester);
  });
  tester.DoModal();
  const std::string log = tester.LogText();
  EXPECT_EQ(selected, "COM7   " + acm) << "the first unused modem is selected";
  EXPECT_EQ(comList, "COM6   " + byId + "\nCOM7   " + acm) << "the devices under the numbers the search gave them";
  EXPECT_EQ(shownDevice, acm);
  // Five because all of COM1 to COM5 keep the missing paths from SetUp.
  EXPECT_EQ(Count(log, "The system cannot find the UART(COM-Port) specified:\r\n"), 5) << "COM1 to COM5 first";
  // The fixed ports are searched before the device list.
  EXPECT_LT(log.find("While trying to open your modem on COM5"), log.find("Opened COM6 - "));
  EXPECT_NE(log.find("COM6 (" + byId + "):\r\nThere appears to be a UART but no modem on this COM-Port.\r\n\r\nCOM7 (" +
                     acm + "):\r\nThere is an unused modem on this COM-Port.\r\n\r\nCOM7 is the first COM-Port with an "
                           "unused modem, so it will be selected."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Opened COM7 - "), std::string::npos);
  const size_t asked = log.find("OUT: AT+FCLASS=?\r\n");
  ASSERT_NE(asked, std::string::npos) << log;
  EXPECT_NE(log.find("IN : 0,1,1.0\r\nIN : OK\r\n", asked), std::string::npos) << "spandsp's answer: " << log;
  // Numbers given by a search stay in the window only; nothing is written under kPorts.
  EXPECT_EQ(StoredPort(6), "") << "a search writes no Ports value";
  EXPECT_EQ(StoredPort(7), "");
}

TEST_F(ModemTesterWindowTest, ADevicePathThatIsNoModemGivesItsMessageAndChangesNothing) {
  const std::string dev = DevFolder();
  const std::string file = dir_.Sub("notes.txt");
  std::ofstream(file) << "not a modem\n";
  const std::string fifo = dir_.Sub("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The link points at a ttyUSB9 that is never created, so it dangles, as a by-id link does once
  // the device is gone.
  const std::string unplugged = Link(dev + "/serial/by-id/usb-Unplugged_Modem-if00", dev + "/ttyUSB9");
  const struct {
    std::string path;
    // The boxes are checked with a starts-with match against this text.
    std::string message;  // how the message begins
    const char* why;
  } cases[] = {
      {dir_.Sub("no-such-modem"), "There is no device " + dir_.Sub("no-such-modem") + ".\n\nIs the modem plugged in",
       "a path that does not exist"},
      {unplugged, "There is no device " + unplugged, "a by-id link whose modem was unplugged"},
      {dir_.path(), dir_.path() + " is a folder, not a modem device.", "a directory"},
      {file, file + " is a file, not a modem device.", "a plain file"},
      {fifo, fifo + " is a file, not a modem device.", "a fifo, which an open could wait on for ever"},
      {"/dev/null", "/dev/null is a device, but not a serial port (not a terminal).", "a device that is no tty"},
      {"ttyUSB0", "ttyUSB0 is not a device path.", "a name without its folder"},
      {"   ", "Type the device of your fax modem, for example /dev/ttyUSB0.", "blanks only"},
  };
  CModemTesterDlg tester(session_);
  std::vector<std::string> shownAfter;
  std::vector<int> selectedAfter;
  WhenModal([&](QDialog*) {
    auto* ports = tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST);
    auto* device = tester.Ctl<QComboBox>(CModemTesterDlg::IDC_DEVICE);
    // COM2 is selected first; every rejected path has to leave it selected and its device shown.
    ports->setCurrentIndex(2);
    for (const auto& c : cases) {
      device->setEditText(QString::fromStdString(c.path));
      // Use checks the typed path and rejects it before any port is given a number or opened.
      tester.Ctl<QPushButton>(CModemTesterDlg::IDC_DEVICE_USE)->click();
      shownAfter.push_back(device->currentText().toStdString());
      selectedAfter.push_back(ports->currentIndex());
    }
    Exit(tester);
  });
  tester.DoModal();
  const auto boxes = prompter_.Requests();
  ASSERT_EQ(boxes.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // rfind with 0 checks that the box text starts with the case's expected message.
    EXPECT_EQ(boxes[i].text.rfind(c.message, 0), 0u) << c.why << ": " << boxes[i].text;
    EXPECT_EQ(boxes[i].icon, PromptIcon::kWarning) << c.why;
    EXPECT_EQ(boxes[i].caption, "Tarvix for Windows Installation") << c.why;
    EXPECT_EQ(selectedAfter[i], 2) << c.why << ": the selected port stays";
    EXPECT_EQ(shownAfter[i], dir_.Sub("no-tty-2")) << c.why << ": the box shows the selected port's device again";
  }
  // COM6 to COM10: no rejected path took a new number.
  for (unsigned n = 6; n <= 10; ++n) EXPECT_EQ(StoredPort(n), "") << "nothing written for COM" << n;
  EXPECT_EQ(Count(tester.LogText(), "Opened COM"), 0) << "no port was opened";
}

TEST_F(ModemTesterWindowTest, PortPageSearchGoesOnToAUsbModemAfterCom5) {
  ScriptedModem modem;
  modem.addRule({"AT*", ScriptedModem::lines({"OK"})});
  std::string error;
  ASSERT_TRUE(modem.start(&error)) << error;
  const std::string byId = Link(DevFolder() + "/serial/by-id/usb-Quenlow_Fax_Modem_A2-if00", modem.ptyPath());
  // Quick install makes the page run its search on entry and confirm itself.
  session_.quickInstall = 1;
  CComPortDlg page(session_);
  EXPECT_EQ(page.DoModal(), kIdOk) << "the search confirms the page itself";
  // COM1 to COM5 have no device, so the by-id link found after them becomes COM6.
  EXPECT_EQ(page.Port(), 6u);
  EXPECT_EQ(StoredPort(6), byId) << "the page keeps the device it chose as COM6";
  EXPECT_NE(page.Report().find("COM6 (" + byId + "):\nThere is an unused modem on this COM-Port."), std::string::npos)
      << page.Report();
}

TEST_F(ModemTesterWindowTest, PortPageSearchSelectsTheFirstUnusedModem) {
  ScriptedModem modem;
  modem.addRule({"AT*", ScriptedModem::lines({"OK"})});
  std::string error;
  ASSERT_TRUE(modem.start(&error)) << error;
  // COM1 and COM3 to COM5 keep their missing paths; only COM2 answers.
  Port(2, modem.ptyPath());
  session_.quickInstall = 1;
  CComPortDlg page(session_);
  EXPECT_EQ(page.DoModal(), kIdOk) << "the search confirms the page itself";
  EXPECT_EQ(page.Port(), 2u);
  EXPECT_EQ(SetupReadConfigure("Modem1ComPort"), "2");
  // Per-port search states: COM1, COM3 and COM4 have no port, COM2 has a modem, and COM5 was not
  // tried.
  const int32_t want[5] = {kFinderNoPort, kFinderModem, kFinderNoPort, kFinderNoPort, kFinderNotTried};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(session_.engine.ModemFinderState[i], want[i]) << "COM" << i + 1;
  EXPECT_NE(page.Report().find("COM2 is the first COM-Port with an unused modem, so it will be selected."),
            std::string::npos);
  EXPECT_EQ(prompter_.Count(), 0u) << "no report box when the search found a modem on its own";
  // The search builds its report without writing Modem001.txt.
  EXPECT_FALSE(std::ifstream(dir_.Sub("Modem001.txt")).good()) << "find mode writes no log file";
}

TEST_F(ModemTesterWindowTest, ClosingTheWindowDuringATestAbortsItAndCloses) {
  // No rules are added, so AT&F, the first command, gets no answer and waits out its time-out.
  ScriptedModem silent;  // every command waits for its whole time-out
  std::string error;
  ASSERT_TRUE(silent.start(&error)) << error;
  Port(1, silent.ptyPath());
  CModemTesterDlg tester(session_);
  bool runningWhenClosed = false;
  QElapsedTimer clock;
  // The window is closed while the interrogation's first command waits for its answer.
  QTimer closer;
  // Polls every 20 ms until the modem has received AT&F, which means the interrogation is waiting.
  closer.setInterval(20);
  QElapsedTimer polled;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    const std::vector<std::string> sent = silent.commands();
    const bool waiting = std::find(sent.begin(), sent.end(), "AT&F") != sent.end();
    // The 60 s cap still closes the window if AT&F never arrives, so the test cannot hang;
    // runningWhenClosed then shows whether a test was running.
    if (!waiting && polled.elapsed() < 60000) return;
    closer.stop();
    runningWhenClosed = tester.Running();
    // The clock starts at the close, so elapsed measures how long the aborted command ran on after
    // it.
    clock.start();  // from the close on: how long the aborted command ran on
    // close() stands for the title-bar close. It has to abort the running test, not wait for it.
    tester.close();  // the window manager's close button
  });
  WhenModal([&](QDialog*) {
    // Both timers start before the click, because the click does not return until the test ends.
    polled.start();
    closer.start();
    tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST)->setCurrentIndex(1);
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_TEST_SELECTED)->click();
  });
  tester.DoModal();
  EXPECT_TRUE(runningWhenClosed);
  // An answer-less command would otherwise wait out its time-out; under 6 s shows the wait was cut
  // short at the close.
  EXPECT_LT(clock.elapsed(), 6000) << "the interrogation stops at its next command instead of running on";
  EXPECT_NE(tester.LogText().find("Aborted by user.\r\n"), std::string::npos);
  // Only AT&F reached the modem; every command after it was skipped.
  EXPECT_EQ(SentCommands(tester.LogText()), std::vector<std::string>{"AT&F"})
      << "nothing is sent after the aborted command";
}

}  // namespace
