// "Email Fax Setup" (286), "SMTP Setup" (287), the message editor and the merge-field
// dialog (289), the last error viewer, and "Forward Fax to Fax Setup" (319), driven by
// control ids. At the end, e-mail set up through these windows alone sends a fax event to
// aiosmtpd with the settings as the mail engine reads them (MailConfigFromSettings).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QGroupBox>
#include <QImage>
#include <QScreen>
#include <QTextBlock>
#include <QTimer>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "desk/ui/forward_fax_setup_dlg.h"
#include "internet/email_setup.h"
#include "internet/mail_config.h"
#include "internet/mail_log.h"
#include "internet/smtp_session.h"
#include "internet/ui/email_setup_dlg.h"
#include "internet/ui/message_edit_dlg.h"
#include "mail_test_util.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/file_chooser.h"
#include "platform/ui/qt_prompter.h"
#include "platform/ui/shell_open.h"
#include "support/dialog_test_util.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

// Reads in binary so the "\r\n" ends written by the save functions come back byte for byte. A file
// that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every path or URL the dialogs ask the shell to open, in order. RecordOpen reports success, so
// the dialogs carry on as if the open worked.
QStringList g_opened;
bool RecordOpen(const QString& what) {
  g_opened << what;
  return true;
}

// Types into a line edit as a user does (each key a change).
void Type(QLineEdit* edit, const QString& text) {
  // Focus comes first so the keys reach this edit. Selecting all and deleting empties the box
  // through the edit itself before the keys are sent, so the dialog's change handlers see every
  // step.
  edit->setFocus();
  edit->selectAll();
  edit->del();
  TypeInto(edit, text);
}

// SetUp makes a program folder, loads the settings from the store and routes shell opens to
// RecordOpen. TearDown removes the opener and chooser hooks and closes the mail debug log, so no
// test leaves them set for the next.
class EmailSetupUiTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    folder_ = MakeProgramFolder();
    LoadSettings();
    g_opened.clear();
    SetShellOpener(RecordOpen);
  }
  void TearDown() override {
    SetShellOpener(nullptr);
    SetFileChooser(nullptr);
    internet::CloseMailDebugLog();
    TempStoreTest::TearDown();
  }
  std::string Stored(const char* name) {
    std::string value;
    if (!SettingsStore::Current()->Get(RegKeyPath(kSectionConfigure), name, &value)) return "<none>";
    return value;
  }
  std::string folder_;
};

// RunModal shows the dialog and runs the callback while it is modal. The callback must end the
// dialog, here with Apply (1349), and RunModal returns the dialog's result.
TEST_F(EmailSetupUiTest, EveryFieldIsWrittenAndShownAgain) {
  CEmailFaxSetupDlg dlg;
  const int result = RunModal(dlg, [&] {
    // The maximum lengths checked are what each box accepts; the server box takes 255, the same
    // field size SetServerPort keeps within.
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1312)->maxLength(), 80);
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1314)->maxLength(), 127);
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1320)->maxLength(), 255);
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1333)->maxLength(), 127);
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1336)->maxLength(), 259);
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1342)->text(), "notepad");
    EXPECT_EQ(dlg.CheckedPauseItem(), 32811);
    Type(dlg.Ctl<QLineEdit>(1312), "Erin Example");
    Type(dlg.Ctl<QLineEdit>(1314), "erin @example.org");
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1314)->text(), "erin@example.org") << "the blank is filtered out";
    // These two radio choices come back after Apply as SendType "2" and SubjectFromSendFaxBox "0".
    dlg.Ctl<QRadioButton>(1318)->click();
    Type(dlg.Ctl<QLineEdit>(1320), "mail.example.net:587");
    dlg.Ctl<QRadioButton>(1331)->click();
    Type(dlg.Ctl<QLineEdit>(1333), "Fax from Erin");
    // The label beside the subject counts its bytes: the 13-character subject shows as "13 Bytes".
    EXPECT_EQ(dlg.Ctl<QLabel>(1330)->text(), "13 Bytes");
    // Index 0 of the format box changes EmailFileFormat in memory only, as the two checks after
    // the dialog show.
    dlg.Ctl<QComboBox>(1328)->setCurrentIndex(0);
    Type(dlg.Ctl<QLineEdit>(1342), "mousepad");
    Type(dlg.Ctl<QLineEdit>(1345), "bluefish");
    dlg.Ctl<QPlainTextEdit>(1348)->setPlainText("ann@example.org (Ann Smith)\nbob@example.net (Bob)\n");
    PostWindowCommand(dlg.Handle(), 32820, 0);  // 10 seconds between mails
    // The command is posted, so it is handled by the event loop. The test pumps until the checked
    // item moves instead of reading it at once.
    ASSERT_TRUE(PumpUntil([&] { return dlg.CheckedPauseItem() == 32820; }));
    Screenshot(&dlg, "email_fax_setup_286");
    dlg.Ctl<QPushButton>(1349)->click();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Stored("CurrentFromName"), "Erin Example");
  EXPECT_EQ(Stored("CurrentFromEmailAddress"), "erin@example.org");
  EXPECT_EQ(Stored("SendType"), "2");
  EXPECT_EQ(Stored("EmailServer"), "mail.example.net:587");
  EXPECT_EQ(Stored("SubjectFromSendFaxBox"), "0");
  EXPECT_EQ(Stored("EmailSubject"), "Fax from Erin");
  EXPECT_EQ(Stored("EditFaxEmailText"), "mousepad");
  EXPECT_EQ(Stored("EditFaxEmailHtml"), "bluefish");
  EXPECT_EQ(Stored("SleepSecondsBetweenEachEmailSent"), "10000");
  EXPECT_EQ(Stored("MsgLineBreakAt"), "78");
  EXPECT_EQ(g_Settings.EmailFileFormat.load(), 0u) << "the format changes in memory only";
  EXPECT_EQ(Stored("EmailFileFormat"), "<none>");
  // The forward list is written to data/EAF.txt under the program folder, with "\r\n" line ends.
  EXPECT_EQ(ReadFile(folder_ + "/data/EAF.txt"), "ann@example.org (Ann Smith)\r\nbob@example.net (Bob)\r\n");

  // Defaults are restored in memory and the store is read again, so the second dialog can only
  // show what Apply stored.
  ResetSettingsToDefaults();
  LoadSettings();
  CEmailFaxSetupDlg again;
  RunModal(again, [&] {
    EXPECT_EQ(again.Ctl<QLineEdit>(1312)->text(), "Erin Example");
    EXPECT_EQ(again.Ctl<QLineEdit>(1314)->text(), "erin@example.org");
    EXPECT_TRUE(again.Ctl<QRadioButton>(1318)->isChecked());
    EXPECT_TRUE(again.Ctl<QRadioButton>(1331)->isChecked());
    EXPECT_EQ(again.Ctl<QLineEdit>(1333)->text(), "Fax from Erin");
    EXPECT_EQ(again.CheckedPauseItem(), 32820);
    EXPECT_EQ(again.Ctl<QPlainTextEdit>(1348)->toPlainText(), "ann@example.org (Ann Smith)\nbob@example.net (Bob)\n");
    // EndDialog(2) closes without Apply, so nothing more is written.
    again.EndDialog(2);
  });
}

