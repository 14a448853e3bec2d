// The rules of the Email Fax Setup and SMTP Setup windows and of message editing: the
// port box beside a server text, the pause menu, the [Forward to] list, the SMTP Setup's
// questions, the write of every e-mail setting, the path/URL converters, image tags read
// from real GIF and JPEG headers, saving through the ".tmp" twin and the editor choice.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internet/email_setup.h"
#include "internet/message_files.h"
#include "support/temp_store.h"

using namespace tarvix;
using namespace tarvix::internet;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Each row is a server text, the port box text, the expected combined text and the reason printed
// when that row fails; SetServerPort is called once per row.
TEST(ServerPort, TheBoxBesideTheHost) {
  struct Case {
    const char* server;
    const char* port;
    const char* out;
    const char* why;
  } cases[] = {
      {"smtp.example.com:25", "465", "smtp.example.com:465", "a port typed in the host and in the box: the box wins"},
      {"smtp.example.com", "465", "smtp.example.com:465", "no colon: one is added with the port"},
      {"localhost", "465", "localhost", "a host text without a dot is left unchanged"},
      {"smtp.example.com:25", "", "smtp.example.com", "an empty port removes the colon too"},
      {"10.0.0.1:25", "2525", "10.0.0.1:2525", "the colon after the last dot"},
  };
  for (const Case& c : cases) EXPECT_EQ(SetServerPort(c.server, c.port), c.out) << c.why;
  // ServerPortPart reads back what follows the colon of a host with a dot, and gives an empty
  // string when there is no colon at all.
  EXPECT_EQ(ServerPortPart("smtp.example.com:587"), "587");
  EXPECT_EQ(ServerPortPart("smtp.example.com"), "");
  EXPECT_EQ(ServerPortPart("localhost:2525"), "2525") << "a name without a dot takes the port after its colon";
  // The host is 250 letters plus ".com", 254 characters. Appending ":465" would make 258, past the
  // 255 the server field holds, so the result is only required to stay at or under 255.
  const std::string longHost = std::string(250, 'a') + ".com";
  EXPECT_LE(SetServerPort(longHost, "465").size(), 255u) << "room is kept within the field";
}

// PauseMenuItem maps a pause in milliseconds to a menu item id and PauseOfMenuItem maps an id
// back. PauseMenuText gives the item's label. Only the ids listed here are pinned, not the whole
// table.
TEST(PauseMenu, ItemsAndPauses) {
  EXPECT_EQ(PauseMenuItem(0), 32811);
  EXPECT_EQ(PauseMenuItem(120), 32812);
  EXPECT_EQ(PauseMenuItem(30000), 32822);
  EXPECT_EQ(PauseMenuItem(700), 32823) << "a pause not in the list checks the 60-second item";
  // The 60-second item gives back 60000, so the pauses on both sides of the mapping are counted in
  // milliseconds.
  EXPECT_EQ(PauseOfMenuItem(32823), 60000u);
  EXPECT_EQ(PauseOfMenuItem(32816), 2000u);
  EXPECT_EQ(PauseMenuText(32811), "0.00 Seconds Between Each Email Sent - No limit, full speed (default)");
  EXPECT_EQ(PauseMenuText(32823), "60.00 Seconds Between Each Email Sent");
}

class EmailSetupStoreTest : public TempStoreTest {
 protected:
  std::string Stored(const char* name) {
    std::string value;
    if (!SettingsStore::Current()->Get(RegKeyPath(kSectionConfigure), name, &value)) return "<none>";
    return value;
  }
};

