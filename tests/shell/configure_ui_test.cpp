// The Configure dialog (320) with its pages and the Advanced Fax Modem Settings (273),
// driven by control ids: every control writes its setting to the store at once and a
// new dialog shows it again; the questions and the request bits of the modem page;
// the modem stopped and restarted around the setup program without losing a job
// handed over to the engine.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <string>

#include "faxengine/engine_thread.h"
#include "faximage/ui/fax_print.h"
#include "faximage/ui/printfaxdlg.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/file_chooser.h"
#include "shell/channel.h"
#include "shell/scheduler_notifier.h"
#include "platform/serial_devices.h"
#include "setup/modem_devices.h"
#include "shell/settings_pages.h"
#include "shell/ui/configure_dlg.h"
#include "shell/ui/fax_settings_dlg.h"
#include "shell/ui/workers.h"
#include "support/dialog_test_util.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

// The value as the store holds it ("<none>" when it was never written).
std::string Stored(const char* name) {
  std::string value;
  if (!SettingsStore::Current()->Get(RegKeyPath(kSectionConfigure), name, &value)) return "<none>";
  return value;
}

void PressEscape(QWidget* w) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers the key at once; callers still run processEvents before they check that the
  // dialog stayed open.
  QApplication::sendEvent(w, &press);
}

class ConfigureTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    MakeProgramFolder();
    LoadSettings();
    // The request byte and the engine flag are globals shared by all tests, so each test starts
    // with no pending request.
    ModemRequestFlags = 0;
    EngineStarted = 0;
    // The setup program path points at a file never created, so the tests that stop the modem see
    // the "not started" message; TearDown resets it.
    SetSetupProgramPath(dir_.Sub("no-brelset-here"));
  }
  void TearDown() override {
    SetSetupProgramPath("");
    // The file chooser hook is removed so one test's scripted answer never answers another test's
    // dialog.
    SetFileChooser(nullptr);
    TempStoreTest::TearDown();
  }
  // Settings as a new start would read them from the store.
  void Reload() {
    // The defaults are restored first, so any setting missing from the store comes back at its
    // default and not at the value this run left in memory.
    ResetSettingsToDefaults();
    LoadSettings();
  }
};

TEST_F(ConfigureTest, ModemPageWritesEveryFieldAndShowsItAgain) {
  // A Ports entry maps COM3 to a device path; settings are loaded again so the combo box shows
  // that device beside COM3.
  RegWriteString("Ports", "COM3", "/dev/pts/9");
  LoadSettings();
  CConfigureDlg dlg;
  RunModal(dlg, [&] {
    dlg.ShowPage(2);
    auto* com = dlg.Ctl<QComboBox>(1088);
    ASSERT_EQ(com->count(), 256) << "N/A and COM1 to COM255";
    EXPECT_EQ(com->itemText(0), "N/A");
    EXPECT_EQ(com->itemText(3), "COM3    /dev/pts/9") << "the device beside the number";
    // A port with no Ports entry shows /dev/ttyS at one less than its number, so COM255 shows
    // /dev/ttyS254.
    EXPECT_EQ(com->itemText(255), "COM255    /dev/ttyS254");
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1094)->maxLength(), 20);
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1096)->maxLength(), 127);
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1096)->text(), "AT&F") << "the default exit string";
    EXPECT_EQ(dlg.Ctl<QComboBox>(1098)->count(), 5);

    // The scripted Yes answers the switch question that the change of port raises at once.
    prompter_.Script({kPromptYes});
    com->setCurrentIndex(3);
    ASSERT_EQ(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Last().text, "Is there a modem on COM3?\n\nDo you want to switch to COM3?");
    EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows");
    // The question defaults to No, so a user who just presses Enter keeps the old port.
    EXPECT_EQ(prompter_.Last().default_answer, kPromptNo);
    EXPECT_EQ(Stored("Modem1ComPort"), "3");

    prompter_.Script({kPromptNo});
    // Answering No moves the selection back to port 3 and stores nothing new.
    com->setCurrentIndex(5);
    EXPECT_EQ(com->currentIndex(), 3) << "No selects the old port again";
    EXPECT_EQ(Stored("Modem1ComPort"), "3");

    dlg.Ctl<QCheckBox>(1087)->click();  // usage 3 already: stays, box now off
    dlg.Ctl<QLineEdit>(1094)->setText("4930123456");
    dlg.Ctl<QLineEdit>(1096)->setText("ATZ0");
    // setText does not emit editingFinished, so it is emitted by hand to make the dialog take the
    // exit string.
    emit dlg.Ctl<QLineEdit>(1096)->editingFinished();
    dlg.Ctl<QComboBox>(1098)->setCurrentIndex(3);
    dlg.Ctl<QCheckBox>(1106)->click();
    dlg.Ctl<QLineEdit>(1108)->setText("Erin's Office");
    Screenshot(&dlg, "configure_320_fax_settings_page");
    dlg.Ctl<QPushButton>(1661)->click();
  });
  EXPECT_EQ(Stored("Modem1OurTSI_CSI"), "4930123456");
  EXPECT_EQ(Stored("Modem1ExitString"), "ATZ0");
  EXPECT_EQ(Stored("Modem1Sound"), "3");
  EXPECT_EQ(Stored("PrintBlankPage"), "1");
  EXPECT_EQ(Stored("FaxFromName"), "Erin's Office");

  // The values are read back from the store into a fresh dialog, so what it shows comes from the
  // store and not from memory.
  Reload();
  CConfigureDlg again;
  RunModal(again, [&] {
    EXPECT_EQ(again.Ctl<QComboBox>(1088)->currentIndex(), 3);
    EXPECT_EQ(again.Ctl<QLineEdit>(1094)->text(), "4930123456");
    EXPECT_EQ(again.Ctl<QLineEdit>(1096)->text(), "ATZ0");
    // Item 3 of the sound box is shown as "3", so the index and the stored number agree.
    EXPECT_EQ(again.Ctl<QComboBox>(1098)->currentText(), "3");
    EXPECT_TRUE(again.Ctl<QCheckBox>(1106)->isChecked());
    EXPECT_EQ(again.Ctl<QLineEdit>(1108)->text(), "Erin's Office");
    again.Ctl<QPushButton>(1661)->click();
  });
}

