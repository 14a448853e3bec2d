// Printing fax pages: where a page lands on the printer, without a printer.
//
// The Print Fax dialog, the automatic printing of received faxes and the InBox's
// print command share one page loop (FaxPrintJob). It reads a DCX or PCX file page by
// page and hands bands or whole pages, already placed in printer pixels, to a
// PrintSurface; the window layer's surface draws them through Qt PrintSupport, the
// tests' surface records them.
//
//   PrinterGeometry g = MakePrinterGeometry(horzRes, vertRes, dpiX, dpiY);
//   FaxPrintJob job(options, g);
//   if (job.Open(path) != PrintOpenError::None) ...
//   PrintLoopResult r = job.Run(first, last, surface, abortFlag);
//
// Two placements:
// - Scale to Printer (PrnAspect 1): the whole page as one picture, shrunk to fit the
//   printable area keeping its aspect, never enlarged (FitPageToPrinter).
// - Print Actual Fax Size (PrnAspect 0): bands of 16 source lines, each drawn at the
//   running y and y advanced by the band height Hb = 11 x dpiY / 135. The paper's
//   overhang (8.5 inches less the printable width) is converted to source pixels and
//   half of it cropped on each side. API stretches the band to the printable width
//   and Hb; HP 300 X 300 copies it pixel for pixel. The last band, when it has fewer
//   than 16 source lines, is scaled by its own height (Hb x n / 16).
// - Pre 300 X 300 and HP 300 X 300 under actual size dither the page 1.5 times
//   (DitherLine): two source bytes give three output bytes, and after every odd
//   source line an extra output line (a copy under Normal, white under Light).
//
// Pages of 20 lines or fewer are skipped unless PrintBlankPage is set; a page prints
// at most its first 3000 lines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "faximage/dcx.h"

namespace tarvix::faximage {

inline constexpr uint32_t kPrintMaxLines = 3000;
inline constexpr uint32_t kBlankPageLines = 20;  // this many lines or fewer: a blank page
inline constexpr uint32_t kBandSourceLines = 16;
inline constexpr uint32_t kPrintFaxDpi = 200;

// The three print settings (section Configure) and the blank-page switch.
struct PrintOptions {
  uint8_t scalingFactor = 1;  // 1 API, 2 Pre 300 X 300, 3 HP 300 X 300
  uint8_t prnAspect = 1;      // 1 Scale to Printer, 0 Print Actual Fax Size
  uint8_t dither = 2;         // 2 Normal, 1 Light
  bool printBlankPages = false;

  bool ScaleToPrinter() const { return prnAspect == 1; }
  bool Dithers() const { return prnAspect != 1 && scalingFactor != 1; }
  bool CopiesPixels() const { return scalingFactor != 1 && scalingFactor != 2; }  // HP 300 X 300
  bool LightDither() const { return dither != 2; }
};

// What the printer reports and what follows from it (all in printer pixels).
struct PrinterGeometry {
  int horzRes = 0;     // printable width
  int vertRes = 0;     // printable height
  int dpiX = 0;        // LOGPIXELSX
  int dpiY = 0;        // LOGPIXELSY
  int paperWidth = 0;  // 8.5 inches
  int overhang = 0;    // paper width less printable width (0 when the printable area is wider)
  int paperHeight = 0; // 11 inches
  int bandHeight = 0;  // Hb = 11 x dpiY / 135
};
PrinterGeometry MakePrinterGeometry(int horzRes, int vertRes, int dpiX, int dpiY);

// Output bytes a line: B, or B + B/2 when dithering.
constexpr size_t OutputBytesPerLine(size_t b, bool dithers) {
  return dithers ? b + b / 2 : b;
}
// Expands one line of b bytes to OutputBytesPerLine(b, true) bytes (out). A last odd
// byte gives one and a half bytes, of which the half is dropped.
void DitherLine(const uint8_t* src, size_t b, bool light, uint8_t* out);
// Output lines for n source lines of a band that starts at an even page line.
constexpr uint32_t BandOutputLines(uint32_t n, bool dithers) {
  return dithers ? n + n / 2 : n;
}

// Lines printed of a page: Ymax - Ymin + 1 (0 when negative), at most 3000.
uint32_t PrintLineCount(const PcxPageHeader& header);
// A page this short is skipped unless blank pages are printed.
constexpr bool IsBlankPage(uint32_t lines, bool printBlankPages) {
  return lines <= kBlankPageLines && !printBlankPages;
}

// The page range typed in: each box read as at most its first 4 digits (0 when none).
uint32_t ReadPageNumberText(const std::string& text);
// Valid: 1 <= first <= last <= pages.
constexpr bool PageRangeValid(uint32_t first, uint32_t last, uint32_t pages) {
  return first != 0 && last != 0 && first <= last && last <= pages;
}

struct PrintRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PrintRect&) const = default;
};

