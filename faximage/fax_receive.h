// Page reception: the received pages decoded from T.4 into a new DCX file.
//
// ReceivedDcxWriter keeps the receiver's DCX file (its own state, apart from the
// other DCX writers): the file is created in the fax-in folder with the next free
// eight-digit number, each page's 128-byte header is reserved before its lines
// come and rewritten when the page ends, and the 4096-byte page table is written
// at the close. Every failure path closes the file with its headers written, so a
// failed reception keeps the pages and lines that arrived.
//
// ReceiveFaxPages runs the page loop over a ReceiveSession (the modem side: page
// start, page data, post-page exchange, end of the call), which the engine
// provides for Class 1, 2 and 2.0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "faximage/dcx.h"
#include "faximage/pcx.h"
#include "faximage/pcxio.h"
#include "faximage/t4_decoder.h"

namespace tarvix::faximage {

// What a reception records in its event: the first failure's code and the number
// of errors.
struct ReceiveOutcome {
  uint16_t eventError = 0;
  uint32_t errors = 0;  // the event keeps the low 16 bits
  uint32_t pages = 0;
  uint32_t pagesTransferred = 0;
  void Record(uint16_t code) {
    if (eventError == 0) eventError = code;
  }
};

class ReceivedDcxWriter {
 public:
  static constexpr uint16_t kYmaxGrowthLimit = 0xF000;
  static constexpr uint32_t kMaxPageLines = 0x1000000;  // what the header can count

  explicit ReceivedDcxWriter(ReceiveOutcome& outcome) : outcome_(outcome) {}
  ~ReceivedDcxWriter();
  ReceivedDcxWriter(const ReceivedDcxWriter&) = delete;
  ReceivedDcxWriter& operator=(const ReceivedDcxWriter&) = delete;

  // Names the file "<faxInDir>/<8 digits>.dcx" with the next number not in use,
  // creates it and writes the zeroed header with the magic.
  bool CreateReceivedDcx(const std::string& faxInDir, const std::function<uint32_t()>& nextNumber);
  // Creates the file at a given path.
  bool CreateReceivedDcxAt(const std::string& path);
  // A new page header (640/200, 0x21 marker, no lines) at the end of the file.
  // Refused at 1023 pages.
  bool BeginReceivedPage();
  // Writes the page header at its offset and records the offset in the table.
  bool StoreReceivedPageHeader();
  bool WriteReceivedDcxHeader();
  // Stores the current page header and the table, and closes. A page that got no
  // lines after earlier pages is dropped from the table and the file.
  bool CloseReceivedDcx();

  // Codes one decoded line as a PCX line and writes it `copies` times (2 for a
  // coarse page). False when the write failed.
  bool WriteLine(const uint8_t* line, unsigned copies);
  // The page's data ended: the header now holds the index of the last line.
  void EndPageLines();

  bool IsOpen() const { return file_.IsOpen(); }
  bool PageLimitReached() const { return pages_ >= kDcxMaxPages; }
  const std::string& Path() const { return path_; }
  uint32_t PagesBegun() const { return pages_; }
  uint32_t PageLineTotal() const { return pageLines_; }
  const PcxPageHeader& CurrentHeader() const { return header_; }

 private:
  bool Fail();

  ReceiveOutcome& outcome_;
  FileSink file_;
  std::string path_;
  std::array<uint8_t, kDcxHeaderSize> table_{};
  PcxPageHeader header_;
  uint16_t offsetLow_ = 0;
  uint16_t offsetHigh_ = 0;
  uint16_t entryLow_ = 0;
  uint16_t entryHigh_ = 2;
  uint32_t pages_ = 0;
  uint32_t pageLines_ = 0;  // lines written into the current page
  bool pageOpen_ = false;
  std::vector<uint8_t> coded_;
};

// The modem side of a reception.
class ReceiveSession {
 public:
  virtual ~ReceiveSession() = default;
  // The page-data command (AT+FRM / AT+FDR). False when it failed.
  virtual bool StartPageReceive() = 0;
  // The received bytes of the page data.
  virtual T4ByteSource& PageData() = 0;
  // Waits (the pause before the page data is looked for).
  virtual void Pause(int ms) = 0;
  // After a page: the final result, and in Class 1 the post-page frame and the
  // confirmation. Returns 0 with the post-page indication ('0' another page, '1'
  // end of message, '2' end of procedure) or the event error of the failed step.
  virtual uint16_t PostPageExchange(char& indication) = 0;
  // The end of the reception (purges, the last command); results are not used.
  virtual void EndReception() = 0;
  // An abort was asked for (state 102) or the link was lost.
  virtual bool Stopped() = 0;
  // The lines of the current page received so far, as the fax sent them (a coarse line
  // once): every 64 lines and at the page's end, for a progress display.
  virtual void PageLines(uint32_t lines) {}
};

struct ReceiveOptions {
  bool coarse = false;   // coarse transfer mode: every line is written twice
  bool lsbFirst = true;  // Class 1; Classes 2 and 2.0 follow the bit order set on the modem
  std::string faxInDir;
  std::function<uint32_t()> nextNumber;
  std::string path;  // used instead of faxInDir/nextNumber when not empty
  // The receive capture log: gets one line about each page-start test when set.
  std::function<void(const std::string&)> captureLog;
};

// Receives the pages of a call into a new DCX file. Returns 1 when the reception
// ended normally and the DCX header was written, else 0; outcome and `path` say
// what happened and where the pages are.
int ReceiveFaxPages(ReceiveSession& session, const ReceiveOptions& options, ReceiveOutcome& outcome,
                    std::string& path);

}  // namespace tarvix::faximage
