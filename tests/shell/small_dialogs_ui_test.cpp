/*
 * Qt tests of the shell's small modal dialogs. Before each DoModal a test registers a callback
 * through WhenModal. The callback gets the open QDialog, finds controls by numeric id with
 * FindCtl, reads or sets them, and clicks the button that ends the modal loop. The test then
 * checks the return value, the dialog's state, g_Settings and the store. The modem choice case
 * also runs an engine thread that asks through AskModemErrorChoice and is answered by the dialog
 * or by AnswerModemChoice.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <thread>

#include "faxengine/engine_env.h"
#include "faxengine/modem_init.h"
#include "platform/ui/message_dialog.h"
#include "shell/desktop.h"
#include "shell/ui/app.h"
#include "shell/ui/small_dialogs.h"
#include "shell/ui/workers.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

// A PNG named after the dialog is written only when TARVIX_SCREENSHOT_DIR is set and not empty.
// Otherwise nothing happens.
void Screenshot(QWidget* w, const char* name) {
  const char* dir = getenv("TARVIX_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  w->grab().save(QString("%1/%2.png").arg(dir, name));
}

class SmallDialogsTest : public TempStoreTest {
 protected:
  // The window layer services are installed before the base fixture's SetUp runs.
  void SetUp() override {
    InstallWindowLayerServices(false);
    TempStoreTest::SetUp();
  }
};

// Each of the three buttons, ids 1458 to 1460 (1457 + n), must end the box with n as both the
// DoModal result and Choice().
TEST_F(SmallDialogsTest, ChoiceButtonsGiveOneToThree) {
  for (int n = 1; n <= 3; ++n) {
    ChoiceRequest request;
    request.title = "Tarvix for Windows - Modem Problem";
    request.text = "The fax modem on /dev/ttyS0 does not answer.";
    // Only in the second pass is the caption of button 1459 replaced. The other passes must show
    // the default text.
    if (n == 2) request.caption[1] = "&Retry Now";
    QString second;
    bool escapeKeptItOpen = false;
    WhenModal([&, n](QDialog* d) {
      second = FindCtl<QPushButton>(d, 1459)->text();
      // Escape is sent straight to the dialog, and the box must still be visible afterwards, so
      // Escape alone never ends it.
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(d, &esc);
      escapeKeptItOpen = d->isVisible();
      if (n == 1) Screenshot(d, "choice");
      FindCtl<QPushButton>(d, 1457 + n)->click();
    });
    CChoiceDlg dialog(request);
    EXPECT_EQ(dialog.DoModal(), n);
    EXPECT_EQ(dialog.Choice(), n);
    EXPECT_TRUE(escapeKeptItOpen);
    EXPECT_EQ(second, n == 2 ? "&Retry Now" : "I have &Fixed the Problem and want to Retry");
  }
}

// The engine takes its question back (the modem's device came back while the user was
// asked): the open box closes by itself without a choice, and an answer meant for it never
// ends the engine's next question.
std::atomic<bool> g_deviceBack{false};
// These globals count the askChoice hook calls and report whether the device is back. The hook
// lambdas reach them without captures.
std::atomic<int> g_asked{0};
TEST_F(SmallDialogsTest, AQuestionTakenBackClosesItsBoxWithoutAnAnswer) {
  g_deviceBack = false;
  g_asked = 0;
  ModemUiHooks hooks;
  hooks.askChoice = [] { ++g_asked; };
  SetModemUiHooks(hooks);
  std::atomic<int> first{-1};
  // The engine thread blocks in AskModemErrorChoice until it gets an answer or its predicate
  // reports the device back.
  std::thread engine([&] { first = AskModemErrorChoice("Modem1 Error", "gone", [] { return g_deviceBack.load(); }); });
  // Waits until the engine has asked once before the box is opened.
  ASSERT_TRUE(PumpUntil([] { return g_asked.load() == 1; }, 10000));
  std::uint32_t ask = 0;
  // ModemChoiceRequest fills ask with the handle that AnswerModemChoice takes later.
  CChoiceDlg dialog(ModemChoiceRequest(&ask));
  bool shown = false;
  WhenModal([&](QDialog* d) {
    shown = true;
    g_deviceBack = true;  // no button is pressed
    // A box that stays is closed with Run Without at last, so that the case fails, not hangs.
    QTimer::singleShot(20000, d, [d] { FindCtl<QPushButton>(d, 1460)->click(); });
  });
  // No button was clicked, so a result of 0 shows the box closed itself after the question was
  // taken back.
  EXPECT_EQ(dialog.DoModal(), 0);
  engine.join();
  EXPECT_TRUE(shown);
  EXPECT_EQ(dialog.Choice(), 0);
  EXPECT_EQ(first.load(), kChoiceFixed) << "the engine tries the device again";

  // The next question: a late answer to the first one does not end it; its own does.
  std::atomic<int> second{-1};
  // A second question with no taken-back predicate. The stale handle ask must not end it, only
  // ask2.
  std::thread engine2([&] { second = AskModemErrorChoice("Modem1 Error", "again"); });
  ASSERT_TRUE(PumpUntil([] { return g_asked.load() == 2; }, 10000));
  std::uint32_t ask2 = 0;
  ModemChoiceRequest(&ask2);
  AnswerModemChoice(ask, kChoiceRunWithout);
  // A waiting count of 1 shows the second question is still open after the stale answer.
  EXPECT_EQ(g_ModemErrorWaiting.load(), 1) << "a late answer ended the next question";
  AnswerModemChoice(ask2, kChoiceConfigure);
  engine2.join();
  EXPECT_EQ(second.load(), kChoiceConfigure);
  // The hooks are cleared so later cases do not call this test's lambdas.
  SetModemUiHooks({});
}

// GetWindowsVersionCode and BuildWindowsVersionText fill the globals that the about box reads. On
// Linux the code is 0 and the text starts with "Linux ".
TEST_F(SmallDialogsTest, AboutShowsVersionAndSystem) {
  GetWindowsVersionCode();
  BuildWindowsVersionText();
  QString title, text;
  WhenModal([&](QDialog* d) {
    title = d->windowTitle();
    text = FindCtl<QLabel>(d, 1658)->text();
    Screenshot(d, "about");
    FindCtl<QPushButton>(d, 1)->click();
  });
  CAboutDlg about;
  about.DoModal();
  EXPECT_EQ(title, "About Tarvix for Windows");
  EXPECT_TRUE(text.startsWith("Version: 17.12.01 - Linux Type: ")) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8(g_WindowsVersionText)));
  EXPECT_TRUE(QString::fromUtf8(g_WindowsVersionText).startsWith("Linux "));
  EXPECT_EQ(g_WindowsVersionCode, 0);
}

// Button 1792 ends the window with result 1, and label 1791 shows the text given to the
// constructor.
TEST_F(SmallDialogsTest, MessageWindowClosesOnOk) {
  QString text;
  WhenModal([&](QDialog* d) {
    text = FindCtl<QLabel>(d, 1791)->text();
    Screenshot(d, "message_window");
    FindCtl<QPushButton>(d, 1792)->click();
  });
  CMessageWindowDlg window("Tarvix for Windows", "Tarvix for Windows is installed on your Hard-Drive.");
  EXPECT_EQ(window.DoModal(), 1);
  EXPECT_EQ(text, "Tarvix for Windows is installed on your Hard-Drive.");
}

// Index 2 is shown as entry 3 and stored under names ending in 3. A 200-character name is kept as
// 127 characters, both in memory and in the store.
TEST_F(SmallDialogsTest, SpeedDialSavesBoundedFieldsOnOkOnly) {
  g_Settings.ChangeTexts([](TextSettings& t) { SafeStrCpy(t.SpeedDial[2].Recipient, "Old Name", 129); });
  QString title, tip;
  WhenModal([&](QDialog* d) {
    title = d->windowTitle();
    tip = FindCtl<QLineEdit>(d, 1031)->toolTip();
    EXPECT_EQ(FindCtl<QLineEdit>(d, 1031)->text(), "Old Name");
    FindCtl<QLineEdit>(d, 1031)->setText(QString(200, 'R'));
    FindCtl<QLineEdit>(d, 1033)->setText("+1 555 0100");
    FindCtl<QLineEdit>(d, 1035)->setText("555 0101");
    Screenshot(d, "speed_dial");
    FindCtl<QPushButton>(d, 1037)->click();
  });
  CSpeedDialDlg dialog(2);
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_EQ(title, "Configure Speed Dial Entry 3");
  EXPECT_EQ(tip, "Person or business to receive a fax.");
  EXPECT_EQ(std::string(g_Settings.Texts()->SpeedDial[2].Recipient), std::string(127, 'R'));
  char stored[300];
  RegReadString(kSectionConfigure, "SpeedDialRecipient3", "", stored, sizeof stored);
  EXPECT_EQ(std::string(stored), std::string(127, 'R'));
  RegReadString(kSectionConfigure, "SpeedDialFaxNum3", "", stored, sizeof stored);
  EXPECT_STREQ(stored, "+1 555 0100");
  RegReadString(kSectionConfigure, "SpeedDialVoiceNum3", "", stored, sizeof stored);
  EXPECT_STREQ(stored, "555 0101");

  // Cancel keeps everything.
  WhenModal([&](QDialog* d) {
    FindCtl<QLineEdit>(d, 1031)->setText("Changed");
    FindCtl<QPushButton>(d, 1038)->click();
  });
  g_Settings.WantToolTip = 0;
  CSpeedDialDlg again(2);
  again.DoModal();
  EXPECT_EQ(std::string(g_Settings.Texts()->SpeedDial[2].Recipient), std::string(127, 'R'));
}

// "From FaxBook" hides the editor while the picker runs and shows it again: the
// editor is still open and modal, shows the picked entry, and OK saves it. When nothing
// was picked, what the user typed stays.
TEST_F(SmallDialogsTest, SpeedDialFromFaxBookComesBackAndSaves) {
  // The hook replaces the FaxBook window. On a pick it sets the current recipient and number as
  // that window would, and it returns whether an entry was picked.
  bool pick = true;
  int picker_runs = 0;
  SetFaxBookPickerHook([&] {
    ++picker_runs;
    // What the FaxBook window leaves set when the user picked an entry.
    if (pick)
      g_Settings.ChangeTexts([](TextSettings& t) {
        SafeStrCpy(t.CurrentRecipient(), "Bob Picked", 129);
        SafeStrCpy(t.CurrentFaxNumber(), "555 0199", 129);
      });
    return pick;
  });
  bool backAndModal = false;
  QString recipientShown;
  WhenModal([&](QDialog* d) {
    // Clicking 1036 runs the picker. The 20-unit timer checks afterwards that the editor is
    // visible again, is the active modal widget and shows the picked name, and then clicks OK.
    FindCtl<QPushButton>(d, 1036)->click();
    QTimer::singleShot(20, [&, d] {
      backAndModal = d->isVisible() && QApplication::activeModalWidget() == d;
      recipientShown = FindCtl<QLineEdit>(d, 1031)->text();
      FindCtl<QPushButton>(d, 1037)->click();
    });
  });
  // Index 4 is stored as SpeedDialRecipient5.
  CSpeedDialDlg dialog(4);
  EXPECT_EQ(dialog.DoModal(), 1);
  EXPECT_EQ(picker_runs, 1);
  EXPECT_TRUE(backAndModal);
  EXPECT_EQ(recipientShown, "Bob Picked");
  EXPECT_STREQ(g_Settings.Texts()->SpeedDial[4].Recipient, "Bob Picked");
  EXPECT_STREQ(g_Settings.Texts()->SpeedDial[4].FaxNum, "555 0199");
  char stored[200];
  RegReadString(kSectionConfigure, "SpeedDialRecipient5", "", stored, sizeof stored);
  EXPECT_STREQ(stored, "Bob Picked");

  // The picker closed without a pick: the typed entry is not replaced by the last recipient.
  pick = false;
  QString typedRecipient, typedNumber;
  WhenModal([&](QDialog* d) {
    FindCtl<QLineEdit>(d, 1031)->setText("Typed Name");
    FindCtl<QLineEdit>(d, 1033)->setText("555 0123");
    FindCtl<QPushButton>(d, 1036)->click();
    QTimer::singleShot(20, [&, d] {
      typedRecipient = FindCtl<QLineEdit>(d, 1031)->text();
      typedNumber = FindCtl<QLineEdit>(d, 1033)->text();
      FindCtl<QPushButton>(d, 1037)->click();
    });
  });
  CSpeedDialDlg typed(1);
  EXPECT_EQ(typed.DoModal(), 1);
  EXPECT_EQ(typedRecipient, "Typed Name");
  EXPECT_EQ(typedNumber, "555 0123");
  EXPECT_STREQ(g_Settings.Texts()->SpeedDial[1].Recipient, "Typed Name");
  SetFaxBookPickerHook({});
}

// Every mnemonic of the speed dial editor is its own: Alt+F belongs to "From &FaxBook" alone
// (the Fax Number label took F too, and two owners of a mnemonic take turns in focus
// instead of pressing the button).
TEST_F(SmallDialogsTest, SpeedDialMnemonicsAreDistinctAndAltFReachesTheFaxBookButton) {
  // The hook counts calls and never picks, so it can show Alt+F was not pressed.
  int picker_runs = 0;
  SetFaxBookPickerHook([&] {
    ++picker_runs;
    return false;
  });
  QStringList letters;
  QKeySequence shortcut;
  WhenModal([&](QDialog* d) {
    // Gathers the letter after the first '&' of each label and button. Six letters are expected
    // with no repeats.
    for (QWidget* w : d->findChildren<QWidget*>()) {
      QString text;
      if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
      if (auto* b = qobject_cast<QPushButton*>(w)) text = b->text();
      const int amp = text.indexOf('&');
      if (amp >= 0 && amp + 1 < text.size()) letters << text.mid(amp + 1, 1).toUpper();
    }
    shortcut = FindCtl<QPushButton>(d, 1036)->shortcut();
    FindCtl<QPushButton>(d, 1038)->click();
  });
  CSpeedDialDlg dialog(0);
  dialog.DoModal();
  EXPECT_EQ(letters.size(), 6) << letters.join(",").toStdString();
  EXPECT_EQ(letters.removeDuplicates(), 0) << letters.join(",").toStdString();
  EXPECT_EQ(shortcut, QKeySequence(Qt::ALT | Qt::Key_F)) << "Alt+F is the From FaxBook button's, and no one else's";
  EXPECT_EQ(picker_runs, 0);
  SetFaxBookPickerHook({});
}

// The splash is 488 by 352 and hides itself through its timer within the pump limit. HideSplash
// hides it at once and stops the timer.
TEST_F(SmallDialogsTest, SplashHidesItselfAfterItsTime) {
  CSplashWnd splash;
  splash.ShowSplash();
  EXPECT_TRUE(splash.isVisible());
  EXPECT_TRUE(splash.TimerRunning());
  EXPECT_EQ(splash.size(), QSize(488, 352));
  Screenshot(&splash, "splash");
  EXPECT_TRUE(PumpUntil([&] { return !splash.isVisible(); }, 30000));
  splash.ShowSplash();
  splash.HideSplash();
  EXPECT_FALSE(splash.isVisible());
  EXPECT_FALSE(splash.TimerRunning());
}

// Runs only to take pictures. Buttons 1257 and 1289 close the two boxes.
TEST_F(SmallDialogsTest, MessageDialogAndTextViewPictures) {
  if (getenv("TARVIX_SCREENSHOT_DIR") == nullptr) GTEST_SKIP() << "pictures only";
  MessageDialogRequest ask;
  ask.title = "Tarvix for Windows, Your Name";
  ask.buttons[0] = "&Apply";
  ask.editText = "Ann Example";
  ask.editSize = 81;
  ask.text =
      "Enter your [Email From] name or your company name:\n\nThis is the name that will appear in the "
      "from field of all your outgoing email fax.\n\nThis name must be accurate so people know to who "
      "they are replying to when they answer your fax messages.";
  WhenModal([](QDialog* d) {
    Screenshot(d, "message_dialog");
    FindCtl<QPushButton>(d, 1257)->click();
  });
  ShowMessageDialog(ask);
  WhenModal([](QDialog* d) {
    Screenshot(d, "text_view");
    FindCtl<QPushButton>(d, 1289)->click();
  });
  CTextViewDlg view("Event Details",
                    "Event Number: 17\r\nRecipient: Ann Example\r\nFax Number: 555 0100\r\nPages: 3\r\n");
  view.DoModal();
}

}  // namespace
