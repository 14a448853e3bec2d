// Bad input at session level: a scripted Class 1 modem on a stepped clock answers the
// engine with garbage, falls silent in the middle of phase B, sends frames of bad
// lengths or data that never ends. Every call ends with the error of the step that
// read the bad input, within that step's time-out on the port's clock.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "faxengine/class1_fixture.h"
#include "faxengine/t30_codes.h"
#include "support/temp_store.h"

using namespace tarvix;
using namespace class1test;

namespace {

// A Class 1 modem from a script. Commands are the bytes up to CR; after a CONNECT to
// AT+FTH, AT+FTM or an answer frame the bytes up to DLE ETX are a frame or data. A CAN
// after AT+FRH or AT+FRM ends that receive, answered OK (what it streams goes on). The
// reply of a command comes from the first rule whose prefix matches; a stream
// function may keep adding bytes every 20 ms block.
class ScriptedPort final : public FaxPort {
 public:
  struct Rule {
    std::string prefix;
    std::string reply;
    int uses = -1;
  };
  void Add(std::string prefix, std::string reply, int uses = -1) { rules_.push_back({prefix, reply, uses}); }
  void SetStream(std::function<std::string()> f) { stream_ = std::move(f); }
  const std::vector<std::string>& Commands() const { return commands_; }

  int Open(const std::string&, const std::string&) override {
    open_ = true;
    return 0;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  int Handle() const override { return 7; }
  int LastError() const override { return 0; }
  int SetLine(const SerialLine&) override { return 0; }
  int SetDtr(bool) override { return 0; }
  int SetRts(bool) override { return 0; }
  int SetBreak(bool) override { return 0; }
  int SetXon(bool) override { return 0; }
  int PurgeInput() override {
    in_.clear();
    return 0;
  }
  int PurgeOutput() override { return 0; }
  int InputWaiting() const override { return static_cast<int>(in_.size()); }
  int OutputWaiting() const override { return 0; }
  long Read(uint8_t* buf, size_t n) override {
    size_t k = 0;
    while (k < n && !in_.empty()) {
      buf[k++] = static_cast<uint8_t>(in_.front());
      in_.pop_front();
    }
    return static_cast<long>(k);
  }
  bool WaitReadable(int ms) override {
    if (!in_.empty()) return true;
    Sleep(static_cast<unsigned>(ms < 20 ? 20 : ms));
    return !in_.empty();
  }
  int StartWrite(int, const uint8_t* data, size_t n) override {
    for (size_t i = 0; i < n; ++i) Byte(data[i]);
    return 0;
  }
  void PumpWrites() override {}
  bool SlotPending(int) const override { return false; }
  bool FlushWrites(int) override { return true; }
  double NowMs() const override { return now_; }
  void Sleep(unsigned ms) override {
    for (unsigned t = 0; t < ms; t += 20) {
      now_ += 20;
      if (stream_) {
        const std::string more = stream_();
        in_.insert(in_.end(), more.begin(), more.end());
      }
    }
  }
  bool SteppedClock() const override { return true; }

 private:
  void Reply(const std::string& r) { in_.insert(in_.end(), r.begin(), r.end()); }
  void Byte(uint8_t b) {
    if (data_) {
      block_ += static_cast<char>(b);
      if (dle_) {
        dle_ = false;
        if (b == kEtxByte) {
          data_ = false;
          const bool frame = block_.size() >= 2 && static_cast<uint8_t>(block_[0]) == kHdlcAddress;
          commands_.push_back(frame ? "[frame " + t30::Name(static_cast<uint8_t>(block_[2])) + "]" : "[data]");
          // A frame with "more frames follow" gets CONNECT, the last one and data OK.
          const bool more = frame && static_cast<uint8_t>(block_[1]) == kHdlcControl;
          Answer(commands_.back(), more ? "\r\nCONNECT\r\n" : "\r\nOK\r\n");
          block_.clear();
        }
      } else if (b == kDleByte) {
        dle_ = true;
      }
      return;
    }
    if (b == 0x18 && line_.empty() && lastCommand_.rfind("AT+FR", 0) == 0) {
      lastCommand_.clear();
      Reply("\r\nOK\r\n");
      return;
    }
    if (b == '\r') {
      commands_.push_back(line_);
      const std::string cmd = line_;
      lastCommand_ = cmd;
      line_.clear();
      Answer(cmd, "");
      return;
    }
    if (b != '\n') line_ += static_cast<char>(b);
  }
  void Answer(const std::string& what, const std::string& fallback) {
    for (Rule& r : rules_) {
      if (r.uses == 0 || what.rfind(r.prefix, 0) != 0) continue;
      if (r.uses > 0) --r.uses;
      Reply(r.reply);
      if ((what.rfind("AT+FTH", 0) == 0 || what.rfind("AT+FTM", 0) == 0 || what == "ATA") &&
          r.reply.find("CONNECT") != std::string::npos)
        data_ = true;
      if (what.rfind("[frame", 0) == 0 && r.reply.find("CONNECT") != std::string::npos) data_ = true;
      return;
    }
    Reply(fallback);
    if (fallback.find("CONNECT") != std::string::npos) data_ = true;
  }

  bool open_ = false;
  double now_ = 0;
  std::deque<char> in_;
  std::string line_;
  std::string lastCommand_;
  std::string block_;
  bool data_ = false;
  bool dle_ = false;
  std::vector<Rule> rules_;
  std::vector<std::string> commands_;
  std::function<std::string()> stream_;
};

std::string Frame(uint8_t control, uint8_t fcf, const std::string& info = {}) {
  return BuildFrame(control, fcf, info);
}
const std::string kOk = "\r\nOK\r\n";
const std::string kConnect = "\r\nCONNECT\r\n";
const std::string kDis = Frame(kHdlcControlFinal, t30::kDis, std::string("\x00\x2C\xA8\x00", 4));

class Class1BadInputTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    SetOurId("NEAR 0200");
    faxIn_ = dir_.Sub("faxin");
    ::mkdir(faxIn_.c_str(), 0700);
    std::snprintf(g_Paths.FaxInDir, sizeof g_Paths.FaxInDir, "%s", faxIn_.c_str());
    g_ClassInUse = 1;
    g_DisTxByte = 0x6C;
    g_DisRxByte = 0x6E;
    SessionAbortRequest = 0;
    EngineBusy = 1;
    SetModem1Port(&port_);
    port_.Open("", "");
    ResetModemReader();
  }
  void TearDown() override {
    SetModem1Port(nullptr);
    EngineBusy = 0;
    TempStoreTest::TearDown();
  }
  // Dials and runs the send session; the line time it took.
  uint16_t Send(double* took) {
    const std::string fax = dir_.Sub("send.dcx");
    EXPECT_TRUE(WriteTestDcx(fax, 1, 50));
    FaxSession s = NewSendSession(port_, SendJob(fax, true));
    SessionBinding bind(s);
    const double t0 = port_.NowMs();
    SendModemCommand("ATDT0100\r", 0);
    EXPECT_EQ(ReadModemResponse(20, 90), kResConnect);
    const uint16_t e = RunClass1SendSession(s);
    *took = port_.NowMs() - t0;
    return e;
  }
  uint16_t Receive(double* took, unsigned pageLimitMs = 15 * 60 * 1000) {
    FaxSession s = NewReceiveSession(port_, kResConnect);
    s.settings.pageDataLimitMs = pageLimitMs;
    SessionBinding bind(s);
    const double t0 = port_.NowMs();
    SendModemCommand("ATA\r", 0);
    EXPECT_EQ(ReadModemResponse(20, 20), kResConnect);
    const uint16_t e = RunClass1ReceiveSession(s);
    *took = port_.NowMs() - t0;
    received_ = s.record;
    return e;
  }
  ScriptedPort port_;
  std::string faxIn_;
  FaxEvent received_{};
};

