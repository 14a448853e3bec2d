/*
 * Pulls a page's lines from a SendLineSource, runs the optional check after each one and codes
 * them through T4Encoder. PageSendState counts them as it goes, and the header text lines are
 * counted the same way.
 */
#include "faximage/t4_page_send.h"

#include "faximage/dcx.h"
#include "faximage/fax_errors.h"
#include "faximage/pagefont.h"

namespace tarvix::faximage {

int FaxFileLines::NextLine(uint8_t* line) {
  switch (reader_.NextLine(line)) {
    case PcxLineStatus::Line:
      return 1;
    case PcxLineStatus::End:
      return 0;
    case PcxLineStatus::ReadErrorLiteral:
      return Snd_SendPage_3;
    case PcxLineStatus::ReadErrorRun:
      return Snd_SendPage_4;
  }
  // A status not listed in the switch is treated as a read error inside a literal.
  return Snd_SendPage_3;
}

bool CodePageLine(const uint8_t* line, T4Encoder& encoder, PageSendState& state) {
  // A normal-resolution modem line stands for two lines, and linesSent stops at linesToSend: with
  // 99 of 100 sent, adding 2 gives 100.
  const uint32_t count = (!state.tiffPath && !state.fine) ? 2 : 1;
  state.linesSent = state.linesSent + count > state.linesToSend ? state.linesToSend : state.linesSent + count;
  ++state.linesCoded;
  return encoder.EncodeLine(line);
}

bool SendHeaderLine(std::string_view headerText, T4Encoder& encoder, PageSendState& state) {
  const bool twice = state.tiffPath || state.fine;
  const uint32_t before = encoder.LinesCoded();
  if (!RenderTextLines(headerText, encoder, twice)) return false;
  // The encoder's own tally shows how many lines RenderTextLines coded.
  const uint32_t coded = encoder.LinesCoded() - before;
  const uint32_t counted = twice ? coded : coded * 2;
  state.linesCoded += coded;
  state.linesSent =
      state.linesSent + counted > state.linesToSend ? state.linesToSend : state.linesSent + counted;
  return true;
}

uint16_t SendPageLines(SendLineSource& source, uint32_t pageLines, T4Encoder& encoder, PageSendState& state,
                       const LineCheck& check) {
  uint8_t line[kT4LineBytes];
  for (uint32_t left = pageLines; left > 0; --left) {
    const int r = source.NextLine(line);
    if (r == 0) break;  // the end of the data ends the page
    if (r != 1) return static_cast<uint16_t>(r);
    if (check) {
      const uint16_t stop = check();
      if (stop != 0) return stop;
    }
    // Counting down decides which lines are kept in normal resolution. With pageLines 4, the lines
    // at left 3 and 1 (the second and fourth) are coded. The check still runs for the dropped
    // lines.
    if (state.tiffPath || state.fine || (left & 1u) != 0) {
      if (!CodePageLine(line, encoder, state)) return Snd_SendPage_2;
    }
  }
  return kFaxOk;
}

}  // namespace tarvix::faximage
