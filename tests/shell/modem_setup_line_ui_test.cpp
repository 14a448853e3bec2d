// The settings windows against the real fax engine thread and scheduler, over the virtual
// fax line's pty with spandsp's fax terminal as the far machine:
//  - Auto Detect on the Configure dialog's modem page stops the running engine (the port
//    really closes), a job is handed over while it is stopped, the stand-in setup program
//    answers another port, and the engine comes back on that port and sends the job once.
//  - Test Modem pressed while a fax is being sent: the stop waits for the call to end and
//    the port to close, the modem tester runs, the modem comes back; the fax is sent once.
//  - A new user sets the modem up through the windows alone (COM port, usage, fax ID,
//    speaker, Debug; the model's initialisation string and the rings in Advanced
//    Settings); a queued fax then reaches the far machine pixel for pixel, with our
//    station id and the chosen initialisation string on the line.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "faxengine/engine_test_util.h"
#include "faxengine/engine_thread.h"
#include "faxengine/modem_support.h"
#include "platform/serial_devices.h"
#include "platform/sound_sink.h"
#include "setup/modem_devices.h"
#include "shell/settings_pages.h"
#include "shell/utils.h"
#include "shell/ui/configure_dlg.h"
#include "shell/ui/fax_settings_dlg.h"
#include "shell/ui/workers.h"
#include "support/brel_line_fixture.h"
#include "support/dialog_test_util.h"
#include "support/modal_driver.h"
#include "support/scheduler_fixture.h"
#include "tools/fax_tiff.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::DialogueEntry;
using tarvix::testtools::VirtualFaxLine;

namespace {

constexpr int kRows = testtools::kLinePageRows;

std::string Stored(const char* name) {
  std::string value;
  if (!SettingsStore::Current()->Get(RegKeyPath(kSectionConfigure), name, &value)) return "<none>";
  return value;
}

class ModemSetupLineTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    // The windows' waits pump Qt events, as in brel.
    SetMessagePumpHook([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    modemtest::ResetChannel();
    SetSoundSink(&sounds_);
    setenv("TARVIX_LOCK_DIR", dir_.path().c_str(), 1);
    std::string error;
    line_ = StartFaxLine(dir_, {}, &error);
    ASSERT_TRUE(line_) << error;
    fax_ = std::string(g_Paths.FaxOutDir) + "/00000001.dcx";
    ASSERT_TRUE(enginetest::MakePatternDcx(fax_, 1, kRows));
  }
  void TearDown() override {
    if ((HasFailure() || getenv("PRINT_DIALOGUE")) && line_) std::fprintf(stderr, "%s\n%s", line_->dialogueText().c_str(), log_.Text().c_str());
    EngineStopRequest = 1;
    JoinModemThread();
    EngineStopRequest = 0;
    SetModemDebugCapture(false);
    log_.Stop();
    if (line_) line_->stop();
    modemtest::ResetChannel();
    SetSoundSink(nullptr);
    SetSetupProgramPath("");
    SetMessagePumpHook(nullptr);
    unsetenv("TARVIX_LOCK_DIR");
    SchedulerFixture::TearDown();
  }
  // Settings as a start of brel reads them from the store.
  static void Reload() {
    ResetSettingsToDefaults();
    LoadSettings();
    g_Settings.Modem1SendByEmailOk = 0;
  }
  FaxEvent Job() const {
    FaxEvent e = MakeSend(kEventByModem, "5550100", "Far");
    SafeStrCpy(e.DestinationFile, fax_.c_str());
    e.Pages = 1;
    e.TransferMode = 0;
    return e;
  }
  // The engine has opened its port and rests waiting for rings.
  static bool EngineResting() {
    return g_Modem1PortOpen.load() == 1 && EngineInitialising.load() == 0 &&
           (ModemRequestFlags.load() & (kRequestInitSend | kRequestInitReceive | kRequestResetClose)) == 0;
  }
  // The far machine holds our one page, as sent, from our station (ident).
  void ExpectFarHasThePage(const char* ident) {
    ASSERT_TRUE(line_->waitForFarFinished(60s));
    EXPECT_EQ(line_->farResult().calls, 1) << "sent once";
    EXPECT_EQ(line_->farResult().completionCode, 0) << line_->farResult().completionText;
    EXPECT_EQ(line_->farResult().pagesReceived, 1);
    EXPECT_EQ(line_->farResult().remoteIdent, ident);
    std::vector<testtools::FaxBitmap> got;
    std::string error;
    ASSERT_TRUE(testtools::readFaxTiff(line_->farResult().receivedTiff, &got, &error)) << error;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(testtools::comparePage(got[0], 0, kRows), 0) << "the far end's page equals ours";
  }
  size_t DteCommandsStartingWith(const std::string& prefix) const {
    size_t n = 0;
    for (const DialogueEntry& e : line_->dialogue())
      if (e.station == 0 && e.source == DialogueEntry::Source::Dte && e.text.rfind(prefix, 0) == 0) ++n;
    return n;
  }

  std::unique_ptr<VirtualFaxLine> line_;
  RecordingSoundSink sounds_;
  modemtest::LogFeeder log_;
  std::string fax_;
};

// A stand-in for brelset's GetModem: it waits until the test lets it answer, then
// confirms port 2 in GetModem.tmp (result 1 at offset 4, the port at offset 8).
std::string WriteAnsweringSetupProgram(const std::string& path) {
  std::ofstream(path) << "#!/bin/sh\n"
                         "[ \"$1\" = GetModem ] || exit 3\n"
                         "while [ ! -e answer-now ]; do sleep 0.05; done\n"
                         "printf '\\001\\000\\000\\000\\002' | dd of=GetModem.tmp bs=1 seek=4 conv=notrunc 2>/dev/null\n";
  chmod(path.c_str(), 0755);
  return path;
}

}  // namespace