// A stream of garbage: printable and binary bytes, CR now and then, never a result.
std::string Garbage() {
  static uint32_t seed = 12345;
  std::string out;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245 + 12345;
    char c = static_cast<char>((seed >> 16) & 0xFF);
    if (c == '\r' || c == '\n' || c == 0x10) c = 'x';
    out += c;
  }
  out += "\r\nGARBAGE LINE\r\n";
  return out;
}

TEST_F(Class1BadInputTest, GarbageInsteadOfTheFarEndsFrames) {
  port_.Add("ATDT", kConnect);
  port_.SetStream(Garbage);
  double took = 0;
  EXPECT_EQ(Send(&took), Snd_EstabConnection_1);
  EXPECT_LE(took, 1000 + 20000 + 500);  // the 1 s pause and the 20 s read
}

TEST_F(Class1BadInputTest, SilenceAfterOurTsi) {
  port_.Add("ATDT", kConnect + kDis + kOk);
  port_.Add("AT+FTH=3", kConnect);
  port_.Add("[frame TSI]", "");  // the modem falls silent
  double took = 0;
  EXPECT_EQ(Send(&took), Snd_EstabConnection_5);
  EXPECT_LE(took, 1000 + 20000 + 10000 + 1000);
  // The AT dialogue up to the silence.
  const std::vector<std::string> expected = {"ATDT0100", "AT+FTH=3", "[frame TSI]"};
  EXPECT_EQ(port_.Commands(), expected);
}