TEST_F(EmailSetupUiTest, EmptyForwardListIsRefusedAndNothingIsWritten) {
  // A stored pause of 700 ms is not in the menu. The subject is changed, yet Apply is refused for
  // the empty forward list, so neither value may reach the store.
  ApplySetting("SleepSecondsBetweenEachEmailSent", "700");
  LoadSettings();
  CEmailFaxSetupDlg dlg;
  RunModal(dlg, [&] {
    EXPECT_EQ(dlg.CheckedPauseItem(), 32823) << "a pause not in the list checks the 60-second item";
    Type(dlg.Ctl<QLineEdit>(1333), "Changed subject");
    dlg.Ctl<QPushButton>(1349)->click();
    ASSERT_EQ(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Last().text, "Please enter at least one email address to send to.");
    EXPECT_TRUE(dlg.isVisible()) << "Apply stops; the dialog stays";
    EXPECT_TRUE(dlg.isEnabled());
    dlg.EndDialog(2);
  });
  EXPECT_EQ(Stored("EmailSubject"), "<none>") << "nothing written";
  EXPECT_EQ(Stored("SleepSecondsBetweenEachEmailSent"), "700");
  // stat fails because no list file was created.
  struct stat st;
  EXPECT_NE(stat((folder_ + "/data/EAF.txt").c_str(), &st), 0);
}

namespace {

// The whole screen (the window manager's frames and the box over its dialog), when pictures
// are asked for.
void ScreenPicture(const char* name) {
  // Returns at once when the variable is unset or empty or there is no primary screen. Window id 0
  // grabs the whole desktop.
  const char* dir = getenv("TARVIX_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0' || QGuiApplication::primaryScreen() == nullptr) return;
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString("%1/%2.png").arg(dir, name));
}

// The real message box that answers a refusal: its caption and text, pictured, then OK.
struct BoxSeen {
  QString caption, text;
  bool seen = false;
};
// The callback is registered for the next modal QMessageBox, before the click that raises it. It
// records the caption and text, pumps events for 300 ms, takes the pictures and clicks the button
// whose object name carries kPromptOk.
void AnswerTheBox(BoxSeen* box, const char* picture) {
  WhenModal(
      [box, picture](QDialog* d) {
        box->seen = true;
        box->caption = d->windowTitle();
        box->text = static_cast<QMessageBox*>(d)->text();
        PumpUntil([] { return false; }, 300);  // drawn before the picture
        Screenshot(d, picture);
        ScreenPicture((std::string(picture) + "_screen").c_str());
        d->findChild<QAbstractButton*>(QString("promptButton%1").arg(kPromptOk))->click();
      },
      "QMessageBox");
}

}  // namespace