TEST_F(ConfigureTest, ModemUsageBoxesAndTheRequestByte) {
  // Port 2 and usage 3 (send and receive) make all three boxes start checked.
  ApplySetting("Modem1ComPort", "2");
  ApplySetting("Modem1Usage", "3");
  CConfigureDlg dlg;
  RunModal(dlg, [&] {
    dlg.ShowPage(2);
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1087)->isChecked());
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1091)->isChecked());
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1092)->isChecked());
    // A job is handed over to the engine; a receive init is pending too.
    ModemRequestFlags = kRequestJob | kRequestInitReceive;
    dlg.Ctl<QCheckBox>(1092)->click();  // send only, ok-to-send on
    EXPECT_EQ(Stored("Modem1Usage"), "1");
    // Going from usage 3 to 1 adds 0x50, a close and a send initialisation, on top of the bits
    // already pending.
    EXPECT_EQ(ModemRequestFlags.load(), kRequestJob | kRequestInitReceive | 0x50);
    dlg.Ctl<QCheckBox>(1091)->click();  // neither: exactly close, the job kept
    EXPECT_EQ(Stored("Modem1Usage"), "0");
    // Going from usage 1 to 0 replaces the requests with a close, but the job bit is carried over.
    EXPECT_EQ(ModemRequestFlags.load(), kRequestJob | kRequestResetClose) << "the job bit survives";
    // Send only while "Ok to send by modem" is off: usage 1, the request stays.
    dlg.Ctl<QCheckBox>(1087)->setChecked(false);
    ModemRequestFlags = kRequestJob;
    dlg.Ctl<QCheckBox>(1091)->click();
    EXPECT_EQ(Stored("Modem1Usage"), "1");
    // With "Ok to send by modem" off, the usage still changes but no request is made.
    EXPECT_EQ(ModemRequestFlags.load(), kRequestJob);
    // Receive added to send only: the close still pending from the send-only step goes,
    // else the engine would close the port it is to answer on.
    ModemRequestFlags = kRequestJob | kRequestResetClose | kRequestInitSend;
    dlg.Ctl<QCheckBox>(1092)->click();
    EXPECT_EQ(Stored("Modem1Usage"), "3");
    // Adding receive drops both the pending close and the old bits, and leaves the job plus the
    // two initialisations in 0x18.
    EXPECT_EQ(ModemRequestFlags.load(), kRequestJob | 0x18);
    dlg.Ctl<QCheckBox>(1092)->click();  // send only again, ok-to-send off: the request stays
    EXPECT_EQ(ModemRequestFlags.load(), kRequestJob | 0x18);
    // N/A: port 0, "Ok to send by modem" unchecked.
    dlg.Ctl<QCheckBox>(1087)->setChecked(true);
    // Index 0 is N/A: the port becomes 0, and the send box is cleared with it.
    dlg.Ctl<QComboBox>(1088)->setCurrentIndex(0);
    EXPECT_EQ(Stored("Modem1ComPort"), "0");
    EXPECT_FALSE(dlg.Ctl<QCheckBox>(1087)->isChecked());
    // Without a port the receive box cannot be checked.
    dlg.Ctl<QCheckBox>(1092)->click();
    EXPECT_FALSE(dlg.Ctl<QCheckBox>(1092)->isChecked());
    // Escape leaves the Configure dialog open.
    PressEscape(dlg.Ctl<QCheckBox>(1092));
    // The key is handled before the visibility check.
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    dlg.Ctl<QPushButton>(1661)->click();
  });
}

