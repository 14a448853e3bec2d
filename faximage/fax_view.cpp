/*
 * Turns a DCX fax into the viewer's grey picture and keeps the Fax-Accumulator folder of numbered
 * one-page files. ViewerZoom holds the desktop width and the width and height deltas a zoom
 * command sets. PageHeight and StripHeight turn line counts into screen rows from those deltas.
 * RenderPageForView uses both heights to scale a page from LoadViewerPage through ScaleMonoToGrey,
 * strip by strip. The accumulator functions share the names from AccumulatorPageName; counting and
 * converting walk the numbers from 1 and stop at the first missing one. BuildLongPage copies a
 * DCX's coded page data behind a single page header whose line count is written last.
 */
#include "faximage/fax_view.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarvix::faximage {

namespace {

// The buffer is sized from the lengths of fmt and both arguments plus 64, so a format with at most
// two %s conversions is never cut short.
std::string Fmt(const char* fmt, const std::string& a, const std::string& b = "") {
  std::vector<char> buf(std::strlen(fmt) + a.size() + b.size() + 64);
  std::snprintf(buf.data(), buf.size(), fmt, a.c_str(), b.c_str());
  return buf.data();
}

// Reads [from, to) into out, resized to to - from; true only when the seek succeeds and the whole
// range arrives.
bool ReadAll(FileSource& f, uint64_t from, uint64_t to, std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(to - from));
  if (!f.Seek(from)) return false;
  return f.ReadFull(out.data(), out.size()) == static_cast<long>(out.size());
}

}  // namespace

double ZoomTarget(uint32_t id, int screenWidth) {
  static constexpr double kPercent[] = {25, 37, 40, 42, 44, 46, 50, 60, 75, 80, 90, 100};
  // The id's offset from ID_ZOOM_25 picks the percent of the 1728-pixel fax width: ID_ZOOM_50
  // gives 864. Any other id, such as ID_ZOOM_DEFAULT, takes the desktop width capped at 1728.
  if (id >= ID_ZOOM_25 && id <= ID_ZOOM_100) return 1728.0 * kPercent[id - ID_ZOOM_25] / 100.0;
  return screenWidth > 1727 ? 1728.0 : screenWidth;
}

ViewerZoom ViewerZoom::AtOpen(int screenWidth) {
  ViewerZoom z;
  z.screenWidth = screenWidth;
  z.baseHeight = static_cast<int>(0.75 * screenWidth);
  // The page opens at the desktop width, or at 1728 on a wider desktop: W = 1920 gives dW = -192
  // and DisplayWidth() 1728, while W = 1280 leaves dW at 0.
  z.dW = screenWidth > 1727 ? 1728.0 - screenWidth : 0.0;
  z.dH = 0.7500002 * z.dW;
  return z;
}

void ViewerZoom::ZoomTo(double target) {
  // dW makes DisplayWidth() equal the target, and dH is three quarters of it: W = 1280 with a
  // target of 864 gives dW = -416 and dH just below -312.
  dW = target - screenWidth;
  dH = dW / 1.333333;
}

uint32_t ViewerZoom::PageHeight(uint32_t lines) const {
  // The scale is trunc(dH) plus baseHeight, and rows is about 3/8 of the lines. With W = 1280 at
  // 864 the scale is 648, and a 2200-line page gives 825 rows and 648 x 825 / 480 = 1113. A scale
  // of zero or below gives 0.
  const int64_t scale = static_cast<int64_t>(dH) + baseHeight;
  const uint64_t half = lines >> 1;
  const uint64_t rows = half - half / 4;
  if (scale <= 0) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(scale) * rows / 480);
}

int ViewerZoom::StripHeight(uint32_t n) const {
  // n/2 - n/8 equals PageHeight's row count, but the result stays signed: a non-positive scale
  // gives 0 or less, which callers clamp to 0.
  const int64_t scale = static_cast<int64_t>(dH) + baseHeight;
  const int64_t rows = static_cast<int64_t>(n / 2) - static_cast<int64_t>(n / 8);
  return static_cast<int>(scale * rows / 480);
}

