// The Class 2 / 2.0 modem simulator driven by hand on its pty: the V.250 basics, dial outcomes, a
// page sent and a page received in each class and bit order (page data coded and decoded by
// spandsp, pages compared by libtiff), XON/XOFF pacing, ring cadence, and each injected fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/class2_modem_sim.h"
#include "tools/fax_tiff.h"
#include "tools/pty_util.h"

namespace tarvix::testtools {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every test page has this many rows, so each page report the tests expect carries 300 as its row
// count (+FPS:1,300,... / +FPTS:1,300,...).
constexpr int kRows = 300;
// The two bytes are given with an explicit length. The same pair ends page data in both
// directions: the test sends it after a page, and unstuff() looks for it in received data.
const std::string kDleEtx("\x10\x03", 2);

// Unstuffs page data from the start of `stream` up to its DLE ETX; false when there is none.
bool unstuff(const std::string& stream, std::string* data, size_t* end) {
  // The output is rebuilt from scratch on each call. `end` is written only on success.
  data->clear();
  // The bound i + 1 < size leaves room to read the byte after a DLE. A lone DLE at the very end,
  // or a stream with no DLE ETX, makes the function return false.
  for (size_t i = 0; i + 1 < stream.size(); ++i) {
    if (stream[i] != 0x10) {
      data->push_back(stream[i]);
      continue;
    }
    // Pre-increment consumes the byte after the DLE, and the loop's ++i then steps past it. For
    // example, "A\x10\x10B\x10\x03OK" gives data "A\x10B" and end 6, so stream.substr(end) is
    // "OK", the reports that follow the page.
    char next = stream[++i];
    if (next == 0x03) {
      *end = i + 1;
      return true;
    }
    // A doubled DLE stands for one data DLE. A DLE followed by any other byte is dropped together
    // with that byte.
    if (next == 0x10) data->push_back(0x10);
  }
  return false;
}

class Class2SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/tarvix-c2sim-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // On a failure the whole AT dialogue is printed, because it is the only record of what the
    // modem said and when.
    if (HasFailure() && sim_) std::fprintf(stderr, "%s", sim_->dialogueText().c_str());
    // The port is closed before the simulator is destroyed, and the directory is removed last,
    // after the simulator (and its far fax writing far.tif) is gone.
    port_.close();
    sim_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void start(Class2ModemOptions o = {}) {
    // farPages() always reads dir_/far.tif, so it only works when this default was applied.
    if (o.far.receiveTiff.empty()) o.far.receiveTiff = dir_ + "/far.tif";
    sim_ = std::make_unique<Class2ModemSim>(o);
    std::string error;
    ASSERT_TRUE(sim_->start(&error)) << error;
    ASSERT_TRUE(port_.open(sim_->ptyPath()));
    // Echo is on at first (options.echo), so this one reply carries the echoed "ATE0\r" before OK.
    // Every later command() reply comes without echo.
    ASSERT_EQ(port_.command("ATE0", 3s), "ATE0\r\r\nOK\r\n") << "echo on at first";
  }
  // One pattern page as the program would send it: T.4 from spandsp's coder, in the bit order asked.
  std::string pageData(int page, bool fine, bool reversed) {
    // The name depends on the page number and resolution, so pages made in one test do not
    // overwrite each other.
    std::string tiff = dir_ + "/src" + std::to_string(page) + (fine ? "f" : "n") + ".tif";
    std::string error;
    // The TIFF is written with page + 1 pages so that page index `page` exists. Each page has its
    // own pattern, which comparePage() later checks by index.
    EXPECT_TRUE(writeTestFaxTiff(tiff, page + 1, fine, kRows, &error)) << error;
    std::string data;
    int rows = 0;
    EXPECT_TRUE(encodeT4PageFromTiff(tiff, page, &data, &rows));
    EXPECT_EQ(rows, kRows);
    // Bit order 1 means most significant bit first, so the line-order data from the coder is
    // reversed.
    return reversed ? reverseBitOrder(data) : data;
  }
  std::vector<FaxBitmap> farPages() {
    // The far fax writes its TIFF, so the file is read only after the far fax has finished.
    EXPECT_TRUE(sim_->waitForFarFinished(20s));
    std::vector<FaxBitmap> pages;
    std::string error;
    EXPECT_TRUE(readFaxTiff(dir_ + "/far.tif", &pages, &error)) << error;
    return pages;
  }
  // Dials and checks the far fax's reports.
  void dial(bool class20) {
    std::string got = port_.command("ATD5550100", 20s);
    EXPECT_NE(got.find(class20 ? "+FCO\r\n" : "+FCON\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find(class20 ? "+FCI:\"+1 555 0100\"" : "+FCSI:\"+1 555 0100\""), std::string::npos) << got;
    // The class 2.0 +FIS report has nine fields and the class 2 +FDIS report has eight; the same
    // applies to the +FCS/+FDCS checks below.
    EXPECT_NE(got.find(class20 ? "+FIS:1,5,0,2,1,0,0,0,0" : "+FDIS:1,5,0,2,1,0,0,0"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\nOK\r\n"), std::string::npos) << got;
  }
  // +FDT up to the DC1 that says the modem is ready; the session report seen.
  std::string fdt() {
    // The reply runs up to CONNECT, including the +FDCS/+FCS session report. DC1 is awaited
    // separately, because page data may be sent only after it.
    std::string got = port_.command("AT+FDT", 10s);
    EXPECT_NE(got.find("CONNECT"), std::string::npos) << escapeBytes(got);
    std::string dc1;
    EXPECT_TRUE(port_.expect("\x11", 3s, &dc1)) << "DC1 after CONNECT";
    return got;
  }

  std::string dir_;
  std::unique_ptr<Class2ModemSim> sim_;
  HandPort port_;
};

TEST_F(Class2SimTest, AnswersTheBasicCommands) {
  Class2ModemOptions o;
  // Leaving 2.0 out of the offered classes lets the case list check that AT+FCLASS=2.0 is refused.
  o.fclassReply = "0,1,2";
  o.identification = "Test modem 1.0";
  start(o);
  struct Case {
    const char* command;
    const char* answer;
    const char* reason;
  };
  const Case cases[] = {
      {"AT", "\r\nOK\r\n", "attention"},
      {"ATI", "\r\nTest modem 1.0\r\n\r\nOK\r\n", "identification"},
      {"AT+FCLASS=?", "\r\n0,1,2\r\n\r\nOK\r\n", "the classes configured"},
      {"AT+FCLASS=2.0", "\r\nERROR\r\n", "a class not offered"},
      {"AT+FCLASS=2", "\r\nOK\r\n", "an offered class"},
      {"AT+FCLASS?", "\r\n2\r\n\r\nOK\r\n", "the class in force"},
      {"AT+FDCC=1,3,0,2,0,0,0,0", "\r\nOK\r\n", "class 2 capabilities"},
      {"AT+FDIS?", "\r\n1,3,0,2,0,0,0,0\r\n\r\nOK\r\n", "capabilities set the session too"},
      {"AT+FDIS=0", "\r\nOK\r\n", "one parameter changed"},
      {"AT+FDIS?", "\r\n0,3,0,2,0,0,0,0\r\n\r\nOK\r\n", "the others kept"},
      {"AT+FBOR=1", "\r\nOK\r\n", "bit order"},
      {"AT+FBOR?", "\r\n1\r\n\r\nOK\r\n", "bit order read back"},
      {"AT+FBOR=4", "\r\nERROR\r\n", "bit order out of range"},
      {"AT+FLID=\"+1 555 0200\"", "\r\nOK\r\n", "local id"},
      {"AT+FLID?", "\r\n\"+1 555 0200\"\r\n\r\nOK\r\n", "local id read back"},
      {"ATS0=2", "\r\nOK\r\n", "auto-answer register"},
      {"ATS0?", "\r\n002\r\n\r\nOK\r\n", "register read back"},
      {"ATQ0V1E0&C1&D2", "\r\nOK\r\n", "compound basic commands"},
      {"AT+FDT", "\r\nERROR\r\n", "no call to send on"},
      {"ATZ", "\r\nOK\r\n", "reset"},
      {"ATE0", "ATE0\r\r\nOK\r\n", "the reset turned echo back on"},
      {"AT+FCLASS?", "\r\n0\r\n\r\nOK\r\n", "reset to class 0"},
      {"ATX", "\r\nOK\r\n", "an unknown basic command is accepted"},
      {"AT#Q", "\r\nERROR\r\n", "garbage"},
  };
  // The cases run in order and build on each other. The +FDIS? cases read what +FDCC set, and the
  // ATE0 case expects an echo only because ATZ turned echo back on.
  for (const auto& c : cases) EXPECT_EQ(port_.command(c.command, 3s), c.answer) << c.command << ": " << c.reason;
  // Numeric result codes.
  ASSERT_TRUE(port_.send("ATE0V0\r"));
  std::string got;
  EXPECT_TRUE(port_.expect("0\r", 3s, &got)) << escapeBytes(got);
  // Class 7 is not offered, so the answer is 4, the numeric ERROR. A refused command is still
  // recorded in commands().
  ASSERT_TRUE(port_.send("AT+FCLASS=7\r"));
  EXPECT_TRUE(port_.expect("4\r", 3s, &got)) << escapeBytes(got);
  EXPECT_EQ(sim_->commands().back(), "AT+FCLASS=7");
}

TEST_F(Class2SimTest, DialOutcomesVerboseAndNumeric) {
  Class2ModemOptions o;
  o.outcomes["111"] = Class2DialOutcome::Busy;
  o.outcomes["222"] = Class2DialOutcome::NoDialtone;
  o.outcomes["333"] = Class2DialOutcome::NoAnswer;
  o.outcomes["444"] = Class2DialOutcome::NoCarrier;
  start(o);
  // Dial outcomes are looked up by number whatever the class; 2.0 is only the class in force.
  ASSERT_EQ(port_.command("AT+FCLASS=2.0", 3s), "\r\nOK\r\n");
  struct Case {
    const char* number;
    const char* verbose;
    const char* numeric;
  };
  const Case cases[] = {
      {"111", "BUSY", "7\r"},
      {"222", "NO DIALTONE", "6\r"},
      {"333", "NO ANSWER", "8\r"},
      {"444", "NO CARRIER", "3\r"},
  };
  for (const auto& c : cases) {
    // ATDT: the T is removed before the number is looked up in `outcomes`.
    std::string got = port_.command(std::string("ATDT") + c.number, 5s);
    // A failed dial gives just its result code, with no OK after it.
    EXPECT_EQ(got, std::string("\r\n") + c.verbose + "\r\n") << c.number;
  }
  ASSERT_TRUE(port_.send("ATV0\r"));
  std::string got;
  ASSERT_TRUE(port_.expect("0\r", 3s, &got));
  for (const auto& c : cases) {
    ASSERT_TRUE(port_.send(std::string("ATD") + c.number + "\r"));
    EXPECT_TRUE(port_.expect(c.numeric, 5s, &got)) << c.number << ": " << escapeBytes(got);
  }
  // A dial that does not connect creates no session report.
  EXPECT_EQ(sim_->sessions().size(), 0u) << "no call was made";
}

// One page by hand in each class and bit order, ended with DLE ETX and +FET=2.
TEST_F(Class2SimTest, SendsAPageInEachClassAndBitOrder) {
  struct Case {
    bool class20;
    int bitOrder;
    bool fine;
  };
  // The four cases cover each class with both bit orders and both vertical resolutions.
  const Case cases[] = {{true, 0, false}, {true, 1, true}, {false, 0, true}, {false, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.class20 ? "2.0" : "2") + " bit order " + std::to_string(c.bitOrder));
    // Each case starts over: TearDown then SetUp gives a fresh simulator, pty and temporary
    // directory, and gtest calls TearDown once more after the test.
    TearDown();
    SetUp();
    start();
    const std::string cls = c.class20 ? "2.0" : "2";
    ASSERT_EQ(port_.command("AT+FCLASS=" + cls, 3s), "\r\nOK\r\n");
    ASSERT_EQ(port_.command(std::string(c.class20 ? "AT+FBO=" : "AT+FBOR=") + std::to_string(c.bitOrder), 3s),
              "\r\nOK\r\n");
    ASSERT_EQ(port_.command(std::string(c.class20 ? "AT+FLI=" : "AT+FLID=") + "\"+1 555 0200\"", 3s), "\r\nOK\r\n");
    // Only the first parameter (VR) is set; the others keep their values. A fine page needs VR 1,
    // which the +FDCS/+FCS check below reads back.
    ASSERT_EQ(port_.command(std::string(c.class20 ? "AT+FIS=" : "AT+FDIS=") + (c.fine ? "1" : "0"), 3s),
              "\r\nOK\r\n");
    dial(c.class20);
    std::string got = fdt();
    EXPECT_NE(got.find(std::string(c.class20 ? "+FCS:" : "+FDCS:") + (c.fine ? "1" : "0") + ",5,0,2,0,0,0,0"),
              std::string::npos)
        << got;
    ASSERT_TRUE(port_.send(dleStuff(pageData(0, c.fine, c.bitOrder == 1)) + kDleEtx));
    // The DLE ETX is answered with OK before the program gives the post-page message.
    ASSERT_TRUE(port_.expect("\r\nOK\r\n", 10s, &got)) << escapeBytes(got);
    // The reply waits for the far fax to answer the post-page message, hence the longer time-out.
    got = port_.command("AT+FET=2", 20s);
    if (c.class20) {
      // Class 2.0 reports the hang-up (+FHS:00) before the OK of the last +FET.
      EXPECT_NE(got.find("+FPS:1,300,0,0,0\r\n\r\n+FHS:00\r\n\r\nOK"), std::string::npos) << got;
    } else {
      EXPECT_NE(got.find("+FPTS:1,300,0,0\r\n\r\nOK"), std::string::npos) << got;
      // With class2HangUpWithLastPage at its default, class 2 gives +FHNG only in answer to +FK.
      EXPECT_EQ(port_.command("AT+FK", 10s), "\r\n+FHNG:0\r\n\r\nOK\r\n") << "the hang-up report at +FK";
    }
    auto pages = farPages();
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(comparePage(pages[0], 0, kRows), 0);
    // Fine pages are 196 lines per inch and normal pages 98.
    EXPECT_FLOAT_EQ(pages[0].yResolution, c.fine ? 196.0f : 98.0f);
    // The program's +FLI/+FLID is what the far fax sees as its remote identity.
    EXPECT_EQ(sim_->farResult().remoteIdent, "+1 555 0200");
    auto s = sim_->sessions();
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].pages.size(), 1u);
    EXPECT_EQ(s[0].pages[0].bitOrder, c.bitOrder);
    EXPECT_EQ(s[0].pages[0].pageEnd, "DLE ETX");
    EXPECT_EQ(s[0].pages[0].postPage, 2);
    EXPECT_TRUE(s[0].ended);
  }
}