// A forward line longer than a line of the list holds is refused with a message where it is
// typed, the caret on it; the list file is not touched. Shortened, it is saved as typed.
TEST_F(EmailSetupUiTest, AForwardLineThatDoesNotFitIsRefusedNotCut) {
  const std::string list = folder_ + "/data/EAF.txt";
  std::ofstream(list, std::ios::binary) << "old@example.org (Old)\r\n";
  // 81 characters; its first 80 would be another valid address ("...example.com.a").
  const std::string longLine = "accounts.receivable.department.of.the.north.region@a-branch-office.example.com.au";
  ASSERT_EQ(longLine.size(), 81u);
  // A real QtPrompter replaces the scripted one for this scope, so the refusal appears as an
  // actual QMessageBox that AnswerTheBox can catch.
  QtPrompter real;
  ScopedPrompter shown(&real);
  CEmailFaxSetupDlg dlg;
  BoxSeen box;
  RunModal(dlg, [&] {
    auto* edit = dlg.Ctl<QPlainTextEdit>(1348);
    edit->clear();
    edit->setFocus();
    TypeInto(edit, "ann@example.org (Ann Smith)");
    // Return sent as a key event starts a second line as a user's key would, so the long line
    // becomes block 1.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(edit, &enter);
    TypeInto(edit, QString::fromStdString(longLine));
    // The caret is moved to the start, so the check below proves that the refusal itself put it
    // back on block 1.
    edit->moveCursor(QTextCursor::Start);
    AnswerTheBox(&box, "forward_line_too_long");
    dlg.Ctl<QPushButton>(1349)->click();
    EXPECT_TRUE(box.seen);
    EXPECT_TRUE(dlg.isVisible()) << "Apply stops; the dialog stays";
    EXPECT_EQ(edit->textCursor().blockNumber(), 1) << "the caret on the line to shorten";
    EXPECT_EQ(ReadFile(list), "old@example.org (Old)\r\n") << "nothing written";
    // Shortened by a key, the list is saved as typed.
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    // The saved result below shows that this Backspace removed the long line's last character, so
    // the refusal left the caret at the end of that line. 81 characters become 80, and the second
    // Apply saves and closes.
    QApplication::sendEvent(edit, &back);
    dlg.Ctl<QPushButton>(1349)->click();
  });
  EXPECT_EQ(box.caption, "Tarvix for Windows");
  EXPECT_EQ(box.text.toStdString(),
            "This [To: Email Addresses] line is too long to be saved:\n" + longLine +
                "\n\nA line can hold at most 80 characters (a letter outside A-Z may take two or more). Please "
                "shorten it.");
  EXPECT_EQ(ReadFile(list), "ann@example.org (Ann Smith)\r\n" + longLine.substr(0, 80) + "\r\n");
}

// A message longer than a message file holds is refused on Save/Exit with a message; the
// editor stays open with the text as typed and the file as it was. Shortened, it saves.
TEST_F(EmailSetupUiTest, AMessageThatDoesNotFitIsRefusedNotCut) {
  const std::string message = folder_ + "/messages/faxmsg.txt";
  std::ofstream(message, std::ios::binary) << "Hello [%$%FN],\n";
  QtPrompter real;
  ScopedPrompter shown(&real);
  CMessageEditDlg editor(message);
  BoxSeen box;
  // 30,642 characters and an accented letter at the end: 30,644 bytes, one past the limit,
  // the last character's second byte the one that does not fit.
  const QString tooLong = QString(30642, QChar('m')) + QString::fromUtf8("\xc3\xa9");
  bool stillOpen = false;
  RunModal(editor, [&] {
    // The message editor's text box. selectAll followed by insertPlainText replaces the whole text
    // through the edit, which sets the changed flag the pump waits for.
    auto* edit = editor.Ctl<QPlainTextEdit>(1377);
    edit->selectAll();
    edit->insertPlainText(tooLong);
    ASSERT_TRUE(PumpUntil([&] { return editor.Changed(); }));
    edit->moveCursor(QTextCursor::End);
    AnswerTheBox(&box, "message_too_long");
    // Save/Exit is posted, so the box appears while events run. The pumps wait for it and then 200
    // ms more, long enough that a close would already have happened.
    PostWindowCommand(editor.Handle(), 32826, 0);  // Save/Exit
    ASSERT_TRUE(PumpUntil([&] { return box.seen; }));
    PumpUntil([] { return false; }, 200);
    // Read here inside the callback, because the second Save/Exit below closes the editor.
    stillOpen = editor.isVisible();
    EXPECT_EQ(edit->toPlainText(), tooLong) << "the text stays as typed";
    EXPECT_TRUE(editor.Changed());
    EXPECT_EQ(ReadFile(message), "Hello [%$%FN],\n") << "the file as it was";
    // One character less fits: Save/Exit saves it whole and closes.
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    // Backspace at the end removes the accented letter, two bytes, leaving 30,642 bytes under the
    // 30,643 limit. That is why the file ends up as only the 'm's.
    QApplication::sendEvent(edit, &back);
    PostWindowCommand(editor.Handle(), 32826, 0);
  });
  EXPECT_TRUE(stillOpen) << "the editor stays open to shorten the message";
  EXPECT_EQ(box.caption, "Tarvix for Windows");
  EXPECT_EQ(box.text.toStdString(),
            "The message is too long to be saved: it takes 30644 characters, and a message file holds at most 30643 "
            "(a letter outside A-Z may take two or more).\n\nPlease shorten it. Nothing was saved.");
  EXPECT_EQ(ReadFile(message), std::string(30642, 'm'));
}