// One band under actual size: the destination in printer pixels and the source
// columns of the band picture (8 x B' pixels wide) that go there.
struct BandPlacement {
  PrintRect dest;
  int srcX = 0;
  int srcW = 0;
  bool operator==(const BandPlacement&) const = default;
};
// sourceLines: source lines in the band (16 but for the last); outputLines: its rows.
BandPlacement PlaceBand(const PrinterGeometry& g, const PrintOptions& o, size_t outBytesPerLine,
                        uint32_t sourceLines, uint32_t outputLines, int y);

// Scale to Printer: the size the page is drawn at, from the top left of the printable
// area (fax pixels at 200 dpi both ways).
struct PrintSize {
  int w = 0, h = 0;
  bool operator==(const PrintSize&) const = default;
};
PrintSize FitPageToPrinter(const PrinterGeometry& g, size_t bytesPerLine, uint32_t lines);

// The printer as the page loop sees it. Rows are MSB first, a 1 bit white.
class PrintSurface {
 public:
  virtual ~PrintSurface() = default;
  virtual bool StartPage() = 0;
  virtual bool EndPage() = 0;
  // Actual size: one band of lines rows of bytesPerLine bytes.
  virtual bool DrawBand(const uint8_t* rows, size_t bytesPerLine, uint32_t lines, const BandPlacement& at) = 0;
  // Scale to Printer: the whole page drawn at (0,0) in size.
  virtual bool DrawPage(const uint8_t* rows, size_t bytesPerLine, uint32_t lines, const PrintSize& size) = 0;
};

enum class PrintOpenError {
  None,
  Open,       // the file cannot be opened
  NotFax,     // fewer than 128 bytes, or neither a DCX nor a PCX page
  BadHeader,  // the first page's header is short or not a PCX page
  TooWide,    // the first page has more than 296 bytes a line
};

enum class PagePrint { Failed = 0, Printed = 1, Skipped = 2 };
enum class PageFailure { None, Header, TooWide, Read, Surface };

struct PrintLoopResult {
  bool started = false;   // at least one page was asked for
  bool aborted = false;
  bool failed = false;    // a page failed (the job stopped there)
  uint32_t printed = 0;
  uint32_t skipped = 0;
  uint32_t failedPage = 0;
  PageFailure failure = PageFailure::None;
  std::vector<uint32_t> printedPages;  // page numbers that reached the paper
};

class FaxPrintJob {
 public:
  FaxPrintJob(PrintOptions options, PrinterGeometry geometry) : options_(options), geometry_(geometry) {}

  // Opens the file and checks its first page (the dialog's opening checks).
  PrintOpenError Open(const std::string& path);
  bool IsDcx() const { return reader_.IsDcx(); }
  uint32_t PageCount() const { return reader_.PageCount(); }
  // Bytes a line of the first page (for the too-wide message).
  uint16_t FirstPageBytesPerLine() const { return firstBytes_; }
  void SetGeometry(const PrinterGeometry& g) { geometry_ = g; }
  void SetOptions(const PrintOptions& o) { options_ = o; }

  // Prints page (1-based) on the surface; StartPage/EndPage are the loop's.
  PagePrint PrintPage(uint32_t page, PrintSurface& surface, PageFailure* why = nullptr,
                      const std::function<void()>& pump = {});

  // The page loop: pages first..last; StartPage is not called again after a skipped
  // page (the next page goes on the sheet already started), EndPage not for a skipped
  // page. Stops on a failed page, after one page of a PCX file, past last, or when
  // abort is set (checked between pages). onPage is told each page before it prints;
  // pump runs between bands and chunks (the Abort button).
  PrintLoopResult Run(uint32_t first, uint32_t last, PrintSurface& surface, const std::atomic<bool>& abort,
                      const std::function<void(uint32_t)>& onPage = {}, const std::function<void()>& pump = {});

 private:
  PrintOptions options_;
  PrinterGeometry geometry_;
  FaxFileReader reader_;
  uint16_t firstBytes_ = 0;
};

}  // namespace tarvix::faximage
