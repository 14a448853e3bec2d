// Page reception into a DCX file, driven by a scripted modem side; the DCX is read
// back with the DCX reader.
#include "faximage/fax_receive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "faximage/dcx.h"
#include "faximage/fax_errors.h"
#include "faximage/t4_encoder.h"
#include "faximage/t4_tables.h"
#include "t4_test_util.h"

using namespace tarvix;

using namespace faximage;
using namespace t4test;

namespace {

// The modem side: each page's bytes as the modem delivers them, then silence
// (a time-out) until the next page is started.
class ScriptedSession final : public ReceiveSession, public T4ByteSource {
 public:
  std::vector<std::vector<uint8_t>> pages;
  size_t failStartAt = SIZE_MAX;  // the page-data command fails for this page
  size_t stopAfterLines = SIZE_MAX;
  size_t fetches = 0;
  int ended = 0;

  bool StartPageReceive() override {
    if (next_ == failStartAt || next_ >= pages.size()) return false;
    current_ = next_++;
    pos_ = 0;
    return true;
  }
  T4ByteSource& PageData() override { return *this; }
  void Pause(int) override {}
  uint16_t PostPageExchange(char& indication) override {
    indication = next_ < pages.size() ? '0' : '2';
    return 0;
  }
  void EndReception() override { ++ended; }
  bool Stopped() override { return ++linesSeen_ > stopAfterLines; }
  void PageLines(uint32_t lines) override { progress.push_back({current_, lines}); }
  std::vector<std::pair<size_t, uint32_t>> progress;  // (page, lines so far) as reported

  T4Fetch Fetch(uint8_t* buf, size_t cap, size_t& got, int) override {
    ++fetches;
    got = 0;
    if (current_ >= pages.size()) return T4Fetch::kFailed;
    const auto& p = pages[current_];
    if (pos_ >= p.size()) return T4Fetch::kFailed;
    got = std::min<size_t>({cap, p.size() - pos_, 300});
    std::memcpy(buf, p.data() + pos_, got);
    pos_ += got;
    return T4Fetch::kData;
  }

 private:
  size_t next_ = 0;
  size_t current_ = SIZE_MAX;
  size_t pos_ = 0;
  size_t linesSeen_ = 0;
};

// A page as the modem delivers it: lead-in, lines with fill, RTC, each data byte
// in the bit order of the class, DLE doubled, then DLE ETX.
std::vector<uint8_t> ModemPage(const std::vector<Line>& lines, bool msbFirst = false, size_t noise = 0) {
  VectorSink sink;
  T4Encoder enc(sink, {false, 8});
  enc.StartPageData();
  for (const Line& l : lines) enc.EncodeLine(l.data());
  enc.Flush();
  for (uint8_t b : {0x00, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00}) sink.data.push_back(b);
  std::vector<uint8_t> out(noise, 0xFF);
  for (size_t i = 0; i < noise; i += 7) out[i] = static_cast<uint8_t>(0x5A + i);
  for (uint8_t b : sink.data) {
    const uint8_t x = msbFirst ? kT4BitReverse[b] : b;
    out.push_back(x);
    if (x == 0x10) out.push_back(0x10);
  }
  out.push_back(0x10);
  out.push_back(0x03);
  return out;
}

std::vector<std::vector<Line>> ReadDcx(const std::string& path,
                                       std::vector<PcxPageHeader>* headers = nullptr) {
  std::vector<std::vector<Line>> pages;
  FaxFileReader reader;
  EXPECT_EQ(reader.OpenFile(path), FaxReadError::None);
  for (uint32_t i = 0; i < reader.PageCount(); ++i) {
    FaxPage page;
    EXPECT_EQ(reader.ReadPage(i, page), FaxReadError::None);
    std::vector<Line> lines;
    for (uint32_t y = 0; y < page.lines; ++y) lines.emplace_back(page.Row(y), page.Row(y) + kT4LineBytes);
    pages.push_back(lines);
    if (headers != nullptr) headers->push_back(page.header);
  }
  return pages;
}

struct Fixture {
  TempDir dir;
  ScriptedSession session;
  ReceiveOutcome outcome;
  std::string path;
  uint32_t number = 41;

  std::vector<std::string> capture;

