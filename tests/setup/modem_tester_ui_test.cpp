// The Modem Tester window driven by its control ids against spandsp's modem on the
// virtual fax line, Debian's iaxmodem, a pty nobody answers on and a missing port; the
// support form it writes; and the port page's search through it.
#include "setup/ui/modem_tester_dlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <fstream>
#include <sstream>

#include "platform/ui/shell_open.h"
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

std::vector<QString> g_opened;
bool RecordOpen(const QString& path) {
  g_opened.push_back(path);
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ModemTesterWindowTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    session_.engine.SetLockDir("");
    session_.installFolder = dir_.path();
    session_.quickInstall = 0;
    for (unsigned n = 1; n <= 5; ++n) Port(n, dir_.Sub("no-tty-" + std::to_string(n)));
    g_opened.clear();
    SetShellOpener(&RecordOpen);
  }
  void TearDown() override {
    SetShellOpener(nullptr);
    TempStoreTest::TearDown();
  }
  void Port(unsigned n, const std::string& path) {
    SettingsStore::Current()->Set(kPorts, "COM" + std::to_string(n), path);
  }
  static void Exit(CModemTesterDlg& t) { PostWindowCommand(t.Handle(), CModemTesterDlg::ID_EXIT); }
  SetupSession session_;
};

TEST_F(ModemTesterWindowTest, TestSelectedModemInterrogatesTheVirtualFaxLine) {
  VirtualFaxLine line;
  std::string error;
  ASSERT_TRUE(line.start(&error)) << error;
  Port(1, line.ptyPath());
  CModemTesterDlg tester(session_);
  std::string shown;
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
  EXPECT_EQ(log.rfind("Log of Modem Commands and Responses\r\nTarvix for Windows Installation 17.12.01\r\n", 0), 0u);
  EXPECT_NE(log.find("----------- modem interrogation results -----------"), std::string::npos);
  EXPECT_NE(shown.find("OUT: AT+FCLASS=?\nIN : "), std::string::npos) << "the window shows the log";
  // The log file is the window's log, closed with its End Session line.
  ASSERT_EQ(tester.LogFilePath(), dir_.Sub("Modem001.txt"));
  const std::string file = ReadFile(tester.LogFilePath());
  EXPECT_EQ(file.rfind(log, 0), 0u);
  EXPECT_NE(file.find("End Session - "), std::string::npos);
}

TEST_F(ModemTesterWindowTest, TestAllModemsWithIaxModemThenTheSupportForm) {
  IaxModem iax;
  std::string error;
  ASSERT_TRUE(iax.Start(dir_.path(), &error)) << error;
  Port(1, iax.device());
  session_.sendTestReport = 1;  // the tester starts Fax Test All Modems by itself
  CModemTesterDlg tester(session_);
  WhenModal(
      [&](QDialog* d) {
        TypeInto(d->findChild<QWidget*>("ctl1061"), "Faxes stop after page one");
        d->findChild<QPushButton*>("ctl1063")->click();
        QTimer::singleShot(200, [&] { Exit(tester); });
      },
      "tarvix::CTextInputDlg");
  tester.DoModal();
  const std::string log = tester.LogText();
  EXPECT_EQ(SentCommands(log), ExpectedInterrogation(false)) << "only COM1 answers; the other ports do not open";
  EXPECT_NE(log.find("IN : 0,1,1.0\r\n"), std::string::npos);
  EXPECT_NE(log.find("This FaxModem does not support Class 2, Fax Mode.\r\n"), std::string::npos);
  for (int n = 2; n <= 5; ++n)
    EXPECT_NE(log.find("While trying to open your modem on COM" + std::to_string(n) +
                       " an error occurred as follows:\r\nWindows Open Modem function returned:\r\nError Code "
                       "2:\r\nThe system cannot find the UART(COM-Port) specified:\r\n"),
              std::string::npos)
        << "COM" << n;
  // The support form: written into the program folder and handed to the browser.
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0].toStdString(), dir_.Sub("email_ts.htm"));
  const std::string page = ReadFile(dir_.Sub("email_ts.htm"));
  EXPECT_NE(page.find("Faxes stop after page one\r\n\r\nLog of Modem Commands and Responses"), std::string::npos);
  EXPECT_NE(page.find("SUB - Tarvix modem test results"), std::string::npos);
  EXPECT_TRUE(std::ifstream(dir_.Sub("bg_sky.jpg")).good());
  iax.Stop();
}