TEST_F(ConfigureTest, TestModemStopsAndRestartsTheModemKeepingTheJob) {
  ApplySetting("Modem1ComPort", "1");
  ApplySetting("Modem1Usage", "3");
  CConfigureDlg dlg;
  RunModal(dlg, [&] {
    dlg.ShowPage(2);
    ModemRequestFlags = kRequestJob;
    // Declined: nothing changes, nothing runs.
    prompter_.Script({kPromptCancel});
    dlg.Ctl<QPushButton>(1090)->click();
    ASSERT_EQ(prompter_.Count(), 1u);
    // The stop question is asked first, and Cancel ends the test button's work before anything is
    // stopped.
    EXPECT_EQ(prompter_.Last().text,
              "The modem is in use by Tarvix.\n\nIt may take a few seconds to close it so the test can begin. The "
              "modem will be re-started after the test. \n\nDo you want to continue?");
    EXPECT_EQ(prompter_.Last().buttons, PromptButtons::kOkCancel);
    EXPECT_EQ(Stored("Modem1Usage"), "3");
    EXPECT_EQ(ModemRequestFlags.load(), kRequestJob);
    // Accepted: the modem closes, the (missing) setup program is reported, the modem
    // comes back with both boxes and the job still handed over.
    prompter_.Clear();
    // The first Ok accepts the stop question, the second closes the message about the missing
    // setup program.
    prompter_.Script({kPromptOk, kPromptOk});
    dlg.Ctl<QPushButton>(1090)->click();
    ASSERT_EQ(prompter_.Count(), 2u);
    EXPECT_EQ(prompter_.Requests()[1].text, SetupProgramNotStartedText(dir_.Sub("no-brelset-here")));
    EXPECT_EQ(Stored("Modem1Usage"), "3");
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1091)->isChecked());
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1092)->isChecked());
    EXPECT_TRUE(dlg.isVisible());
    // Stopping and restarting the modem may set and clear other request bits, but never the job
    // bit.
    EXPECT_EQ(ModemRequestFlags.load() & kRequestJob, kRequestJob) << "the handed-over job is never lost";
    EXPECT_EQ(ModemRequestFlags.load() & 0x18, 0x18) << "re-initialised for receive and send";
    dlg.Ctl<QPushButton>(1661)->click();
  });
}

TEST_F(ConfigureTest, GeneralAndTipsPagesStoreTheirBoxes) {
  CConfigureDlg dlg;
  RunModal(dlg, [&] {
    dlg.ShowPage(1);
    EXPECT_EQ(dlg.CurrentPage(), 1);
    // The service box is never enabled here, so it is not in the list of boxes clicked below.
    EXPECT_FALSE(dlg.Ctl<QCheckBox>(1191)->isEnabled()) << "the NT service box belongs to Windows NT";
    struct Box {
      int id;
      const char* setting;
    } boxes[] = {{1194, "TopMost"},           {1193, "HideInTrayOnStartup"}, {1195, "PromptBeforeDelete"},
                 {1196, "IncomingFaxCompletedDialogBox"}, {1206, "MessageBoxAndStopOnError"},
                 {1205, "DelAllLogFilesOnExit"}, {1190, "AutoStart"}};
    // Each click flips the box, and the stored value is the new state at once, whatever the
    // default was.
    for (const Box& b : boxes) {
      auto* box = dlg.Ctl<QCheckBox>(b.id);
      const bool before = box->isChecked();
      box->click();
      EXPECT_EQ(Stored(b.setting), before ? "0" : "1") << b.setting;
    }
    // The two sound radio buttons store 1 and 2 in the same setting.
    dlg.Ctl<QRadioButton>(1199)->click();
    EXPECT_EQ(Stored("MakeSoundAfterEachEvent"), "1");
    dlg.Ctl<QRadioButton>(1200)->click();
    EXPECT_EQ(Stored("MakeSoundAfterEachEvent"), "2");
    dlg.Ctl<QRadioButton>(1202)->click();
    EXPECT_EQ(Stored("LogAction"), "1");
    Screenshot(&dlg, "configure_320_general_page");
    dlg.ShowPage(0);
    dlg.Ctl<QCheckBox>(1188)->click();
    EXPECT_EQ(Stored("WantToolTip"), "0");
    // With tips off, the page has no tip text for its own box.
    EXPECT_TRUE(dlg.TipsPage()->Tips().TipOf(1188).isEmpty());
    dlg.Ctl<QCheckBox>(1188)->click();
    EXPECT_EQ(Stored("WantToolTip"), "1");
    // Turning tips back on restores them on another page too, so the one setting drives the tips
    // of every page.
    EXPECT_FALSE(dlg.ModemPage()->Tips().TipOf(1087).isEmpty()) << "every page's tips on again";
    Screenshot(&dlg, "configure_320_info_help_page");
    dlg.Ctl<QPushButton>(1661)->click();
  });
  // Reloading shows that the radio choices went to the store and not only into the open dialog's
  // memory.
  Reload();
  EXPECT_EQ(g_Settings.LogAction.load(), 1);
  EXPECT_EQ(g_Settings.MakeSoundAfterEachEvent.load(), 2);
}

