// Forwarding a received fax to the addresses of the forward list as e-mail drop files,
// and the last-error report.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "internet/mail_forward.h"
#include "internet/mime_composer.h"
#include "mail_test_util.h"
#include "shell/eventfile.h"
#include "shell/scheduler.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace internet;

namespace {

// Reads every .snd drop file in the queue, sorted by file name so the order is stable. A file that
// ReadDropFile rejects is left out, so the size checks below catch it.
std::vector<FaxEvent> DropFiles(const std::string& queue) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(queue)) {
    if (e.path().extension() == ".snd") names.push_back(e.path().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<FaxEvent> v;
  for (const std::string& n : names) {
    FaxEvent ev;
    if (ReadDropFile(n.c_str(), &ev)) v.push_back(ev);
  }
  return v;
}

}  // namespace

TEST(MailForward, OneDropFilePerValidLineWithItsOwnCopy) {
  ScratchDir dir("fwd");
  for (const char* d : {"data", "faxout", "queue", "faxin"}) std::filesystem::create_directories(dir / d);
  // Three usable lines: the first three. A line without an @, an address whose domain has no dot,
  // and an empty line give no event.
  std::string list =
      "ann@there.test (Ann Smith)\r\n"
      "bob@there.test\r\n"
      "cy@there.test (Al)\r\n"
      "no address here\r\n"
      "bad@nodot\r\n"
      "\r\n";
  WriteAll(dir / "data/EAF.txt", std::vector<uint8_t>(list.begin(), list.end()));
  std::vector<uint8_t> fax(5000);
  // i * 13 cut to a byte varies the content, so a copy of the wrong file, or a short copy, fails
  // the comparison below.
  for (size_t i = 0; i < fax.size(); ++i) fax[i] = static_cast<uint8_t>(i * 13);
  WriteAll(dir / "faxin/00000042.dcx", fax);
  FaxEvent received = NewFaxEvent();
  received.EventType = 1;
  received.TransferMode = 1;
  // EventError 1003 and From reappear in each forward's subject, as "Status:1003, From:Remote
  // Fax".
  received.EventError = 1003;
  SafeStrCpy(received.From, "Remote Fax", sizeof received.From);
  SafeStrCpy(received.RemoteId, "+1 555 0100", sizeof received.RemoteId);
  received.Pages = 3;
  SafeStrCpy(received.DestinationFile, (dir / "faxin/00000042.dcx").c_str(), sizeof received.DestinationFile);
  SafeStrCpy(received.SourceFile, "source", sizeof received.SourceFile);
  // The counter hands out 7 first. 00000007.dcx already exists in faxout, so the three copies take
  // 8, 9 and 10.
  uint32_t counter = 6;
  std::vector<std::string> listed;
  WriteAll(dir / "faxout/00000007.dcx", {1});  // taken: skipped
  // The callback collects one path per forward, which is checked at the end as three.
  ForwardSetup setup{dir / "data", dir / "faxout", dir / "queue", 1,
                     [&](const std::string& p) { listed.push_back(p); }, [&] { return ++counter; }};
  // Reset so that the 99 expected afterwards can only come from this forward.
  tarvix::g_DropScanTick = 0;
  EXPECT_EQ(BuildFaxForwardEmailEvent(received, setup), 3);
  EXPECT_EQ(tarvix::g_DropScanTick.load(), 99);
  std::vector<FaxEvent> events = DropFiles(dir / "queue");
  ASSERT_EQ(events.size(), 3u);
  // Expected values per usable line, in list order. A bare address is also given as its own name,
  // and "(Al)" comes out as "(UnKnown)".
  struct Want {
    const char* field;
    const char* recipient;
    const char* copy;
  } want[] = {
      {"ann@there.test (Ann Smith)", "Ann Smith", "faxout/00000008.dcx"},
      {"bob@there.test (bob@there.test)", "bob@there.test", "faxout/00000009.dcx"},
      {"cy@there.test (UnKnown)", "UnKnown", "faxout/00000010.dcx"},
  };
  for (size_t i = 0; i < 3; ++i) {
    const FaxEvent& ev = events[i];
    EXPECT_EQ(ev.Flags, kEventByEmail | kEventForwardedByEmail) << i;
    EXPECT_EQ(ev.EventType, 0) << i;
    EXPECT_EQ(ev.TransferMode, 1) << i;
    EXPECT_STREQ(ev.FaxNumber, want[i].field) << i;
    EXPECT_STREQ(ev.Recipient, want[i].recipient) << i;
    EXPECT_STREQ(ev.Subject, "Fax Forward, Status:1003, From:Remote Fax") << i;
    EXPECT_STREQ(ev.SourceFile, "source") << i;
    EXPECT_STREQ(ev.RemoteId, "+1 555 0100") << i << ": the message names the sender";
    EXPECT_STREQ(ev.From, "Remote Fax") << i;
    EXPECT_EQ(ev.Pages, 3) << i << ": the message counts the pages that arrived";
    EXPECT_EQ(std::string(ev.DestinationFile), dir / want[i].copy) << i;
    EXPECT_EQ(ReadAll(ev.DestinationFile), fax) << i;
    struct stat st {};
    ASSERT_EQ(stat(ev.DestinationFile, &st), 0) << i;
    // Only the owner's read and write bits, 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << i << ": the copy is a fax, private like the others";
    EXPECT_EQ(ev.DeleteAfterSend, 1) << i;
    EXPECT_NE(ev.ScheduledDate, 0) << i;
    // The recipient record of the drop file composes to the right fields.
    RecipientFields f;
    // Parsing the FaxNumber field back gives the same name as the Recipient field.
    ParseRecipientRecord(ev.FaxNumber, &f);
    EXPECT_EQ(f.whole_name, want[i].recipient) << i;
  }
  EXPECT_EQ(listed.size(), 3u);
}

