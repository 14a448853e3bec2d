/*
 * Receives fax pages from a ReceiveSession, decodes their T.4 data and stores each line as a PCX
 * line in a DCX file kept by ReceivedDcxWriter. The writer is created first. For each page,
 * BeginReceivedPage reserves a header at the end of the file and StoreReceivedPageHeader writes it
 * and enters its offset in the in-memory page table. WriteLine then appends lines, and
 * EndPageLines turns the counts into last-line indexes before the header is stored again.
 * WriteReceivedDcxHeader puts the table at offset 0. ReceiveFaxPages drives this loop, finds where
 * each page's data begins and decodes through LineWriter, recording the first failure code and the
 * error counts in ReceiveOutcome.
 */
#include "faximage/fax_receive.h"

#include <unistd.h>

#include <cstdio>

#include "faximage/fax_errors.h"
#include "platform/byte_order.h"

namespace tarvix::faximage {
namespace {

// The first page-start search of a call waits up to 10 s for a byte; later tries wait 1 s.
constexpr int kFirstByteWaitMs = 10000;
constexpr int kLaterByteWaitMs = 1000;
constexpr int kPageDataPauseMs = 100;
// The number of page-start tests made before decoding starts anyway.
constexpr int kFindTries = 7;
constexpr int kLineByteWaitMs = 5000;
constexpr uint32_t kMaxNameTries = 100000;

// Hands each decoded line to the writer, once or twice.
class LineWriter final : public T4LineSink {
 public:
  LineWriter(ReceivedDcxWriter& writer, ReceiveSession& session, ReceiveOutcome& outcome, unsigned copies)
      : writer_(writer), session_(session), outcome_(outcome), copies_(copies) {}
  bool OnLine(const uint8_t* line) override {
    if ((++lines_ & 63) == 0) session_.PageLines(lines_);
    // The check uses the writer's total, copies included, so a line that would pass kMaxPageLines
    // is dropped without stopping the decode.
    if (writer_.PageLineTotal() + copies_ > ReceivedDcxWriter::kMaxPageLines) {
      ++outcome_.errors;  // the header cannot count more lines: they are dropped
      return !session_.Stopped();
    }
    // A failed write or a stop request returns false to the decoder.
    return writer_.WriteLine(line, copies_) && !session_.Stopped();
  }

 private:
  ReceivedDcxWriter& writer_;
  ReceiveSession& session_;
  ReceiveOutcome& outcome_;
  unsigned copies_;
  uint32_t lines_ = 0;

