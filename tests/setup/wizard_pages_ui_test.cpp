// The first-run pages driven by their control ids: the fax ID filter and the checks of
// the name page, the model table on the string page (dial tone, flow conflict, class),
// the port page, and GetModem mode answering without a modem.
#include "setup/ui/wizard_pages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <fstream>
#include <pty.h>
#include <unistd.h>

#include "setup/get_modem.h"
#include "setup/ui/brelset_app.h"
#include "setup/ui/setup_common.h"
#include "support/dialog_test_util.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

constexpr const char* kPorts = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Ports";

// Each case gets a fresh temporary settings store and the scripted prompter_ from TempStoreTest.
class WizardPagesTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    session_.engine.SetLockDir("");
    // COM1..COM5 lead nowhere: no search finds a modem on this machine's own ports.
    for (int n = 1; n <= 5; ++n)
      SettingsStore::Current()->Set(kPorts, "COM" + std::to_string(n), dir_.Sub("no-tty-" + std::to_string(n)));
  }
  // Reads the setup configuration. The tests take "" to mean a name the page never wrote.
  std::string Setting(const char* name) { return SetupReadConfigure(name); }
  // The text of every prompt, in the order they were asked.
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const auto& r : prompter_.Requests()) out.push_back(r.text);
    return out;
  }
  SetupSession session_;
};

TEST_F(WizardPagesTest, NamePageKeepsTheDigitsOfTheFaxIdAndWritesTheSender) {
  session_.quickInstall = 0;
  CFromNameDlg page(session_);
  std::string filtered, afterEmptyName;
  bool openAfterEmptyName = false;
  WhenModal([&](QDialog*) {
    auto* id = page.Ctl<QLineEdit>(CFromNameDlg::IDC_FAX_ID);
    id->clear();
    // Typed key by key, so the fax ID filter acts on each character as it is entered. The dash is
    // the only non-digit, so one message and "5550100" are expected.
    TypeInto(id, "555-0100");
    filtered = id->text().toStdString();
    // Next with the name still empty must prompt and leave the page open. The second Next, with a
    // name filled in, ends the page with OK.
    page.Ctl<QPushButton>(CFromNameDlg::IDC_NEXT)->click();
    afterEmptyName = prompter_.Last().text;
    openAfterEmptyName = page.isVisible();
    page.Ctl<QLineEdit>(CFromNameDlg::IDC_FROM_NAME)->setText("Ann Example");
    page.Ctl<QPushButton>(CFromNameDlg::IDC_NEXT)->click();
  });
  EXPECT_EQ(page.DoModal(), kIdOk);
  EXPECT_EQ(filtered, "5550100");
  ASSERT_GE(prompter_.Count(), 2u);
  const auto texts = Texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [](const std::string& t) { return t.rfind("[ - ] is an invalid character.\n", 0) == 0; }),
            1)
      << "one message, for the dash";
  EXPECT_EQ(afterEmptyName, "Please fill in the \"From Name\" field.");
  EXPECT_TRUE(openAfterEmptyName) << "an empty name keeps the page open";
  EXPECT_EQ(prompter_.Requests()[0].caption, "Tarvix for Windows Installation");
  EXPECT_EQ(Setting("FaxFromName"), "Ann Example");
  // Only the digits kept by the filter reach the setting.
  EXPECT_EQ(Setting("Modem1OurTSI_CSI"), "5550100");
  EXPECT_EQ(session_.wizardBack, 0);
}

TEST_F(WizardPagesTest, NamePageBackAndExit) {
  const struct {
    int button;
    int result;
    int back;
    const char* why;
  } cases[] = {
      {CFromNameDlg::IDC_BACK, kIdOk, 1, "Back ends the page with OK and WizardBack set"},
      {CFromNameDlg::IDC_EXIT, kIdCancel, 0, "Exit cancels"},
  };
  // A fresh page and a cleared wizardBack for each row, so one row's Back cannot leak into the
  // next.
  for (const auto& c : cases) {
    session_.wizardBack = 0;
    CFromNameDlg page(session_);
    WhenModal([&](QDialog*) { page.Ctl<QPushButton>(c.button)->click(); });
    EXPECT_EQ(page.DoModal(), c.result) << c.why;
    EXPECT_EQ(session_.wizardBack, c.back) << c.why;
  }
  // Checked after both rows: neither Back nor Exit writes FaxFromName.
  EXPECT_EQ(Setting("FaxFromName"), "") << "neither writes anything";
}