  int Receive(bool coarse = false, bool lsbFirst = true) {
    ReceiveOptions opt;
    opt.captureLog = [this](const std::string& line) { capture.push_back(line); };
    opt.coarse = coarse;
    opt.lsbFirst = lsbFirst;
    opt.faxInDir = dir.path.string();
    opt.nextNumber = [this] { return ++number; };
    return ReceiveFaxPages(session, opt, outcome, path);
  }
};

}  // namespace

TEST(ReceiveFaxPages, PagesGoIntoANewDcxInTheFaxInFolder) {
  Fixture f;
  const auto p1 = TextPage(120, 1);
  const auto p2 = DensePage(30, 2);
  f.session.pages = {ModemPage(p1, false, 25), ModemPage(p2)};
  // The first number is taken: the next free one is used.
  { std::ofstream(f.dir / "00000042.dcx") << "x"; }
  EXPECT_EQ(f.Receive(), 1);
  EXPECT_EQ(f.path, f.dir / "00000043.dcx");
  EXPECT_EQ(f.outcome.eventError, 0);
  EXPECT_EQ(f.outcome.errors, 0u);
  EXPECT_EQ(f.outcome.pages, 2u);
  EXPECT_EQ(f.session.ended, 1);
  ASSERT_EQ(f.capture.size(), 2u);
  EXPECT_NE(f.capture[0].find("EOL&WhiteMakeCode["), std::string::npos) << f.capture[0];
  EXPECT_NE(f.capture[0].find("FindPageDataReturn[EOL]"), std::string::npos) << f.capture[0];
  std::vector<PcxPageHeader> headers;
  const auto pages = ReadDcx(f.path, &headers);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], p1);
  EXPECT_EQ(pages[1], p2);
  EXPECT_EQ(headers[0].hres, 640);
  EXPECT_EQ(headers[0].vres, 200);
  EXPECT_EQ(headers[0].longPageMarker, 0x21);
  EXPECT_EQ(headers[0].ymax, 119);
  EXPECT_EQ(headers[0].lastLine32, 119u);
  EXPECT_EQ(headers[1].ymax, 29);
}

TEST(ReceiveFaxPages, CoarseLinesAreWrittenTwiceAndClass2BitOrderIsRead) {
  Fixture f;
  std::vector<Line> lines;
  for (int i = 0; i < 1000; ++i) lines.push_back(Runs({i % 1700, 5, 1723 - i % 1700}));
  f.session.pages = {ModemPage(lines, true)};
  EXPECT_EQ(f.Receive(true, false), 1);
  std::vector<PcxPageHeader> headers;
  const auto pages = ReadDcx(f.path, &headers);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_EQ(pages[0].size(), 2000u);
  for (size_t i = 0; i < 2000; ++i) EXPECT_EQ(pages[0][i], lines[i / 2]) << i;
  EXPECT_EQ(headers[0].ymax, 1999);
  EXPECT_EQ(headers[0].lastLine32, 1999u);
}

TEST(ReceiveFaxPages, TheLinesOfEachPageAreReportedAsTheyComeForTheProgressDisplay) {
  Fixture f;
  std::vector<Line> coarse;
  for (int i = 0; i < 300; ++i) coarse.push_back(Runs({i % 1700, 5, 1723 - i % 1700}));
  f.session.pages = {ModemPage(TextPage(200, 1)), ModemPage(coarse)};
  EXPECT_EQ(f.Receive(true, true), 1);
  // Page 1: every 64 lines, then its whole count; page 2 (coarse, written twice) counts
  // the lines as they were sent, starting again from the first.
  const std::vector<std::pair<size_t, uint32_t>> want = {{0, 64}, {0, 128}, {0, 192}, {0, 200}, {1, 64},
                                                         {1, 128}, {1, 192}, {1, 256}, {1, 300}};
  EXPECT_EQ(f.session.progress, want);
}

TEST(ReceiveFaxPages, APageOfOneLineCountsOneLine) {
  // The header holds the index of the last line for every page, one line included.
  Fixture f;
  const Line only = Runs({300, 300, 1128});
  f.session.pages = {ModemPage({White(), White(), White()}), ModemPage({only})};
  EXPECT_EQ(f.Receive(), 1);
  std::vector<PcxPageHeader> headers;
  const auto pages = ReadDcx(f.path, &headers);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(headers[1].ymax, 0);
  EXPECT_EQ(headers[1].lastLine32, 0u);
  EXPECT_EQ(headers[1].LineCount(), 1u);
  EXPECT_EQ(pages[1], std::vector<Line>{only});
}