TEST_F(ConfigureTest, SoundsDateFormatAndPaintProgram) {
  // The hook stands in for the file dialog: it checks the title the browse button asks with and
  // returns a path without showing anything.
  SetFileChooser([this](const FileChoiceRequest& r) {
    EXPECT_EQ(r.title, "Select Failed Send Fax Event Sound");
    return dir_.Sub("beep.wav");
  });
  CSoundsPageDlg sounds;
  RunModal(sounds, [&] {
    sounds.Ctl<QPushButton>(1172)->click();
    EXPECT_EQ(sounds.Ctl<QLineEdit>(1175)->text().toStdString(), dir_.Sub("beep.wav"));
    EXPECT_EQ(Stored("FaxSndErWav"), dir_.Sub("beep.wav"));
    PressEscape(&sounds);
    QApplication::processEvents();
    EXPECT_TRUE(sounds.isVisible()) << "Escape does not close the sounds dialog";
    Screenshot(&sounds, "sounds_276");
    sounds.Ctl<QPushButton>(1173)->click();
    EXPECT_EQ(Stored("FaxSndErWav"), "");
    sounds.Ctl<QPushButton>(1186)->click();
  });

  // The two arguments select the starting date and time formats; with 1 and 1 the first date radio
  // is checked.
  CDateFormatDlg date(1, 1);
  EXPECT_EQ(RunModal(date, [&] {
              EXPECT_TRUE(date.Ctl<QRadioButton>(1261)->isChecked());
              date.Ctl<QRadioButton>(1263)->click();
              date.Ctl<QRadioButton>(1265)->click();
              Screenshot(&date, "date_format_282");
              date.Ctl<QPushButton>(1)->click();
            }),
            1);
  EXPECT_EQ(date.DateFormat(), 3);
  EXPECT_EQ(date.TimeFormat(), 2);

  // The program the dialog starts with is shown in its text box until Browse replaces it.
  CPaintProgramDlg paint("/usr/bin/mtpaint");
  SetFileChooser([](const FileChoiceRequest& r) {
    EXPECT_EQ(r.title, "Select a Program to View/Edit Bitmap Files");
    return std::string("/usr/bin/kolourpaint");
  });
  EXPECT_EQ(RunModal(paint, [&] {
              EXPECT_EQ(paint.Ctl<QLabel>(1268)->text(), CPaintProgramDlg::kText);
              EXPECT_EQ(paint.Ctl<QLineEdit>(1269)->text(), "/usr/bin/mtpaint");
              paint.Ctl<QPushButton>(1270)->click();
              Screenshot(&paint, "paint_program_283");
              paint.Ctl<QPushButton>(1)->click();
            }),
            1);
  // The chosen program is only readable after the dialog has closed with OK.
  EXPECT_EQ(paint.Program(), "/usr/bin/kolourpaint");

  CCreatingFaxHelpDlg help;
  RunModal(help, [&] {
    const QString text = help.Ctl<QPlainTextEdit>(1785)->toPlainText();
    for (const char* heading : {"Creating a Fax:", "Generating a Fax:", "Viewing the Fax:", "Sending the Fax:",
                                "See Help for more details.", "Information about the [Quenlow Print to Fax]:"})
      EXPECT_TRUE(text.contains(heading)) << heading;
    Screenshot(&help, "creating_fax_help_335");
    help.Ctl<QPushButton>(1786)->click();
  });
}