// Class 2.0 page ends that carry the post-page message: DLE ',' (another page) and DLE '.' (the last).
TEST_F(Class2SimTest, Class20PageEndsCarryThePostPageMessage) {
  start();
  ASSERT_EQ(port_.command("AT+FCLASS=2.0", 3s), "\r\nOK\r\n");
  dial(true);
  fdt();
  // DLE ',' ends the page and says another page follows, so no +FET command is needed.
  ASSERT_TRUE(port_.send(dleStuff(pageData(0, false, false)) + std::string("\x10,", 2)));
  std::string got;
  ASSERT_TRUE(port_.expect("\r\nOK\r\n", 20s, &got)) << escapeBytes(got);
  EXPECT_NE(got.find("+FPS:1,300,0,0,0"), std::string::npos) << escapeBytes(got);
  // MPS does not end the call, so no hang-up report comes yet.
  EXPECT_EQ(got.find("+FHS"), std::string::npos) << "not the end yet";
  fdt();
  // DLE '.' marks the last page; its reply carries +FHS:00 before OK.
  ASSERT_TRUE(port_.send(dleStuff(pageData(1, false, false)) + std::string("\x10.", 2)));
  ASSERT_TRUE(port_.expect("+FHS:00\r\n\r\nOK\r\n", 20s, &got)) << escapeBytes(got);
  auto pages = farPages();
  ASSERT_EQ(pages.size(), 2u);
  for (int p = 0; p < 2; ++p) EXPECT_EQ(comparePage(pages[p], p, kRows), 0) << "page " << p;
  auto s = sim_->sessions();
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s[0].pages.size(), 2u);
  EXPECT_EQ(s[0].pages[0].pageEnd, "DLE ,");
  EXPECT_EQ(s[0].pages[0].postPage, 0);
  EXPECT_EQ(s[0].pages[1].pageEnd, "DLE .");
  EXPECT_EQ(s[0].pages[1].postPage, 2);
}