std::string ViewerTitle(uint32_t page, uint32_t count, const std::string& path) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Fax Viewer  Page %u of %u   ", page, count);
  return buf + path;
}

bool LoadViewerPage(FaxFileReader& reader, uint32_t index, FaxPage& page, std::string* message) {
  FaxReadOptions o;
  o.maxBytesPerLine = kViewerMaxLineBytes;
  o.minBytesPerLine = 10;
  o.rowBytes = 1;  // rows as wide as the page
  o.runs = PcxRunPolicy::Carry;
  o.maxLines = kPcxMaxLineCount;
  const FaxReadError e = reader.ReadPage(index, page, o);
  // A read error after decoding began still yields the page decoded so far. Every other error
  // returns false and writes one of the viewer's messages through message, which must then be
  // non-null.
  switch (e) {
    case FaxReadError::None:
    case FaxReadError::ReadLiteral:  // what was decoded before the error is shown
    case FaxReadError::ReadRun:
      return true;
    case FaxReadError::NotPcxPage:
      *message = "UnZipFaxToScreen Error 4";
      return false;
    case FaxReadError::TooWide:
      *message = "Can not view file. It is too Wide. . .\nNormally Faxes are 1728 pixels (216 bytes) wide.";
      return false;
    case FaxReadError::TooNarrow:
      *message = "UnZipFaxToScreen Error 6";
      return false;
    default:
      *message = "UnZipFaxToScreen Error 3";
      return false;
  }
}

void ScaleMonoToGrey(const uint8_t* rows, size_t rowBytes, uint32_t srcWidth, uint32_t lines, int outW, int outH,
                     uint8_t* out, size_t outStride) {
  // rowBytes x 8 must cover srcWidth, rows must hold lines rows, and out must hold outH rows of
  // outStride >= outW bytes.
  if (outW <= 0 || outH <= 0 || lines == 0 || srcWidth == 0) return;
  // Columns: output x takes source pixels [colFrom[x], colFrom[x + 1]), at least one.
  std::vector<uint32_t> colFrom(static_cast<size_t>(outW) + 1);
  std::vector<uint32_t> colTo(static_cast<size_t>(outW));
  for (int x = 0; x <= outW; ++x) colFrom[x] = static_cast<uint32_t>(static_cast<uint64_t>(x) * srcWidth / outW);
  // colTo widens a column to at least one source pixel when the output is wider: with srcWidth 100
  // and outW 200, colFrom[0] and colFrom[1] are both 0 and colTo[0] becomes 1. At 1728 into 864,
  // each column takes exactly two pixels.
  for (int x = 0; x < outW; ++x) colTo[x] = std::max(colFrom[x + 1], std::min(colFrom[x] + 1, srcWidth));
  std::vector<uint32_t> prefix(srcWidth + 1);
  std::vector<uint32_t> sum(static_cast<size_t>(outW));
  for (int y = 0; y < outH; ++y) {
    const uint32_t r0 = static_cast<uint32_t>(static_cast<uint64_t>(y) * lines / outH);
    uint32_t r1 = static_cast<uint32_t>(static_cast<uint64_t>(y + 1) * lines / outH);
    // Rows follow the same rule, so each output row averages at least one source line.
    r1 = std::max(r1, std::min(r0 + 1, lines));
    std::fill(sum.begin(), sum.end(), 0);
    for (uint32_t r = r0; r < r1; ++r) {
      const uint8_t* row = rows + static_cast<size_t>(r) * rowBytes;
      uint32_t acc = 0;
      // prefix[p] counts the white (1) bits among the first p pixels of this row, so each column's
      // white count is one subtraction.
      prefix[0] = 0;
      for (uint32_t px = 0; px < srcWidth; ++px) {
        acc += (row[px >> 3] >> (7 - (px & 7))) & 1u;
        prefix[px + 1] = acc;
      }
      for (int x = 0; x < outW; ++x) sum[x] += prefix[colTo[x]] - prefix[colFrom[x]];
    }
    uint8_t* dst = out + static_cast<size_t>(y) * outStride;
    const uint32_t nRows = r1 - r0;
    for (int x = 0; x < outW; ++x) {
      const uint32_t area = (colTo[x] - colFrom[x]) * nRows;
      // The grey level is the block's white fraction: 3 white pixels of 4 give 3 x 255 / 4 = 191.
      dst[x] = static_cast<uint8_t>(area ? sum[x] * 255u / area : 255u);
    }
  }
}