TEST_F(ModemSetupLineTest, AutoDetectStopsTheEngineAndItSendsAHandedOverJobOnTheNewPort) {
  WriteModemLineSettings(1);
  RegWriteInt(kSectionConfigure, "Modem1TimesToReDial", 0);
  // Port 2 is the same line under another name.
  const std::string other = dir_.Sub("modem2");
  ASSERT_EQ(symlink(line_->ptyPath().c_str(), other.c_str()), 0);
  RegWriteString("Ports", "COM2", other.c_str());
  Reload();
  SetSetupProgramPath(WriteAnsweringSetupProgram(dir_.Sub("brelset")));
  ASSERT_TRUE(StartModemThread());
  StartScheduler();
  ASSERT_TRUE(WaitUntil(EngineResting, 60s)) << "the engine is up on COM1";

  bool portClosedWhileStopped = false;
  bool boxesClearedWhileStopped = false;
  std::string usageWhileStopped;
  CConfigureDlg dlg;
  RunModal(dlg, [&] {
    dlg.ShowPage(2);
    ASSERT_TRUE(dlg.Ctl<QCheckBox>(1091)->isChecked());
    ASSERT_TRUE(dlg.Ctl<QCheckBox>(1092)->isChecked());
    // While the setup program runs (the dialog pumps), the modem is stopped: then a job
    // is handed over to the engine as the scheduler does, and the program may answer.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!ModemPortClosed()) return;
      poll.stop();
      portClosedWhileStopped = g_Modem1PortOpen.load() == 0 && EngineStarted.load() == 1;
      boxesClearedWhileStopped =
          !dlg.Ctl<QCheckBox>(1091)->isChecked() && !dlg.Ctl<QCheckBox>(1092)->isChecked();
      usageWhileStopped = Stored("Modem1Usage");
      ModemRequest = Job();
      RequestFlagsSet(kRequestJob | kRequestInitSend);
      std::ofstream(std::string(g_Paths.ThisProgramDir) + "/answer-now") << "go";
    });
    poll.start();
    prompter_.Script({kPromptOk});
    dlg.Ctl<QPushButton>(1089)->click();
    ASSERT_EQ(prompter_.Count(), 1u) << "only the stop question";
    EXPECT_EQ(prompter_.Last().buttons, PromptButtons::kOkCancel);
    EXPECT_EQ(dlg.Ctl<QComboBox>(1088)->currentIndex(), 2);
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1087)->isChecked());
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1091)->isChecked());
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1092)->isChecked());
    EXPECT_TRUE(dlg.isVisible());
    dlg.Ctl<QPushButton>(1661)->click();
  });
  EXPECT_TRUE(portClosedWhileStopped) << "the engine closed its port before the setup program answered";
  EXPECT_TRUE(boxesClearedWhileStopped);
  EXPECT_EQ(usageWhileStopped, "0");
  EXPECT_EQ(Stored("Modem1ComPort"), "2");
  EXPECT_EQ(Stored("Modem1Usage"), "3");

  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == 1; }, 240s)) << "no OutBox record";
  const auto out = ReadLive(g_Paths.OutBoxLog);
  EXPECT_EQ(out[0].State, 101);
  EXPECT_EQ(out[0].EventError, 0);
  EXPECT_STREQ(out[0].RemoteId, "+1 555 0100");
  ExpectFarHasThePage("15550142");  // the store's id as a start reads it: digits
  EXPECT_EQ(DteCommandsStartingWith("ATD"), 1u) << "dialled once";
  const std::string log = log_.Text();
  const size_t closed = log.find("Modem1 Close COM1");
  ASSERT_NE(closed, std::string::npos) << "the engine closed COM1";
  EXPECT_NE(log.find("Modem1 Open COM2", closed), std::string::npos) << "and came back on the detected port";
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(ReadLive(g_Paths.OutBoxLog).size(), 1u) << "one record: the job was not sent twice";
}