TEST_F(EmailSetupUiTest, SmtpSetupPortsHeloAndRequirements) {
  // The SMTP text carries port 25, the POP3 server is empty and the HELO domain is the computer
  // name, so the final Apply has nothing to ask.
  ApplySetting("EmailServer", "smtp.example.com:25");
  ApplySetting("Pop3Server", "");
  ApplySetting("HeloAndDomainLh", internet::ComputerName());
  LoadSettings();
  CSmtpSetupDlg dlg;
  const int result = RunModal(dlg, [&] {
    // The port box shows the part of the server text after its colon.
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1353)->text(), "25");
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1358)->text(), "smtp.example.com:25") << "an empty POP3 server takes the SMTP text";
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1364)->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dlg.Ctl<QRadioButton>(1368)->isChecked()) << "AUTH LOGIN by default";
    EXPECT_FALSE(dlg.Ctl<QLineEdit>(1370)->isEnabled());
    // Typing the port rewrites the server text at once, as SetServerPort does: ":25" becomes
    // ":465".
    Type(dlg.Ctl<QLineEdit>(1353), "465");
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1351)->text(), "smtp.example.com:465") << "the port typed in two places: one wins";
    // The POP3 text had been copied from the SMTP text with port 25. Its own port box rewrites it
    // the same way, to ":995".
    Type(dlg.Ctl<QLineEdit>(1360), "995");
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1358)->text(), "smtp.example.com:995");
    // Clearing the HELO box and answering No leaves it ticked.
    prompter_.Script({kPromptNo});
    dlg.Ctl<QCheckBox>(1355)->click();
    ASSERT_EQ(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Last().default_answer, kPromptNo);
    EXPECT_TRUE(dlg.Ctl<QCheckBox>(1355)->isChecked());
    // This choice enables 1370, which is then typed as 120. After Apply the requirement reads 1
    // and SecondsBetweenPop3 120.
    dlg.Ctl<QRadioButton>(1367)->click();
    EXPECT_TRUE(dlg.Ctl<QLineEdit>(1370)->isEnabled());
    Type(dlg.Ctl<QLineEdit>(1370), "120");
    Type(dlg.Ctl<QLineEdit>(1362), "erin");
    Type(dlg.Ctl<QLineEdit>(1364), "s3cret");
    // Index 3 of the delay box is read back as SlowAuthLoginDelay 3. After the single click on
    // 1371, SendEhloAndHelo reads 0.
    dlg.Ctl<QComboBox>(1373)->setCurrentIndex(3);
    dlg.Ctl<QCheckBox>(1371)->click();
    Screenshot(&dlg, "smtp_setup_287");
    prompter_.Clear();
    dlg.Ctl<QPushButton>(1375)->click();
    EXPECT_EQ(prompter_.Count(), 0u) << "nothing missing, the HELO domain is this computer's";
  });
  EXPECT_EQ(result, 1);
  const auto t = g_Settings.Texts();
  EXPECT_STREQ(t->EmailServer, "smtp.example.com:465");
  EXPECT_STREQ(t->Pop3Server, "smtp.example.com:995");
  EXPECT_STREQ(t->EmailServeUsername, "erin");
  EXPECT_STREQ(t->EmailServePassword, "s3cret");
  EXPECT_EQ(g_Settings.EmailServerSmtpRequirements.load(), 1);
  EXPECT_EQ(g_Settings.SecondsBetweenPop3.load(), 120u);
  EXPECT_EQ(g_Settings.SlowAuthLoginDelay.load(), 3);
  EXPECT_EQ(g_Settings.SendEhloAndHelo.load(), 0u);
  EXPECT_EQ(Stored("EmailServePassword"), "<none>") << "the store gets them with the Email Fax Setup's Apply";
}