TEST_F(ConfigureTest, FaxSettingsSendPageModelListsAndDialTone) {
  ApplySetting("Modem1WaitForDialTone", "0");
  ApplySetting("Modem1Usage", "1");
  LoadSettings();
  // The tab index is a global the dialog reads on open and writes back, as the reopened dialog
  // shows.
  g_FaxSettingsTab = 0;
  CFaxSettingsDlg dlg;
  RunModal(dlg, [&] {
    auto* model = dlg.Ctl<QComboBox>(1114);
    ASSERT_EQ(model->count(), 325) << "the model table brelset shows too";
    EXPECT_EQ(model->itemText(6), "Generic Universal &K4 for Xon/Xoff flow control");
    // The job bit is set first, so the test can see that a model change only adds the send
    // initialisation.
    ModemRequestFlags = kRequestJob;
    model->setCurrentIndex(6);
    // Choosing a model stores its init string, flow control, class override and index, and sets
    // the flow radio to match.
    EXPECT_EQ(Stored("Modem1SndExtInitString"), "AT&F&C1&D2&K4S7=60X3");
    EXPECT_EQ(Stored("Modem1SndFlowControl"), "2");
    EXPECT_EQ(Stored("Modem1SndClassOverRide"), "0");
    EXPECT_EQ(Stored("Modem1SndModemNameIdx"), "6");
    EXPECT_TRUE(dlg.Ctl<QRadioButton>(1132)->isChecked());
    EXPECT_EQ(dlg.Ctl<QComboBox>(1117)->currentText(), "Dynamic");
    EXPECT_EQ(ModemRequestFlags.load(), kRequestJob | kRequestInitSend);
    // Dial tone box twice: X3 removed, then added again.
    dlg.Ctl<QCheckBox>(1137)->click();
    EXPECT_EQ(Stored("Modem1SndExtInitString"), "AT&F&C1&D2&K4S7=60");
    EXPECT_EQ(Stored("Modem1WaitForDialTone"), "1");
    dlg.Ctl<QCheckBox>(1137)->click();
    EXPECT_EQ(Stored("Modem1SndExtInitString"), "AT&F&C1&D2&K4S7=60X3");
    // A flow change against the string's kind asks; Yes puts it back.
    prompter_.Script({kPromptYes});
    dlg.Ctl<QRadioButton>(1131)->click();
    ASSERT_EQ(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Last().text.substr(0, 56), "You selected an Xon/Xoff initialization string, and then");
    // Yes on the question puts the flow radio back to the one matching the string, and the stored
    // flow stays 2.
    EXPECT_TRUE(dlg.Ctl<QRadioButton>(1132)->isChecked());
    EXPECT_EQ(Stored("Modem1SndFlowControl"), "2");
    // The USRobotics note after one of its strings.
    prompter_.Clear();
    // Model 3 is one of the strings that are followed by the note.
    model->setCurrentIndex(3);
    ASSERT_EQ(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Last().text,
              "If you are using a USRobotics or Gateway modem, be sure to read Note 2019 in the Tarvix for Windows Q "
              "and A file.");

    dlg.Ctl<QComboBox>(1119)->setCurrentIndex(2);
    dlg.Ctl<QLineEdit>(1121)->setText("9,");
    dlg.Ctl<QLineEdit>(1123)->setText("#77");
    auto* retries = dlg.Ctl<QComboBox>(1125);
    // "Infinite" is stored as 101 retries.
    retries->setCurrentIndex(retries->findText("Infinite"));
    auto* seconds = dlg.Ctl<QComboBox>(1127);
    seconds->setCurrentIndex(seconds->findText("600"));
    dlg.Ctl<QComboBox>(1129)->setCurrentIndex(0);
    dlg.Ctl<QRadioButton>(1135)->click();
    dlg.Ctl<QCheckBox>(1138)->click();
    dlg.Ctl<QComboBox>(1139)->setCurrentIndex(2);
    dlg.Ctl<QComboBox>(1117)->setCurrentIndex(2);
    Screenshot(&dlg, "fax_settings_273_send");
    PressEscape(&dlg);
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible()) << "Escape is ignored";
    // Closing on tab 1 makes the next dialog open on that tab.
    dlg.SelectTab(1);
    dlg.Ctl<QPushButton>(1085)->click();
  });
  EXPECT_EQ(Stored("Modem1SndForceSafeLineSpeedOn"), "0");
  EXPECT_EQ(Stored("Modem1SndForceSafePortSpeedOn"), "1");
  EXPECT_EQ(Stored("FaxNumberPrefix"), "9,");
  EXPECT_EQ(Stored("FaxNumberSuffix"), "#77");
  EXPECT_EQ(Stored("Modem1TimesToReDial"), "101");
  EXPECT_EQ(Stored("Modem1SecondsUntilReDial"), "600");
  EXPECT_EQ(Stored("Modem1DoReDial"), "0");
  EXPECT_EQ(Stored("Modem1ToneDial"), "0");
  EXPECT_EQ(Stored("Modem1IgnoreBusySignal"), "1");
  EXPECT_EQ(Stored("AddWhiteToBottomOfPrintToFaxPage"), "2");
  EXPECT_EQ(Stored("Modem1SndClassOverRide"), "2");

  Reload();
  CFaxSettingsDlg again;
  RunModal(again, [&] {
    EXPECT_EQ(again.findChild<QTabWidget*>()->currentIndex(), 1) << "reopens on the tab used last";
    EXPECT_EQ(again.Ctl<QComboBox>(1125)->currentText(), "Infinite");
    EXPECT_EQ(again.Ctl<QComboBox>(1127)->currentText(), "600");
    EXPECT_EQ(again.Ctl<QComboBox>(1119)->currentIndex(), 2);
    // The reopened dialog shows model 3, the last model chosen.
    EXPECT_EQ(again.Ctl<QComboBox>(1114)->currentIndex(), 3);
    EXPECT_TRUE(again.Ctl<QRadioButton>(1135)->isChecked());
    EXPECT_EQ(again.Ctl<QLineEdit>(1121)->text(), "9,");
    again.Ctl<QPushButton>(1085)->click();
  });
}

