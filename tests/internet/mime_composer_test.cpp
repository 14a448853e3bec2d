// The message composer: the three layouts parsed back by Python's email package (every
// cid: matched, flowed lines within 78 characters and joining back into the message,
// the attachment byte-identical), merge fields, recipient records, base64 lines,
// dot-stuffing across block edges, header injection, and the refusals of bad message files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <random>

#include "internet/mime_composer.h"
#include "mail_test_util.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace internet;
using mailtest::EmailEvent;

namespace {

// The same seed gives the same bytes on every run, so a failure can be reproduced. Each byte is
// the low 8 bits of one draw.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

void WriteText(const std::string& path, const std::string& text) {
  WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class ComposerTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"mime"};
  MailReport report_;
  MailConfig config_;

  void SetUp() override {
    // dir_ / "" gives the path with a trailing separator. Removing it lets names such as tmp_dir +
    // "/0attach.tmp" come out with a single slash.
    config_.tmp_dir = dir_ / "";
    config_.tmp_dir.pop_back();
    config_.from_address = "sender@here.test";
    config_.from_name = "Fax Sender";
  }

  // Composes, streams and writes the message as the server would store it.
  std::string ComposeAndStream(const FaxEvent& ev, const std::string& message_file, const std::string& fax,
                               ComposedMessage* msg, int* type) {
    ComposeRequest req;
    req.slot = 0;
    req.tmp_dir = config_.tmp_dir;
    req.message_file = message_file;
    req.fax_path = fax;
    req.event = &ev;
    *type = ComposeMessage(req, report_, msg);
    // A nonzero type is a refusal (2 or 3 in the refusal test below), and nothing is streamed
    // then.
    if (*type != 0) return {};
    std::string wire = BuildHeaderLines(*msg, config_);
    int step = 0;
    // The headers are built first, and the body is appended after them through the callback, which
    // returns 0 for each piece. Streaming itself must return 0.
    EXPECT_EQ(StreamComposedBody(*msg, [&](std::string_view s) { wire.append(s); return 0; }, nullptr, &step), 0);
    // The streamed body is dot-stuffed for the SMTP data phase. Undoing it gives the text a
    // receiving server stores, which is what the Python checker parses.
    return mailtest::UndoDotStuffing(wire);
  }

  // Writes the fax and the message file, then composes and streams as above.
  std::string ComposeFiles(const std::vector<uint8_t>& fax_bytes, const std::string& message_name,
                           const std::string& text, const FaxEvent& ev, ComposedMessage* msg, int* type) {
    // The fax always lands at fax.tif, so callers pass that same path to Check for the byte
    // comparison.
    WriteAll(dir_ / "fax.tif", fax_bytes);
    WriteText(dir_ / message_name, text);
    return ComposeAndStream(ev, dir_ / message_name, dir_ / "fax.tif", msg, type);
  }

  // Writes the message to received.eml and runs check_mime.py with the layout name and the fax
  // path, plus the expected-text file when one is given. The tests treat exit status 0 as a pass
  // and search the combined output for the checker's report lines.
  mailtest::RunResult Check(const std::string& message, const char* layout, const std::string& fax,
                            const std::string& expected = {}) {
    std::string path = dir_ / "received.eml";
    WriteText(path, message);
    return mailtest::Run("/usr/bin/python3 " + mailtest::CheckMimeScript() + " " + path + " " + layout + " " + fax +
                         (expected.empty() ? "" : " " + expected));
  }
};

}  // namespace