// A stand-in for brelset's modem tester: notes whether it could lock the modem's device
// as a port is locked when it is opened ("free"), or the engine still held it ("busy").
std::string WriteModemTester(const std::string& path, const std::string& device) {
  std::ofstream(path) << "#!/bin/sh\n"
                         "[ \"$1\" = ModemTester2 ] || exit 3\n"
                         "if flock -n -x '" << device << "' true; then echo free > tester-ran; "
                         "else echo busy > tester-ran; fi\n";
  chmod(path.c_str(), 0755);
  return path;
}

TEST_F(ModemSetupLineTest, TestModemDuringASendWaitsForTheCallAndTheFaxIsSentOnce) {
  WriteModemLineSettings(1);
  RegWriteInt(kSectionConfigure, "Modem1TimesToReDial", 0);
  Reload();
  SetSetupProgramPath(WriteModemTester(dir_.Sub("brelset"), line_->ptyPath()));
  const std::string ran = std::string(g_Paths.ThisProgramDir) + "/tester-ran";
  ASSERT_TRUE(StartModemThread());
  StartScheduler();
  ASSERT_TRUE(WaitUntil(EngineResting, 60s));
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, Job()), 1);
  ASSERT_TRUE(WaitUntil([] { return ModemActivity.load() == kActivitySending; }, 60s)) << "the call is under way";

  bool stuck = false;
  CConfigureDlg dlg;
  RunModal(dlg, [&] {
    dlg.ShowPage(2);
    // A close request lost during the call would keep the stop waiting for ever: after
    // four minutes the engine is stopped instead and the test fails.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
      stuck = true;
      EngineStopRequest = 1;
    });
    guard.start(240000);
    prompter_.Script({kPromptOk});
    dlg.Ctl<QPushButton>(1090)->click();
    guard.stop();
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1091)->isChecked());
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1092)->isChecked());
    dlg.Ctl<QPushButton>(1661)->click();
  });
  ASSERT_FALSE(stuck) << "the stop never saw the port closed";
  std::string tester;
  std::ifstream(ran) >> tester;
  EXPECT_EQ(tester, "free") << "the modem tester ran on a port the engine had let go";
  EXPECT_EQ(Stored("Modem1Usage"), "3");
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == 1; }, 60s)) << "no OutBox record";
  const auto out = ReadLive(g_Paths.OutBoxLog);
  EXPECT_EQ(out[0].State, 101) << "the call was not broken off";
  ExpectFarHasThePage("15550142");
  EXPECT_EQ(DteCommandsStartingWith("ATD"), 1u);
  const std::string log = log_.Text();
  EXPECT_NE(log.find("Modem1 Close COM1"), std::string::npos) << "the port closed for the tester";
  ASSERT_TRUE(WaitUntil(EngineResting, 60s)) << "the modem came back after the test";
}