// The modem's buffer drains at the line rate: XOFF when it fills, XON once it has room, and the
// page is answered only after that.
TEST_F(Class2SimTest, PacesPageDataWithXonXoff) {
  Class2ModemOptions o;
  // At 8000 bytes per second with a high mark of 1024, the modem must send XOFF for any page
  // larger than 1024 bytes.
  o.drainBytesPerSecond = 8000;
  o.bufferHigh = 1024;
  o.bufferLow = 256;
  start(o);
  ASSERT_EQ(port_.command("AT+FCLASS=2.0", 3s), "\r\nOK\r\n");
  dial(true);
  fdt();
  std::string data = dleStuff(pageData(0, false, false));
  auto sent = Clock::now();
  ASSERT_TRUE(port_.send(data + kDleEtx));
  std::string got;
  ASSERT_TRUE(port_.expect("\r\nOK\r\n", 20s, &got));
  // The OK cannot come sooner than the bytes above the high mark take to drain. For example, 5024
  // stuffed bytes gives 1000 * 4000 / 8000 = 500 ms.
  EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(1000 * (data.size() - 1024) / 8000))
      << "no sooner than the buffer drained";
  // XOFF is 0x13 and XON is 0x11. The DC1 that came after CONNECT was already consumed by fdt(),
  // so the 0x11 found here is the pacing XON.
  size_t xoff = got.find('\x13'), xon = got.find('\x11');
  ASSERT_NE(xoff, std::string::npos) << escapeBytes(got);
  ASSERT_NE(xon, std::string::npos) << escapeBytes(got);
  EXPECT_LT(xoff, xon);
  EXPECT_LT(xon, got.find("OK"));
}

