// Coding a page's lines for the modem or for the TIFF of a fax.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "faximage/t4_encoder.h"

namespace tarvix::faximage {

// The decoded lines of a page (PCX run-length data in the engine).
class SendLineSource {
 public:
  virtual ~SendLineSource() = default;
  // Puts the next line into `line` (216 bytes, 1 = white). Returns 1 for a line,
  // 0 when the page's data ended, or an event error code (a read error).
  virtual int NextLine(uint8_t* line) = 0;
};

struct PageSendState {
  bool tiffPath = false;     // writing the TIFF of a fax rather than to the modem
  bool fine = true;          // fine resolution
  uint32_t linesToSend = 0;  // the page's line count, plus 32 with the header line
  uint32_t linesSent = 0;    // lines counted as sent (a coarse modem line counts twice)
  uint32_t linesCoded = 0;   // lines actually coded (the TIFF page's ImageLength)
};

class FaxFileReader;

// The lines of a fax file reader's current page (after FaxFileReader::BeginPage);
// read errors give Snd_SendPage_3 (inside a literal) or Snd_SendPage_4 (inside a run).
class FaxFileLines final : public SendLineSource {
 public:
  explicit FaxFileLines(FaxFileReader& reader) : reader_(reader) {}
  int NextLine(uint8_t* line) override;

 private:
  FaxFileReader& reader_;
};

// Called after each line: 0 to go on, or the event error that stops the page
// (an abort request, a lost link).
using LineCheck = std::function<uint16_t()>;

// Codes one line and counts it.
bool CodePageLine(const uint8_t* line, T4Encoder& encoder, PageSendState& state);

// Draws and codes the page header line (32 fine lines; 16 coded lines counted
// twice in normal resolution on the modem path). False when coding failed.
bool SendHeaderLine(std::string_view headerText, T4Encoder& encoder, PageSendState& state);

// Sends the lines of the current page: each line from the source is coded on the
// TIFF path, in fine resolution, or when the number of lines left is odd (so in
// normal resolution on the modem path every second line is dropped). Returns 0 when
// the page is done, Snd_SendPage_2 when coding failed, the source's error code, or
// the check's.
uint16_t SendPageLines(SendLineSource& source, uint32_t pageLines, T4Encoder& encoder, PageSendState& state,
                       const LineCheck& check = {});

}  // namespace tarvix::faximage