TEST(ReceiveFaxPages, YmaxStopsGrowingWhileTheLongCountGoesOn) {
  Fixture f;
  f.session.pages = {ModemPage(std::vector<Line>(31000, White()))};
  EXPECT_EQ(f.Receive(true), 1);
  std::vector<PcxPageHeader> headers;
  const auto pages = ReadDcx(f.path, &headers);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].size(), 62000u);
  EXPECT_EQ(headers[0].ymax, 0xF000 - 1);
  EXPECT_EQ(headers[0].lastLine32, 61999u);
}

TEST(ReceiveFaxPages, FirstPageThatCannotStartLeavesOneEmptyPage) {
  Fixture f;
  f.session.failStartAt = 0;
  EXPECT_EQ(f.Receive(), 0);
  EXPECT_EQ(f.outcome.eventError, Rcv_AnotherPage);
  std::vector<PcxPageHeader> headers;
  const auto pages = ReadDcx(f.path, &headers);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(headers[0].lastLine32, 0u);
  EXPECT_EQ(std::filesystem::file_size(f.path), kDcxHeaderSize + kPcxHeaderSize);
}

TEST(ReceiveFaxPages, NoEmptyPageIsAppendedAfterReceivedPages) {
  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how == 0 ? "page start fails" : "no data comes for the next page");
    Fixture f;
    const auto p1 = TextPage(50, 3);
    f.session.pages = {ModemPage(p1), ModemPage(TextPage(10, 4))};
    if (how == 0) {
      f.session.failStartAt = 1;
    } else {
      f.session.pages[1].clear();  // the page starts but no byte arrives
    }
    // The post-page exchange announces another page either way.
    f.session.pages.push_back(ModemPage({White()}));
    f.session.pages.pop_back();
    EXPECT_EQ(f.Receive(), 0);
    EXPECT_EQ(f.outcome.eventError, how == 0 ? Rcv_AnotherPage : Rcv_Find1stFF);
    const auto pages = ReadDcx(f.path);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], p1);
    FaxFileReader r;
    ASSERT_EQ(r.OpenFile(f.path), FaxReadError::None);
    EXPECT_EQ(r.PageOffset(0) + r.PageExtent(0), std::filesystem::file_size(f.path));
  }
}

TEST(ReceiveFaxPages, LostBytesKeepTheLinesSoFar) {
  Fixture f;
  const auto lines = TextPage(200, 5);
  auto page = ModemPage(lines);
  page.resize(page.size() / 2);  // then the modem goes quiet
  f.session.pages = {page};
  EXPECT_EQ(f.Receive(), 0);
  EXPECT_EQ(f.outcome.eventError, Rcv_GetAnotherT4Byte);
  EXPECT_GE(f.outcome.errors, 1u);
  const auto pages = ReadDcx(f.path);
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_GT(pages[0].size(), 20u);
  ASSERT_LT(pages[0].size(), 200u);
  for (size_t i = 0; i < pages[0].size(); ++i) EXPECT_EQ(pages[0][i], lines[i]) << i;
}

// Where the first byte goes missing decides the code: while looking for the start of
// the page data it is 1018 (and two errors); once the page-start test has begun on a 0
// byte, a lost byte is the test's failure: 1019 and one error.
TEST(ReceiveFaxPages, ALostByteInsideThePageStartTestIs1019) {
  struct Case {
    const char* reason;
    int keep;  // bytes kept after the first non-zero byte behind the test's 0 byte; -1 none at all
    uint16_t code;
    uint32_t errors;
  } cases[] = {
      {"nothing arrives", -1, Rcv_Find1stFF, 2},
      {"the test line breaks off at its first byte", 0, Rcv_GetAnotherT4Byte, 1},
      {"the test line breaks off a few bytes in", 3, Rcv_GetAnotherT4Byte, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Fixture f;
    // Noise first, then lines of narrow stripes: the test line is long, the bytes kept
    // cannot finish it.
    Line stripes = White();
    for (int x = 0; x < 1728; x += 8) Black(stripes, x, x + 2);
    auto page = ModemPage(std::vector<Line>(5, stripes), false, 12);
    // The test starts at a 0 byte with a non-zero byte among the next three.
    auto startsTest = [&](size_t i) {
      if (page[i] != 0) return false;
      for (size_t k = i + 1; k <= i + 3 && k < page.size(); ++k)
        if (page[k] != 0) return true;
      return false;
    };
    size_t start = 0;
    while (start < page.size() && !startsTest(start)) ++start;
    ASSERT_LT(start, page.size());
    size_t nonZero = start + 1;
    while (page[nonZero] == 0) ++nonZero;
    page.resize(c.keep < 0 ? 0 : nonZero + 1 + static_cast<size_t>(c.keep));
    f.session.pages = {page};
    EXPECT_EQ(f.Receive(), 0);
    EXPECT_EQ(f.outcome.eventError, c.code);
    EXPECT_EQ(f.outcome.errors, c.errors);
    ASSERT_FALSE(f.capture.empty());
    EXPECT_NE(f.capture.back().find("FindPageDataReturn[EOF]"), std::string::npos) << f.capture.back();
  }
}

TEST(ReceiveFaxPages, AbortStopsWithWasAborted) {
  Fixture f;
  f.session.pages = {ModemPage(TextPage(100, 6))};
  f.session.stopAfterLines = 10;
  EXPECT_EQ(f.Receive(), 0);
  EXPECT_EQ(f.outcome.eventError, Rcv_WasAborted);
  const auto pages = ReadDcx(f.path);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].size(), 11u);
}