// Injected faults, each on a one-page class 2.0 send: what the program sees, and that the call is
// over afterwards.
TEST_F(Class2SimTest, InjectedFaultsOnASend) {
  struct Case {
    Class2Fault fault;
    const char* expect;  // in what the modem says after the page (or the +FDT)
    const char* reason;
  };
  // The aggregate fields are, in order: kind, command, occurrence, page, hangUpCode, pageReport.
  // The SilenceAfterFdt case has its own branch, so its empty `expect` is not used.
  const Case cases[] = {
      {{Class2FaultKind::ErrorOnCommand, "AT+FDT", 1}, "\r\nERROR\r\n", "the first +FDT is refused"},
      {{Class2FaultKind::HangUpCode, "", 1, 1, 0x50}, "+FHS:50\r\n\r\nERROR", "a hang-up code after the page"},
      {{Class2FaultKind::BadPageReport, "", 1, 1, 50, 2}, "+FPS:2,300", "the page reported bad"},
      {{Class2FaultKind::NoCarrierMidPage, "", 1, 1}, "\r\nNO CARRIER\r\n", "the carrier lost in the page"},
      {{Class2FaultKind::SilenceAfterFdt, "", 1, 1}, "", "no answer to +FDT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TearDown();
    SetUp();
    Class2ModemOptions o;
    o.faults = {c.fault};
    start(o);
    ASSERT_EQ(port_.command("AT+FCLASS=2.0", 3s), "\r\nOK\r\n");
    dial(true);
    std::string got;
    switch (c.fault.kind) {
      case Class2FaultKind::ErrorOnCommand:
        EXPECT_EQ(port_.command("AT+FDT", 5s), c.expect);
        // Occurrence 1 refuses only the first matching command, so the second +FDT connects.
        EXPECT_NE(port_.command("AT+FDT", 5s).find("CONNECT"), std::string::npos) << "only the first";
        break;
      case Class2FaultKind::SilenceAfterFdt:
        ASSERT_TRUE(port_.send("AT+FDT\r"));
        // Not a single byte may arrive while the modem is silent after +FDT.
        EXPECT_EQ(readFor(port_.fd(), 1500ms, 3s), "") << "not a byte";
        EXPECT_EQ(port_.command("ATH", 5s), "\r\nOK\r\n") << "the program hangs up";
        break;
      case Class2FaultKind::NoCarrierMidPage:
        fdt();
        ASSERT_TRUE(port_.send(dleStuff(pageData(0, false, false)) + kDleEtx));
        EXPECT_TRUE(port_.expect(c.expect, 10s, &got)) << escapeBytes(got);
        // After NO CARRIER the modem takes in the rest of the page data and is back in command
        // mode.
        EXPECT_EQ(port_.command("AT", 5s), "\r\nOK\r\n") << "command mode after the rest of the page";
        EXPECT_EQ(port_.command("AT+FDT", 5s), "\r\nERROR\r\n") << "no call any more";
        break;
      // HangUpCode and BadPageReport show up in the reply to +FET=2.
      default:
        fdt();
        ASSERT_TRUE(port_.send(dleStuff(pageData(0, false, false)) + kDleEtx));
        ASSERT_TRUE(port_.expect("\r\nOK\r\n", 10s, &got));
        got = port_.command("AT+FET=2", 20s);
        EXPECT_NE(got.find(c.expect), std::string::npos) << escapeBytes(got);
        break;
    }
    if (c.fault.kind == Class2FaultKind::HangUpCode) {
      auto s = sim_->sessions();
      ASSERT_EQ(s.size(), 1u);
      EXPECT_EQ(s[0].hangUpCode, 0x50);
      EXPECT_TRUE(s[0].ended);
    }
    if (c.fault.kind == Class2FaultKind::BadPageReport) {
      auto s = sim_->sessions();
      ASSERT_EQ(s.size(), 1u);
      ASSERT_EQ(s[0].pages.size(), 1u);
      EXPECT_EQ(s[0].pages[0].pageReport, 2);
    }
  }
}

// The far fax calls: RINGs at the cadence, ATA, and pages streamed out in each class and bit order.
TEST_F(Class2SimTest, ReceivesPagesInEachClassAndBitOrder) {
  struct Case {
    bool class20;
    int bitOrder;
    // Class 2.0 follows the bit order as asked. Class 2, with class2ReceiveMsbFirst at its
    // default, sends most significant bit first for +FBOR=0 and least significant bit first for
    // +FBOR=1.
    bool msbFirst;  // how the data reaches the program
  };
  const Case cases[] = {{true, 0, false}, {true, 1, true}, {false, 0, true}, {false, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.class20 ? "2.0" : "2") + " bit order " + std::to_string(c.bitOrder));
    TearDown();
    SetUp();
    std::string error;
    // The far fax sends two fine pages, which is why the session report starts with VR 1.
    ASSERT_TRUE(writeTestFaxTiff(dir_ + "/send.tif", 2, true, kRows, &error)) << error;
    Class2ModemOptions o;
    o.far.sendTiff = dir_ + "/send.tif";
    start(o);
    const std::string cls = c.class20 ? "2.0" : "2";
    ASSERT_EQ(port_.command("AT+FCLASS=" + cls, 3s), "\r\nOK\r\n");
    ASSERT_EQ(port_.command(std::string(c.class20 ? "AT+FBO=" : "AT+FBOR=") + std::to_string(c.bitOrder), 3s),
              "\r\nOK\r\n");
    IncomingCall call;
    call.rings = 5;
    call.ringIntervalMs = 300;
    auto rang = Clock::now();
    sim_->incomingCall(call);
    std::string got;
    ASSERT_TRUE(port_.expect("RING", 3s, &got));
    ASSERT_TRUE(port_.expect("RING", 3s, &got));
    // 250 ms leaves margin below the 300 ms ring interval.
    EXPECT_GE(Clock::now() - rang, 250ms) << "the second ring follows the cadence";
    got = port_.command("ATA", 20s);
    EXPECT_NE(got.find(c.class20 ? "+FCO\r\n" : "+FCON\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find(c.class20 ? "+FTI:\"+1 555 0100\"" : "+FTSI:\"+1 555 0100\""), std::string::npos) << got;
    EXPECT_NE(got.find(c.class20 ? "+FCS:1,5,0,2,0,0,0,0,0" : "+FDCS:1,5,0,2,0,0,0,0"), std::string::npos) << got;
    for (int p = 0; p < 2; ++p) {
      SCOPED_TRACE("page " + std::to_string(p));
      ASSERT_TRUE(port_.send("AT+FDR\r"));
      ASSERT_TRUE(port_.expect("CONNECT\r\n", 20s, &got)) << escapeBytes(got);
      if (!c.class20) {
        // Class 2 streams nothing until the program's DC2 (0x12).
        EXPECT_EQ(readFor(port_.fd(), 300ms, 1s), "") << "class 2 waits for DC2";
        ASSERT_TRUE(port_.send("\x12"));
      }
      std::string stream;
      // The stream is collected up to +FET: and then up to OK, so it holds the stuffed page, its
      // DLE ETX and all the reports.
      ASSERT_TRUE(port_.expect("+FET:", 20s, &stream));
      ASSERT_TRUE(port_.expect("\r\nOK\r\n", 5s, &got));
      stream += got;
      std::string data;
      size_t end = 0;
      ASSERT_TRUE(unstuff(stream, &data, &end)) << "the page ends with DLE ETX";
      std::string reports = stream.substr(end);
      EXPECT_NE(reports.find(c.class20 ? "+FPS:1,300,0,0,0" : "+FPTS:1,300,0,0"), std::string::npos) << reports;
      // +FET:0 means another page follows; +FET:2 marks the last page.
      EXPECT_NE(reports.find(p == 0 ? "+FET:0" : "+FET:2"), std::string::npos) << reports;
      if (c.msbFirst) data = reverseBitOrder(data);
      const std::string tiff = dir_ + "/got" + std::to_string(p) + ".tif";
      int rows = 0, bad = 0;
      // The received page is one-dimensional T.4 at fine resolution.
      ASSERT_TRUE(decodeT4PageToTiff(data, false, true, tiff, &rows, &bad));
      EXPECT_EQ(rows, kRows);
      EXPECT_EQ(bad, 0);
      std::vector<FaxBitmap> pages;
      ASSERT_TRUE(readFaxTiff(tiff, &pages, &error)) << error;
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_EQ(comparePage(pages[0], p, kRows), 0) << "the page as the far fax sent it";
    }
    // The +FDR after the last page gives only the hang-up report and OK.
    got = port_.command("AT+FDR", 20s);
    EXPECT_EQ(got, c.class20 ? "\r\n+FHS:00\r\n\r\nOK\r\n" : "\r\n+FHNG:0\r\n\r\nOK\r\n");
    ASSERT_TRUE(sim_->waitForFarFinished(10s));
    EXPECT_EQ(sim_->farResult().completionCode, 0);
    EXPECT_EQ(sim_->farResult().pagesSent, 2);
    auto s = sim_->sessions();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].direction, Class2SessionReport::Direction::Receive);
    EXPECT_EQ(s[0].pages.size(), 2u);
    EXPECT_EQ(s[0].hangUpCode, 0);
  }
}