void RenderPageForView(const FaxPage& page, const ViewerZoom& zoom, ViewPicture& out) {
  const int width = std::max(1, zoom.DisplayWidth());
  // full follows the header's line count, which can exceed page.lines when decoding stopped early.
  const uint32_t full = zoom.PageHeight(page.header.LineCount());
  // The strips actually drawn decide the height when the data ended early.
  uint64_t drawn = 0;
  for (uint32_t y = 0; y < page.lines; y += kViewerStripLines) {
    drawn += static_cast<uint64_t>(std::max(0, zoom.StripHeight(std::min(kViewerStripLines, page.lines - y))));
  }
  // Each strip height is rounded down on its own, so the sum can fall short of full. At scale 648,
  // 5600 lines give two strips of 1417 rows (2834 in all) against a full height of 2835, and the
  // smaller value wins.
  const uint32_t height = static_cast<uint32_t>(std::min<uint64_t>(full, drawn));
  out.width = width;
  out.height = static_cast<int>(height);
  out.grey.assign(static_cast<size_t>(width) * height, 0xFF);
  // The source width comes from the header's bytes a line, so the row padding past it is never
  // sampled.
  const uint32_t srcWidth = static_cast<uint32_t>(page.header.bytesPerLine) * 8;
  uint32_t y = 0;
  // Each strip fills the band of rows after the one before, clipped to the height left. The y <
  // height test also keeps the destination inside grey, which is empty when height is 0.
  for (uint32_t first = 0; first < page.lines && y < height; first += kViewerStripLines) {
    const uint32_t n = std::min(kViewerStripLines, page.lines - first);
    int h = std::max(0, zoom.StripHeight(n));
    h = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(h), height - y));
    ScaleMonoToGrey(page.Row(first), page.rowBytes, srcWidth, n, width, h, &out.grey[static_cast<size_t>(y) * width],
                    static_cast<size_t>(width));
    y += static_cast<uint32_t>(h);
  }
}

// ---------------------------------------------------------------- Fax-Accumulator

std::string AccumulatorPageName(const std::string& folder, uint32_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "/fpa%04u.pcx", n);
  return folder + name;
}

uint32_t AccumulatorPageCount(const std::string& folder) {
  uint32_t n = 0;
  while (PathExists(AccumulatorPageName(folder, n + 1))) ++n;
  return n;
}

uint32_t SaveFaxToAccumulator(const std::string& faxPath, const std::string& folder) {
  FileSource f;
  if (!f.Open(faxPath)) return 0;
  std::array<uint8_t, kDcxHeaderSize> head{};
  // Only a full DCX header with its magic is accepted; a bare PCX or a short file saves nothing.
  if (f.ReadFull(head.data(), head.size()) != static_cast<long>(head.size()) || !HasDcxMagic(head)) return 0;
  const DcxHeader h = DcxHeader::Decode(head);
  const uint32_t pages = h.PageCount();
  const int64_t size = f.Size();
  uint32_t k = AccumulatorPageCount(folder) + 1;
  uint32_t saved = 0;
  std::vector<uint8_t> bytes;
  // New pages are numbered after the current set. The loop stops at the first page whose extent is
  // empty or past the file end, or that cannot be read, created or fully written.
  for (uint32_t i = 0; i < pages; ++i, ++k) {
    const uint64_t from = h.offsets[i];
    const uint64_t to = i + 1 < pages ? h.offsets[i + 1] : static_cast<uint64_t>(std::max<int64_t>(size, 0));
    if (to <= from || to > static_cast<uint64_t>(size)) break;
    if (!ReadAll(f, from, to, bytes)) break;
    FileSink out;
    if (!out.Create(AccumulatorPageName(folder, k))) break;
    const bool ok = out.Write(bytes.data(), bytes.size());
    if (!out.Close() || !ok) break;
    ++saved;
  }
  return saved;
}