// Three calls share one path. SaveForwardList returns 0 when it refuses and 1 when it writes. The
// focus flag comes out true after a Yes (back to the list) and false after a No.
TEST_F(EmailSetupStoreTest, ForwardListIsRefusedEmptyOrBadAndSavedWhole) {
  const std::string path = dir_.Sub("EAF.txt");
  bool focus = true;
  // Empty: refused with its message, no file.
  EXPECT_EQ(SaveForwardList(nullptr, path, "\r\n  \r\n", &focus), 0);
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().text, "Please enter at least one email address to send to.");
  EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows");
  EXPECT_FALSE(Exists(path)) << "nothing written";
  // A bad address, and the user goes back to correct it: nothing written either.
  prompter_.Clear();
  // Yes here means going back to correct the bad line, so the call refuses and the focus flag
  // stays set.
  prompter_.Script({kPromptYes});
  EXPECT_EQ(SaveForwardList(nullptr, path, "ann@example.org (Ann)\nbob at example\n", &focus), 0);
  EXPECT_TRUE(focus);
  EXPECT_EQ(prompter_.Last().text,
            "This [To: Email Addresses] you suplied is not valid:\nbob at example\n\nDo you want to go back and "
            "correct it in now?");
  EXPECT_FALSE(Exists(path));
  // No keeps the line as typed.
  prompter_.Clear();
  // The blank line between the two entries is dropped. Every kept line is written with a "\r\n"
  // end, as the read-back below shows.
  prompter_.Script({kPromptNo});
  EXPECT_EQ(SaveForwardList(nullptr, path, "ann@example.org (Ann)\n\nbob at example\n", &focus), 1);
  EXPECT_FALSE(focus);
  EXPECT_EQ(ReadFile(path), "ann@example.org (Ann)\r\nbob at example\r\n");
  std::string text;
  // LoadForwardList returns the file's text unchanged, "\r\n" ends included, and returns false for
  // a file that does not exist.
  ASSERT_TRUE(LoadForwardList(path, &text));
  EXPECT_EQ(text, "ann@example.org (Ann)\r\nbob at example\r\n");
  EXPECT_FALSE(LoadForwardList(dir_.Sub("none.txt"), &text));
}

// A line longer than the list saves is refused whole with its message, never cut (its first
// 80 characters may well be another valid address); the file is not touched.
TEST_F(EmailSetupStoreTest, AForwardLineThatDoesNotFitIsRefusedNotCut) {
  const std::string path = dir_.Sub("EAF.txt");
  // The file is seeded with an older list so the refusal can be seen to leave it byte for byte as
  // it was.
  std::ofstream(path, std::ios::binary) << "old@example.org\r\n";
  const std::string line81 = "accounts.receivable.department.of.the.north.region@a-branch-office.example.com.au";
  // The 81-character address without its last character still reads as an address, which is why a
  // cut would save a wrong recipient.
  const std::string line80 = line81.substr(0, 80);
  ASSERT_EQ(line81.size(), 81u);
  bool focus = false;
  int line = -1;
  EXPECT_EQ(SaveForwardList(nullptr, path, "ann@example.org\n\n" + line81 + "\nbob@example.org\n", &focus, &line), 0);
  EXPECT_TRUE(focus);
  EXPECT_EQ(line, 2) << "the index of the line in the text, empty lines counted";
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().text, "This [To: Email Addresses] line is too long to be saved:\n" + line81 +
                                       "\n\nA line can hold at most 80 characters (a letter outside A-Z may take two "
                                       "or more). Please shorten it.");
  EXPECT_EQ(ReadFile(path), "old@example.org\r\n") << "nothing written";
  // 80 characters fit and are saved as typed.
  prompter_.Clear();
  // Exactly 80 characters is accepted with no message at all, so the limit is inclusive.
  EXPECT_EQ(SaveForwardList(nullptr, path, "ann@example.org\n" + line80 + "\n", &focus, &line), 1);
  EXPECT_EQ(prompter_.Count(), 0u);
  EXPECT_EQ(ReadFile(path), "ann@example.org\r\n" + line80 + "\r\n");
}