TEST_F(WizardPagesTest, StringPageAppliesModelsDialToneFlowAndClass) {
  session_.quickInstall = 0;
  prompter_.Script({kPromptOk, kPromptNo});  // the help text, then no automatic search
  CInitStringDlg page(session_);
  std::string noWait, lowerX3Removed, afterApplyClass, conflictQuestion;
  WhenModal([&](QDialog*) {
    // Waits up to 5 s so that both start prompts are answered before any control is driven.
    PumpUntil([&] { return prompter_.Count() >= 2; }, 5000);  // the start questions
    auto* model = page.Ctl<QComboBox>(CInitStringDlg::IDC_MODEL);
    auto* string = page.Ctl<QLineEdit>(CInitStringDlg::IDC_INIT_STRING);
    // No dial tone is chosen before model 0 is applied, so the applied string gets X3 appended:
    // row 1's string followed by X3.
    page.Ctl<QRadioButton>(CInitStringDlg::IDC_NO_DIAL_TONE)->click();
    model->setCurrentIndex(0);
    noWait = string->text().toStdString();
    // A lower-case x3 typed by hand must also be removed once the page switches to waiting for a
    // dial tone.
    string->setText("AT&F&C1&D2S7=60x3");
    page.Ctl<QRadioButton>(CInitStringDlg::IDC_WAIT_DIAL_TONE)->click();
    lowerX3Removed = string->text().toStdString();
    // A class chosen, then a model applied: back to Dynamic.
    page.Ctl<QComboBox>(CInitStringDlg::IDC_CLASS)->setCurrentIndex(3);
    model->setCurrentIndex(1);
    afterApplyClass = page.Ctl<QComboBox>(CInitStringDlg::IDC_CLASS)->currentText().toStdString();
    // A class chosen afterwards stays; Xon/Xoff after an Rts/Cts model asks, No keeps it.
    page.Ctl<QComboBox>(CInitStringDlg::IDC_CLASS)->setCurrentIndex(2);
    page.Ctl<QRadioButton>(CInitStringDlg::IDC_XON_XOFF)->click();
    // Scripted just before Finish, to answer No to the flow-control conflict question it raises.
    prompter_.Script({kPromptNo});
    page.Ctl<QPushButton>(CInitStringDlg::IDC_FINISH)->click();
    conflictQuestion = prompter_.Last().text;
  });
  EXPECT_EQ(page.DoModal(), kIdOk);
  EXPECT_EQ(noWait, "AT&F&C1&D2%E0S10=255&K3S7=60X3") << "row 1 and X3 when not waiting for a dial tone";
  EXPECT_EQ(lowerX3Removed, "AT&F&C1&D2S7=60") << "a lower-case x3 goes too";
  EXPECT_EQ(afterApplyClass, "Dynamic");
  EXPECT_EQ(conflictQuestion.rfind("You selected an Rts/Cts initialization string, and then you set the flow control "
                                   "to Xon/Xoff.",
                                   0),
            0u)
      << conflictQuestion;
  EXPECT_EQ(page.Flow(), 2) << "No keeps Xon/Xoff";
  EXPECT_EQ(page.ModelIndex(), 1);
  // Class 2 was chosen after the model, so it survives.
  EXPECT_EQ(page.ClassOverride(), 2);
  EXPECT_EQ(page.InitString(), "AT&F&C1&D2+VCID=1;%E0S10=255&K3S7=60");
  for (const char* n : {"Modem1RcvFlowControl", "Modem1SndFlowControl"}) EXPECT_EQ(Setting(n), "2") << n;
  for (const char* n : {"Modem1RcvClassOverRide", "Modem1SndClassOverRide"}) EXPECT_EQ(Setting(n), "2") << n;
  for (const char* n : {"Modem1RcvModemNameIdx", "Modem1SndModemNameIdx"}) EXPECT_EQ(Setting(n), "1") << n;
  // The extended init string written matches the row 1 string shown by InitString.
  EXPECT_EQ(Setting("Modem1SndExtInitString"), "AT&F&C1&D2+VCID=1;%E0S10=255&K3S7=60");
}