// Ring cadences: single rings at the interval, pairs with the gap, the caller giving up, and the
// answer after S0 rings.
TEST_F(Class2SimTest, RingsAtTheCadenceAndAnswersAutomatically) {
  std::string error;
  ASSERT_TRUE(writeTestFaxTiff(dir_ + "/send.tif", 1, false, kRows, &error)) << error;
  Class2ModemOptions o;
  o.far.sendTiff = dir_ + "/send.tif";
  start(o);
  ASSERT_EQ(port_.command("AT+FCLASS=2", 3s), "\r\nOK\r\n");
  // Two ring pairs, then the caller gives up: four RINGs and nothing more.
  IncomingCall pairs;
  // Two rings in a pair 150 ms apart, pairs 600 ms apart, and a caller that gives up: the test
  // expects exactly four RINGs.
  pairs.rings = 2;
  pairs.ringIntervalMs = 600;
  pairs.doubleRingGapMs = 150;
  pairs.giveUpAfterMs = 300;
  auto begin = Clock::now();
  sim_->incomingCall(pairs);
  std::string got;
  std::vector<double> at;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(port_.expect("RING\r\n", 3s, &got)) << i;
    at.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  }
  // The 150 ms pair gap is checked loosely, between 100 and 400 ms.
  EXPECT_GE(at[1] - at[0], 100) << "the second ring of a pair after the gap";
  EXPECT_LT(at[1] - at[0], 400);
  // The next pair should start about 600 ms after the first ring; 500 allows for timing jitter.
  EXPECT_GE(at[2] - at[0], 500) << "the next pair after the interval";
  EXPECT_EQ(readFor(port_.fd(), 800ms, 2s), "") << "no more rings once the caller gave up";
  // With the caller gone, ATA finds nobody and answers NO CARRIER.
  EXPECT_EQ(port_.command("ATA", 3s), "\r\nNO CARRIER\r\n") << "nobody to answer";
  EXPECT_GE(sim_->waitFor("caller gave up", 1s), 0);
  // S0=2: the modem answers on the second ring by itself.
  ASSERT_EQ(port_.command("ATS0=2", 3s), "\r\nOK\r\n");
  IncomingCall call;
  call.rings = 5;
  call.ringIntervalMs = 300;
  sim_->incomingCall(call);
  ASSERT_TRUE(port_.expect("+FDCS:", 10s, &got)) << escapeBytes(got);
  EXPECT_EQ(std::count(got.begin(), got.end(), 'R'), 2) << "two RINGs before the answer: " << escapeBytes(got);
  ASSERT_TRUE(port_.expect("\r\nOK\r\n", 5s, &got));
  EXPECT_GE(sim_->waitFor("auto-answer", 1s), 0);
  EXPECT_EQ(port_.command("ATH", 5s), "\r\nOK\r\n");
  // ATQ1: no result codes at all.
  ASSERT_TRUE(port_.send("ATQ1\r"));
  EXPECT_EQ(readFor(port_.fd(), 300ms, 1s), "");
  ASSERT_TRUE(port_.send("AT+FCLASS=9\r"));
  EXPECT_EQ(readFor(port_.fd(), 300ms, 1s), "") << "not even ERROR";
}