TEST_F(ModemTesterWindowTest, SilentPortAndMissingPortGiveTheirMessages) {
  ScriptedModem silent;  // a terminal that never answers
  std::string error;
  ASSERT_TRUE(silent.start(&error)) << error;
  Port(1, silent.ptyPath());
  CModemTesterDlg tester(session_);
  std::vector<PromptRequest> boxes;
  int selectedAfterNa = -1;
  WhenModal([&](QDialog*) {
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_FIND_ALL)->click();
    // Send with N/A selected: COM1 is selected and the user asked to choose.
    tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST)->setCurrentIndex(0);
    tester.Ctl<QLineEdit>(CModemTesterDlg::IDC_COMMAND)->setText("ATI3");
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_SEND)->click();
    selectedAfterNa = tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST)->currentIndex();
    tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST)->hidePopup();
    // The missing COM2: the message box with Retry and Cancel.
    prompter_.Script({kPromptCancel});
    tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST)->setCurrentIndex(2);
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_SEND)->click();
    boxes = prompter_.Requests();
    Exit(tester);
  });
  tester.DoModal();
  const std::string log = tester.LogText();
  EXPECT_EQ(Count(log, "There does not appear to be a modem on this opened UART.\r\n"), 1) << log;
  EXPECT_EQ(Count(log, "The system cannot find the UART(COM-Port) specified:\r\n"), 4) << "COM2 to COM5";
  EXPECT_EQ(selectedAfterNa, 1);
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

TEST_F(ModemTesterWindowTest, PortPageSearchSelectsTheFirstUnusedModem) {
  ScriptedModem modem;
  modem.addRule({"AT*", ScriptedModem::lines({"OK"})});
  std::string error;
  ASSERT_TRUE(modem.start(&error)) << error;
  Port(2, modem.ptyPath());
  session_.quickInstall = 1;
  CComPortDlg page(session_);
  EXPECT_EQ(page.DoModal(), kIdOk) << "the search confirms the page itself";
  EXPECT_EQ(page.Port(), 2u);
  EXPECT_EQ(SetupReadConfigure("Modem1ComPort"), "2");
  const int32_t want[5] = {kFinderNoPort, kFinderModem, kFinderNoPort, kFinderNoPort, kFinderNotTried};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(session_.engine.ModemFinderState[i], want[i]) << "COM" << i + 1;
  EXPECT_NE(page.Report().find("COM2 is the first COM-Port with an unused modem, so it will be selected."),
            std::string::npos);
  EXPECT_EQ(prompter_.Count(), 0u) << "no report box when the search found a modem on its own";
  EXPECT_FALSE(std::ifstream(dir_.Sub("Modem001.txt")).good()) << "find mode writes no log file";
}

TEST_F(ModemTesterWindowTest, ClosingTheWindowDuringATestAbortsItAndCloses) {
  ScriptedModem silent;  // every command waits for its whole time-out
  std::string error;
  ASSERT_TRUE(silent.start(&error)) << error;
  Port(1, silent.ptyPath());
  CModemTesterDlg tester(session_);
  bool runningWhenClosed = false;
  QElapsedTimer clock;
  WhenModal([&](QDialog*) {
    QTimer::singleShot(1500, [&] {
      runningWhenClosed = tester.Running();
      tester.close();  // the window manager's close button
    });
    clock.start();
    tester.Ctl<QComboBox>(CModemTesterDlg::IDC_PORT_LIST)->setCurrentIndex(1);
    tester.Ctl<QPushButton>(CModemTesterDlg::IDC_TEST_SELECTED)->click();
  });
  tester.DoModal();
  EXPECT_TRUE(runningWhenClosed);
  EXPECT_LT(clock.elapsed(), 6000) << "the interrogation stops at its next command instead of running on";
  EXPECT_NE(tester.LogText().find("Aborted by user.\r\n"), std::string::npos);
  EXPECT_EQ(SentCommands(tester.LogText()), std::vector<std::string>{"AT&F"})
      << "nothing is sent after the aborted command";
}

}  // namespace