// Requirement 0, 1 and 2 are no authentication, POP3 and AUTH LOGIN, as the rows' reasons state.
// ok is what ApplySmtpSetup returns, and it is false when a No keeps the user in the dialog. asked
// collects which "Requires" questions appeared, in order.
TEST_F(EmailSetupStoreTest, SmtpSetupQuestions) {
  struct Case {
    int requirement;
    const char* pop3;
    const char* user;
    const char* password;
    std::vector<int> answers;
    bool ok;
    std::vector<std::string> asked;  // the first words after "You said that host Requires "
    const char* why;
  } cases[] = {
      {2, "", "u", "p", {}, true, {}, "AUTH LOGIN with an empty POP3 host asks nothing about POP3"},
      {1, "", "u", "p", {kPromptNo}, false, {"POP3"}, "POP3 without a host asks; No stays in the dialog"},
      {1, "", "u", "p", {kPromptYes}, true, {"POP3"}, "Yes goes on"},
      {2, " pop.example.com", "u", "p", {kPromptYes}, true, {"POP3"}, "a blank-led POP3 host asks for AUTH LOGIN too"},
      {2, "", "", "p", {kPromptNo}, false, {"Username"}, "a missing user name"},
      {2, "", "u", "", {kPromptYes}, true, {"Password"}, "a missing password"},
      {0, "", "", "", {}, true, {}, "no authentication asks nothing"},
  };
  for (const Case& c : cases) {
    prompter_.Clear();
    // Each scripted answer is queued separately, in the order the questions are expected to come.
    for (int a : c.answers) prompter_.Script({a});
    SmtpSetupInput in;
    in.smtp_host = "smtp.example.com:587";
    in.pop3_host = c.pop3;
    in.user = c.user;
    in.password = c.password;
    in.requirement = c.requirement;
    in.domain = "client.example";
    in.helo_and_domain = 1;
    // The computer name passed here equals the domain and the HELO box is ticked, so no HELO
    // question is added. Any other prompt is skipped by the prefix filter below anyway.
    EXPECT_EQ(ApplySmtpSetup(nullptr, &in, "client.example"), c.ok) << c.why;
    std::vector<std::string> asked;
    for (const PromptRequest& r : prompter_.Requests()) {
      // rfind at position 0 is a starts-with test. The SMTP host text appears in the question
      // exactly as entered, port included.
      if (r.text.rfind("You said that smtp.example.com:587 Requires ", 0) != 0) continue;
      // Each question is classed by a phrase in its text. Anything that is neither POP3 nor
      // Username counts as Password.
      asked.push_back(r.text.find("POP3 Address") != std::string::npos ? "POP3"
                      : r.text.find("in a Username") != std::string::npos ? "Username"
                                                                          : "Password");
    }
    EXPECT_EQ(asked, c.asked) << c.why;
  }
}

// With no authentication and the HELO box ticked, an empty domain is replaced by the computer name
// given as the third argument.
TEST_F(EmailSetupStoreTest, EmptyHeloDomainBecomesTheComputerNameWithoutTheFixQuestion) {
  SmtpSetupInput in;
  in.smtp_host = "smtp.example.com";
  in.requirement = 0;
  in.helo_and_domain = 1;
  in.domain = "";
  ASSERT_TRUE(ApplySmtpSetup(nullptr, &in, "desk7"));
  EXPECT_STREQ(g_Settings.Texts()->HeloAndDomainLh, "desk7");
  EXPECT_EQ(prompter_.Count(), 0u) << "no fix question when the HELO box is ticked and the name is the computer's";
  // Another domain: the fix question; Yes sets the computer's name and the box.
  in.domain = "other.example";
  in.helo_and_domain = 0;
  prompter_.Script({kPromptYes});
  // The fix question is answered inside the call, so ApplySmtpSetup still succeeds and the HELO
  // settings are changed in memory.
  ASSERT_TRUE(ApplySmtpSetup(nullptr, &in, "desk7"));
  ASSERT_EQ(prompter_.Count(), 1u);
  // The fix question must start with this sentence and must name the computer in square brackets.
  EXPECT_EQ(prompter_.Last().text.rfind("In most cases the [HELO domain] checkbox should be checked and", 0), 0u);
  EXPECT_NE(prompter_.Last().text.find("[desk7]"), std::string::npos);
  EXPECT_EQ(g_Settings.HeloAndDomain.load(), 1);
  EXPECT_STREQ(g_Settings.Texts()->HeloAndDomainLh, "desk7");
}