// The certificate check (SmtpTlsVerify) has its control: on by default, turned off only
// after a warning that the user confirms, written to the store with Apply (each send
// reads it from there).
TEST_F(EmailSetupUiTest, SmtpSetupCertificateCheckIsOffOnlyAfterAWarning) {
  ApplySetting("EmailServer", "mail.example.net:587");
  ApplySetting("HeloAndDomainLh", internet::ComputerName());
  ApplySetting("EmailServeUsername", "erin@example.net");
  ApplySetting("EmailServePassword", "s3cret-pass");
  LoadSettings();
  // With nothing stored, the mail engine's configuration verifies certificates.
  EXPECT_TRUE(internet::MailConfigFromSettings().tls_verify);
  CSmtpSetupDlg dlg;
  const int result = RunModal(dlg, [&] {
    auto* box = dlg.Ctl<QCheckBox>(1377);
    if (box == nullptr) {  // end the dialog, or the test would wait for it forever
      ADD_FAILURE() << "no control 1377";
      // Clicking 1376 ends the dialog so RunModal returns and the test can report its failure.
      dlg.Ctl<QPushButton>(1376)->click();
      return;
    }
    EXPECT_TRUE(box->isChecked()) << "on when nothing is stored";
    EXPECT_NE(box->text().indexOf("certificate"), -1);
    Screenshot(&dlg, "smtp_setup_287_tls");
    prompter_.Script({kPromptNo});
    box->click();
    ASSERT_EQ(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Last().default_answer, kPromptNo) << "No is the default answer";
    EXPECT_EQ(prompter_.Last().icon, PromptIcon::kWarning);
    EXPECT_NE(prompter_.Last().text.find("read your Username and Password"), std::string::npos);
    EXPECT_TRUE(box->isChecked()) << "No keeps the check";
    // The sequence is: off with Yes, back on with no question, then off once more with Yes. Apply
    // therefore stores "0".
    prompter_.Script({kPromptYes});
    box->click();
    EXPECT_FALSE(box->isChecked());
    prompter_.Clear();
    box->click();  // back on: no question
    EXPECT_EQ(prompter_.Count(), 0u);
    prompter_.Script({kPromptYes});
    box->click();
    prompter_.Clear();
    dlg.Ctl<QPushButton>(1375)->click();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Stored("SmtpTlsVerify"), "0");
  EXPECT_FALSE(internet::MailConfigFromSettings().tls_verify);
  // A new dialog reads the stored state. Turning the check on asks nothing, and Apply stores "1"
  // again.
  CSmtpSetupDlg again;
  RunModal(again, [&] {
    EXPECT_FALSE(again.Ctl<QCheckBox>(1377)->isChecked()) << "shown as stored";
    again.Ctl<QCheckBox>(1377)->click();  // on again
    again.Ctl<QPushButton>(1375)->click();
  });
  EXPECT_EQ(Stored("SmtpTlsVerify"), "1");
}

TEST_F(EmailSetupUiTest, MessageFileCommandsAndTheEditor) {
  const std::string message = folder_ + "/messages/faxmsg.txt";
  ApplySetting("EmailMessageFile", message);
  // 30,601 bytes is one past the editor's 30,600 limit, so the edit button (1337) warns instead of
  // opening the editor.
  std::ofstream(message) << std::string(30601, 'a');
  LoadSettings();
  CEmailFaxSetupDlg dlg;
  RunModal(dlg, [&] {
    EXPECT_EQ(dlg.Ctl<QLabel>(1335)->text(), "30601 Bytes");
    prompter_.Script({kPromptNo});
    dlg.Ctl<QPushButton>(1337)->click();
    ASSERT_EQ(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Last().text.rfind("The size of the current email message file, " + message +
                                              ", is 30601 bytes. This editor can not load a file that is over 30600 "
                                              "bytes.",
                                          0),
              0u);
    // 30,600 bytes opens the editor; one typed character and Escape ask the save question.
    std::ofstream(message, std::ios::trunc) << std::string(30599, 'b') << "\n";
    // The file is now 30,599 'b's and a line end, exactly 30,600 bytes.
    prompter_.Clear();
    // Registered before the click that opens the editor. The callback checks the title and that
    // all 30,600 characters loaded, inserts the first merge field at the start, then sends Escape
    // with Yes queued for the save question.
    WhenModal(
        [&](QDialog* d) {
          auto* editor = static_cast<CMessageEditDlg*>(d);
          EXPECT_EQ(editor->windowTitle().toStdString(), "Insert Merge Fields into Message->" + message);
          auto* edit = editor->Ctl<QPlainTextEdit>(1377);
          EXPECT_EQ(edit->toPlainText().size(), 30600);
          EXPECT_FALSE(editor->Changed());
          edit->moveCursor(QTextCursor::Start);
          PostWindowCommand(editor->Handle(), 32827, 0);  // First Name
          ASSERT_TRUE(PumpUntil([&] { return editor->Changed(); }));
          Screenshot(editor, "message_editor");
          prompter_.Script({kPromptYes});
          QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
          QApplication::sendEvent(edit, &esc);
        },
        "tarvix::CMessageEditDlg");
    dlg.Ctl<QPushButton>(1337)->click();
    ASSERT_EQ(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Last().text, "There have been changes to the message.\n\nDo you want to save these changes?");
    // The field's 7-character code is inserted before the text, so the file starts with it
    // followed by the first 'b'.
    EXPECT_EQ(ReadFile(message).substr(0, 8), "[%$%FN]b") << "saved on Yes";
    // 30,600 plus the 7 inserted characters is 30,607. The label is read again once the editor
    // closes.
    EXPECT_EQ(dlg.Ctl<QLabel>(1335)->text(), "30607 Bytes") << "the size refreshed";
    // Closing without changes asks nothing.
    std::ofstream(message, std::ios::trunc) << "Hello [%$%FN]\n";
    prompter_.Clear();
    WhenModal([](QDialog* d) { d->reject(); }, "tarvix::CMessageEditDlg");
    dlg.Ctl<QPushButton>(1337)->click();
    EXPECT_EQ(prompter_.Count(), 0u) << prompter_.Last().text;
    // View opens the file with its program; with no message file the selection question.
    dlg.Ctl<QPushButton>(1339)->click();
    ASSERT_FALSE(g_opened.isEmpty());
    EXPECT_EQ(g_opened.last().toStdString(), message);
    // With the file box cleared there is nothing to view. The chooser returns an empty name, as a
    // cancelled selection does.
    dlg.Ctl<QLineEdit>(1336)->clear();
    SetFileChooser([](const FileChoiceRequest& r) {
      EXPECT_EQ(r.title, "Select Email Message File");
      return std::string();
    });
    prompter_.Script({kPromptYes});
    dlg.Ctl<QPushButton>(1339)->click();
    EXPECT_EQ(prompter_.Last().text,
              "You have not yet selected an Email Message file.\n\nAnswer [No] if you want to create an Email Message "
              "file now.\n\nWould you like to select an Email Message file now?");
    // The empty name reaches the store after events run, hence the pump rather than a direct
    // check.
    ASSERT_TRUE(PumpUntil([&] { return Stored("EmailMessageFile").empty(); })) << "cancelled: the empty name written";
    dlg.EndDialog(2);
  });
}

TEST_F(EmailSetupUiTest, MergeFieldsCopyToTheClipboard) {
  CMergeFieldsDlg dlg;
  RunModal(dlg, [&] {
    EXPECT_EQ(dlg.Ctl<QPushButton>(1380)->text(), "First Name");
    EXPECT_EQ(dlg.Ctl<QPushButton>(1400)->text(), "Merge Field 10");
    // The field button puts its code into 1403 and onto the clipboard. The check box 1405 is
    // stored at once, before the dialog closes.
    dlg.Ctl<QPushButton>(1384)->click();
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1403)->text(), "[%$%WN]");
    EXPECT_EQ(QApplication::clipboard()->text(), "[%$%WN]");
    dlg.Ctl<QCheckBox>(1405)->click();
    EXPECT_EQ(Stored("MergeFieldMinOnCopy"), "1");
    Screenshot(&dlg, "merge_fields_289");
    dlg.Ctl<QPushButton>(1406)->click();
  });
}