TEST_F(WizardPagesTest, StringPageRefusesAnEmptyStringAndWarnsAboutUsRoboticsStrings) {
  session_.quickInstall = 0;
  prompter_.Script({kPromptOk, kPromptNo});
  CInitStringDlg page(session_);
  std::string emptyAnswer;
  bool stayed = false;
  WhenModal([&](QDialog*) {
    PumpUntil([&] { return prompter_.Count() >= 2; }, 5000);
    // Finish with an empty string shows the help text and leaves the page open.
    page.Ctl<QPushButton>(CInitStringDlg::IDC_FINISH)->click();
    emptyAnswer = prompter_.Last().text;
    stayed = page.isVisible();
    page.Ctl<QComboBox>(CInitStringDlg::IDC_MODEL)->hidePopup();
    // After choosing row 257, Finish shows a warning about class 2.0 chips and then ends the page
    // with OK.
    page.Ctl<QComboBox>(CInitStringDlg::IDC_MODEL)->setCurrentIndex(257);  // USRobotics, Choice 1
    page.Ctl<QPushButton>(CInitStringDlg::IDC_FINISH)->click();
  });
  EXPECT_EQ(page.DoModal(), kIdOk);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(emptyAnswer.rfind("Selecting an initialization string for your modem from the list.", 0), 0u);
  EXPECT_EQ(prompter_.Last().text.rfind("Some USRobotics and Gateway modems have a defective class 2.0 chip.", 0), 0u);
  EXPECT_EQ(page.InitString(), "AT&F1X4S7=60");
}

TEST_F(WizardPagesTest, PortPageDrivenByHandWritesThePort) {
  session_.quickInstall = 0;
  prompter_.Script({kPromptNo});  // no automatic search
  CComPortDlg page(session_);
  std::string question;
  WhenModal([&](QDialog*) {
    PumpUntil([&] { return prompter_.Count() >= 1; }, 5000);
    question = prompter_.Last().text;
    // Item 7 of the port list gives port 7 and writes "7".
    page.Ctl<QComboBox>(CComPortDlg::IDC_PORT)->setCurrentIndex(7);
    page.Ctl<QPushButton>(CComPortDlg::IDC_NEXT)->click();
  });
  EXPECT_EQ(page.DoModal(), kIdOk);
  EXPECT_EQ(question, "Do you want Tarvix for Windows to automatically find your modem(s)?");
  EXPECT_EQ(page.Port(), 7u);
  EXPECT_EQ(Setting("Modem1ComPort"), "7");
}

TEST_F(WizardPagesTest, PortPageTakesATypedDeviceAndKeepsItAsAComNumber) {
  session_.quickInstall = 0;
  int master = -1, slave = -1;
  char name[128];
  // A real pty gives the link a device to point at. The slave side is closed at once, while the
  // master stays open until after DoModal so the device exists while the page checks it.
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  const std::string link = dir_.Sub("usb-Quenlow_Fax_Modem_A2-if00");
  ASSERT_EQ(symlink(name, link.c_str()), 0);
  prompter_.Script({kPromptNo});  // no automatic search
  CComPortDlg page(session_);
  std::string refused;
  WhenModal([&](QDialog*) {
    PumpUntil([&] { return prompter_.Count() >= 1; }, 5000);
    auto* device = page.Ctl<QComboBox>(CComPortDlg::IDC_DEVICE);
    // A path with nothing behind it is refused with a message naming it. The link that follows is
    // accepted.
    device->setEditText(QString::fromStdString(dir_.Sub("no-such-modem")));
    page.Ctl<QPushButton>(CComPortDlg::IDC_DEVICE_USE)->click();
    refused = prompter_.Last().text;
    device->setEditText(QString::fromStdString(link));
    page.Ctl<QPushButton>(CComPortDlg::IDC_DEVICE_USE)->click();
    Screenshot(&page, "brelset_203_port_device");
    page.Ctl<QPushButton>(CComPortDlg::IDC_NEXT)->click();
  });
  EXPECT_EQ(page.DoModal(), kIdOk);
  close(master);
  EXPECT_EQ(refused.rfind("There is no device " + dir_.Sub("no-such-modem"), 0), 0u) << refused;
  EXPECT_EQ(page.Port(), 6u) << "COM1 to COM5 are taken by the fixture's Ports values";
  std::string ports;
  // The accepted path is kept in the Ports settings under the new COM number, so the page itself
  // only stores the number.
  ASSERT_TRUE(SettingsStore::Current()->Get(kPorts, "COM6", &ports));
  EXPECT_EQ(ports, link);
  EXPECT_EQ(Setting("Modem1ComPort"), "6");
}

