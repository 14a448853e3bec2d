// The fax printer's stream, as our CUPS filter writes it and the print capture
// (faxengine/print_capture.h) reads it:
//   ESC 'T' 8 hex digits         the cover page render the job prints for (first in the
//                                stream, only in a render's job; see RenderJobTitle)
//   ESC '<'                      start of a page
//   ESC 'Z' n(16-bit LE) n bytes one raster line, 1 bits black, at most 216 bytes
//   ESC 'J' n(16-bit LE)         n blank lines
//   ESC '>'                      end of the page
//   ESC '.'                      end of the job
//
// FaxStreamWriter turns raster rows of any width into 1728-pixel fax lines: a narrower
// row is centred, a wider one cut to its middle 1728 pixels. White lines are gathered
// into ESC 'J' runs, and white bytes at the end of a line are left out.
//
//   FaxStreamWriter w([&](const uint8_t* p, size_t n) { return WriteAll(fd, p, n).ok(); });
//   w.RenderToken(RenderTokenOfTitle(title));   // nothing for an ordinary job
//   w.BeginPage(1700);                      // pixels a row
//   w.AddRow(row, /*oneIsBlack=*/true);     // (1700 + 7) / 8 bytes
//   w.EndPage();
//   w.EndJob();
//   if (!w.ok()) ... a write failed ...
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix::printer {

inline constexpr size_t kStreamLineBytes = 216;
inline constexpr uint32_t kStreamLinePixels = 1728;

class FaxStreamWriter {
 public:
  // out writes all n bytes or returns false.
  using Output = std::function<bool(const uint8_t* data, size_t n)>;
  explicit FaxStreamWriter(Output out) : out_(std::move(out)) {}

  // ESC 'T' and the token as 8 upper-case hex digits, before the first page; nothing for 0.
  void RenderToken(uint32_t token);
  void BeginPage(uint32_t rowPixels);
  // One row of the page's width, MSB first; oneIsBlack false for white-is-1 rasters.
  void AddRow(const uint8_t* row, bool oneIsBlack);
  void EndPage();
  void EndJob();

  bool ok() const { return ok_; }
  uint32_t Pages() const { return pages_; }

 private:
  void Put(std::initializer_list<uint8_t> bytes);
  void Put(const uint8_t* data, size_t n);
  void FlushBlank();

  Output out_;
  bool ok_ = true;
  uint32_t pages_ = 0;
  uint32_t rowPixels_ = 0;
  uint32_t blank_ = 0;  // white lines not yet written
  std::array<uint8_t, kStreamLineBytes> line_{};
  std::vector<uint8_t> buf_;
};

// A cover page render's print job carries its render's token in its title: the document's
// name, " [cover page ", the token as 8 upper-case hex digits and "]". brel draws the token
// (never 0) for each render; the print server hands the title to our filter, which puts the
// token at the head of the stream, so that the capture tells the render's page from any other
// print by the job itself.
//   RenderJobTitle("Quenlow Print to Fax", 0x5A17E001) == "Quenlow Print to Fax [cover page 5A17E001]"
std::string RenderJobTitle(std::string_view name, uint32_t token);
// The token a title ends with; 0 when it ends otherwise (an ordinary print job).
uint32_t RenderTokenOfTitle(std::string_view title);
// The 8 upper-case hex digits of a token.
std::string RenderTokenDigits(uint32_t token);

// Places a row of rowPixels pixels (MSB first, 1 black) on a 1728-pixel line:
// centred when narrower, its middle when wider.
void PlaceRowOnFaxLine(const uint8_t* row, uint32_t rowPixels, bool oneIsBlack,
                       std::array<uint8_t, kStreamLineBytes>& line);

}  // namespace tarvix::printer