TEST_F(EmailSetupUiTest, LastErrorReportAndDebugLog) {
  CEmailFaxSetupDlg dlg;
  RunModal(dlg, [&] {
    // With no lastfee.txt the button writes a fixed sentence to lastfee2.txt, opens it and asks
    // nothing.
    dlg.Ctl<QPushButton>(1326)->click();
    ASSERT_FALSE(g_opened.isEmpty());
    EXPECT_EQ(g_opened.last().toStdString(), folder_ + "/sessions/lastfee2.txt");
    EXPECT_EQ(ReadFile(folder_ + "/sessions/lastfee2.txt"),
              "There is no evidence of an ERRORed fax attached to an email event.\r\n");
    EXPECT_EQ(prompter_.Count(), 0u) << "no report, no question";
    // Once a session log exists, its text is copied into lastfee2.txt. After Yes, a mailto link
    // carrying that text is opened, with the angle brackets replaced.
    std::ofstream(folder_ + "/sessions/lastfee.txt") << "<220 ready>\r\n535 refused\r\n";
    prompter_.Script({kPromptYes});
    dlg.Ctl<QPushButton>(1326)->click();
    ASSERT_EQ(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Last().text.rfind("Do you want to send this [Last Error] message to Quenlow Tech-Support?", 0),
              0u);
    EXPECT_NE(ReadFile(folder_ + "/sessions/lastfee2.txt").find("<220 ready>"), std::string::npos);
    // At least three opens by now: the first click's report and at least two more from the second
    // click, the last being the mailto link.
    ASSERT_GE(g_opened.size(), 3);
    EXPECT_TRUE(g_opened.last().startsWith("mailto:support@tarvix.example?subject=Last%20Error..."));
    EXPECT_TRUE(g_opened.last().contains("%5B220%20ready%5D")) << "< and > become [ and ]";
    // The debug log: started, viewed through a copy, still open afterwards.
    dlg.Ctl<QCheckBox>(1324)->click();
    EXPECT_TRUE(internet::MailDebugLogIsOpen());
    dlg.Ctl<QPushButton>(1325)->click();
    EXPECT_EQ(g_opened.last().toStdString(), folder_ + "/sessions/TmpLog.txt");
    EXPECT_TRUE(internet::MailDebugLogIsOpen());
    dlg.Ctl<QCheckBox>(1324)->click();
    EXPECT_FALSE(internet::MailDebugLogIsOpen());
    dlg.EndDialog(2);
  });
}