TEST_F(ConfigureTest, FaxSettingsReceivePageAndForwarding) {
  // Tab 1 opens the dialog on its receive page.
  g_FaxSettingsTab = 1;
  ModemRequestFlags = kRequestJob;
  {
  CFaxSettingsDlg dlg;
  RunModal(dlg, [&] {
    auto* rings = dlg.Ctl<QComboBox>(1149);
    EXPECT_EQ(rings->count(), 26);
    // "Never" is stored as 26.
    rings->setCurrentIndex(rings->findText("Never"));
    dlg.Ctl<QRadioButton>(1164)->click();
    dlg.Ctl<QCheckBox>(1154)->click();
    dlg.Ctl<QComboBox>(1142)->setCurrentIndex(7);
    EXPECT_EQ(Stored("Modem1RcvExtInitString"), "AT&F&C1&D2\\Q3S7=60") << "waiting for the dial tone: no X3";
    EXPECT_EQ(Stored("Modem1RcvFlowControl"), "1");
    // Only the receive initialisation is added, and the job bit stays.
    EXPECT_EQ(ModemRequestFlags.load(), kRequestJob | kRequestInitReceive) << "0x08 from the receive page";
    // Forward to fax without a number opens its setup; cancelled, the box stays clear.
    WhenModal([](QDialog* d) { static_cast<PortDialog*>(d)->Ctl<QPushButton>(1629)->click(); },
              "tarvix::CForwardToFaxSetupDlg");
    dlg.Ctl<QCheckBox>(1159)->click();
    // Cancel in the setup leaves no number, so the box is cleared again and stores 0.
    EXPECT_FALSE(dlg.Ctl<QCheckBox>(1159)->isChecked());
    EXPECT_EQ(Stored("ForwardFaxToFax"), "0");
    // With a number typed and applied there, forwarding stays on.
    WhenModal(
        [](QDialog* d) {
          auto* f = static_cast<PortDialog*>(d);
          f->Ctl<QLineEdit>(1621)->setText("+49 30 1234567");
          f->Ctl<QPushButton>(1630)->click();
        },
        "tarvix::CForwardToFaxSetupDlg");
    // The setup button opens the forwarding setup without the box, and the handler types a number
    // and applies it before the box is clicked.
    dlg.Ctl<QPushButton>(1160)->click();
    dlg.Ctl<QCheckBox>(1159)->click();
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1159)->isChecked());
    EXPECT_EQ(Stored("ForwardFaxToFax"), "1");
    Screenshot(&dlg, "fax_settings_273_receive");
    dlg.Ctl<QPushButton>(1085)->click();
  });
  }
  // Every choice of the receive page is in the store once the dialog has gone.
  EXPECT_EQ(Stored("Modem1Rings"), "26");
  EXPECT_EQ(Stored("Modem1TypeOfRingToAnswer"), "3");
  EXPECT_EQ(Stored("AutoPrintIncomingFax"), "1");
  EXPECT_EQ(Stored("ForwardFaxToFaxFaxNumber"), "+49 30 1234567");
  EXPECT_EQ(Stored("EmailFileFormat"), "1") << "stored again when the page goes";
  Reload();
  CFaxSettingsDlg again;
  RunModal(again, [&] {
    EXPECT_EQ(again.Ctl<QComboBox>(1149)->currentText(), "Never");
    EXPECT_TRUE(again.Ctl<QRadioButton>(1164)->isChecked());
    EXPECT_TRUE(again.Ctl<QCheckBox>(1159)->isChecked());
    again.Ctl<QPushButton>(1085)->click();
  });
}

TEST_F(ConfigureTest, ModemDeviceBoxRefusesBadPathsAndKeepsAChoiceAsAComNumber) {
  int master = -1, slave = -1;
  char name[128];
  // openpty gives a real terminal device; the slave is closed at once, but its name stays usable
  // while the master is open.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  const std::string link = dir_.Sub("fax-modem");  // a modem behind a symlink, outside /dev/ttyS*
  ASSERT_EQ(symlink(name, link.c_str()), 0);
  const std::string file = dir_.Sub("notes.txt");
  std::ofstream(file) << "not a modem";
  const std::string gone = dir_.Sub("usb-unplugged");
  // The link points at a path that does not exist, standing for a device that has been unplugged.
  ASSERT_EQ(symlink(dir_.Sub("no-device").c_str(), gone.c_str()), 0);
  // The number the device gets: COM1 unless this machine has a UART on /dev/ttyS0.
  bool write = false;
  // The COM number the dialog should give the link is worked out the same way, so the test holds
  // on machines with or without /dev/ttyS0.
  const unsigned n = PortNumberForDevice(link, {}, ListSerialDevices(), &write);
  ASSERT_GT(n, 0u);
  const std::string com = "COM" + std::to_string(n);
  CConfigureDlg dlg;
  RunModal(dlg, [&] {
    dlg.ShowPage(2);
    auto* device = dlg.Ctl<QComboBox>(1650);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->isEditable());
    EXPECT_EQ(device->currentText(), "") << "no port chosen yet";
    struct Bad {
      std::string path;
      std::string text;
    } bad[] = {
        {dir_.Sub("no-such-device"),
         "There is no device " + dir_.Sub("no-such-device") +
             ".\n\nIs the modem plugged in and switched on? Choose one of the devices in the list, or type the path "
             "of your modem's device."},
        {gone, "There is no device " + gone +
                   ".\n\nIs the modem plugged in and switched on? Choose one of the devices in the list, or type the "
                   "path of your modem's device."},
        {dir_.path(), dir_.path() + " is a folder, not a modem device."},
        {file, file + " is a file, not a modem device."},
        {"/dev/null", "/dev/null is a device, but not a serial port (not a terminal)."},
    };
    // Each bad path gets exactly one warning, and the box goes back to showing the current port,
    // which is none.
    for (const Bad& b : bad) {
      const size_t before = prompter_.Count();
      device->setEditText(QString::fromStdString(b.path));
      dlg.Ctl<QPushButton>(1652)->click();
      ASSERT_EQ(prompter_.Count(), before + 1) << b.path;
      EXPECT_EQ(prompter_.Last().text, b.text);
      EXPECT_EQ(prompter_.Last().icon, PromptIcon::kWarning);
      EXPECT_EQ(device->currentText(), "") << "the box shows the port as it is";
    }
    // The modem's device typed and confirmed: kept as a COM number.
    prompter_.Script({kPromptYes});
    device->setEditText(QString::fromStdString(link));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return in the box's line edit works as the confirm button does.
    QApplication::sendEvent(device->lineEdit(), &enter);
    EXPECT_EQ(prompter_.Last().text,
              "Is there a modem on " + link + "?\n\nDo you want to switch to " + link + " (" + com + ")?");
    EXPECT_EQ(dlg.Ctl<QComboBox>(1088)->currentIndex(), static_cast<int>(n));
    EXPECT_EQ(dlg.Ctl<QComboBox>(1088)->currentText().toStdString(), com + "    " + link);
    EXPECT_EQ(device->currentText().toStdString(), link);
    // Both boxes are made checked, so the usage stored at the end is 3 whatever the new port
    // started with.
    if (!dlg.Ctl<QCheckBox>(1091)->isChecked()) dlg.Ctl<QCheckBox>(1091)->click();
    if (!dlg.Ctl<QCheckBox>(1092)->isChecked()) dlg.Ctl<QCheckBox>(1092)->click();
    Screenshot(&dlg, "configure_320_modem_device");
    dlg.Ctl<QPushButton>(1661)->click();
  });
  // The master stays open until the dialog has closed, so the device exists for every check made
  // while it runs.
  close(master);
  EXPECT_EQ(Stored("Modem1ComPort"), std::to_string(n));
  std::string ports;
  // The chosen device is kept as a Ports entry under the COM name, so the port is stored as a
  // number.
  ASSERT_TRUE(SettingsStore::Current()->Get(RegKeyPath("Ports"), com, &ports));
  EXPECT_EQ(ports, link);
  EXPECT_EQ(g_Settings.Modem1Usage.load(), 3);
}