AccumulatorMenu AccumulatorMenuTexts(uint32_t pages, uint32_t held, bool justSaved) {
  auto text = [](const char* head, uint32_t n) {
    // text("C&lear Fax-Accumulator(", 1) gives "C&lear Fax-Accumulator(1 page)"; any other count
    // ends in "pages)".
    return head + std::to_string(n) + (n == 1 ? " page)" : " pages)");
  };
  AccumulatorMenu m;
  m.save = text("&Save this fax to Fax-Accumulator(", pages);
  m.convert = text("&Convert Fax-Accumulator to Fax(", held);
  m.clear = text("C&lear Fax-Accumulator(", held);
  m.saveEnabled = pages != 0 && !justSaved;
  m.convertEnabled = held != 0;
  m.clearEnabled = held != 0;
  return m;
}

bool ConvertAccumulator(const std::string& folder, const std::string& newPath, PromptOwner owner) {
  if (!PathExists(AccumulatorPageName(folder, 1))) return false;
  auto say = [owner](const std::string& text) {
    Prompt(owner, kFaxViewerCaption, text, PromptButtons::kOk, PromptIcon::kError);
  };
  DcxWriter writer;
  if (!writer.CreateDcxFile(newPath)) {
    say(Fmt("Unable to create:\n%s\n\nIs the path and filename valid?\n\nIs your HardDrive full?.", newPath));
    return false;
  }
  std::vector<std::string> consumed;
  bool ok = true;
  // Pages are taken in number order, up to kAccumulatorMaxPages; files numbered past that are
  // neither added nor deleted.
  for (uint32_t n = 1; n <= kAccumulatorMaxPages; ++n) {
    const std::string name = AccumulatorPageName(folder, n);
    if (!PathExists(name)) break;
    FileSource page;
    if (!page.Open(name)) {
      say(Fmt("Unable to open:\n%s\n%s\nIs your HardDrive full?.", name, std::strerror(errno)));
      ok = false;
      break;
    }
    // A file is consumed once opened, so a file no longer than a PCX header is skipped with a
    // message but still deleted on success.
    consumed.push_back(name);
    if (page.Size() <= static_cast<int64_t>(kPcxHeaderSize)) {
      say(Fmt("This file:\n%s\nis corrupt and will not be added.", name));
      continue;
    }
    if (!writer.AppendPageFile(page)) {
      say("FV2, Could not write. Disk may be full...");
      ok = false;
      break;
    }
  }
  if (!writer.Close()) ok = false;
  // On any failure the new DCX is removed and no page file is touched. Only a fax that was fully
  // written and closed deletes the consumed pages.
  if (!ok) {
    unlink(newPath.c_str());
    return false;
  }
  for (const std::string& name : consumed) unlink(name.c_str());
  return true;
}

uint32_t ClearAccumulator(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (!d) return 0;
  // Names are gathered first and unlinked after closedir, so the folder does not change while it
  // is being read. Skipping leading "." also skips "." and "..".
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  closedir(d);
  uint32_t n = 0;
  for (const std::string& name : names) {
    // Entries that unlink cannot remove stay in place and are not counted.
    if (unlink((folder + "/" + name).c_str()) == 0) ++n;
  }
  return n;
}

