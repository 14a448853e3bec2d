#include "faxengine/page_send.h"

#include <ctime>
#include <string>
#include <vector>

#include "faxengine/class1.h"
#include "faxengine/class2.h"
#include "faxengine/engine_env.h"
#include "faxengine/engine_errors.h"
#include "faxengine/engine_state.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_port.h"
#include "faxengine/session_steps.h"
#include "faxengine/t30_codes.h"
#include "faximage/dcx.h"
#include "faximage/pagefont.h"
#include "faximage/pcxio.h"
#include "faximage/t4_encoder.h"
#include "faximage/t4_page_send.h"
#include "faximage/tiff_render.h"

namespace tarvix {

using steps::IsClass1;
using steps::Read;
using steps::Record;

namespace {

constexpr unsigned kDrainPollMs = 60;
constexpr int kDrainPolls = 750;

// The page writer: blocks of coded data to the modem. A block that cannot be written
// loses the link for the rest of the session. A Class 2 or 2.0 modem in reversed bit
// order (class2.h) gets each byte of the coded data reversed; the DLE doubling then
// follows here, on the bytes as they go out.
class ModemPageSink final : public faximage::T4PageSink {
 public:
  explicit ModemPageSink(const FaxSession& s) : reversed_(!IsClass1(s) && ModemPhaseCReversed()) {}
  bool Reversed() const { return reversed_; }

  bool WritePageData(const uint8_t* data, size_t n) override {
    if (!reversed_) return WriteAsIs(data, n);
    stuffed_.clear();
    StuffPageData(data, n, true, stuffed_);
    return WriteAsIs(stuffed_.data(), stuffed_.size());
  }

  bool WriteAsIs(const uint8_t* data, size_t n) {
    while (n > 0) {
      const size_t k = n < kModemBlock ? n : kModemBlock;
      if (!WriteModemBytes(data, k, 1)) {
        Record(Snd_SendPage_5);
        AddSessionErrorCount();
        g_LinkLost.store(1);
        return false;
      }
      data += k;
      n -= k;
    }
    return true;
  }