TEST_F(ModemSetupLineTest, NewUserSetsTheModemUpThroughTheWindowsAndSendsAFax) {
  // A first start: nothing but the program folder; the engine runs without a port.
  Reload();
  ASSERT_EQ(g_Settings.Modem1ComPort.load(), 0);
  ASSERT_TRUE(StartModemThread());
  StartScheduler();

  CConfigureDlg dlg;
  RunModal(dlg, [&] {
    dlg.ShowPage(2);
    auto* com = dlg.Ctl<QComboBox>(1088);
    EXPECT_EQ(com->itemText(1).toStdString(), "COM1    " + line_->ptyPath()) << "the device beside the number";
    prompter_.Script({kPromptYes});
    com->setCurrentIndex(1);
    ASSERT_EQ(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Last().text, "Is there a modem on COM1?\n\nDo you want to switch to COM1?");
    if (!dlg.Ctl<QCheckBox>(1087)->isChecked()) dlg.Ctl<QCheckBox>(1087)->click();
    if (!dlg.Ctl<QCheckBox>(1091)->isChecked()) dlg.Ctl<QCheckBox>(1091)->click();
    if (!dlg.Ctl<QCheckBox>(1092)->isChecked()) dlg.Ctl<QCheckBox>(1092)->click();
    TypeInto(dlg.Ctl<QLineEdit>(1094), "+1 555 0142");
    dlg.Ctl<QComboBox>(1098)->setCurrentIndex(0);
    dlg.Ctl<QCheckBox>(1111)->click();  // Debug: the session's bytes into DeBugM1S.bin
    WhenModal(
        [&](QDialog* d) {
          auto* settings = static_cast<CFaxSettingsDlg*>(d);
          settings->SelectTab(0);
          settings->Ctl<QComboBox>(CSendPageDlg::IDC_MODEL)->setCurrentIndex(6);
          auto* retries = settings->Ctl<QComboBox>(CSendPageDlg::IDC_RETRIES);
          retries->setCurrentIndex(retries->findText("0"));
          settings->SelectTab(1);
          settings->Ctl<QComboBox>(CReceivePageDlg::IDC_MODEL)->setCurrentIndex(6);
          auto* rings = settings->Ctl<QComboBox>(CReceivePageDlg::IDC_RINGS);
          rings->setCurrentIndex(rings->findText("2"));
          settings->Ctl<QPushButton>(CFaxSettingsDlg::IDC_CLOSE)->click();
        },
        "tarvix::CFaxSettingsDlg");
    dlg.Ctl<QPushButton>(1110)->click();
    dlg.Ctl<QPushButton>(1661)->click();
  });
  EXPECT_EQ(Stored("Modem1ComPort"), "1");
  EXPECT_EQ(Stored("Modem1OurTSI_CSI"), "15550142") << "the id as every start loads it: its digits";
  EXPECT_EQ(Stored("Modem1Sound"), "0");
  EXPECT_EQ(Stored("Modem1SndModemNameIdx"), "6");
  EXPECT_EQ(Stored("Modem1SndExtInitString"), "AT&F&C1&D2&K4S7=60") << "waiting for the dial tone: no X3";
  EXPECT_EQ(Stored("Modem1SndFlowControl"), "2");
  EXPECT_EQ(Stored("Modem1Rings"), "2");
  EXPECT_EQ(g_Settings.Modem1Usage.load(), 3);

  // Then the user sends a fax: its drop file in the queue folder.
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, Job()), 1);
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == 1; }, 240s)) << "no OutBox record";
  const auto out = ReadLive(g_Paths.OutBoxLog);
  EXPECT_EQ(out[0].State, 101);
  EXPECT_EQ(out[0].EventError, 0);
  EXPECT_STREQ(out[0].RemoteId, "+1 555 0100");
  ExpectFarHasThePage("15550142");  // the typed id's digits, in this run as after a start
  EXPECT_GE(DteCommandsStartingWith("AT&F&C1&D2&K4S7=60"), 1u) << "the model's string initialised the modem";
  EXPECT_EQ(DteCommandsStartingWith("ATD"), 1u);
  std::ifstream capture(std::string(g_Paths.ThisProgramDir) + "/DeBugM1S.bin", std::ios::binary);
  ASSERT_TRUE(capture.good()) << "the Debug box switched the send capture on";
  const std::string bytes((std::istreambuf_iterator<char>(capture)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("ATD"), std::string::npos) << "the session's bytes are captured";
}