std::string NewFaxFileName(const std::string& faxFolder, const std::function<uint32_t()>& nextNumber) {
  std::string path;
  // Each try takes one number from nextNumber. If 100000 names are all taken, the last path tried
  // is returned even though it exists.
  for (int tries = 0; tries < 100000; ++tries) {
    char name[32];
    std::snprintf(name, sizeof name, "/%08u.dcx", nextNumber());
    path = faxFolder + name;
    if (!PathExists(path)) break;
  }
  return path;
}

bool BuildLongPage(const std::string& dcxPath, const std::string& newPath, bool* created) {
  *created = false;
  bool isDcx = false;
  // ".dcx" anywhere in the path, in any case, counts, not only as the final extension.
  for (size_t i = 0; i + 4 <= dcxPath.size(); ++i) {
    if (strncasecmp(dcxPath.c_str() + i, ".dcx", 4) == 0) isDcx = true;
  }
  if (!isDcx) return false;
  FileSource src;
  if (!src.Open(dcxPath)) return false;
  std::array<uint8_t, kDcxHeaderSize> head{};
  if (src.ReadFull(head.data(), head.size()) != static_cast<long>(head.size()) || !HasDcxMagic(head)) return false;
  const DcxHeader h = DcxHeader::Decode(head);
  const uint32_t pages = h.PageCount();
  const int64_t size = src.Size();

  FileSink out;
  if (!out.Create(newPath)) return false;
  *created = true;
  DcxHeader outHeader;
  outHeader.offsets[0] = kDcxHeaderSize;
  std::array<uint8_t, kDcxHeaderSize> outHead{};
  outHeader.Encode(outHead);
  // The page header goes out first with a zero line count to hold its place right after the DCX
  // header; writeHeader seeks back to rewrite it once the total is known.
  PcxPageHeader longHeader = MakeFaxPageHeader(1);
  longHeader.ymax = 0;
  longHeader.lastLine32 = 0;
  if (!out.Write(outHead.data(), outHead.size())) return false;
  auto writeHeader = [&]() {
    const auto bytes = longHeader.Encode();
    return out.Seek(kDcxHeaderSize) && out.Write(bytes.data(), bytes.size());
  };
  if (!writeHeader()) return false;
  uint64_t total = 0;
  std::vector<uint8_t> block(1024);
  for (uint32_t i = 0; i < pages; ++i) {
    const uint64_t from = h.offsets[i];
    const uint64_t to = i + 1 < pages ? h.offsets[i + 1] : static_cast<uint64_t>(std::max<int64_t>(size, 0));
    std::array<uint8_t, kPcxHeaderSize> ph{};
    if (!src.Seek(from) || src.ReadFull(ph.data(), ph.size()) != static_cast<long>(ph.size())) return false;
    const PcxPageHeader p = PcxPageHeader::Decode(ph);
    // Each page adds the larger of its 16-bit and 32-bit last-line fields plus one, whether or not
    // its marker is set.
    total += std::max<uint32_t>(p.ymax, p.lastLine32) + 1ull;
    if (!out.SeekEnd()) return false;
    // The header read left the source just past the page header, so the coded lines are copied
    // unchanged from there, 1 KB at a time.
    for (uint64_t at = from + kPcxHeaderSize; at < to;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), to - at));
      if (src.ReadFull(block.data(), n) != static_cast<long>(n)) return false;
      if (!out.Write(block.data(), n)) return false;
      at += n;
    }
  }
  if (total == 0) total = 1;
  // Ymax keeps only the low 16 bits, while offset 68 holds the full index under the 0x21 marker:
  // 70000 lines give Ymax 4463 and offset 68 69999.
  longHeader.ymax = static_cast<uint16_t>((total - 1) & 0xFFFF);
  longHeader.lastLine32 = static_cast<uint32_t>(std::min<uint64_t>(total - 1, UINT32_MAX));
  longHeader.longPageMarker = kLongPageMarker;
  if (!writeHeader()) return false;
  return out.Close();
}

}  // namespace tarvix::faximage