TEST(ReceiveFaxPages, EndlessMakeUpCodesCostOneLineNotTheCall) {
  Fixture f;
  // Three good lines, then an EOL and nothing but make-up codes up to DLE ETX.
  const std::vector<Line> good = {Runs({5, 5, 1718}), White(), Runs({700, 1028})};
  std::vector<uint8_t> page = ModemPage(good);
  page.resize(page.size() - 2 - 11);  // drop the RTC and DLE ETX
  page.push_back(0x00);
  page.push_back(0x80);  // EOL
  // White make-up 1728 (010011011) over and over, packed first bit lowest.
  std::vector<uint8_t> bits;
  unsigned n = 0;
  for (int i = 0; i < 5000; ++i) {
    for (char c : std::string("010011011")) {
      if (n % 8 == 0) bits.push_back(0);
      if (c == '1') bits.back() |= static_cast<uint8_t>(1u << (n % 8));
      ++n;
    }
  }
  for (uint8_t b : bits) {
    page.push_back(b);
    if (b == 0x10) page.push_back(0x10);
  }
  page.push_back(0x10);
  page.push_back(0x03);
  f.session.pages = {page, ModemPage({White(), Runs({0, 1728})})};
  EXPECT_EQ(f.Receive(), 1);
  EXPECT_EQ(f.outcome.eventError, 0);
  EXPECT_GE(f.outcome.errors, 1u);
  const auto pages = ReadDcx(f.path);
  ASSERT_EQ(pages.size(), 2u);
  std::vector<Line> want = good;
  want.push_back(White());  // the line of make-up codes ends at 1728 with an error
  EXPECT_EQ(pages[0], want);
  EXPECT_EQ(pages[1], (std::vector<Line>{White(), Runs({0, 1728})}));
}

TEST(ReceiveFaxPages, StopsAt1023PagesAndKeepsThem) {
  Fixture f;
  const auto one = ModemPage({Runs({10, 10, 1708})});
  f.session.pages.assign(1024, one);
  EXPECT_EQ(f.Receive(), 0);
  EXPECT_EQ(f.outcome.eventError, Rcv_AnotherPage);
  EXPECT_EQ(f.outcome.pages, 1023u);
  const auto pages = ReadDcx(f.path);
  ASSERT_EQ(pages.size(), 1023u);
  EXPECT_EQ(pages[1022], std::vector<Line>{Runs({10, 10, 1708})});
}

TEST(ReceivedDcxWriter, OperationsNeedAnOpenFileAndReportCreateFailures) {
  ReceiveOutcome outcome;
  ReceivedDcxWriter w(outcome);
  EXPECT_FALSE(w.BeginReceivedPage());
  EXPECT_FALSE(w.StoreReceivedPageHeader());
  EXPECT_FALSE(w.WriteReceivedDcxHeader());
  EXPECT_FALSE(w.CloseReceivedDcx());
  EXPECT_EQ(outcome.eventError, 0);
  EXPECT_FALSE(w.CreateReceivedDcxAt("/nonexistent-folder/x.dcx"));
  EXPECT_EQ(outcome.eventError, Rcv_CreateDCX_2);
}