// A few values are set in memory and then written. Every name in the order list must reach the
// store. The formatting settings the test never sets are still written, with the values 0, 1, 78
// and 1 checked below.
TEST_F(EmailSetupStoreTest, ApplyWritesEveryEmailSettingWithTheFixedValues) {
  ApplySetting("EmailSubject", "x");  // so the store holds an older value
  // ChangeTexts edits the text settings through a callback, and SafeStrCpy bounds each copy by the
  // field's size.
  g_Settings.ChangeTexts([](TextSettings& t) {
    SafeStrCpy(t.EmailSubject, "Your fax", sizeof t.EmailSubject);
    SafeStrCpy(t.EmailServer, "mail.example.net:465", sizeof t.EmailServer);
  });
  // Number settings are plain members and are stored as decimal text, so 5000 is read back as
  // "5000".
  g_Settings.SendType = 2;
  g_Settings.SleepSecondsBetweenEachEmailSent = 5000;
  g_Settings.SlowAuthLoginDelay = 3;
  ASSERT_TRUE(WriteEmailFaxSettings());
  for (const std::string& name : EmailFaxSettingOrder())
    EXPECT_NE(Stored(name.c_str()), "<none>") << name << " written";
  EXPECT_EQ(Stored("EmailSubject"), "Your fax");
  EXPECT_EQ(Stored("EmailServer"), "mail.example.net:465");
  EXPECT_EQ(Stored("SendType"), "2");
  EXPECT_EQ(Stored("SleepSecondsBetweenEachEmailSent"), "5000");
  EXPECT_EQ(Stored("SlowAuthLoginDelay"), "3");
  EXPECT_EQ(Stored("MsgFormattingAtSendTime"), "0");
  EXPECT_EQ(Stored("MsgFormattingDontBreakURLs"), "1");
  EXPECT_EQ(Stored("MsgLineBreakAt"), "78");
  EXPECT_EQ(Stored("FormatEmailAddress"), "1");
  // Only the two ends of the order list are pinned: the text editor setting first and the
  // slow-login delay last.
  EXPECT_EQ(EmailFaxSettingOrder().front(), "EditFaxEmailText");
  EXPECT_EQ(EmailFaxSettingOrder().back(), "SlowAuthLoginDelay");
}

TEST(FileUrls, BothWays) {
  struct Case {
    const char* in;
    int ok;
    const char* out;
    const char* why;
  } to_url[] = {
      {"C:\\img\\a.gif", 1, "file:///C:/img/a.gif", "a Windows path"},
      {"/srv/img/a.gif", 1, "file:////srv/img/a.gif", "a Linux path keeps its slash"},
      {"file://server/a.gif", 0, "file://server/a.gif", "already a URL: unchanged, failure"},
      {"FILE:///x/a.gif", 0, "FILE:///x/a.gif", "any case"},
  };
  for (const Case& c : to_url) {
    char buf[1024];
    SafeStrCpy(buf, c.in, sizeof buf);
    EXPECT_EQ(PathToFileUrl(buf, sizeof buf), c.ok) << c.why;
    EXPECT_STREQ(buf, c.out) << c.why;
  }
  char small[12] = "/a/b/c.gif";
  EXPECT_EQ(PathToFileUrl(small, sizeof small), 0) << "no room";
  EXPECT_STREQ(small, "/a/b/c.gif");
  // A 253-character path is refused although the 1024-byte buffer has room, so the length limit is
  // checked apart from the buffer size.
  std::string longPath(253, 'x');
  char big[1024];
  SafeStrCpy(big, longPath.c_str(), sizeof big);
  EXPECT_EQ(PathToFileUrl(big, sizeof big), 0) << "longer than 252";

  char back[1024] = "file:///C:/img/a.gif";
  EXPECT_EQ(FileUrlToPath(back, sizeof back), 1);
  EXPECT_STREQ(back, "C:\\img\\a.gif");
  // "ab.gi" leaves 5 characters after the 8-character prefix, one more than the limit checked
  // next, so it converts. "abc" leaves 3.
  char shortUrl[64] = "file:///ab.gi";
  EXPECT_EQ(FileUrlToPath(shortUrl, sizeof shortUrl), 1);
  char tiny[64] = "file:///abc";
  EXPECT_EQ(FileUrlToPath(tiny, sizeof tiny), 0) << "4 characters or fewer after the prefix";
}

class MessageFilesTest : public TempStoreTest {};

