/*
 * Prints the pages of a DCX or PCX fax file through a PrintSurface. MakePrinterGeometry derives
 * paper and band sizes from what the printer reports. FaxPrintJob::Open must succeed before Run,
 * since both use the same reader_. Run calls PrintPage for each page; PrintPage decodes lines and,
 * when the options ask for it, widens them with DitherLine. Under actual size it hands 16-line
 * bands placed by PlaceBand to DrawBand; under Scale to Printer it hands the whole page, sized by
 * FitPageToPrinter, to DrawPage.
 */
#include "faximage/print_layout.h"

#include <algorithm>
#include <cctype>

namespace tarvix::faximage {

PrinterGeometry MakePrinterGeometry(int horzRes, int vertRes, int dpiX, int dpiY) {
  PrinterGeometry g;
  g.horzRes = horzRes;
  g.vertRes = vertRes;
  g.dpiX = dpiX;
  g.dpiY = dpiY;
  // Half an inch plus eight inches in printer pixels. At dpiX 300 this is 2550, so a printable
  // width of 2400 leaves an overhang of 150.
  g.paperWidth = dpiX / 2 + 8 * dpiX;
  g.overhang = std::max(0, g.paperWidth - horzRes);
  g.paperHeight = 11 * dpiY;
  // Integer division: at dpiY 300 the band height is 3300 / 135 = 24.
  g.bandHeight = (11 * dpiY) / 135;
  return g;
}

namespace {

// The 12 output pixels of one source byte, leftmost in bit 11.
uint16_t Expand12(uint8_t s, bool light) {
  // Each source pixel pair becomes three pixels: left, a middle one, and right. Since a 1 bit is
  // white, the light dither's middle (left | right) is white when either neighbour is. For the
  // pair 1,0, light gives 110 and normal gives 100.
  uint16_t out = 0;
  for (int pair = 0; pair < 4; ++pair) {
    const unsigned left = (s >> (7 - 2 * pair)) & 1u;
    const unsigned right = (s >> (6 - 2 * pair)) & 1u;
    const unsigned three = light ? (left << 2) | ((left | right) << 1) | right : (left << 2) | (right << 1) | right;
    out = static_cast<uint16_t>((out << 3) | three);
  }
  return out;
}

}  // namespace

// Two source bytes give 24 pixels, which are three output bytes. With b = 3, outBytes is 4: the
// first pair fills three bytes, and the last byte contributes only its first output byte.
void DitherLine(const uint8_t* src, size_t b, bool light, uint8_t* out) {
  const size_t outBytes = OutputBytesPerLine(b, true);
  size_t o = 0;
  for (size_t i = 0; i < b; i += 2) {
    const uint16_t first = Expand12(src[i], light);
    // The second byte of a pair; a last odd byte is followed by nothing (its half
    // byte falls outside the line).
    const uint16_t second = i + 1 < b ? Expand12(src[i + 1], light) : 0xFFF;
    // The 12 pixels of first, followed by the 12 of second, split into three bytes, most
    // significant first.
    const uint8_t three[3] = {static_cast<uint8_t>(first >> 4),
                              static_cast<uint8_t>(((first & 0xF) << 4) | (second >> 8)),
                              static_cast<uint8_t>(second & 0xFF)};
    for (uint8_t v : three) {
      if (o < outBytes) out[o++] = v;
    }
  }
}

uint32_t PrintLineCount(const PcxPageHeader& header) {
  // Signed arithmetic, so ymax below ymin gives no lines instead of wrapping. For ymin 0 and ymax
  // 3999 this is 4000, capped to 3000.
  const int32_t lines = static_cast<int32_t>(header.ymax) - static_cast<int32_t>(header.ymin) + 1;
  if (lines <= 0) return 0;
  return std::min<uint32_t>(static_cast<uint32_t>(lines), kPrintMaxLines);
}

// Skips leading spaces and reads at most four digits, so the result stays at or below 9999. "
// 12345" gives 1234, and "x5" gives 0.
uint32_t ReadPageNumberText(const std::string& text) {
  uint32_t n = 0;
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  for (size_t digits = 0; i < text.size() && digits < 4 && std::isdigit(static_cast<unsigned char>(text[i]));
       ++i, ++digits) {
    n = n * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return n;
}

BandPlacement PlaceBand(const PrinterGeometry& g, const PrintOptions& o, size_t outBytesPerLine,
                        uint32_t sourceLines, uint32_t outputLines, int y) {
  BandPlacement p;
  const int width = static_cast<int>(8 * outBytesPerLine);
  // The overhang is in printer pixels; the band picture has 200 (or, dithered, 300)
  // pixels an inch across.
  const int srcDpi = o.Dithers() ? kPrintFaxDpi * 3 / 2 : kPrintFaxDpi;
  // The overhang is converted to band pixels. An overhang of 150 at dpiX 300 is 100 pixels at 200
  // dpi, so a 1728-pixel band starts at srcX 50 and is 1628 wide.
  const int overhang = g.dpiX > 0 ? static_cast<int>(static_cast<int64_t>(g.overhang) * srcDpi / g.dpiX) : 0;
  // srcX is kept inside the band, and srcW is at least 1 and never runs past the band's right
  // edge.
  p.srcX = std::min(overhang / 2, std::max(0, width - 1));
  p.srcW = std::max(1, width - overhang);
  p.srcW = std::min(p.srcW, width - p.srcX);
  // A short last band keeps its proportion: with Hb 24 and 8 source lines it is 12 high.
  const int bandHeight =
      sourceLines >= kBandSourceLines ? g.bandHeight : static_cast<int>(g.bandHeight * sourceLines / kBandSourceLines);
  // A pixel-for-pixel copy uses the cropped width and the band's own rows; otherwise the band is
  // stretched to the printable width and the band height.
  if (o.CopiesPixels()) {
    p.dest = {0, y, p.srcW, static_cast<int>(outputLines)};
  } else {
    p.dest = {0, y, g.horzRes, bandHeight};
  }
  return p;
}

PrintSize FitPageToPrinter(const PrinterGeometry& g, size_t bytesPerLine, uint32_t lines) {
  if (g.dpiX <= 0 || g.dpiY <= 0 || bytesPerLine == 0 || lines == 0) return {};
  // Page and printable sizes in inches. The page's 200 dpi holds both ways.
  const double fw = 8.0 * static_cast<double>(bytesPerLine) / kPrintFaxDpi;
  const double fh = static_cast<double>(lines) / kPrintFaxDpi;
  const double pw = static_cast<double>(g.horzRes) / g.dpiX;
  const double ph = static_cast<double>(g.vertRes) / g.dpiY;
  double scale = 1.0;
  // Whichever dimension is tighter sets the scale, which only ever shrinks the page. For a page
  // 8.64 × 11 inches on an 8 × 10.5 inch area, the width is tighter (0.926 < 0.954), so scale is
  // 0.926.
  if (ph / fh > pw / fw) {
    if (fw > pw) scale = pw / fw;
  } else if (fh > ph) {
    scale = ph / fh;
  }
  return {static_cast<int>(fw * g.dpiX * scale), static_cast<int>(fh * g.dpiY * scale)};
}

PrintOpenError FaxPrintJob::Open(const std::string& path) {
  const FaxReadError e = reader_.OpenFile(path);
  if (e == FaxReadError::Open) return PrintOpenError::Open;
  // Fewer than 128 bytes is "not a valid dcx or pcx"; a header that is not a page
  // ends the dialog without a word.
  if (e == FaxReadError::TooShort || e == FaxReadError::Read) return PrintOpenError::NotFax;
  if (e != FaxReadError::None) return PrintOpenError::BadHeader;
  if (reader_.PageCount() == 0) return PrintOpenError::BadHeader;
  PcxPageHeader h;
  if (reader_.ReadPageHeader(0, h) != FaxReadError::None || !h.IsPcxPage()) return PrintOpenError::BadHeader;
  // Recorded before the width check so the too-wide message can show the width.
  firstBytes_ = h.bytesPerLine;
  if (h.bytesPerLine > kViewerMaxLineBytes) return PrintOpenError::TooWide;
  return PrintOpenError::None;
}

PagePrint FaxPrintJob::PrintPage(uint32_t page, PrintSurface& surface, PageFailure* why,
                                 const std::function<void()>& pump) {
  auto fail = [why](PageFailure f) {
    if (why) *why = f;
    return PagePrint::Failed;
  };
  if (why) *why = PageFailure::None;
  if (page == 0 || page > reader_.PageCount()) return fail(PageFailure::Header);
  PcxPageHeader h;
  if (reader_.ReadPageHeader(page - 1, h) != FaxReadError::None || !h.IsPcxPage()) return fail(PageFailure::Header);
  const size_t b = h.bytesPerLine;
  if (b > kViewerMaxLineBytes) return fail(PageFailure::TooWide);
  // A zero width would make outBytes 0, which flushBand divides by.
  if (b == 0) return fail(PageFailure::Header);
  const bool dithers = options_.Dithers();
  const size_t outBytes = OutputBytesPerLine(b, dithers);
  const uint32_t lines = PrintLineCount(h);
  if (IsBlankPage(lines, options_.printBlankPages)) return PagePrint::Skipped;

  FaxReadOptions ro;
  ro.maxBytesPerLine = kViewerMaxLineBytes;
  ro.minBytesPerLine = 1;
  ro.rowBytes = b;
  ro.runs = PcxRunPolicy::Carry;
  // The reader stops after the capped line count, so lines past 3000 are never decoded.
  ro.maxLines = lines;
  if (reader_.BeginPage(page - 1, ro) != FaxReadError::None) return fail(PageFailure::Header);

  std::vector<uint8_t> row(b);
  std::vector<uint8_t> out(outBytes);
  std::vector<uint8_t> band;  // the band, or under Scale to Printer the whole page
  // Room for one band, or for the whole page when it is drawn as one picture.
  band.reserve(outBytes * (options_.ScaleToPrinter() ? lines : BandOutputLines(kBandSourceLines, dithers)));
  uint32_t bandSource = 0;
  uint32_t decoded = 0;
  int y = 0;

  auto flushBand = [&]() -> bool {
    if (bandSource == 0) return true;
    const uint32_t outLines = static_cast<uint32_t>(band.size() / outBytes);
    const BandPlacement at = PlaceBand(geometry_, options_, outBytes, bandSource, outLines, y);
    const bool ok = surface.DrawBand(band.data(), outBytes, outLines, at);
    // A pixel-for-pixel copy still advances by the full band height; a stretched band advances by
    // the height it was drawn at.
    y += options_.CopiesPixels() ? geometry_.bandHeight : at.dest.h;
    band.clear();
    bandSource = 0;
    return ok;
  };

  while (decoded < lines) {
    const PcxLineStatus s = reader_.NextLine(row.data());
    // A page that ends early prints the lines decoded so far.
    if (s == PcxLineStatus::End) break;
    if (s != PcxLineStatus::Line) return fail(PageFailure::Read);
    if (dithers) {
      DitherLine(row.data(), b, options_.LightDither(), out.data());
      band.insert(band.end(), out.begin(), out.end());
      // One extra line after each odd source line, so a band of 16 source lines gives 24 rows,
      // matching BandOutputLines.
      if (decoded % 2 == 1) {
        if (options_.LightDither()) {
          band.insert(band.end(), outBytes, kPcxWhiteByte);
        } else {
          band.insert(band.end(), out.begin(), out.end());
        }
      }
    } else {
      band.insert(band.end(), row.begin(), row.end());
    }
    ++decoded;
    ++bandSource;
    if (!options_.ScaleToPrinter() && bandSource == kBandSourceLines) {
      if (!flushBand()) return fail(PageFailure::Surface);
      // The pump runs after each band, or every 256 lines when no band is flushed.
      if (pump) pump();
    } else if (pump && decoded % 256 == 0) {
      pump();
    }
  }
  if (options_.ScaleToPrinter()) {
    // A page with no decoded lines draws nothing, yet still counts as printed.
    if (decoded > 0) {
      const uint32_t outLines = static_cast<uint32_t>(band.size() / outBytes);
      if (!surface.DrawPage(band.data(), outBytes, outLines, FitPageToPrinter(geometry_, outBytes, outLines)))
        return fail(PageFailure::Surface);
    }
  } else if (!flushBand()) {
    return fail(PageFailure::Surface);
  }
  return PagePrint::Printed;
}

PrintLoopResult FaxPrintJob::Run(uint32_t first, uint32_t last, PrintSurface& surface, const std::atomic<bool>& abort,
                                 const std::function<void(uint32_t)>& onPage, const std::function<void()>& pump) {
  PrintLoopResult r;
  bool sheetOpen = false;
  for (uint32_t page = first; page <= last; ++page) {
    r.started = true;
    if (onPage) onPage(page);
    // After a skipped page, the sheet already started is reused rather than starting another.
    if (!sheetOpen) {
      if (!surface.StartPage()) {
        r.failed = true;
        r.failedPage = page;
        r.failure = PageFailure::Surface;
        break;
      }
      sheetOpen = true;
    }
    PageFailure why = PageFailure::None;
    const PagePrint p = PrintPage(page, surface, &why, pump);
    if (p == PagePrint::Failed) {
      r.failed = true;
      r.failedPage = page;
      r.failure = why;
      break;
    }
    if (p == PagePrint::Printed) {
      ++r.printed;
      r.printedPages.push_back(page);
      surface.EndPage();
      sheetOpen = false;
    } else {
      ++r.skipped;
    }
    // A PCX file holds one page, so the loop ends after it whatever last is.
    if (!reader_.IsDcx()) break;
    // Abort is checked only after a page has finished, never in the middle of one.
    if (abort.load()) {
      r.aborted = true;
      break;
    }
  }
  // A sheet started for a page that was then skipped holds nothing: the surface
  // drops it when the document ends.
  return r;
}

}  // namespace tarvix::faximage