// A line longer than the list holds (the file edited by hand) is skipped, never cut: cut,
// this one would be another valid address. A line of 84 characters is read whole.
TEST(MailForward, ALineLongerThanTheListHoldsIsSkippedNotCut) {
  ScratchDir dir("fwd");
  for (const char* d : {"data", "faxout", "queue", "faxin"}) std::filesystem::create_directories(dir / d);
  // The 85-character line comes first in the list; cut to 84 characters it would end in .com.au
  // and give a second event.
  const std::string line84 = "accounts.receivable.department.of.the.south.region@the-branch-offices.example.com.au";
  const std::string line85 = "accounts.receivable.department.of.the.north.region@the-branch-offices.example.com.auz";
  ASSERT_EQ(line84.size(), 84u);
  ASSERT_EQ(line85.size(), 85u);
  const std::string list = line85 + "\r\n" + line84 + "\r\n";
  WriteAll(dir / "data/EAF.txt", std::vector<uint8_t>(list.begin(), list.end()));
  WriteAll(dir / "faxin/00000042.dcx", std::vector<uint8_t>(100, 7));
  FaxEvent received = NewFaxEvent();
  received.EventType = 1;
  SafeStrCpy(received.DestinationFile, (dir / "faxin/00000042.dcx").c_str(), sizeof received.DestinationFile);
  uint32_t counter = 0;
  // The counter starts at 0, so the single copy gets number 1.
  ForwardSetup setup{dir / "data", dir / "faxout", dir / "queue", 0, {}, [&] { return ++counter; }};
  EXPECT_EQ(BuildFaxForwardEmailEvent(received, setup), 1);
  const std::vector<FaxEvent> events = DropFiles(dir / "queue");
  ASSERT_EQ(events.size(), 1u);
  // FaxNumber starts with the whole 84-character address followed by " (".
  EXPECT_EQ(std::string(events[0].FaxNumber).rfind(line84 + " (", 0), 0u) << "the 84-character address, whole";
}

TEST(MailForward, NoListNoEvents) {
  ScratchDir dir("fwd");
  FaxEvent received = NewFaxEvent();
  // No directory is created, so there is no list; nothing is forwarded and the count is 0.
  ForwardSetup setup{dir / "data", dir / "faxout", dir / "queue", 0, nullptr, [] { return 1u; }};
  EXPECT_EQ(BuildFaxForwardEmailEvent(received, setup), 0);
}

TEST(MailForward, LastErrorReport) {
  ScratchDir dir("lastfee");
  std::string path;
  // With no lastfee.txt the call returns false but still writes a report file at path, holding a
  // fixed sentence.
  EXPECT_FALSE(WriteLastEmailErrorReport(dir / "", &path));
  auto none = ReadAll(path);
  EXPECT_EQ(std::string(none.begin(), none.end()),
            "There is no evidence of an ERRORed fax attached to an email event.\r\n");
  // The 26-byte first line plus 5000 x's makes 5026 bytes. The report copies 4095 of them from the
  // start, so it keeps the first line and drops the tail.
  std::string fee = "recv[29] 554 <no> thanks\r\n" + std::string(5000, 'x');
  WriteAll(dir / "lastfee.txt", std::vector<uint8_t>(fee.begin(), fee.end()));
  ASSERT_TRUE(WriteLastEmailErrorReport(dir / "", &path));
  auto text = ReadAll(path);
  std::string t(text.begin(), text.end());
  EXPECT_EQ(t.rfind("This is a copy the last ERRORed fax attached to an email event. It \r\n", 0), 0u);
  EXPECT_NE(t.find("recv[29] 554 <no> thanks"), std::string::npos);
  EXPECT_EQ(t.size() - t.find("recv[29]"), 4095u) << "at most 4095 bytes of the report";
  // Angle brackets in the text become square brackets.
  EXPECT_EQ(SupportMailBody("a <b> c"), "a [b] c");
}

// The one adapter from the settings to a send's configuration.
#include "internet/mail_config.h"
#include "support/temp_store.h"

// Runs against a temporary settings store, so registry writes stay within the test.
class MailConfigTest : public TempStoreTest {};

TEST_F(MailConfigTest, AdapterCopiesTheSettingsAndTlsVerifyDefaultsOn) {
  // Text settings change only through ChangeTexts; the number fields are set directly.
  g_Settings.ChangeTexts([](TextSettings& t) {
    SafeStrCpy(t.EmailServer, "smtp.there.test:587", sizeof t.EmailServer);
    SafeStrCpy(t.EmailServePassword, "pw", sizeof t.EmailServePassword);
  });
  g_Settings.SendType = 2;
  g_Settings.EmailServerSmtpRequirements = 1;
  g_Settings.SecondsBetweenPop3 = 30;
  MailConfig c = MailConfigFromSettings();
  EXPECT_EQ(c.email_server, "smtp.there.test:587");
  EXPECT_EQ(c.password, "pw");
  EXPECT_EQ(c.send_type, 2);
  EXPECT_EQ(c.smtp_requirements, 1);
  EXPECT_EQ(c.seconds_between_pop3, 30u);
  // No SmtpTlsVerify value has been written yet, and verify is then on.
  EXPECT_TRUE(c.tls_verify) << "absent means on";
  // Writing 0 turns verify off at the next adapter call.
  ASSERT_EQ(RegWriteInt(kSectionConfigure, "SmtpTlsVerify", 0), 1);
  EXPECT_FALSE(MailConfigFromSettings().tls_verify);
}