TEST_F(MessageFilesTest, ImageTagsFromRealHeaders) {
  // A GIF of 320 x 200 and a JPEG of 64 x 48 written by the netpbm tools (nobody here
  // wrote their headers).
  const std::string gif = dir_.Sub("pic.gif");
  const std::string jpg = dir_.Sub("pic.jpg");
  // system returns the shell's status, that of the last command in the pipe, so both netpbm tools
  // must be installed. Their error output is discarded.
  ASSERT_EQ(system(("pbmmake -white 320 200 | ppmtogif > " + gif + " 2>/dev/null").c_str()), 0);
  ASSERT_EQ(system(("ppmmake red 64 48 | pnmtojpeg > " + jpg + " 2>/dev/null").c_str()), 0);
  std::string tag, error;
  ASSERT_EQ(BuildImageTagText(gif, true, &tag, &error), 1);
  EXPECT_EQ(tag, "<IMG SRC=\"file:///" + gif + "\" ALT=\"image\" WIDTH=\"320\" HEIGHT=\"200\">");
  // The JPEG rule reads the frame header where the usual layout of a colour JPEG (JFIF,
  // two quantisation tables) puts it.
  std::string bytes = ReadFile(jpg);
  ASSERT_GT(bytes.size(), 256u);
  // find returns the first marker pair. Pinning it at byte 158 stops the test here if the encoder
  // lays the file out differently, before a wrong size could be blamed on the tag rule.
  ASSERT_EQ(bytes.find("\xFF\xC0"), 158u) << "the usual header layout";
  ASSERT_EQ(BuildImageTagText(jpg, true, &tag, &error), 1);
  EXPECT_EQ(tag, "<IMG SRC=\"file:///" + jpg + "\" ALT=\"image\" WIDTH=\"64\" HEIGHT=\"48\">");
  // A GIF whose height field is 0: the tag without a size.
  bytes = ReadFile(gif);
  // In a GIF, bytes 8 and 9 are the little-endian logical screen height, so zeroing both makes the
  // height 0.
  bytes[8] = bytes[9] = 0;
  const std::string flat = dir_.Sub("flat.gif");
  std::ofstream(flat, std::ios::binary) << bytes;
  ASSERT_EQ(BuildImageTagText(flat, true, &tag, &error), 1);
  EXPECT_EQ(tag, "<IMG SRC=\"file:///" + flat + "\" ALT=\"image\">");
  // The background form, a missing file and a short header.
  ASSERT_EQ(BuildImageTagText(gif, false, &tag, &error), 1);
  EXPECT_EQ(tag, " BACKGROUND=\"file:///" + gif + "\" ");
  EXPECT_EQ(BuildImageTagText(dir_.Sub("none.gif"), true, &tag, &error), 0);
  EXPECT_EQ(error, "Could not open file:\n" + dir_.Sub("none.gif"));
  // The file holds only the 6-byte signature and no size fields, so the header read fails with its
  // own message, distinct from the open failure.
  std::ofstream(dir_.Sub("short.gif"), std::ios::binary) << "GIF89a";
  EXPECT_EQ(BuildImageTagText(dir_.Sub("short.gif"), true, &tag, &error), 0);
  EXPECT_EQ(error, "Could not read header from file:\n" + dir_.Sub("short.gif"));
}

TEST_F(MessageFilesTest, SavingThroughTheTmpTwin) {
  // MessageTempPath replaces or appends the extension, and it looks only at the last path
  // component.
  EXPECT_EQ(MessageTempPath("/m/faxmsg.txt"), "/m/faxmsg.tmp");
  EXPECT_EQ(MessageTempPath("/m/faxmsg"), "/m/faxmsg.tmp") << "no extension: .tmp appended";
  EXPECT_EQ(MessageTempPath("/m.d/faxmsg"), "/m.d/faxmsg.tmp") << "a dot in a folder name is no extension";
  const std::string path = dir_.Sub("message");
  std::ofstream(path) << "old";
  // The text is kMessageEditLimit characters long. The size check below pins that limit at 30,643.
  const std::string text(kMessageEditLimit, 'm');
  ASSERT_EQ(SaveMessageFile(path, text), MessageSaveResult::kSaved);
  EXPECT_EQ(ReadFile(path).size(), 30643u) << "a message of exactly 30,643 characters is saved whole";
  EXPECT_FALSE(Exists(dir_.Sub("message.tmp"))) << "renamed over the message file";
  // A twin that cannot be created leaves the message file as it was.
  const std::string locked = dir_.Sub("ro/msg.txt");
  mkdir(dir_.Sub("ro").c_str(), 0755);
  std::ofstream(locked) << "keep";
  mkdir(dir_.Sub("ro/msg.tmp").c_str(), 0755);  // a folder where the twin goes
  // kCannotCreate is returned before the message file is touched, so it keeps its old content.
  EXPECT_EQ(SaveMessageFile(locked, "new"), MessageSaveResult::kCannotCreate);
  EXPECT_EQ(ReadFile(locked), "keep");
  // MessageSaveErrorText builds the box text from the result and the path.
  EXPECT_EQ(MessageSaveErrorText(MessageSaveResult::kCannotCreate, locked),
            "Could not create message file:\n" + locked + "\nCheck hard-drive.");
}