TEST_F(EmailSetupUiTest, ForwardFaxToFaxSetupAppliesOrCancels) {
  {
    CForwardToFaxSetupDlg dlg;
    EXPECT_TRUE(CForwardToFaxSetupDlg::IsOpen());
    EXPECT_EQ(RunModal(dlg, [&] {
                EXPECT_TRUE(dlg.Ctl<QRadioButton>(1627)->isChecked());
                EXPECT_EQ(dlg.Ctl<QLineEdit>(1621)->maxLength(), 128);
                // Tips().TipOf gives the tooltip text attached to a control id.
                EXPECT_EQ(dlg.Tips().TipOf(1621), "Fax number to forward all incoming faxes to.");
                dlg.Ctl<QLineEdit>(1621)->setText("+1 555 0100");
                dlg.Ctl<QLineEdit>(1623)->setText("Branch office");
                dlg.Ctl<QLineEdit>(1625)->setText("Forwarded fax");
                // 1627 is the choice checked by default. This one is read back as
                // ForwardFaxToFaxByInternet "1".
                dlg.Ctl<QRadioButton>(1628)->click();
                Screenshot(&dlg, "forward_fax_to_fax_setup_319");
                dlg.Ctl<QPushButton>(1630)->click();
              }),
              1);
  }
  EXPECT_FALSE(CForwardToFaxSetupDlg::IsOpen());
  EXPECT_EQ(Stored("ForwardFaxToFaxFaxNumber"), "+1 555 0100");
  EXPECT_EQ(Stored("ForwardFaxToFaxRecipient"), "Branch office");
  EXPECT_EQ(Stored("ForwardFaxToFaxSubject"), "Forwarded fax");
  EXPECT_EQ(Stored("ForwardFaxToFaxByInternet"), "1");
  CForwardToFaxSetupDlg again;
  RunModal(again, [&] {
    EXPECT_EQ(again.Ctl<QLineEdit>(1621)->text(), "+1 555 0100");
    EXPECT_TRUE(again.Ctl<QRadioButton>(1628)->isChecked());
    again.Ctl<QLineEdit>(1621)->setText("999");
    // 1629 closes after a change without storing it, as the last check shows.
    again.Ctl<QPushButton>(1629)->click();
  });
  EXPECT_EQ(Stored("ForwardFaxToFaxFaxNumber"), "+1 555 0100") << "Cancel stores nothing";
}

// E-mail set up through the windows alone, then a fax event sent with the settings as
// the mail engine reads them, to aiosmtpd with AUTH LOGIN on loopback.
TEST_F(EmailSetupUiTest, MailSetUpThroughTheWindowsReachesTheServer) {
  mailtest::SmtpServer server;
  // The loopback server accepts only this user name and password, and it keeps received messages
  // under the spool folder.
  ASSERT_TRUE(server.Start(dir_.Sub("spool"), {"--user", "erin@example.org", "--password", "Pa55-w0rd"}));
  const std::string message = folder_ + "/messages/faxmsg.txt";
  std::ofstream(message) << "Hello [%$%FN],\n\nyour fax is attached.\n";
  CEmailFaxSetupDlg dlg;
  RunModal(dlg, [&] {
    Type(dlg.Ctl<QLineEdit>(1312), "Erin Example");
    Type(dlg.Ctl<QLineEdit>(1314), "erin@example.org");
    dlg.Ctl<QRadioButton>(1316)->click();
    // This host has no dot, so SetServerPort would leave it unchanged. The port is therefore typed
    // into the SMTP Setup instead.
    Type(dlg.Ctl<QLineEdit>(1320), "localhost");
    Type(dlg.Ctl<QLineEdit>(1336), QString::fromStdString(message));
    dlg.Ctl<QComboBox>(1328)->setCurrentIndex(0);
    dlg.Ctl<QPlainTextEdit>(1348)->setPlainText("ann@example.org (Ann Smith)\n");
    // Registered before 1321 opens SMTP Setup. The callback types the host with the server's port,
    // picks the AUTH LOGIN choice, the credentials and delay index 0, clears 1371 if checked, and
    // applies.
    WhenModal(
        [&](QDialog* d) {
          auto* smtp = static_cast<CSmtpSetupDlg*>(d);
          Type(smtp->Ctl<QLineEdit>(1351), QStringLiteral("localhost:%1").arg(server.port()));
          smtp->Ctl<QRadioButton>(1368)->click();
          Type(smtp->Ctl<QLineEdit>(1362), "erin@example.org");
          Type(smtp->Ctl<QLineEdit>(1364), "Pa55-w0rd");
          smtp->Ctl<QComboBox>(1373)->setCurrentIndex(0);
          if (smtp->Ctl<QCheckBox>(1371)->isChecked()) smtp->Ctl<QCheckBox>(1371)->click();
          prompter_.Script({kPromptYes});  // the HELO fix question, if asked
          smtp->Ctl<QPushButton>(1375)->click();
        },
        "tarvix::CSmtpSetupDlg");
    dlg.Ctl<QPushButton>(1321)->click();
    // When SMTP Setup returns, the server box shows the text that dialog applied.
    EXPECT_EQ(dlg.Ctl<QLineEdit>(1320)->text(), QStringLiteral("localhost:%1").arg(server.port()));
    // This Apply writes every setting, the password included, to the store that the next start
    // reads.
    dlg.Ctl<QPushButton>(1349)->click();
  });
  // A new start reads what the windows stored.
  ResetSettingsToDefaults();
  LoadSettings();
  internet::MailConfig config = internet::MailConfigFromSettings();
  EXPECT_EQ(config.email_server, "localhost:" + std::to_string(server.port()));
  EXPECT_EQ(config.smtp_requirements, 2);
  EXPECT_EQ(config.username, "erin@example.org");
  EXPECT_EQ(config.from_name, "Erin Example");
  EXPECT_EQ(config.message_file, message);
  // Only this run's copy of the configuration gets the 20-second timeout; the store is unchanged.
  config.timeout_seconds = 20;
  std::vector<uint8_t> fax(20000);
  // Seed 7 makes the 20,000 fax bytes identical on every run. The MIME check compares the
  // attachment against this file.
  std::mt19937 gen(7);
  for (auto& b : fax) b = static_cast<uint8_t>(gen());
  const std::string faxPath = dir_.Sub("fax.tif");
  std::ofstream(faxPath, std::ios::binary).write(reinterpret_cast<const char*>(fax.data()), fax.size());
  FaxEvent ev = mailtest::EmailEvent("Ann Smith <ann@example.org>", "Your fax");
  internet::MailHooks hooks;
  // On failure the session log is printed, since it holds the SMTP exchange.
  EXPECT_EQ(internet::SendFaxAsEmail(0, &ev, faxPath, config, hooks, nullptr), 0)
      << ReadFile(folder_ + "/sessions/lastfee.txt");
  std::vector<std::string> verbs;
  // The server's command list also holds STORED and AUTHRESULT records. These are left out so only
  // the SMTP verbs are compared, in order.
  for (const std::string& c : server.Commands())
    if (c.rfind("STORED", 0) != 0 && c.rfind("AUTHRESULT", 0) != 0) verbs.push_back(c);
  EXPECT_EQ(verbs, (std::vector<std::string>{"EHLO", "AUTH LOGIN", "MAIL", "RCPT", "DATA", "QUIT"}));
  const auto messages = server.MessagePaths();
  ASSERT_EQ(messages.size(), 1u);
  const mailtest::RunResult check =
      mailtest::Run("/usr/bin/python3 " + mailtest::CheckMimeScript() + " " + messages[0] + " text " + faxPath);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("subject Your fax"), std::string::npos) << check.output;
  const std::string mail = ReadFile(messages[0]);
  EXPECT_NE(mail.find("Erin Example"), std::string::npos);
  // The message file's merge field has been replaced by the recipient's first name taken from the
  // event.
  EXPECT_NE(mail.find("Hello Ann,"), std::string::npos) << "the message file with its merge field";
}

}  // namespace

