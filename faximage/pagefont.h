// The built-in font of the page header line, and drawing text into coded lines.
//
// Characters 32 to 173 (the OEM character set: ASCII, then the accented letters
// and signs of codes 128 to 173); other codes draw as a blank. A glyph is 16 rows
// of 24 pixels (3 bytes a row, ink as 1 bits), one cell of a 72-character line of
// 1728 pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "faximage/t4_encoder.h"

namespace tarvix::faximage {

inline constexpr int kPageFontRows = 16;
inline constexpr int kPageFontRowBytes = 3;
inline constexpr int kPageFontFirst = 32;
inline constexpr int kPageFontLast = 173;
inline constexpr int kHeaderLineChars = 72;
// A page header line is 16 font rows, each coded twice on the TIFF path and in
// fine resolution: 32 fine lines.
inline constexpr int kHeaderLines = 32;

// The 48 bytes (16 rows of 3) of a character's glyph; a blank for codes outside
// 32..173.
const uint8_t* PageFontGlyph(uint8_t code);

// Fields of the page header line.
struct PageHeaderFields {
  unsigned year = 1980, month = 1, day = 1, hour = 0, minute = 0;
  bool hour12 = false;  // 12-hour clock with "am"/"pm"
  int dateOrder = 0;    // 1 month/day/year, 2 day.month.year, else year-month-day
  std::string from;     // the event's From text (UTF-8); at most 30 characters are shown
  unsigned page = 1;    // page number (pages sent + 1)
  unsigned pageCount = 1;
};

// The 72-character header line in the OEM character set:
// "MM/DD/YYYY hh:mmam  From: <from>  Page n of m" laid into the template
// "             :   m  From:                                Page     of    ".
std::string BuildHeaderLine(const PageHeaderFields& fields);

// Text converted to the OEM character set (codes 128 to 173 for the accented
// letters it has); characters it lacks become '?'.
std::string ToOemText(std::string_view utf8);

// Draws text into raster lines and codes them: each of the 16 font rows of a text
// line becomes one line (characters from the left margin, 72 at most a line), coded
// once, or twice when `codeTwice` (TIFF path, fine resolution). CR and LF start a
// new text line, NUL ends the text; drawing stops after 5200 characters. Returns
// false when the encoder could not hand on its buffer.
bool RenderTextLines(std::string_view text, T4Encoder& encoder, bool codeTwice);

// Draws one font row of a text line into a 216-byte line (1 = white).
void DrawTextRow(std::string_view textLine, int row, uint8_t* line);

}  // namespace tarvix::faximage