// A message that does not fit is refused whole, never cut (a cut could end inside a
// character): the message file stays as it was and no twin is left.
TEST_F(MessageFilesTest, AMessageThatDoesNotFitIsRefusedNotCut) {
  const std::string path = dir_.Sub("message.txt");
  struct Case {
    std::string text;
    const char* why;
  } cases[] = {
      {std::string(kMessageEditLimit + 1, 'm'), "one byte too many"},
      {std::string(kMessageEditLimit - 1, 'm') + "\xc3\xa9", "an accented letter across the limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case first rewrites the file to "old", so both cases start alike and the check below
    // sees only that case's effect.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "old";
    // The limit counts bytes. The second case is 30,642 'm's plus a two-byte UTF-8 letter, 30,644
    // bytes, one over the limit, with the letter's second byte the one that does not fit.
    EXPECT_EQ(SaveMessageFile(path, c.text), MessageSaveResult::kTooLong);
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_FALSE(Exists(dir_.Sub("message.tmp")));
  }
  // The third argument is the byte count the message reports. The limit is written into the text
  // beside it.
  EXPECT_EQ(MessageSaveErrorText(MessageSaveResult::kTooLong, path, 30644),
            "The message is too long to be saved: it takes 30644 characters, and a message file holds at most 30643 "
            "(a letter outside A-Z may take two or more).\n\nPlease shorten it. Nothing was saved.");
}

TEST_F(MessageFilesTest, WhichEditorOpensTheMessage) {
  struct Case {
    const char* file;
    bool html;
  } cases[] = {{"/m/a.htm", true}, {"/m/a.HTML", true}, {"/m/a.htmlx", false}, {"/m/a.txt", false},
               {"/m/a.htm.bak", false}};
  // Only a last extension of .htm or .html, in any case, counts as HTML, so ".htmlx" and
  // ".htm.bak" open in the text editor.
  for (const Case& c : cases) EXPECT_EQ(IsHtmlMessageFile(c.file), c.html) << c.file;
  // EditorForMessage takes the message path, then the text editor, then the HTML editor, and picks
  // by IsHtmlMessageFile.
  EXPECT_EQ(EditorForMessage("/m/a.htm", "vi", "bluefish"), "bluefish");
  EXPECT_EQ(EditorForMessage("/m/a.txt", "vi", "bluefish"), "vi");
  // A text editor named notepad, in any case and with or without ".EXE", is replaced by the
  // program in TARVIX_TEXT_EDITOR. VISUAL is unset so only that variable is in play.
  setenv("TARVIX_TEXT_EDITOR", "/bin/true", 1);
  unsetenv("VISUAL");
  EXPECT_EQ(EditorForMessage("/m/a.txt", "notepad", "x"), "/bin/true") << "notepad is the desktop's editor";
  EXPECT_EQ(EditorForMessage("/m/a.txt", "NOTEPAD.EXE", "x"), "/bin/true");
  unsetenv("TARVIX_TEXT_EDITOR");
  // The merge-field table has 21 entries. Only the first code and the last entry's code and label
  // are pinned here.
  ASSERT_EQ(kMergeFieldCount, 21);
  EXPECT_STREQ(kMergeFields[0].code, "[%$%FN]");
  EXPECT_STREQ(kMergeFields[20].code, "[%$%MF10]");
  EXPECT_STREQ(kMergeFields[20].label, "Merge Field 10");
}

}  // namespace