// Every group of Email Fax Setup shows its frame: along the group's left edge, below its
// title, some pixels differ clearly from the dialog's background (offscreen style too).
TEST_F(EmailSetupUiTest, GroupsDrawTheirFrames) {
  CEmailFaxSetupDlg dlg;
  std::vector<std::string> frameless;
  int groups = 0;
  // A zero-delay timer fires inside the dialog's own modal loop, once DoModal has started. It
  // waits until the dialog is visible and 100 ms more, grabs the picture, scans it and ends the
  // dialog.
  QTimer::singleShot(0, &dlg, [&] {
    PumpUntil([&] { return dlg.isVisible(); }, 3000);
    PumpUntil([] { return false; }, 100);
    const QImage shot = dlg.grab().toImage();
    if (const char* dir = std::getenv("TARVIX_SHOT_DIR")) shot.save(QString("%1/email_fax_setup.png").arg(dir));
    const QColor background = dlg.palette().color(QPalette::Window);
    for (QGroupBox* g : dlg.findChildren<QGroupBox*>()) {
      if (!g->isVisible()) continue;
      ++groups;
      const QPoint topLeft = g->mapTo(&dlg, QPoint(0, 0));
      bool edge = false;
      // The scan covers a strip 4 pixels wide at the group's left edge, from half its height down
      // to 4 pixels above its bottom, below the title. A pixel whose red, green and blue differ
      // from the background by more than 30 in sum counts as frame.
      for (int x = topLeft.x(); x < topLeft.x() + 4 && !edge; ++x) {
        for (int y = topLeft.y() + g->height() / 2; y < topLeft.y() + g->height() - 4 && !edge; ++y) {
          const QColor c = shot.pixelColor(x, y);
          edge = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                     std::abs(c.blue() - background.blue()) > 30;
        }
      }
      if (!edge) frameless.push_back(g->title().toStdString());
    }
    dlg.EndDialog(2);
  });
  dlg.DoModal();
  // At least 8 visible groups must have been scanned, so a dialog that showed no groups cannot
  // pass.
  EXPECT_GE(groups, 8);
  EXPECT_TRUE(frameless.empty()) << frameless.size() << " groups without a frame, first: "
                                 << (frameless.empty() ? "" : frameless.front());
}