TEST_F(Class1BadInputTest, FramesOfBadLengthNeverGiveADis) {
  // A DIS without its information, and CSIs, again and again.
  const std::string shortDis = Frame(kHdlcControlFinal, t30::kDis);
  port_.Add("ATDT", kConnect + Frame(kHdlcControl, t30::kCsi, "x") + kOk);
  port_.Add("AT+FRH=3", kConnect + shortDis + kOk);
  double took = 0;
  EXPECT_EQ(Send(&took), Snd_EstabConnection_3);
  EXPECT_LE(took, 1000 + 35000 + 11000);  // ends after T1 with the step's code
}

TEST_F(Class1BadInputTest, EndlessFrameDataWithoutItsEnd) {
  port_.Add("ATDT", kConnect + Frame(kHdlcControl, t30::kCsi, "x") + kOk);
  port_.Add("AT+FRH=3", kConnect + "\xFF\x13\x80");
  port_.SetStream([] { return std::string(40, '\x7E'); });  // no DLE ETX, ever
  double took = 0;
  EXPECT_EQ(Send(&took), Snd_EstabConnection_3);
  EXPECT_LE(took, 1000 + 20000 + 10000 + 500);
}

TEST_F(Class1BadInputTest, ErrorToTheFrameCommand) {
  port_.Add("ATDT", kConnect + Frame(kHdlcControl, t30::kCsi, "x") + kOk);
  port_.Add("AT+FRH=3", "\r\nERROR\r\n");
  double took = 0;
  EXPECT_EQ(Send(&took), Snd_EstabConnection_2);
}

// The receiving side up to the page: our frames, the far end's DCS, a good training.
void ScriptReceiverUpToThePage(ScriptedPort& port) {
  port.Add("ATA", kConnect);
  port.Add("[frame NSF]", kConnect);
  port.Add("[frame CSI]", kConnect);
  port.Add("[frame DIS]", kOk);
  port.Add("AT+FRH=3",
           kConnect + Frame(kHdlcControlFinal, t30::kDcs, std::string("\x00\x06\xA8\x00", 4)) + kOk, 1);
  port.Add("AT+FRM=96", kConnect + std::string(1800, '\0') + "\x10\x03" + "\r\nNO CARRIER\r\n", 1);
  port.Add("AT+FTH=3", kConnect);
  port.Add("[frame CFR]", kOk);
}

TEST_F(Class1BadInputTest, EndlessPageDataEndsAtTheLimit) {
  ScriptReceiverUpToThePage(port_);
  port_.Add("AT+FRM=96", kConnect);  // then white lines that never end
  bool streaming = false;
  port_.SetStream([&] {
    if (!streaming) {
      streaming = port_.Commands().size() > 0 && port_.Commands().back() == "AT+FRM=96" &&
                  std::count(port_.Commands().begin(), port_.Commands().end(), "AT+FRM=96") == 2;
      if (!streaming) return std::string();
    }
    // EOL, white 1728 (make-up 1728 and terminating 0), 24 bytes per 20 ms at 9600
    std::string lines;
    for (int i = 0; i < 4; ++i) lines += std::string("\x00\x80\xB2\x59\x01", 5);
    return lines;
  });
  double took = 0;
  EXPECT_EQ(Receive(&took, 60000), Rcv_GetAnotherT4Byte);
  EXPECT_LE(took, 90000);
  // The lines that came are kept.
  faximage::FaxFileReader reader;
  ASSERT_EQ(reader.OpenFile(received_.DestinationFile), faximage::FaxReadError::None);
  EXPECT_EQ(reader.PageCount(), 1u);
}

TEST_F(Class1BadInputTest, SilenceInsteadOfThePage) {
  ScriptReceiverUpToThePage(port_);
  port_.Add("AT+FRM=96", kConnect);  // and nothing after it
  double took = 0;
  EXPECT_EQ(Receive(&took), Rcv_Find1stFF);
  EXPECT_LE(took, 30000);
}

TEST_F(Class1BadInputTest, TrainingThatNeverEndsGetsFtt) {
  port_.Add("ATA", kConnect);
  port_.Add("[frame NSF]", kConnect);
  port_.Add("[frame CSI]", kConnect);
  port_.Add("[frame DIS]", kOk);
  port_.Add("AT+FRH=3", kConnect + Frame(kHdlcControlFinal, t30::kDcs, std::string("\x00\x06\xA8\x00", 4)) + kOk);
  port_.Add("AT+FRM=96", kConnect);
  port_.Add("AT+FTH=3", kConnect);
  port_.Add("[frame FTT]", kOk);
  port_.SetStream([] { return std::string(40, '\0'); });  // zeros, and never DLE ETX
  double took = 0;
  EXPECT_EQ(Receive(&took), Rcv_TCF_2);
  // Nine trainings, each ended by the check's limit, then no FTT for the ninth.
  EXPECT_EQ(std::count(port_.Commands().begin(), port_.Commands().end(), "[frame FTT]"), 8);
  EXPECT_LE(took, 9 * (20000 + 4600 + 1500 + 1000 + 3000) + 5000);
}

}  // namespace