TEST_F(ConfigureTest, AutoDetectThatFindsNoModemLeavesReceivingAsTheUserSetIt) {
  ApplySetting("Modem1ComPort", "2");
  ApplySetting("Modem1Usage", "3");
  // brelset's search found nothing: it answers "N/A" (port 0) with result 1.
  const std::string program = dir_.Sub("brelset");
  // The script exits with 3 unless its first argument is GetModem, and otherwise writes its answer
  // into GetModem.tmp from the fifth byte without truncating the file.
  std::ofstream(program) << "#!/bin/sh\n[ \"$1\" = GetModem ] || exit 3\n"
                            "printf '\\001\\000\\000\\000\\000' | dd of=GetModem.tmp bs=1 seek=4 conv=notrunc "
                            "2>/dev/null\n";
  // The fake setup program must be executable, or it would fail to start as the missing one does.
  chmod(program.c_str(), 0755);
  SetSetupProgramPath(program);
  CConfigureDlg dlg;
  RunModal(dlg, [&] {
    dlg.ShowPage(2);
    prompter_.Script({kPromptOk});
    dlg.Ctl<QPushButton>(1089)->click();
    // A result of "no modem" raises no further message after the stop question.
    EXPECT_EQ(prompter_.Count(), 1u) << "only the stop question";
    EXPECT_EQ(dlg.Ctl<QComboBox>(1088)->currentIndex(), 0);
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1091)->isChecked());
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1092)->isChecked()) << "receiving is not switched off behind the user's back";
    dlg.Ctl<QPushButton>(1661)->click();
  });
  // Port 0 is stored, but usage stays 3: finding no modem does not clear what the user chose.
  EXPECT_EQ(Stored("Modem1ComPort"), "0");
  EXPECT_EQ(Stored("Modem1Usage"), "3");
}

TEST_F(ConfigureTest, AutoDetectWithoutTheSetupProgramSaysSoAndChangesNothing) {
  ApplySetting("Modem1ComPort", "2");
  ApplySetting("Modem1Usage", "2");
  // A custom receive string shows that a failed auto-detect keeps the modem settings unchanged.
  ApplySetting("Modem1RcvExtInitString", "ATZ");
  g_FaxSettingsTab = 1;
  CFaxSettingsDlg dlg;
  RunModal(dlg, [&] {
    prompter_.Script({kPromptOk, kPromptOk});
    // The auto-detect button of the receive page stops the modem like the test button on the
    // Configure page.
    dlg.Ctl<QPushButton>(1143)->click();
    ASSERT_EQ(prompter_.Count(), 2u) << "the stop question, then the missing setup program";
    EXPECT_EQ(prompter_.Requests()[1].text, SetupProgramNotStartedText(dir_.Sub("no-brelset-here")));
    // The missing program is reported with the error icon.
    EXPECT_EQ(prompter_.Requests()[1].icon, PromptIcon::kError);
    EXPECT_TRUE(dlg.isVisible()) << "shown again";
    dlg.Ctl<QPushButton>(1085)->click();
  });
  EXPECT_EQ(Stored("Modem1RcvExtInitString"), "ATZ");
  // The modem is restarted with the usage it had before it was stopped.
  EXPECT_EQ(Stored("Modem1Usage"), "2") << "the modem restarted as it was";
}

}  // namespace

