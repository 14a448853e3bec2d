// Base64, the address tools, and the mail log's report text (bounded, credentials
// masked, lastfee.txt on failure).
#include <gtest/gtest.h>

#include <cstring>

#include "internet/address_tools.h"
#include "internet/base64.h"
#include "internet/mail_log.h"
#include "support/byte_files.h"

using namespace tarvix;

using namespace internet;

// Each case encodes the input, then decodes the expected text back and compares it with the input,
// so one table checks both directions. Inputs 1 and 2 bytes past a multiple of 3 give 4 characters
// ending in "==" or "=".
TEST(Base64, RoundTripsAndPadding) {
  struct Case {
    const char* in;
    const char* out;
    const char* why;
  } cases[] = {
      {"", "", "empty"},
      {"f", "Zg==", "one byte: two padding signs"},
      {"fo", "Zm8=", "two bytes: one padding sign"},
      {"foo", "Zm9v", "a multiple of 3: no padding"},
      {"foobar", "Zm9vYmFy", "RFC 4648 vector"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.in), c.out) << c.why;
    uint8_t buf[16];
    size_t n = 0;
    EXPECT_EQ(Base64Decode(c.out, buf, sizeof buf, &n), 0) << c.why;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), c.in) << c.why;
  }
}

TEST(Base64, DecodingIsBoundedAndStopsAtBadInput) {
  uint8_t buf[4];
  size_t n = 0;
  // The first group gives 3 bytes. The second group's 3 would reach 6 in a 4-byte buffer, so -2
  // comes back and n still counts only the 3 that fit.
  EXPECT_EQ(Base64Decode("Zm9vYmFy", buf, sizeof buf, &n), -2) << "six bytes do not fit in four";
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(Base64Decode("+ Zm9v", buf, sizeof buf, &n), 0) << "a continuation prefix is skipped";
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(Base64Decode("Zm9v*mFy", buf, sizeof buf, &n), -1) << "a character outside the alphabet";
  EXPECT_EQ(n, 3u) << "what came before stays decoded";
  // "Zg==" decodes to one byte and the padded group ends the input, so the "Zm9v" after it adds
  // nothing and n is 1.
  EXPECT_EQ(Base64Decode("Zg==Zm9v", buf, sizeof buf, &n), 0) << "stops after a padded group";
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(Base64Decode("Zm9v\r\nZm9v", buf, sizeof buf, &n), 0) << "stops at CR";
  EXPECT_EQ(n, 3u);
  char out[8];
  size_t len = 0;
  // Six bytes encode to 8 characters with no padding. An output of 7 is refused with -2 while
  // exactly 8 is enough, so the result is read back through len and not as a NUL-ended string.
  EXPECT_EQ(Base64EncodeBounded("foobar", 6, out, 7, &len), -2) << "eight characters need room for eight";
  EXPECT_EQ(Base64EncodeBounded("foobar", 6, out, 8, &len), 0);
  EXPECT_EQ(std::string(out, len), "Zm9vYmFy");
}

// The return is 1 when an address was found and 0 when not. out is compared in every case, so on
// failure it must still hold an empty string.
TEST(AddressTools, ExtractEmailAddress) {
  struct Case {
    const char* in;
    int rc;
    const char* out;
    const char* why;
  } cases[] = {
      {"Ann Smith <ann@there.test>", 1, "ann@there.test", "display name and angle brackets"},
      {"\"Ann Smith\" (ann@there.test)", 1, "ann@there.test", "quoted name, address in parentheses"},
      {"ann@there.test, Ann", 1, "ann@there.test,", "address, comma, name: the comma stays"},
      {"ann@there.test\r\nBcc: x@y.test", 1, "ann@there.test", "ends at CR"},
      {"no address here", 0, "", "no '@'"},
  };
  for (const Case& c : cases) {
    char out[128];
    EXPECT_EQ(ExtractEmailAddress(out, c.in, sizeof out), c.rc) << c.why;
    EXPECT_STREQ(out, c.out) << c.why;
  }
  // Five bytes leave room for 4 characters and the NUL, so the address is cut to "abcd" and still
  // counts as found.
  char small[5];
  EXPECT_EQ(ExtractEmailAddress(small, "abcdef@there.test", sizeof small), 1);
  EXPECT_STREQ(small, "abcd") << "bounded by the output size";
  char dom[64];
  EXPECT_EQ(EmailDomain(dom, "ann@fax.test", sizeof dom), 1);
  EXPECT_STREQ(dom, "fax.test");
  EXPECT_EQ(EmailDomain(dom, "nobody", sizeof dom), 0);
}