TEST_F(ModemSetupLineTest, ANewUserTypesTheModemsDeviceOutsideTtySAndAFaxGoesThroughIt) {
  // Nothing in the Ports section: the modem is known only by a device path outside
  // /dev/ttyS* (the line's pty behind a symlink, as /dev/serial/by-id names a USB modem).
  RegWriteString("Ports", "COM1", "");
  const std::string device = dir_.Sub("usb-Quenlow_Fax_Modem_A2-if00");
  ASSERT_EQ(symlink(line_->ptyPath().c_str(), device.c_str()), 0);
  Reload();
  ASSERT_EQ(g_Settings.Modem1ComPort.load(), 0);
  ASSERT_TRUE(StartModemThread());
  StartScheduler();
  bool write = false;
  const unsigned n = PortNumberForDevice(device, ConfiguredPortDevices(), ListSerialDevices(), &write);
  ASSERT_GT(n, 0u);
  ASSERT_TRUE(write);

  CConfigureDlg dlg;
  RunModal(dlg, [&] {
    dlg.ShowPage(2);
    auto* box = dlg.Ctl<QComboBox>(1650);
    // First a typing slip: the folder the link is in. Nothing changes.
    box->setEditText(QString::fromStdString(dir_.path()));
    dlg.Ctl<QPushButton>(1652)->click();
    ASSERT_EQ(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Last().text, dir_.path() + " is a folder, not a modem device.");
    EXPECT_EQ(dlg.Ctl<QComboBox>(1088)->currentIndex(), 0);
    prompter_.Script({kPromptYes});
    box->setEditText(QString::fromStdString(device));
    dlg.Ctl<QPushButton>(1652)->click();
    ASSERT_EQ(prompter_.Count(), 2u);
    EXPECT_EQ(dlg.Ctl<QComboBox>(1088)->currentIndex(), static_cast<int>(n));
    if (!dlg.Ctl<QCheckBox>(1087)->isChecked()) dlg.Ctl<QCheckBox>(1087)->click();
    if (!dlg.Ctl<QCheckBox>(1091)->isChecked()) dlg.Ctl<QCheckBox>(1091)->click();
    if (!dlg.Ctl<QCheckBox>(1092)->isChecked()) dlg.Ctl<QCheckBox>(1092)->click();
    TypeInto(dlg.Ctl<QLineEdit>(1094), "+1 555 0142");
    dlg.Ctl<QPushButton>(1661)->click();
  });
  EXPECT_EQ(Stored("Modem1ComPort"), std::to_string(n));
  std::string ports;
  ASSERT_TRUE(SettingsStore::Current()->Get(RegKeyPath("Ports"), "COM" + std::to_string(n), &ports));
  EXPECT_EQ(ports, device);

  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, Job()), 1);
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == 1; }, 240s)) << "no OutBox record";
  const auto out = ReadLive(g_Paths.OutBoxLog);
  EXPECT_EQ(out[0].State, 101);
  EXPECT_EQ(out[0].EventError, 0);
  ExpectFarHasThePage("15550142");
  EXPECT_EQ(DteCommandsStartingWith("ATD"), 1u);
  EXPECT_NE(log_.Text().find("Modem1 Open COM" + std::to_string(n)), std::string::npos)
      << "the engine opened the chosen device under its COM number";
}