 private:
  bool reversed_;
  std::vector<uint8_t> stuffed_;
};

faximage::T4Encoder MakeEncoder(FaxSession& s, ModemPageSink& sink) {
  faximage::T4EncoderOptions o;
  o.doubleDle = !sink.Reversed();
  o.minLineUnits = IsClass1(s) ? s.neg.minLineUnits : 0;
  return faximage::T4Encoder(sink, o);
}

// The line rate of a Class 2 or 2.0 page from the bit rate digit of +FCS/+FDCS
// (0 2400 ... 5 14400); 0 when unknown.
unsigned Class2LineRate(char digit) {
  return digit >= '0' && digit <= '5' ? 2400u * static_cast<unsigned>(digit - '0' + 1) : 0u;
}

// Called after each line: an abort or a lost link stops the page.
uint16_t LineCheck() {
  if (SessionAbortRequested()) return Snd_WasAborted;
  if (g_LinkLost.load() || g_Modem1Cancel.Cancelled()) return Snd_SendPage_1;
  return 0;
}

// The end of a page: RTC and DLE ETX (Class 2.0: DLE ',' when another page follows,
// DLE '.' after the last), the output drained, the modem's answer.
int FinishPage(FaxSession& s, faximage::T4Encoder& encoder, ModemPageSink& sink, bool morePages) {
  if (IsClass1(s)) {
    if (!encoder.FinishPageWithRtc()) return 0;
  } else {
    const std::vector<uint8_t> end = Class2PageEnd(s.settings.classInUse, morePages, sink.Reversed());
    if (!encoder.Flush() || !sink.WriteAsIs(end.data(), end.size())) return 0;
  }
  int last = -1;
  int polls = 0;
  // The queue counts of a pty stay 0 while the modem holds our bytes back: the writer's
  // slots drain at the line rate, which the wait allows for.
  const double drainEnd = Modem1Port().NowMs() + PageDataPendingMs() + kWriteDeadlineMs;
  for (;;) {
    if (SessionAbortRequested() || g_LinkLost.load() || g_Modem1Cancel.Cancelled()) {
      g_LinkLost.store(1);
      break;
    }
    FaxPort& port = Modem1Port();
    port.PumpWrites();
    // Anything the modem says now (NO CARRIER, a hang-up report) ends the page, and what
    // is still queued will not drain. The answer is read below.
    if (ModemSpokeInPage()) break;
    int queued = port.OutputWaiting();
    if (queued < 0) queued = 0;
    if (queued == 0 && !port.SlotPending(0) && !port.SlotPending(1)) break;
    if (queued != last) {
      last = queued;
      polls = 0;
    }
    if (++polls > kDrainPolls && Modem1Port().NowMs() >= drainEnd) break;
    EngineWait(kDrainPollMs);
  }
  if (!IsClass1(s)) {
    const int ended = Class2PageEndRead(s);
    if (ended) EndPageData();
    return ended;
  }
  // The modem answers once the page is out: what the line still has to send comes first.
  const uint8_t r = Read(30 + (PageDataPendingMs() + 999) / 1000);
  if (r == kResOk) EndPageData();
  // In Class 1 the modem says OK once the data is out; a NO CARRIER or ERROR there means
  // the line dropped under the page, which is no page sent.
  if (r == kResNoCarrier || r == kResError) {
    DropPageData();
    return 0;
  }
  return g_LinkLost.load() ? 0 : 1;
}

faximage::PageHeaderFields HeaderFields(const FaxSession& s, unsigned page, unsigned pageCount) {
  faximage::PageHeaderFields f;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  f.year = static_cast<unsigned>(tm.tm_year + 1900);
  f.month = static_cast<unsigned>(tm.tm_mon + 1);
  f.day = static_cast<unsigned>(tm.tm_mday);
  f.hour = static_cast<unsigned>(tm.tm_hour);
  f.minute = static_cast<unsigned>(tm.tm_min);
  f.hour12 = s.settings.hour12;
  f.dateOrder = s.settings.dateOrder;
  f.from = s.record.From;
  f.page = page;
  f.pageCount = pageCount;
  return f;
}

// Sends page `index` of an open fax file (or the cover page picture) as one fax page.
// 0 or the event error.
uint16_t SendFilePage(FaxSession& s, faximage::FaxFileReader& reader, uint32_t index, uint32_t maxLines,
                      bool headerLine, unsigned pageNumber, unsigned pageCount, bool morePages) {
  faximage::PcxPageHeader header;
  const faximage::FaxReadError begun = reader.BeginPage(index, {}, &header);
  if (begun != faximage::FaxReadError::None) return faximage::SendErrorFor(begun);
  uint32_t lines = header.LineCount();
  if (maxLines != 0 && lines > maxLines) lines = maxLines;
  faximage::PageSendState state;
  state.tiffPath = false;
  state.fine = s.record.TransferMode == 0;
  state.linesToSend = lines + (headerLine ? faximage::kHeaderLines : 0);
  ModemPageSink sink(s);
  faximage::T4Encoder encoder = MakeEncoder(s, sink);
  if (!encoder.StartPageData()) return Snd_SendPage_5;
  if (headerLine &&
      !faximage::SendHeaderLine(faximage::BuildHeaderLine(HeaderFields(s, pageNumber, pageCount)), encoder, state))
    return Snd_SendPage_2;
  faximage::FaxFileLines source(reader);
  // The page's length so far is published as it goes (every 64 lines): the Event
  // Monitor shows the inches sent of the inches of the page.
  s.pages.linesToSend = state.linesToSend;
  s.pages.linesThisPage = 0;
  PublishSession(s);
  uint32_t checks = 0;
  bool modemSpoke = false;
  const uint16_t sent =
      faximage::SendPageLines(source, lines, encoder, state, [&s, &state, &checks, &modemSpoke]() -> uint16_t {
        if ((++checks & 63) == 0) {
          s.pages.linesThisPage = state.linesCoded;
          PublishSession(s);
          // A modem that speaks under the page has lost the call: the rest is not coded,
          // and the page's end reads what it said.
          if (ModemSpokeInPage()) {
            modemSpoke = true;
            return Snd_SendPage_1;
          }
        }
        return LineCheck();
      });
  s.pages.linesThisPage = state.linesCoded;
  if (sent != 0 && !modemSpoke) return sent;
  if (!FinishPage(s, encoder, sink, morePages)) return Snd_FinishPage;
  return 0;
}

// The cover page: its picture (at most 2080 lines) when there is one, else a page
// without lines.
uint16_t SendCoverPage(FaxSession& s, unsigned pageCount, bool morePages) {
  if (!StartPageTransmit(s)) return Snd_AddCoverPage;
  faximage::FaxFileReader reader;
  const std::string picture = s.record.CoverPageImage;
  if (!picture.empty() && faximage::PathExists(picture) && reader.OpenFile(picture) == faximage::FaxReadError::None &&
      reader.PageCount() > 0) {
    return SendFilePage(s, reader, 0, faximage::kCoverPageMaxLines, s.record.PageHeader != 0, 1, pageCount,
                        morePages);
  }
  ModemPageSink sink(s);
  faximage::T4Encoder encoder = MakeEncoder(s, sink);
  if (!encoder.StartPageData()) return Snd_SendPage_5;
  return FinishPage(s, encoder, sink, morePages) ? 0 : Snd_FinishPage;
}

}  // namespace

void ConfirmSentPage(FaxSession& s) {
  if (!s.pages.pageUnconfirmed) return;
  s.pages.pageUnconfirmed = false;
  ++s.record.PagesTransferred;
  ++s.pages.pagesSent;
  PublishSession(s);
}

int StartPageTransmit(FaxSession& s) {
  SetModemPortMode(3);
  if (!IsClass1(s)) {
    if (!Class2StartPageTransmit(s)) return 0;
    BeginPageData(Class2LineRate(CallValues().bitRateDigit));
    return 1;
  }
  char text[32];
  std::snprintf(text, sizeof text, "AT+FTM=%u\r", s.neg.txPageModulation);
  SendModemCommand(text, 80);
  if (s.timings.pageTxCommandMs < 0) s.timings.pageTxCommandMs = Modem1Port().NowMs();
  if (Read(30) == kResError) return 0;
  BeginPageData(ModulationOf(s.neg.txPageModulation).bitRate);
  return 1;
}

uint16_t SendMorePagesMessage(FaxSession& s, bool afterCover) {
  SetSessionPhase(s, SessionPhase::kPostPage);
  if (!IsClass1(s)) return Class2MorePagesMessage(s, afterCover);
  if (!SendFrameCommand(s, 75, 5)) return Snd_AnotherPageProc_2;
  if (SendFrame(s, kHdlcControlFinal, t30::kMps, {}, 10, false) == kResError) return Snd_MPS_1;
  SetModemPortMode(4);
  ReaderValues& v = CallValues();
  v.lastFrameCode = 0;
  bool answered = ReceiveFrameCommand(s, 5) && Read(6) != kResError;
  if (!answered && !SessionAbortRequested()) {
    ClearModemPortErrors();
    PurgeModemOutput();
    Read(1);
    // The modem still listens for the answer: the second listen starts once that has ended.
    CancelPendingReceive();
    answered = ReceiveFrameCommand(s, 5) && Read(5) != kResError;
  }
  // Only MCF (or RTP) confirms the page: RTN, PIN, DCN or nothing fail the send. One that
  // came counts, even when a stop ended the read before the modem's answer after it.
  if (t30::ConfirmsPage(v.lastFrameCode)) ConfirmSentPage(s);
  if (!answered || !t30::ConfirmsPage(v.lastFrameCode)) {
    if (t30::Is(v.lastFrameCode, t30::kRtn)) ++s.pages.rtnCount;
    return Snd_MPS_2;
  }
  return 0;
}

int SendFaxPages(FaxSession& s) {
  g_PageOutCount = 0;
  g_LinkLost.store(0);
  faximage::FaxFileReader reader;
  auto fail = [&](uint16_t code) {
    if (code) Record(code);
    g_LinkLost.store(1);
    reader.Close();
    return 0;
  };
  const uint8_t coverUse = s.record.CoverPageUse;
  // The fax file is opened first so that the header line can count its pages.
  uint32_t filePages = 0;
  faximage::FaxReadError opened = faximage::FaxReadError::None;
  if (coverUse != 2) {
    opened = reader.OpenFile(s.record.DestinationFile);
    if (opened == faximage::FaxReadError::None) filePages = reader.PageCount();
  }
  const unsigned coverPages = coverUse != 0 ? 1 : 0;
  const unsigned pageCount = coverPages + filePages;
  if (coverUse != 0) {
    SetSessionState(kStateSendingCoverPage);
    SetSessionPhase(s, SessionPhase::kPageData);
    const uint16_t e = SendCoverPage(s, pageCount, coverUse != 2);
    if (e != 0) {
      Record(e);
      return fail(Snd_AddCoverPage);
    }
    s.record.CoverPageSent = 1;
    if (coverUse == 2) {
      if (SendPostPageMessage(s)) return 1;
      return fail(Snd_EndSendFaxProc);
    }
    SetSessionState(kStateSendingFax);
    const uint16_t more = SendMorePagesMessage(s, true);
    if (more != 0) {
      Record(more);
      return fail(Snd_AnotherPageProc_1);
    }
  }
  if (opened != faximage::FaxReadError::None) return fail(faximage::SendErrorFor(opened));
  for (uint32_t i = 0; i < filePages; ++i) {
    SetSessionState(kStateSendingFax);
    SetSessionPhase(s, SessionPhase::kPageData);
    if (!StartPageTransmit(s)) return fail(Snd_StartTransmission);
    // The page counts once the far end has confirmed it: after MPS or EOP in Class 1 and
    // Class 2, with the page's end in Class 2.0.
    s.pages.pageUnconfirmed = true;
    const uint16_t e =
        SendFilePage(s, reader, i, 0, s.record.PageHeader != 0, coverPages + i + 1, pageCount, i + 1 < filePages);
    if (e != 0) return fail(e);
    if (i + 1 < filePages) {
      const uint16_t more = SendMorePagesMessage(s);
      if (more != 0) {
        Record(more);
        return fail(Snd_AnotherPage);
      }
      ConfirmSentPage(s);
    }
  }
  reader.Close();
  if (!SendPostPageMessage(s)) return fail(Snd_SendFaxEnd);
  return 1;
}

}  // namespace tarvix