// Injected faults while receiving (class 2.0, the far fax sends two pages).
TEST_F(Class2SimTest, InjectedFaultsOnAReceive) {
  struct Case {
    Class2Fault fault;
    int fdrs;            // +FDR commands given, the last one shows the fault
    const char* expect;  // in what the modem says to the last +FDR
    const char* reason;
  };
  const Case cases[] = {
      {{Class2FaultKind::BadPageReport, "", 1, 1, 50, 2}, 1, "+FPS:2,300", "the first page reported bad"},
      {{Class2FaultKind::HangUpCode, "", 1, 2, 0x70}, 2, "+FHS:70\r\n\r\nERROR", "a hang-up code before page 2"},
      {{Class2FaultKind::NoCarrierMidPage, "", 1, 1}, 1, "\x10\x03\r\nNO CARRIER\r\n", "half a page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TearDown();
    SetUp();
    std::string error;
    ASSERT_TRUE(writeTestFaxTiff(dir_ + "/send.tif", 2, false, kRows, &error)) << error;
    Class2ModemOptions o;
    o.far.sendTiff = dir_ + "/send.tif";
    o.faults = {c.fault};
    start(o);
    ASSERT_EQ(port_.command("AT+FCLASS=2.0", 3s), "\r\nOK\r\n");
    IncomingCall call;
    // Ten rings at 500 ms keep the call alive long enough for ATA.
    call.rings = 10;
    call.ringIntervalMs = 500;
    sim_->incomingCall(call);
    std::string got;
    ASSERT_TRUE(port_.expect("RING", 3s, &got));
    got = port_.command("ATA", 20s);
    ASSERT_NE(got.find("OK"), std::string::npos) << got;
    for (int i = 0; i < c.fdrs; ++i) {
      ASSERT_TRUE(port_.send("AT+FDR\r"));
      bool last = i + 1 == c.fdrs;
      // Every +FDR before the last must end normally with +FET:0, another page.
      const char* until = last ? c.expect : "+FET:0\r\n\r\nOK\r\n";
      EXPECT_TRUE(port_.expect(until, 20s, &got)) << escapeBytes(got.substr(0, 200));
    }
    auto s = sim_->sessions();
    ASSERT_EQ(s.size(), 1u);
    // Only the hang-up and carrier faults end the call, after which +FDR is refused.
    if (c.fault.kind != Class2FaultKind::BadPageReport) {
      EXPECT_TRUE(s[0].ended);
      EXPECT_EQ(port_.command("AT+FDR", 5s), "\r\nERROR\r\n") << "no call any more";
    }
  }
}

}  // namespace
}  // namespace tarvix::testtools