TEST_F(WizardPagesTest, GetModemWithoutAModemAnswersNotAvailableAndWritesNoSettings) {
  GetModemRecord r;
  r.kind = kGetModemKindPort;
  // The 14 bytes include embedded NULs. They must come back unchanged, which only a byte-for-byte
  // copy of the field guarantees.
  std::memcpy(r.userName.data(), "Ann\0left\0as is", 14);
  const auto bytes = EncodeGetModemRecord(r);
  const std::string file = dir_.Sub("GetModem.tmp");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  // Reads GetModem.tmp from the folder, searches COM1 to COM5 (which the fixture points nowhere),
  // and writes its answer back into the same file.
  EXPECT_EQ(RunGetModemMode(dir_.path(), session_), GetModemOutcome::kWritten);
  std::ifstream in(file, std::ios::binary);
  std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(back.size(), kGetModemRecordSize);
  GetModemRecord answer;
  DecodeGetModemRecord(back.data(), back.size(), &answer);
  EXPECT_EQ(answer.result, 1) << "the search confirms the page itself";
  EXPECT_EQ(answer.comPort, 0) << "N/A";
  // Compares the 81 bytes from offset 18 of the answer and the request, the span the test treats
  // as the user name.
  EXPECT_EQ(std::memcmp(back.data() + 18, bytes.data() + 18, 81), 0) << "the user name goes back byte for byte";
  ASSERT_GE(prompter_.Count(), 1u);
  const std::string report = prompter_.Last().text;
  // The report lists each port with its own finding, starting at COM1, and ends by saying no
  // unused modem was found.
  EXPECT_EQ(report.rfind("COM1:\nThere appears to be no UART or modem on this COM-Port.\n\nCOM2:\n", 0), 0u) << report;
  EXPECT_NE(report.find("COM5:\nThere appears to be no UART or modem on this COM-Port.\n\nCould not find an unused "
                        "modem."),
            std::string::npos)
      << report;
  EXPECT_EQ(Setting("Modem1ComPort"), "") << "GetModem mode writes no settings";
}

}  // namespace

// The start picture's line "Fax and mail for your desktop" shows whole, at the default
// font and at larger desktop fonts: the font shrinks (words wrap) until the text fits.
TEST(SetupFacePicture, TheWholeTextShowsAtAnyDesktopFont) {
  const QFont before = QApplication::font();
  // Tries the current desktop font, then 11, 14 and 20 points. The application font is global, so
  // it is restored after the loop.
  for (qreal points : {before.pointSizeF(), 11.0, 14.0, 20.0}) {
    QFont app = before;
    app.setPointSizeF(points);
    QApplication::setFont(app);
    const int width = 480, height = 344;
    // The text box is 54% by 30% of the picture: 259.2 by 103.2 for 480 by 344.
    const QSizeF box(width * 0.54, height * 0.3);
    QFont start = app;
    // The starting size scales with the picture height: 344/26 is about 13.2 points.
    start.setPointSizeF(height / 26.0);
    const QFont fitted = FontToFit(start, SetupFaceText(), box);
    const QFontMetricsF metrics(fitted);
    // Each word is checked on its own because wrapping can split lines only between words, never
    // inside one.
    for (const QString& line : SetupFaceText().split('\n'))
      for (const QString& word : line.split(' '))
        EXPECT_LE(metrics.horizontalAdvance(word), box.width()) << word.toStdString() << " at " << points;
    const QRectF needed = metrics.boundingRect(QRectF(QPointF(0, 0), box), Qt::AlignLeft | Qt::TextWordWrap,
                                               SetupFaceText());
    EXPECT_LE(needed.width(), box.width()) << points;
    EXPECT_LE(needed.height(), box.height()) << points;
    // Fitting may only shrink the font, never grow it.
    EXPECT_LE(fitted.pointSizeF(), start.pointSizeF());
    if (const char* dir = std::getenv("TARVIX_SHOT_DIR"); dir != nullptr && points == before.pointSizeF())
      SetupFacePicture(width, height).save(QString("%1/brelset_start_picture.png").arg(dir));
  }
  QApplication::setFont(before);
  // A text that fits keeps its font.
  QFont roomy = before;
  roomy.setPointSizeF(9);
  // "Tarvix" fits easily in 400 by 100, so FontToFit returns the 9-point font unchanged.
  EXPECT_EQ(FontToFit(roomy, "Tarvix", QSizeF(400, 100)).pointSizeF(), 9);
}