// Printer Setup (1155) of the receive page: refused while a fax is being printed, else the
// Print Fax dialog in its settings mode, whose choices the printing of received faxes
// then uses. The Debug box (1111) switches both of the engine's capture switches.
TEST_F(ConfigureTest, PrinterSetupAndDebugCapture) {
  const std::string pdf = dir_.Sub("received.pdf");
  // The printer setting joins three parts into one string, and its port part points at a PDF file
  // in the temp folder.
  ApplySetting("PrintFaxPrnDrv", JoinPrinterSetting({"Print to File (PDF)", "pdf", pdf}));
  ApplySetting("ScalingFactor", "1");
  ApplySetting("PrnAspect", "1");
  ApplySetting("Dither", "2");
  LoadSettings();
  g_FaxSettingsTab = 1;
  bool dialogSeen = false;
  bool busyWhileOpen = false;
  {
    CFaxSettingsDlg dlg;
    RunModal(dlg, [&] {
      // While the printing word is 1, Printer Setup only shows the busy message and opens no
      // dialog.
      PrintingWord.store(1);  // the auto-print thread is printing
      dlg.Ctl<QPushButton>(1155)->click();
      ASSERT_EQ(prompter_.Count(), 1u);
      EXPECT_EQ(prompter_.Last().text, "The Printer Setup box is busy with printing job. Please try again later.");
      EXPECT_EQ(prompter_.Last().icon, PromptIcon::kInformation);
      PrintingWord.store(0);
      // The handler runs when the Print Fax dialog opens, checks its settings mode and the stored
      // options, picks new ones and applies them.
      WhenModal(
          [&](QDialog* d) {
            auto* print = static_cast<CFaxPrintDlg*>(d);
            dialogSeen = true;
            // The open dialog itself counts as printing, so the auto-print side stays out while
            // the settings are changed.
            busyWhileOpen = FaxPrintBusy();
            EXPECT_FALSE(print->Ctl(CFaxPrintDlg::IDC_RANGE)->isVisible()) << "settings mode: no page range";
            EXPECT_EQ(print->Ctl<QPushButton>(CFaxPrintDlg::IDC_PRINT)->text(), "Apply");
            EXPECT_TRUE(print->Ctl<QRadioButton>(CFaxPrintDlg::IDC_API)->isChecked()) << "the stored options";
            EXPECT_TRUE(print->Ctl<QRadioButton>(CFaxPrintDlg::IDC_SCALE)->isChecked());
            EXPECT_TRUE(print->Ctl<QRadioButton>(CFaxPrintDlg::IDC_NORMAL)->isChecked());
            print->Ctl<QRadioButton>(CFaxPrintDlg::IDC_PRE300)->click();
            print->Ctl<QRadioButton>(CFaxPrintDlg::IDC_ACTUAL)->click();
            print->Ctl<QRadioButton>(CFaxPrintDlg::IDC_LIGHT)->click();
            print->Ctl<QPushButton>(CFaxPrintDlg::IDC_PRINT)->click();
          },
          "tarvix::CFaxPrintDlg");
      dlg.Ctl<QPushButton>(1155)->click();
      // The second press raises no message, because the printing word was cleared.
      EXPECT_EQ(prompter_.Count(), 1u) << "no message when nothing prints";
      EXPECT_TRUE(dlg.isVisible());
      dlg.Ctl<QPushButton>(1085)->click();
    });
  }
  EXPECT_TRUE(dialogSeen);
  EXPECT_TRUE(busyWhileOpen) << "an open Print Fax dialog counts as busy";
  EXPECT_FALSE(FaxPrintBusy());
  EXPECT_EQ(Stored("ScalingFactor"), "2");
  EXPECT_EQ(Stored("PrnAspect"), "0");
  EXPECT_EQ(Stored("Dither"), "1");
  // The options are read from the settings, which Apply has already changed.
  const faximage::PrintOptions options = PrintOptionsFromSettings();
  EXPECT_EQ(options.scalingFactor, 2) << "received faxes print with the new choice";
  EXPECT_EQ(options.prnAspect, 0);
  EXPECT_EQ(options.dither, 1);
  // Applying changes only the print options; the printer and its PDF port are kept.
  EXPECT_EQ(SplitPrinterSetting(g_Settings.Texts()->PrintFaxPrnDrv).port, pdf) << "the fax printer is kept";

  CConfigureDlg configure;
  RunModal(configure, [&] {
    configure.ShowPage(2);
    auto* debug = configure.Ctl<QCheckBox>(1111);
    EXPECT_FALSE(debug->isChecked());
    // The one box sets both capture switches, for receiving and for sending.
    debug->click();
    EXPECT_EQ(DebugCaptureReceive.load(), 1);
    EXPECT_EQ(DebugCaptureSend.load(), 1);
    EXPECT_TRUE(ModemDebugCapture());
    configure.Ctl<QPushButton>(1661)->click();
  });
  // Opened again in the same run, the box shows the capture still on; off again by it.
  CConfigureDlg again;
  RunModal(again, [&] {
    again.ShowPage(2);
    auto* debug = again.Ctl<QCheckBox>(1111);
    // The switches are in memory, so a new dialog in the same run shows them on.
    EXPECT_TRUE(debug->isChecked());
    debug->click();
    EXPECT_EQ(DebugCaptureReceive.load(), 0);
    EXPECT_EQ(DebugCaptureSend.load(), 0);
    again.Ctl<QPushButton>(1661)->click();
  });
}