TEST(AddressTools, DottedQuadsAndDomains) {
  EXPECT_EQ(ParseDottedQuad("127.0.0.1"), 0x7F000001u);
  EXPECT_EQ(ParseDottedQuad("[10.1.2.3]"), 0x0A010203u);
  EXPECT_EQ(ParseDottedQuad("256.1.1.1"), 0u);
  EXPECT_EQ(ParseDottedQuad("fax.test"), 0u);
  EXPECT_EQ(ParseDottedQuad("1"), 0u);
  EXPECT_EQ(FormatDottedQuad(0x7F000002), "127.0.0.2");
  // The last case is 250 characters with dots at 50, 100, 150 and 200, so its labels are 50, 49,
  // 49, 49 and 49 long, each within 63. With ".abc" the name reaches 254 characters, and only that
  // total length makes it invalid.
  struct Case {
    std::string domain;
    bool ok;
    const char* why;
  } cases[] = {
      {"fax.test", true, "plain"},
      {"fax.test.", true, "one trailing dot"},
      {std::string(63, 'a') + ".test", true, "a label of 63"},
      {std::string(64, 'a') + ".test", false, "a label of 64"},
      {"a..test", false, "an empty label"},
      {"", false, "empty"},
      {"fa x.test", false, "a blank"},
      {std::string(250, 'a').replace(50, 1, ".").replace(100, 1, ".").replace(150, 1, ".").replace(200, 1, ".") +
           ".abc",
       false, "254 characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidDomainName(c.domain), c.ok) << c.why;
}

// kind tells why an address was refused. In these cases it is 0 for a good one, 1 for a short one,
// a blank, "@_" or a leading dot, and 2 for a wrong count of '@' or no '.' after it.
TEST(AddressTools, ChecksFiltersAndForwardLines) {
  struct Check {
    const char* address;
    int valid;
    int kind;
    const char* why;
  } checks[] = {
      {"ann@there.test", 1, 0, "one '@' and a '.' after it"},
      {"a@b.c", 0, 1, "shorter than 6"},
      {"ann smith@there.test", 0, 1, "a blank"},
      {"ann@_there.test", 0, 1, "@_"},
      {".ann@there.test", 0, 1, "leading dot"},
      {"ann@theretest", 0, 2, "no '.' after the '@'"},
      {"ann@there@test.x", 0, 2, "two '@'"},
  };
  for (const Check& c : checks) {
    int kind = -1;
    EXPECT_EQ(CheckEmailAddress(c.address, &kind), c.valid) << c.why;
    EXPECT_EQ(kind, c.kind) << c.why;
  }
  EXPECT_EQ(IsValidUserName("Al"), 0);
  EXPECT_EQ(IsValidUserName(" Alan"), 0);
  EXPECT_EQ(IsValidUserName("Ann"), 1);

  // FilterEmailChars drops the blank and the byte 0x80 in place and returns 1 because something
  // was removed. The clean address below returns 0.
  char t[] = "ann smith@there.test\x80";
  EXPECT_EQ(FilterEmailChars(t), 1);
  EXPECT_STREQ(t, "annsmith@there.test");
  char s[] = "smtp.there.test:587 @";
  EXPECT_EQ(FilterServerChars(s), 1);
  EXPECT_STREQ(s, "smtp.there.test:587");
  char clean[] = "ok@there.test";
  EXPECT_EQ(FilterEmailChars(clean), 0);

  struct Fwd {
    const char* line;
    int rc;
    const char* address;
    const char* name;
    const char* why;
  } fwds[] = {
      {"ann@there.test (Ann Smith)", 1, "ann@there.test", "Ann Smith", "name in parentheses"},
      {"ann@there.test Ann", 1, "ann@there.test", "Ann", "name after a blank"},
      {"ann@there.test", 1, "ann@there.test", "ann@there.test", "address alone: the address is the name"},
      {"ann@there.test ()", 1, "ann@there.test", "ann@there.test", "empty parentheses"},
      {"no address", 0, "", "", "no '@'"},
  };
  // A line with no name, or with empty parentheses, uses the address itself as the name. The
  // buffers are compared only when the line was accepted.
  for (const Fwd& f : fwds) {
    char a[85] = {}, n[129] = {};
    EXPECT_EQ(ParseForwardLine(f.line, a, sizeof a, n, sizeof n), f.rc) << f.why;
    if (f.rc) {
      EXPECT_STREQ(a, f.address) << f.why;
      EXPECT_STREQ(n, f.name) << f.why;
    }
  }
}

TEST(MailLog, ReportIsBoundedAndCredentialsAreMasked) {
  ScratchDir dir("maillog");
  std::string lastfee = dir / "lastfee.txt";
  std::string debug = dir / "emaillog.txt";
  ASSERT_TRUE(OpenMailDebugLog(debug, true));
  MailReport report(lastfee);
  // Both the secret and its base64 form are registered, so each is replaced by eight asterisks
  // wherever it appears, whatever its own length.
  report.AddSecret("s3cret-pass");
  report.AddSecret(Base64Encode("s3cret-pass"));
  report.Write(kMailLogReport, "send[%d] PASS %s", 12, "s3cret-pass");
  report.Write(kMailLogReport, "send[%d] %s", 14, Base64Encode("s3cret-pass").c_str());
  EXPECT_EQ(report.text(), "send[12] PASS ********\r\nsend[14] ********\r\n");
  // A debug-level line goes to the debug log only, with its trailing blanks removed, and adds
  // nothing to the report text.
  report.Write(kMailLogDebug, "straight   \r\n");
  // Fill up to the bound: a line that would pass 4095 characters is dropped.
  std::string block(1000, 'x');
  for (int i = 0; i < 5; ++i) report.Write(kMailLogReport, "%s", block.c_str());
  EXPECT_LE(report.text().size(), kMailReportLimit);
  // The two masked lines take 24 and 19 characters, 43 in all. Each block adds 1000 characters
  // plus CRLF, so four blocks give 43 + 4008 = 4051, and a fifth would reach 5053.
  EXPECT_EQ(report.text().size(), 43u + 4 * 1002u) << "the fifth block did not fit and was dropped";
  std::string before = report.text();
  report.WriteFlush(true, "last line");
  EXPECT_EQ(report.text(), "");
  CloseMailDebugLog();
  auto fee = ReadAll(lastfee);
  std::string fee_text(fee.begin(), fee.end());
  EXPECT_EQ(fee_text, before + "last line\r\n");
  EXPECT_EQ(fee_text.find("s3cret"), std::string::npos);
  auto log = ReadAll(debug);
  std::string log_text(log.begin(), log.end());
  // The debug line comes first although it was written after the two masked report lines. So
  // report lines reach the debug log only at the flush, already masked and without the dropped
  // block.
  EXPECT_EQ(log_text, "straight\r\n" + fee_text);
}