 public:
  uint32_t Lines() const { return lines_; }
};

}  // namespace

ReceivedDcxWriter::~ReceivedDcxWriter() {
  // The file is only closed here; the page table reaches disk only through WriteReceivedDcxHeader.
  if (file_.IsOpen()) file_.Close();
}

bool ReceivedDcxWriter::Fail() {
  // Once the file is closed, the later calls see IsOpen false and return false.
  if (file_.IsOpen()) file_.Close();
  return false;
}

bool ReceivedDcxWriter::CreateReceivedDcx(const std::string& faxInDir,
                                          const std::function<uint32_t()>& nextNumber) {
  std::string path;
  // Each try asks nextNumber for a new number, and the loop stops at the first path not in use.
  for (uint32_t tries = 0; tries < kMaxNameTries; ++tries) {
    char name[32];
    std::snprintf(name, sizeof name, "%08lu.dcx", static_cast<unsigned long>(nextNumber()));
    path = faxInDir + "/" + name;
    if (!PathExists(path)) break;
  }
  return CreateReceivedDcxAt(path);
}

bool ReceivedDcxWriter::CreateReceivedDcxAt(const std::string& path) {
  if (file_.IsOpen()) file_.Close();
  path_ = path;
  pages_ = 0;
  pageLines_ = 0;
  pageOpen_ = false;
  entryLow_ = 0;
  // These point at the low and high 16-bit halves of the current table entry, one entry before the
  // first; BeginReceivedPage adds 4, so page one uses bytes 4 and 6.
  entryHigh_ = 2;
  if (!file_.Create(path)) {
    outcome_.Record(Rcv_CreateDCX_2);
    return false;
  }
  // The zeroed table with the encoded header is written whole, so the pages start after it.
  table_.fill(0);
  DcxHeader h;
  h.Encode(table_);
  if (!file_.Write(table_.data(), table_.size())) {
    outcome_.Record(Rcv_CreateDCX_3);
    return Fail();
  }
  return true;
}

bool ReceivedDcxWriter::BeginReceivedPage() {
  if (!file_.IsOpen() || PageLimitReached()) return false;
  header_ = PcxPageHeader{};
  header_.hres = 640;
  header_.vres = 200;
  header_.ymax = 0;
  header_.lastLine32 = 0;
  header_.longPageMarker = kLongPageMarker;
  if (!file_.SeekEnd()) return Fail();
  const uint64_t at = file_.Tell();
  offsetLow_ = static_cast<uint16_t>(at);
  // The offset is kept in 16-bit halves: offset 70000 gives low 4464 and high 1.
  offsetHigh_ = static_cast<uint16_t>(at >> 16);
  entryLow_ = static_cast<uint16_t>(entryLow_ + 4);
  entryHigh_ = static_cast<uint16_t>(entryHigh_ + 4);
  ++pages_;
  // pages_ counts pages begun, including one that may still end empty.
  pageLines_ = 0;
  pageOpen_ = true;
  return true;
}

bool ReceivedDcxWriter::StoreReceivedPageHeader() {
  if (!file_.IsOpen() || pages_ == 0) return false;
  const uint64_t at = (static_cast<uint64_t>(offsetHigh_) << 16) | offsetLow_;
  const auto bytes = header_.Encode();
  // After the header is written at the page's offset, the file returns to its end so the lines
  // keep appending.
  if (!file_.Seek(at) || !file_.Write(bytes.data(), bytes.size()) || !file_.SeekEnd()) {
    outcome_.Record(Rcv_WritePcxHdr);
    return Fail();
  }
  // The entry is updated only in memory; WriteReceivedDcxHeader writes it to disk.
  PutLe16(table_, entryLow_, offsetLow_);
  PutLe16(table_, entryHigh_, offsetHigh_);
  return true;
}

bool ReceivedDcxWriter::WriteReceivedDcxHeader() {
  if (!file_.IsOpen()) return false;
  if (!file_.Seek(0) || !file_.Write(table_.data(), table_.size()) || !file_.SeekEnd()) {
    outcome_.Record(Rcv_WriteDcxHdr);
    return Fail();
  }
  return true;
}

bool ReceivedDcxWriter::CloseReceivedDcx() {
  if (!file_.IsOpen()) return false;
  bool ok = true;
  uint64_t truncateAt = 0;
  // A sole empty page is kept, so the file always has a page. With three pages where the third got
  // no lines, the file is cut at the third page's offset and its entry is cleared.
  if (pageOpen_ && pageLines_ == 0 && pages_ > 1) {
    // A page begun after received pages that got no line is not kept.
    truncateAt = (static_cast<uint64_t>(offsetHigh_) << 16) | offsetLow_;
    PutLe16(table_, entryLow_, 0);
    PutLe16(table_, entryHigh_, 0);
    entryLow_ = static_cast<uint16_t>(entryLow_ - 4);
    entryHigh_ = static_cast<uint16_t>(entryHigh_ - 4);
    --pages_;
    pageOpen_ = false;
  } else if (pages_ > 0) {
    // An open page is finished first, so its stored header holds last-line indexes.
    if (pageOpen_) EndPageLines();
    ok = StoreReceivedPageHeader();
  }
  ok = ok && WriteReceivedDcxHeader();
  if (file_.IsOpen() && !file_.Close()) ok = false;
  // Truncation happens by path after the close, cutting the empty page's reserved header off the
  // file.
  if (truncateAt != 0 && ::truncate(path_.c_str(), static_cast<off_t>(truncateAt)) != 0) ok = false;
  return ok;
}

bool ReceivedDcxWriter::WriteLine(const uint8_t* line, unsigned copies) {
  if (!file_.IsOpen()) return false;
  // coded_ is sized to the worst case for one line, so EncodePcxLine cannot write past it.
  coded_.resize(PcxEncodedBound(kFaxLineBytes));
  const size_t n = EncodePcxLine(std::span<const uint8_t>(line, kFaxLineBytes), coded_.data());
  for (unsigned i = 0; i < copies; ++i) {
    if (!file_.Write(coded_.data(), n)) return false;
  }
  // The 16-bit ymax stops growing once it reaches 0xF000, while lastLine32 keeps the full count.
  if (header_.ymax < kYmaxGrowthLimit) header_.ymax = static_cast<uint16_t>(header_.ymax + copies);
  header_.lastLine32 += copies;
  pageLines_ += copies;
  return true;
}

void ReceivedDcxWriter::EndPageLines() {
  // Ymax and offset 68 counted lines; they hold the index of the last line.
  if (header_.lastLine32 >= 1) {
    --header_.lastLine32;
    if (header_.ymax >= 1) --header_.ymax;
  }
  pageOpen_ = false;
}

int ReceiveFaxPages(ReceiveSession& session, const ReceiveOptions& options, ReceiveOutcome& outcome,
                    std::string& path) {
  ReceivedDcxWriter writer(outcome);
  T4ByteReader reader(session.PageData());
  int firstWait = kFirstByteWaitMs;
  auto create = [&]() {
    const bool ok = options.path.empty() ? writer.CreateReceivedDcx(options.faxInDir, options.nextNumber)
                                         : writer.CreateReceivedDcxAt(options.path);
    // path is set even when creation fails, so the caller learns which name was tried.
    path = writer.Path();
    return ok;
  };
  auto fail = [&]() {
    writer.CloseReceivedDcx();
    return 0;
  };
  T4DecoderOptions decoding;
  decoding.lsbFirst = options.lsbFirst;
  decoding.dle = true;
  decoding.byteTimeoutMs = kLineByteWaitMs;

  for (;;) {
    if (!session.StartPageReceive()) {
      outcome.Record(Rcv_AnotherPage);
      if (writer.PagesBegun() == 0) {
        // Nothing came at all: the file still gets one page header with no lines.
        if (!create()) return 0;
        writer.BeginReceivedPage();
      }
      // When pages already exist, only the close is done.
      return fail();
    }
    // The file is created only at the first successful page start.
    if (writer.PagesBegun() == 0 && !create()) return 0;
    if (writer.PageLimitReached()) {
      // The page table is full: the pages so far are kept.
      outcome.Record(Rcv_AnotherPage);
      return fail();
    }
    // The header is reserved and written before any line, so the lines follow it.
    if (!writer.BeginReceivedPage() || !writer.StoreReceivedPageHeader()) return fail();

    reader.Reset();
    session.Pause(kPageDataPauseMs);
    uint64_t testStart = 0;
    uint64_t testBytes = 0;
    bool tested = false;
    for (int i = 0; i < kFindTries; ++i) {
      int whiteKind = 0;
      bool lostInTest = false;
      const T4FindResult r =
          FindPageData(reader, decoding, firstWait, testStart, testBytes, &whiteKind, &lostInTest);
      if (options.captureLog) {
        char text[160];
        std::snprintf(text, sizeof text, "BytesAfter0x00[%i], EOL&WhiteMakeCode[%i], FindPageDataReturn[%s]",
                      static_cast<int>(testBytes), whiteKind,
                      r == T4FindResult::kEol   ? "EOL"
                      : r == T4FindResult::kEof ? "EOF"
                                                : "Keep Looking");
        options.captureLog(text);
      }
      if (r == T4FindResult::kEof) {
        // No byte while looking for the start: the search's error and 1018, then the
        // failed search's own error (its 1019 stays hidden behind the first code). A
        // byte lost inside the test line is the search's failure alone: 1019.
        if (!lostInTest) {
          ++outcome.errors;
          outcome.Record(Rcv_Find1stFF);
        }
        ++outcome.errors;
        outcome.Record(Rcv_GetAnotherT4Byte);
        return fail();
      }
      tested = true;
      if (r == T4FindResult::kEol) break;
      // Each test that did not find an EOL steps back one byte, so the next test begins on the
      // last byte read.
      if (reader.Position() > 0) reader.SeekTo(reader.Position() - 1);
      firstWait = kLaterByteWaitMs;
    }
    // Decoding reads the test's bytes again from the 0 byte where it began.
    if (tested) reader.SeekTo(testStart);

    T4Decoder decoder(reader, decoding);
    decoder.ResetBits();
    // A coarse page writes every line twice.
    LineWriter sink(writer, session, outcome, options.coarse ? 2 : 1);
    const T4PageEnd end = decoder.DecodePage(sink);
    session.PageLines(sink.Lines());
    // The decoder's own errors are added to the reception's count.
    outcome.errors += decoder.Errors();
    if (end == T4PageEnd::kSinkFailed) {
      ++outcome.errors;
      outcome.Record(Rcv_WasAborted);
      return fail();
    }
    if (end == T4PageEnd::kReadFailed) {
      ++outcome.errors;
      outcome.Record(Rcv_GetAnotherT4Byte);
      return fail();
    }
    writer.EndPageLines();
    // An error recorded earlier in the call ends the reception here, after the page's lines are
    // finished.
    if (outcome.eventError != 0) return fail();
    if (!writer.StoreReceivedPageHeader()) return fail();
    ++outcome.pages;
    ++outcome.pagesTransferred;

    // This starts as '2', so a session that leaves it unset ends the reception.
    char indication = '2';
    const uint16_t post = session.PostPageExchange(indication);
    if (post != 0) {
      outcome.Record(post);
      return fail();
    }
    // '0' asks for another page; any other indication ends the call.
    if (indication == '0') continue;
    session.EndReception();
    // The table is written here and again by CloseReceivedDcx; only this first write decides the
    // result.
    const bool ok = writer.WriteReceivedDcxHeader();
    writer.CloseReceivedDcx();
    return ok ? 1 : 0;
  }
}

}  // namespace tarvix::faximage