TEST_F(ComposerTest, TheFilesTheComposerWritesArePrivateWhateverTheUmask) {
  // They carry the fax: nobody else may read them, even with an open umask.
  std::set<std::string> before;
  WriteAll(dir_ / "fax.tif", RandomBytes(5000, 4));
  WriteText(dir_ / "message.txt", "Hello [%$%WN]\n");
  // The files already present, the fax and the message, are recorded so that only files the
  // composer adds are checked for mode 0600.
  for (const auto& e : std::filesystem::directory_iterator(config_.tmp_dir)) before.insert(e.path().string());
  // With a umask of 0, files made with default modes would come out readable by all, so a mode of
  // 0600 can only come from the composer.
  const mode_t old = umask(0);
  FaxEvent ev = EmailEvent("\"Ann Smith <ann@there.test>\",\"Acme Ltd\",\"x\"", "Fax");
  ComposedMessage msg;
  int type = -1;
  ComposeAndStream(ev, dir_ / "message.txt", dir_ / "fax.tif", &msg, &type);
  // The old umask is restored before any assertion, so a failing assertion cannot leave umask 0
  // for the tests that follow.
  umask(old);
  ASSERT_EQ(type, 0);
  int written = 0;
  // The recursive walk also reaches files the composer puts in subfolders.
  for (const auto& e : std::filesystem::recursive_directory_iterator(config_.tmp_dir)) {
    if (!e.is_regular_file() || before.count(e.path().string())) continue;
    struct stat st {};
    ASSERT_EQ(stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
    ++written;
  }
  EXPECT_GT(written, 0) << "the composer writes its parts beside the message";
}

TEST_F(ComposerTest, TextMessageIsFlowedAndJoinsBackWithMergeFieldsReplaced) {
  std::string fax = dir_ / "fax.tif";
  // 3 * 19 * 40 + 1 = 2281 bytes: forty full 57-byte base64 lines and one byte more, the size the
  // checker reports below.
  WriteAll(fax, RandomBytes(3 * 19 * 40 + 1, 1));
  std::string words;
  // Sixty numbered words make one long line that must be broken softly into flowed lines.
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
  std::string body =
      "Hello [%$%fn] [%$%LN],\n"
      "\n" +
      words + "\n" + ".a line that starts with a dot\n" + "From the desk of [%$%MF1]\n" +
      "see https://example.test/" + std::string(120, 'u') + " for the rest of the text, which goes on and on\n" +
      std::string(200, 'x') + "\n" + "[%$%UNKNOWN] stays\n" + "Trailing blanks go   \n";
  std::string message_file = dir_ / "message.txt";
  WriteText(message_file, body);
  // The tags resolve from the event's record below. [%$%fn] and [%$%LN] give Ann and Smith, and
  // [%$%MF1] gives the second CSV field, Acme Ltd. The unknown tag stays as written and the
  // trailing blanks go.
  std::string expected_text =
      "Hello Ann Smith,\n\n" + words + "\n" + ".a line that starts with a dot\n" + "From the desk of Acme Ltd\n" +
      "see https://example.test/" + std::string(120, 'u') + " for the rest of the text, which goes on and on\n" +
      std::string(200, 'x') + "\n" + "[%$%UNKNOWN] stays\n" + "Trailing blanks go\n";
  // A hard-cut word comes back as its pieces on separate lines.
  std::string expected_file = dir_ / "expected.txt";
  {
    std::string e = expected_text;
    size_t x = e.find(std::string(200, 'x'));
    // The 200 x's have no blank to break at, so they are cut hard at 78: 78 + 78 + 44 = 200. The
    // checker sees them as three lines.
    e.replace(x, 200, std::string(78, 'x') + "\n" + std::string(78, 'x') + "\n" + std::string(44, 'x'));
    WriteText(expected_file, e);
  }
  // The first CSV field is the recipient and the second is MF1. The subject tag [%$%wn] becomes
  // the whole name.
  FaxEvent ev = EmailEvent("\"Ann Smith <ann@there.test>\",\"Acme Ltd\",\"x\"", "Fax for [%$%wn]");
  ComposedMessage msg;
  int type = -1;
  std::string wire = ComposeAndStream(ev, message_file, fax, &msg, &type);
  ASSERT_EQ(type, 0) << report_.text();
  EXPECT_EQ(msg.kind, MessageKind::Text);
  EXPECT_EQ(msg.subject, "Fax for Ann Smith");
  auto r = Check(wire, "text", fax, expected_file);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("subject Fax for Ann Smith"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("attachment 2281 bytes fax.tif"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("to Ann Smith <ann@there.test>"), std::string::npos) << r.output;
}

TEST_F(ComposerTest, HtmlWithPicturesIsMixedOverRelatedOverAlternative) {
  std::string fax = dir_ / "fax.pdf";
  WriteAll(fax, RandomBytes(10000, 2));
  std::filesystem::create_directories(dir_ / "My Pictures");
  WriteAll(dir_ / "My Pictures/logo.GIF", RandomBytes(300, 3));
  WriteAll(dir_ / "photo.jpg", RandomBytes(500, 4));
  WriteAll(dir_ / "back.png", RandomBytes(50, 5));
  std::string html = "<html><body BACKGROUND=\"back.png\">\n"
                     "<p>Dear [%$%FN]</p><img alt=\"x\" src=\"file://" + (dir_ / "My%20Pictures/logo.GIF") +
                     "\"> and <IMG SRC=\"photo.jpg\">\n"
                     "<!-- <img src=\"photo.jpg\"> --> <img src=\"missing.gif\">\n"
                     "<img src=\"photo.jpg\">\n"
                     ".dot at the start\n"
                     "</body></html>\n";
  std::string message_file = dir_ / "message.HTML";
  WriteText(message_file, html);
  FaxEvent ev = EmailEvent("Bob Jones <bob@there.test>", "Pictures");
  ComposedMessage msg;
  int type = -1;
  std::string wire = ComposeAndStream(ev, message_file, fax, &msg, &type);
  ASSERT_EQ(type, 0) << report_.text();
  EXPECT_EQ(msg.kind, MessageKind::Html);
  EXPECT_EQ(msg.pictures, 3) << "background, logo and photo; the photo once for both references";
  auto r = Check(wire, "html-pictures", fax);
  EXPECT_EQ(r.status, 0) << r.output;
  // Each cid is the file name with its dot turned into '_', then "@B64." and the picture's number.
  // Both references to photo.jpg share number 2.
  EXPECT_NE(r.output.find("cids back_png@B64.0 logo_GIF@B64.1 photo_jpg@B64.2 photo_jpg@B64.2"), std::string::npos)
      << r.output;
  // The GIF part's Content-Type carries x-mac-type and x-mac-creator parameters, folded onto a
  // continuation line that begins with CRLF and a blank.
  EXPECT_NE(wire.find("Content-Type: image/gif; name=\"logo.GIF\";\r\n x-mac-type=\"47494666\"; x-mac-creator=\"4A565752\""),
            std::string::npos);
  EXPECT_NE(wire.find("Content-Type: image/jpeg; name=\"photo.jpg\""), std::string::npos);
  EXPECT_NE(wire.find("<!-- <img src=\"photo.jpg\"> -->"), std::string::npos) << "comments are left alone";
  EXPECT_NE(wire.find("src=\"missing.gif\""), std::string::npos) << "a missing picture stays as written";
  // [%$%FN] takes the first word of "Bob Jones".
  EXPECT_NE(wire.find("Dear Bob</p>"), std::string::npos);
}

TEST_F(ComposerTest, HtmlWithoutPicturesIsMixedOverAlternative) {
  std::string fax = dir_ / "fax.tif";
  FaxEvent ev = EmailEvent("carol@there.test", "Plain");
  ComposedMessage msg;
  int type = -1;
  // 57 bytes make exactly one base64 line. The message file ends in CRLF and holds no img tag.
  std::string wire = ComposeFiles(RandomBytes(57, 6), "m.htm", "<html><body>Hi</body></html>\r\n", ev, &msg, &type);
  ASSERT_EQ(type, 0);
  auto r = Check(wire, "html", fax);
  EXPECT_EQ(r.status, 0) << r.output;
  // A bare address becomes the envelope recipient in angle brackets.
  EXPECT_EQ(msg.fields.rcpt, "<carol@there.test>");
}

TEST_F(ComposerTest, HeaderInjectionThroughTheRecipientOrSubjectIsStripped) {
  std::string fax = dir_ / "fax.tif";
  // Both the recipient field and the subject carry CR LF followed by a Bcc line. The stored To and
  // subject must come out without those line breaks.
  FaxEvent ev = EmailEvent("\"eve@there.test\r\nBcc: victim@else.test\",\"a\"", "Hi\r\nBcc: other@else.test");
  ComposedMessage msg;
  int type = -1;
  std::string wire = ComposeFiles(RandomBytes(100, 7), "m.txt", "Hello\n", ev, &msg, &type);
  ASSERT_EQ(type, 0);
  auto r = Check(wire, "text", fax);
  EXPECT_EQ(r.status, 0) << r.output;  // the checker refuses any header beyond the expected ones
  EXPECT_EQ(msg.fields.to.find('\n'), std::string::npos);
  EXPECT_EQ(msg.subject.find('\r'), std::string::npos);
}

TEST_F(ComposerTest, MergeFieldsThatGrowTheMessageFarPastItsSize) {
  std::string fax = dir_ / "fax.tif";
  std::string text;
  // 3000 pairs of tags take 48000 characters, and each tag expands to a hundred characters or
  // more, so the merged text grows many times past the file's size. The final tag has no closing
  // bracket and must stay as written.
  for (int i = 0; i < 3000; ++i) text += "[%$%MF1][%$%mf2]";
  text += "\nunfinished [%$%MF1";
  std::string big(100, 'B');
  // The record is 220 characters: 16 before the A's, 100 A's, 3 between, 100 B's and a closing
  // quote. The A field lies whole within the 128-byte event field; the B field does not.
  std::string record = "\"a@there.test\",\"" + std::string(100, 'A') + "\",\"" + big + "\"";
  FaxEvent ev = EmailEvent(record.c_str(), "[%$%MF1]");
  ComposedMessage msg;
  int type = -1;
  std::string wire = ComposeFiles(RandomBytes(10, 8), "m.txt", text, ev, &msg, &type);
  ASSERT_EQ(type, 0);
  // The event field holds 128 bytes: MF1 is whole, MF2 is cut where the record was cut.
  EXPECT_EQ(msg.fields.mf[0], std::string(100, 'A'));
  EXPECT_LT(msg.fields.mf[1].size(), 128u);
  auto r = Check(wire, "text", fax);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(wire.find("unfinished [%$%MF1"), std::string::npos);
}

TEST_F(ComposerTest, LargeAttachmentComesBackByteIdentical) {
  std::string fax = dir_ / "fax.tif";
  FaxEvent ev = EmailEvent("a@there.test", "Big");
  ComposedMessage msg;
  int type = -1;
  // 10 << 20 is 10485760 bytes. The checker decodes the attachment and compares it with fax.tif
  // byte for byte.
  std::string wire = ComposeFiles(RandomBytes(10 << 20, 9), "m.txt", "Ten megabytes\n", ev, &msg, &type);
  ASSERT_EQ(type, 0);
  auto r = Check(wire, "text", fax);
  EXPECT_EQ(r.status, 0) << r.output;
}

// The temporary files of a send are made anew each time: nothing of a longer earlier
// message stays at their ends, and a link left in their place is replaced, never written
// through.
TEST_F(ComposerTest, TemporaryFilesAreMadeAnewForEachMessage) {
  std::string fax = dir_ / "fax.tif";
  FaxEvent ev = EmailEvent("a@there.test", "First");
  ComposedMessage msg;
  int type = -1;
  ComposeFiles(RandomBytes(200000, 12), "m.txt", "A long first message\n", ev, &msg, &type);
  ASSERT_EQ(type, 0);
  const std::string victim = dir_ / "victim.txt";
  WriteText(victim, "not for the mail");
  const std::string attach = config_.tmp_dir + "/0attach.tmp";
  // The remove must succeed, which shows the first compose left 0attach.tmp in tmp_dir. A link to
  // victim.txt then takes its place.
  ASSERT_EQ(std::remove(attach.c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), attach.c_str()), 0);

  ev = EmailEvent("a@there.test", "Second");
  std::string wire = ComposeFiles(RandomBytes(3000, 13), "m.txt", "Short\n", ev, &msg, &type);
  ASSERT_EQ(type, 0);
  auto r = Check(wire, "text", fax);
  EXPECT_EQ(r.status, 0) << r.output;
  // The victim is unchanged, so the second compose did not write through the link.
  EXPECT_EQ(mailtest::ReadTextFile(victim), "not for the mail");
  struct stat st;
  // lstat looks at the path itself, so a regular file there means the link was replaced.
  ASSERT_EQ(lstat(attach.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  const std::string attached = mailtest::ReadTextFile(attach);
  const std::string merged = mailtest::ReadTextFile(msg.merged_path);
  // The first message carried a 200000-byte fax, far over 6000 bytes once encoded. The second
  // carries 3000 bytes, 4000 base64 characters in 53 lines, about 4100 with line ends. So a size
  // under 6000 shows nothing of the first remains.
  EXPECT_LT(merged.size(), 6000u) << "the first message's bytes are gone";
  ASSERT_GE(merged.size(), attached.size());
  EXPECT_EQ(merged.substr(merged.size() - attached.size()), attached) << "the composed file ends with the attachment";
}

TEST_F(ComposerTest, ForwardedFaxUsesItsOwnMessage) {
  std::string fax = dir_ / "00000012.dcx";
  WriteAll(fax, RandomBytes(64, 10));
  // The name in parentheses gives the greeting its first word, Dan.
  FaxEvent ev = EmailEvent("dan@there.test (Dan Brown)", "Fax Forward");
  ev.Flags |= kEventForwardedByEmail;
  SafeStrCpy(ev.RemoteId, "+1 555 0100", sizeof ev.RemoteId);
  ev.Pages = 3;
  ComposedMessage msg;
  int type = -1;
  // unused.txt is never written, yet composing succeeds. With kEventForwardedByEmail set, the
  // missing file does not cause the type-2 refusal seen in the refusal test below.
  std::string wire = ComposeAndStream(ev, dir_ / "unused.txt", fax, &msg, &type);
  ASSERT_EQ(type, 0) << report_.text();
  // Lines that begin with blanks are space-stuffed once more in the flowed text.
  EXPECT_NE(wire.find("Hello Dan\r\n\r\n    Incoming [00000012.dcx] from...\r\n      Remote ID (CSID) : +1 555 0100\r\n"),
            std::string::npos)
      << wire.substr(0, 1200);
  EXPECT_NE(wire.find("\r\n       Number of Pages : 3\r\n"), std::string::npos);
  // The weekday comes from MergeTimeNow, so the expectation holds on any day. Only the text up to
  // the comma is compared, so the time itself may differ.
  EXPECT_NE(wire.find("\r\n            Time Stamp : " + MergeTimeNow().weekday + ", "), std::string::npos);
}

// Two types are seen: 2 when the message file cannot be opened, and 3 for an empty message, a
// leading blank or a missing fax. The last case pairs blank.txt with a missing fax and gets only
// the fax line, not the leading-blank one.
TEST_F(ComposerTest, BadMessageFilesAreRefusedWithTheirTypes) {
  std::string fax = dir_ / "fax.tif";
  WriteAll(fax, RandomBytes(10, 11));
  WriteText(dir_ / "empty.txt", "");
  WriteText(dir_ / "blank.txt", " starts with a blank\n");
  struct Case {
    std::string file, fax;
    int type;
    std::string text;
    const char* why;
  } cases[] = {
      {dir_ / "empty.txt", fax, 3, dir_ / "empty.txt" + "\r\nHas no message in it.\r\n", "an empty message file"},
      {dir_ / "blank.txt", fax, 3, "The message in Message File:\r\n" + dir_ / "blank.txt" + "\r\nstarts with a space...\r\n",
       "a message that starts with a blank"},
      {dir_ / "none.txt", fax, 2, "Couldn't open the message file:\r\n" + dir_ / "none.txt" + "\r\n", "no message file"},
      {dir_ / "blank.txt", dir_ / "nofax.tif", 3, "Couldn't open the TIFF file:\r\n" + dir_ / "nofax.tif" + "\r\n",
       "no fax file"},
  };
  for (const Case& c : cases) {
    // A fresh report for each case, so its text holds only that case's lines.
    MailReport report;
    FaxEvent ev = EmailEvent("a@there.test", "s");
    // The aggregate's order is slot, temporary folder, message file, fax path, event, and a last
    // pointer left null.
    ComposeRequest req{0, config_.tmp_dir, c.file, c.fax, &ev, nullptr};
    ComposedMessage msg;
    EXPECT_EQ(ComposeMessage(req, report, &msg), c.type) << c.why;
    EXPECT_EQ(report.text(), c.text) << c.why;
  }
}

// Each 57 bytes make one 76-character line. 114 bytes fill two lines, and 115 or 116 add a
// 4-character line holding one or two bytes with padding. 56 bytes are 18 groups plus 2 bytes: 72
// + 4 = 76 characters with one '='. 0 bytes give no text.
TEST(MimePieces, Base64LinesHold76Characters) {
  struct Case {
    size_t bytes;
    std::vector<size_t> line_lengths_tail;
    const char* why;
  } cases[] = {
      {3 * 19 * 2, {76, 76}, "a multiple of 57 bytes ends on a full line"},
      {3 * 19 * 2 + 1, {76, 76, 4}, "one more byte: two characters and two padding signs"},
      {3 * 19 * 2 + 2, {76, 76, 4}, "two more bytes: three characters and one padding sign"},
      {56, {76}, "one byte short of a line: a whole line ending in one padding sign"},
      {0, {}, "an empty file gives no lines"},
  };
  for (const Case& c : cases) {
    std::string text = Base64Lines(std::vector<uint8_t>(c.bytes, 0xAB));
    std::vector<size_t> lengths;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t e = text.find("\r\n", pos);
      // Every line, the last included, must end in CRLF, or this assertion stops the case.
      ASSERT_NE(e, std::string::npos) << c.why;
      lengths.push_back(e - pos);
      pos = e + 2;
    }
    EXPECT_EQ(lengths, c.line_lengths_tail) << c.why;
    if (c.bytes % 57 == 1) {
      // This check runs only for the 115-byte case: the four characters before the final CRLF end
      // in "==".
      EXPECT_EQ(text.substr(text.size() - 6, 4).substr(2), "==") << c.why;
    }
    // This check runs for 116 and 56 bytes, which both end in the same two-byte group of 0xAB.
    if (c.bytes % 3 == 2) {
      EXPECT_EQ(text.substr(text.size() - 6), "q6s=\r\n") << c.why;
    }
  }
}

// The display name is split into its first and last words, so "Ann B Smith" loses its middle word.
// A single word serves as both, and a bare or quoted address serves as all three names. A CSV
// record's first field is the recipient and its second is MF1.
TEST(MimePieces, RecipientRecords) {
  struct Case {
    const char* record;
    const char* to;
    const char* rcpt;
    const char* whole;
    const char* first;
    const char* last;
    const char* mf1;
    const char* why;
  } cases[] = {
      {"ann@there.test", "ann@there.test", "<ann@there.test>", "ann@there.test", "ann@there.test", "ann@there.test", "",
       "a bare address: the whole text before any '<' is the name"},
      {"Ann Smith <ann@there.test>", "Ann Smith <ann@there.test>", "<ann@there.test>", "Ann Smith", "Ann", "Smith", "",
       "a name before the address"},
      {"\"Ann B Smith\" <ann@there.test>", "\"Ann B Smith\" <ann@there.test>", "<ann@there.test>", "Ann B Smith", "Ann",
       "Smith", "", "a quoted name"},
      {"ann@there.test (Ann Smith)", "ann@there.test (Ann Smith)", "<ann@there.test>", "Ann Smith", "Ann", "Smith", "",
       "address (name)"},
      {"\"Ann <ann@there.test>\",\"one\",\"two\"", "Ann <ann@there.test>", "<ann@there.test>", "Ann", "Ann", "Ann", "one",
       "a CSV line"},
      {"\"ann@there.test\"", "ann@there.test", "<ann@there.test>", "ann@there.test", "ann@there.test", "ann@there.test",
       "", "one quoted string"},
      {"  <ann@there.test>  ", "<ann@there.test>", "<ann@there.test>", "", "", "", "", "blanks trimmed, no name"},
  };
  for (const Case& c : cases) {
    RecipientFields f;
    ParseRecipientRecord(c.record, &f);
    EXPECT_EQ(f.to, c.to) << c.why;
    EXPECT_EQ(f.rcpt, c.rcpt) << c.why;
    EXPECT_EQ(f.whole_name, c.whole) << c.why;
    EXPECT_EQ(f.first_name, c.first) << c.why;
    EXPECT_EQ(f.last_name, c.last) << c.why;
    EXPECT_EQ(f.mf[0], c.mf1) << c.why;
  }
}

TEST(MimePieces, MergeTags) {
  RecipientFields f;
  // There are eleven fields: the recipient, m1, m2, seven empty ones and m10, so MF10 takes the
  // eleventh field.
  ParseRecipientRecord("\"Ann Smith <ann@there.test>\",\"m1\",\"m2\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"m10\"", &f);
  // A fixed time makes the date tags give the same output on every run.
  MergeTime t{"Sat", "05", "Dec", "2026", "13:45:10"};
  struct Case {
    const char* in;
    const char* out;
    const char* why;
  } cases[] = {
      {"[%$%FN]/[%$%LN]/[%$%WN]/[%$%EA]", "Ann/Smith/Ann Smith/ann@there.test", "the name tags"},
      {"[%$%fn] [%$%Fn]", "Ann Ann", "tags are case-blind"},
      {"[%$%FNorEA]|[%$%LNOREA]|[%$%WNorEA]", "Ann|Smith|Ann Smith", "the 'or' tags give the same values"},
      {"[%$%DY] [%$%DT] [%$%TM]", "Sat 05 Dec 2026 13:45:10", "date and time"},
      {"[%$%TS]", "Sat, 05 Dec 2026 13:45:10", "time stamp"},
      {"[%$%MF1][%$%MF2][%$%MF10][%$%MF11]", "m1m2m10[%$%MF11]", "CSV fields; MF11 is not a tag"},
      {"[%$%FN", "[%$%FN", "no closing bracket"},
      {"[%$%" "abcdefghijklmnop]", "[%$%abcdefghijklmnop]", "a bracket too far away"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceMergeFields(c.in, f, t), c.out) << c.why;
}

TEST(MimePieces, DotStuffingAcrossBlockEdges) {
  std::string text = "line\r\n.dot\r\n..two\r\nmid.dle\r\n.";
  std::string whole = DotStuffer().Process(text);
  EXPECT_EQ(whole, "line\r\n..dot\r\n...two\r\nmid.dle\r\n..");
  // Every cut from 0 to the full length, empty halves included, must give the same output. So the
  // stuffer carries across calls whether the next byte starts a line, and the lone final dot after
  // CRLF is doubled too.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    DotStuffer s;
    std::string split = s.Process(std::string_view(text).substr(0, cut));
    split += s.Process(std::string_view(text).substr(cut));
    EXPECT_EQ(split, whole) << "cut at " << cut;
  }
}

// Lines hold at most 78 characters. A soft break keeps its trailing blank, a URL stays whole even
// past 78, and lines starting with "From" or ">" get a leading blank.
TEST(MimePieces, FlowedLines) {
  struct Case {
    std::string in;
    std::vector<std::string> out;
    const char* why;
  } cases[] = {
      {"short line   ", {"short line"}, "trailing blanks removed"},
      {std::string(70, 'a') + " " + std::string(20, 'b'), {std::string(70, 'a') + " ", std::string(20, 'b')},
       "a soft break keeps its blank"},
      {std::string(78, 'a'), {std::string(78, 'a')}, "78 characters fit"},
      {std::string(79, 'a'), {std::string(78, 'a'), "a"}, "a longer word is cut hard"},
      {"go https://x.test/" + std::string(90, 'p') + " now",
       {"go ", "https://x.test/" + std::string(90, 'p') + " ", "now"}, "a URL is never cut"},
      {"From here", {" From here"}, "space-stuffed"},
      {"> quoted", {" > quoted"}, "space-stuffed"},
  };
  for (const Case& c : cases) EXPECT_EQ(FlowLine(c.in), c.out) << c.why;
}
