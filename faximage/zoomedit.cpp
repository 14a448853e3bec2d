/*
 * Turns one page of a PCX or DCX fax into a 1-bit BMP, runs a paint program on it through
 * PaintRunner, and codes the BMP it leaves back into a PCX page. Run picks the path by extension.
 * EditPcxPage does the round trip for a single PCX file. EditDcxPage first cuts the chosen page
 * into a working PCX, hands it to EditPcxPage, and then rebuilds the whole DCX around the result.
 * The three working files live in programDir_, and Run removes them whichever path was taken.
 */
#include "faximage/zoomedit.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/file_io.h"

namespace tarvix::faximage {

namespace {

// Sizes of the BMP file header and of the 40-byte info header form that EncodeMonoBmp writes and
// DecodeBmp expects at least.
constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;

// Formats fmt with one %s; the buffer is sized for the format, the argument and 64 bytes more, and
// snprintf cuts anything longer.
std::string Format(const char* fmt, const std::string& a) {
  std::vector<char> buf(std::strlen(fmt) + a.size() + 64);
  std::snprintf(buf.data(), buf.size(), fmt, a.c_str());
  return buf.data();
}

// As Format, with an unsigned number before the string, for the numbered ZE%u messages.
std::string FormatZe(const char* fmt, unsigned n, const std::string& a) {
  std::vector<char> buf(std::strlen(fmt) + a.size() + 64);
  std::snprintf(buf.data(), buf.size(), fmt, n, a.c_str());
  return buf.data();
}

// The whole file, or false when it cannot be opened or read.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
  FileSource f;
  if (!f.Open(path)) return false;
  out.clear();
  uint8_t buf[32768];
  for (;;) {
    long n = f.Read(buf, sizeof buf);
    // A negative count is a read error and fails the whole read; 0 means the end of the file.
    if (n < 0) return false;
    if (n == 0) return true;
    out.insert(out.end(), buf, buf + n);
  }
}

// created tells the caller whether the file could be made, so its message can tell a failed create
// from a failed write; Close runs even after a failed write, and both must succeed.
bool WriteWhole(const std::string& path, std::span<const uint8_t> bytes, bool* created) {
  FileSink f;
  *created = f.Create(path);
  if (!*created) return false;
  const bool ok = f.Write(bytes.data(), bytes.size());
  return f.Close() && ok;
}

// Permission bits of an existing file, kept when it is replaced; 0600 when stat fails, as for a
// file not yet there.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0600;
  return st.st_mode & 07777;
}

// Weighted luminance 0..255 from 8-bit channels; the weights sum to 1000, so grey 128 gives 128
// and white gives 255.
int Luminance(uint8_t r, uint8_t g, uint8_t b) {
  return (299 * r + 587 * g + 114 * b) / 1000;
}

}  // namespace

// ---------------------------------------------------------------- BMP

std::vector<uint8_t> EncodeMonoBmp(const uint8_t* rows, size_t rowBytes, uint32_t width, uint32_t height) {
  // Rows are padded to 32-bit words: width 1728 gives (1728 + 31) / 32 = 54 words, or 216 bytes.
  const size_t stride = ((static_cast<size_t>(width) + 31) / 32) * 4;
  const size_t image = stride * height;
  // Pixel bits follow the two headers and a 2-entry palette of 4 bytes each: 14 + 40 + 8 = 62.
  const size_t bitsOffset = kFileHeader + kInfoHeader + 8;
  std::vector<uint8_t> f(bitsOffset + image, 0);
  f[0] = 'B';
  f[1] = 'M';
  PutLe32(&f[2], static_cast<uint32_t>(f.size()));
  PutLe32(&f[10], static_cast<uint32_t>(bitsOffset));
  uint8_t* h = &f[kFileHeader];
  PutLe32(h + 0, kInfoHeader);
  PutLe32(h + 4, width);
  PutLe32(h + 8, height);
  // One plane, 1 bit per pixel, no compression, the image size, the resolution, then two palette
  // colours used and important.
  PutLe16(h + 12, 1);
  PutLe16(h + 14, 1);
  PutLe32(h + 16, 0);
  PutLe32(h + 20, static_cast<uint32_t>(image));
  PutLe32(h + 24, 7874);  // 200 dots an inch
  PutLe32(h + 28, 7874);
  PutLe32(h + 32, 2);
  PutLe32(h + 36, 2);
  uint8_t* pal = h + kInfoHeader;  // 0 black, 1 white (blue, green, red, 0)
  // Entry 0 stays all zero (black); entry 1 gets 0xFF in blue, green and red, so set bits show
  // white as in MonoPicture.
  pal[4] = pal[5] = pal[6] = 0xFF;
  // Input rows longer than a padded BMP row are cut; shorter ones leave the zeroed padding of the
  // buffer.
  const size_t copy = std::min(rowBytes, stride);
  for (uint32_t y = 0; y < height; ++y) {
    // BMP rows are stored bottom-up: picture row 0 goes to the last row of the file.
    uint8_t* dst = &f[bitsOffset + static_cast<size_t>(height - 1 - y) * stride];
    std::memcpy(dst, rows + static_cast<size_t>(y) * rowBytes, copy);
  }
  return f;
}

const char* BmpErrorText(BmpError e) {
  switch (e) {
    case BmpError::None:
      return "no error";
    case BmpError::NotBmp:
      return "not a bitmap file";
    case BmpError::BadHeader:
      return "the bitmap header is damaged";
    case BmpError::Unsupported:
      return "compressed or of an unsupported colour depth";
    case BmpError::Short:
      return "the bitmap ends early";
  }
  return "unknown error";
}

BmpError DecodeBmp(std::span<const uint8_t> file, MonoPicture& out) {
  size_t base = 0;
  uint32_t bitsOffset = 0;
  // Without the "BM" file header the data is taken as a bare info header, and bitsOffset 0 later
  // means the bits follow the palette.
  if (file.size() >= kFileHeader && file[0] == 'B' && file[1] == 'M') {
    base = kFileHeader;
    bitsOffset = GetLe32(&file[10]);
  }
  if (file.size() < base + 12) return BmpError::NotBmp;
  const uint32_t headerSize = GetLe32(&file[base]);
  int64_t width = 0, height = 0;
  uint16_t planes = 0, bits = 0;
  uint32_t compression = 0, colours = 0;
  size_t paletteEntry = 4;
  // The 12-byte core header has 16-bit sizes (width unsigned, height signed) and 3-byte palette
  // entries.
  if (headerSize == 12) {
    width = GetLe16(&file[base + 4]);
    height = static_cast<int16_t>(GetLe16(&file[base + 6]));
    planes = GetLe16(&file[base + 8]);
    bits = GetLe16(&file[base + 10]);
    paletteEntry = 3;
  } else if (headerSize >= kInfoHeader && headerSize <= 124) {
    // Info headers of 40 to 124 bytes share the first 40 bytes read here; the rest is skipped,
    // since the palette is found at base + headerSize.
    if (file.size() < base + kInfoHeader) return BmpError::NotBmp;
    width = static_cast<int32_t>(GetLe32(&file[base + 4]));
    height = static_cast<int32_t>(GetLe32(&file[base + 8]));
    planes = GetLe16(&file[base + 12]);
    bits = GetLe16(&file[base + 14]);
    compression = GetLe32(&file[base + 16]);
    colours = GetLe32(&file[base + 32]);
  } else {
    return BmpError::BadHeader;
  }
  // Width is limited to 65535 and height to a million either way; a negative height marks rows
  // stored top-down.
  if (planes != 1 || width <= 0 || height == 0 || width > 65535 || height > 1000000 || height < -1000000)
    return BmpError::BadHeader;
  // Bit fields (3) with 32 bits are the plain layout written by most programs.
  if (!(compression == 0 || (compression == 3 && bits == 32))) return BmpError::Unsupported;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return BmpError::Unsupported;
  const bool topDown = height < 0;
  // The absolute height: -100 gives 100 rows, read from the top of the data.
  const uint32_t h = static_cast<uint32_t>(topDown ? -height : height);
  const uint32_t w = static_cast<uint32_t>(width);

  // Only depths up to 8 bits have a palette; a colour count of 0 in the header means the full 2,
  // 16 or 256 entries.
  const uint32_t nColours = bits <= 8 ? DibColourCount(bits, colours) : 0;
  if (nColours > 256) return BmpError::BadHeader;
  const size_t paletteAt = base + headerSize;
  // One flag per palette index, 1 for a light colour; indexes past the palette read as white.
  std::vector<uint8_t> white(256, 1);
  if (nColours > 0) {
    if (file.size() < paletteAt + nColours * paletteEntry) return BmpError::Short;
    for (uint32_t i = 0; i < nColours; ++i) {
      const uint8_t* p = &file[paletteAt + i * paletteEntry];
      // Palette entries are in blue, green, red order, so p[2] is red.
      white[i] = Luminance(p[2], p[1], p[0]) >= 128 ? 1 : 0;
    }
  }
  // The file header's offset wins; without one the bits are taken to follow the palette directly.
  const size_t bitsAt = bitsOffset != 0 ? bitsOffset : paletteAt + nColours * paletteEntry;
  // Width 100 at 24 bits is 300 bytes, already a whole 75 words; at 1 bit it is 13 bytes, padded
  // to 16.
  const size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
  // The last row needs only its pixels, not its padding.
  const size_t lastRow = (static_cast<size_t>(w) * bits + 7) / 8;
  // The first test keeps the subtraction from wrapping; h is at least 1 because a height of 0 was
  // refused.
  if (bitsAt > file.size() || file.size() - bitsAt < stride * (h - 1) + lastRow) return BmpError::Short;

  out.width = w;
  out.height = h;
  out.rowBytes = (w + 7) / 8;
  // Rows start all white, so the loop below only clears the bits of dark pixels.
  out.rows.assign(out.rowBytes * h, 0xFF);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* src = &file[bitsAt + static_cast<size_t>(topDown ? y : h - 1 - y) * stride];
    uint8_t* dst = &out.rows[static_cast<size_t>(y) * out.rowBytes];
    // A 1-bit file whose palette is black then white already has the MonoPicture layout, so its
    // rows are copied; the spare low bits of the last byte are set white, e.g. width 1727 gives
    // 0xFF >> 7 = 0x01.
    if (bits == 1 && white[0] == 0 && white[1] == 1) {
      std::memcpy(dst, src, out.rowBytes);
      if (w % 8) dst[out.rowBytes - 1] |= static_cast<uint8_t>(0xFF >> (w % 8));
      continue;
    }
    for (uint32_t x = 0; x < w; ++x) {
      bool isWhite;
      switch (bits) {
        case 1:
          // The most significant bit is the leftmost pixel.
          isWhite = white[(src[x / 8] >> (7 - x % 8)) & 1];
          break;
        case 4:
          // Even x is the high nibble, odd x the low one.
          isWhite = white[(src[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
          break;
        case 8:
          isWhite = white[src[x]];
          break;
        default: {
          // 24- and 32-bit pixels are read as blue, green, red; the fourth byte of a 32-bit pixel
          // is not used.
          const uint8_t* p = src + static_cast<size_t>(x) * (bits / 8);
          isWhite = Luminance(p[2], p[1], p[0]) >= 128;
        }
      }
      // Clears the bit of pixel x: x = 10 clears 0x80 >> 2 = 0x20 in byte 1.
      if (!isWhite) dst[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    }
  }
  return BmpError::None;
}

// ---------------------------------------------------------------- the paint program

bool ProgramOnPath(const std::string& name) {
  if (name.empty()) return false;
  // A name with a slash is tested as it stands and not searched for.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  // Without PATH, a fixed list of directories is searched.
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The loop runs until start passes the end, so a trailing colon gives one more empty entry; an
  // empty entry, as in "::", stands for ".".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(".");
    candidate.append(1, '/').append(name);
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string ChoosePaintProgram(const std::string& setting, const std::function<bool(const std::string&)>& isInstalled) {
  // A configured program is returned without checking that it exists; a bad setting shows up as a
  // start failure.
  if (!setting.empty()) return setting;
  for (const char* p : {"kolourpaint", "mtpaint", "pinta", "gimp"}) {
    if (isInstalled ? isInstalled(p) : ProgramOnPath(p)) return p;
  }
  return "kolourpaint";
}

// ---------------------------------------------------------------- the edit

ZoomEdit::ZoomEdit(std::string faxPath, uint32_t page, std::string programDir, std::string paintProgram,
                   PaintRunner& runner, PromptOwner owner)
    : faxPath_(std::move(faxPath)),
      page_(page),
      programDir_(std::move(programDir)),
      paintProgram_(std::move(paintProgram)),
      runner_(runner),
      owner_(owner) {}

// Every failure message shares the Zoom/Edit caption and the error icon.
void ZoomEdit::Error(const std::string& text) {
  Prompt(owner_, kZoomEditCaption, text, PromptButtons::kOk, PromptIcon::kError);
}

ZoomEditResult ZoomEdit::Run() {
  // Compared without case; editing the working DCX itself would have this run write it and then
  // unlink it.
  if (strcasecmp(faxPath_.c_str(), WorkPath(kZoomEditDcx).c_str()) == 0) {
    Prompt(owner_, kZoomEditCaption,
           Format("%s\n is a reserved file used for temporary use and can not be used for other purposes.", faxPath_),
           PromptButtons::kOk, PromptIcon::kInformation);
    return ZoomEditResult::Reserved;
  }
  const size_t dot = faxPath_.rfind('.');
  // Only a last dot followed by "pcx" in any case takes the single-page path; everything else is
  // handled as a DCX.
  const bool pcx = dot != std::string::npos && strncasecmp(faxPath_.c_str() + dot, ".pcx", 4) == 0;
  const ZoomEditResult r = pcx ? EditPcxPage(faxPath_, true) : EditDcxPage();
  // Working files are removed whatever the result, including those this path never made.
  for (const char* name : {kZoomEditBmp, kZoomEditPcx, kZoomEditDcx}) unlink(WorkPath(name).c_str());
  return r;
}

ZoomEditResult ZoomEdit::EditPcxPage(const std::string& pagePath, bool isFax) {
  std::vector<uint8_t> file;
  if (!ReadWhole(pagePath, file)) {
    Error(Format("Can not Open:\n%s", pagePath));
    return ZoomEditResult::Failed;
  }
  // status becomes 10 only once every line has decoded; any other value is the number shown in the
  // bitmap error.
  unsigned status = 0;
  MonoPicture page;
  auto statusError = [&] {
    Error("Creating Bitmap Error Satus<" + std::to_string(status) + ">");
    return ZoomEditResult::Failed;
  };
  if (file.empty()) return statusError();
  // Byte 0 value 10 and byte 2 value 1 are the PCX manufacturer mark and the run-length encoding
  // mark.
  if (file.size() < kPcxHeaderSize || file[0] != 10 || file[2] != 1) {
    Prompt(owner_, "", Format("%s\nis not dcx or PCX_ZE.", pagePath), PromptButtons::kOk, PromptIcon::kError);
    status = 7;
    return statusError();
  }
  const PcxPageHeader h = PcxPageHeader::Decode(std::span<const uint8_t, kPcxHeaderSize>(file.data(), kPcxHeaderSize));
  // A zero width or one past the viewer's limit is refused before any decoding.
  if (h.bytesPerLine > kViewerMaxLineBytes || h.bytesPerLine == 0) {
    Error(Format("Cannot View %s.\nIt is too Wide. . .\nNormally Faxes are 1728 pixels (216 bytes) wide.", pagePath));
    return statusError();
  }
  const uint32_t lines = h.LineCount();
  page.rowBytes = h.bytesPerLine;
  // Width counts whole bytes, so padding bits in the last byte become pixels of the picture.
  page.width = static_cast<uint32_t>(h.bytesPerLine) * 8;
  {
    MemorySource src(file);
    src.Seek(kPcxHeaderSize);
    PcxLineDecoder decoder(src, h.bytesPerLine, h.bytesPerLine, lines, PcxRunPolicy::Carry);
    std::vector<uint8_t> row(h.bytesPerLine);
    while (decoder.Next(row.data()) == PcxLineStatus::Line) page.rows.insert(page.rows.end(), row.begin(), row.end());
    page.height = decoder.LinesDecoded();
    // A short file or a truncated run leaves status 0 and fails the edit, rather than editing a
    // partial page.
    if (page.height == lines && !decoder.Truncated()) status = 10;
  }
  if (status != 10) return statusError();

  const std::string bmpPath = WorkPath(kZoomEditBmp);
  const std::vector<uint8_t> bmp = EncodeMonoBmp(page.rows.data(), page.rowBytes, page.width, page.height);
  bool created = false;
  if (!WriteWhole(bmpPath, bmp, &created)) {
    // created tells whether the create or the write failed.
    Error(Format(created ? "Error writing:\n%s" : "Can not Create:\n%s", bmpPath));
    return ZoomEditResult::Failed;
  }

  // Hide and Restore bracket the run, so the window comes back even when the program did not
  // start.
  runner_.Hide();
  const PaintRun run = runner_.Run(paintProgram_, bmpPath, programDir_);
  runner_.Restore();
  if (!run.started) {
    Error(
        "Was unable to start Micorsoft Paint.\n\nCreateProcess returned FALSE.\n\nThe most probable cause is the "
        "absence of \"Microsoft Windows Paint Brush\".\n\nBe sure is in your Windows directory, or make sure there "
        "is a path statement to the Windows ACCESSORIES directory or wherever it is.\n\nYou can get Paint Brush "
        "from your Windows installation disks.\n\nOr...Go to Configuration and select your own Paint Program.");
    return ZoomEditResult::Failed;
  }
  // The prompt holds the read-back until the user says the real editor has closed.
  if (run.ranMs < kEditorReturnMs) {
    // Back this soon, the editor may have handed the picture to a copy already running.
    Prompt(owner_, kZoomEditCaption, "Select [OK] after closing the editor.", PromptButtons::kOk);
  }
  // A killed program is reported as -1; any nonzero exit leaves the fax alone.
  if (!run.normalExit || run.exitCode != 0) {
    Error("The paint program ended with an error (" + std::to_string(run.normalExit ? run.exitCode : -1) +
          ").\nThe fax was left as it was.");
    return ZoomEditResult::Failed;
  }

  std::vector<uint8_t> edited;
  if (!ReadWhole(bmpPath, edited)) {
    Error("OpenFile failed");
    return ZoomEditResult::Failed;
  }
  MonoPicture back;
  if (DecodeBmp(edited, back) != BmpError::None) {
    Error("ReadDibBitmapInfo failed");
    return ZoomEditResult::Failed;
  }
  // An edited picture may come back wider than the original; the viewer's width limit applies
  // again.
  if (back.rowBytes > kViewerMaxLineBytes) {
    Error("Bitmap is too wide");
    return ZoomEditResult::Failed;
  }
  // Both pictures were reduced to 1 bit, so a picture saved at another depth with the same black
  // and white still counts as unchanged.
  if (back.width == page.width && back.height == page.height && back.rows == page.rows) return ZoomEditResult::Unchanged;

  MemorySink coded;
  // Recoded at 200 by 200 dots an inch with the edited size, which may differ from the original
  // page.
  if (!WritePcxPage(coded, back.rows, back.rowBytes, back.height, 200, 200)) {
    Error(Format("Error writing:\n%s", pagePath));
    return ZoomEditResult::Failed;
  }
  if (isFax) {
    // The fax is replaced whole in one rename: a failure leaves it as it was.
    if (ReplaceFileContents(pagePath, coded.Data(), ModeOf(pagePath)) != 0) {
      Error(Format("Dib to Pcx can not Create:\n%s", pagePath));
      return ZoomEditResult::Failed;
    }
    return ZoomEditResult::Edited;
  }
  // For a DCX page the working PCX is overwritten directly; EditDcxPage reads it back from there.
  if (!WriteWhole(pagePath, coded.Data(), &created)) {
    Error(Format(created ? "Error writing:\n%s" : "Dib to Pcx can not Create:\n%s", pagePath));
    return ZoomEditResult::Failed;
  }
  return ZoomEditResult::Edited;
}

ZoomEditResult ZoomEdit::EditDcxPage() {
  std::vector<uint8_t> fax;
  if (!ReadWhole(faxPath_, fax)) {
    Error(FormatZe("ZE%u, File Path\\Name:\n%s\ndoes not exist.", 4, faxPath_));
    return ZoomEditResult::Failed;
  }
  auto notDcx = [&](unsigned n) {
    Error(FormatZe("ZE%u, %s\nis not a valid dcx file", n, faxPath_));
    return ZoomEditResult::Failed;
  };
  if (fax.size() < kDcxHeaderSize || !HasDcxMagic(fax)) return notDcx(7);
  const DcxHeader header = DcxHeader::Decode(std::span<const uint8_t, kDcxHeaderSize>(fax.data(), kDcxHeaderSize));
  const uint32_t pages = header.PageCount();
  // Every page must lie after the header and after the page before it.
  for (uint32_t i = 0; i < pages; ++i) {
    const uint64_t off = header.offsets[i];
    // Offsets also stay within the file, so extentOf never yields a range past the data or of
    // negative length.
    if (off < kDcxHeaderSize || off > fax.size() || (i > 0 && off <= header.offsets[i - 1])) return notDcx(7);
  }
  // page_ is 1-based: page 1 is offsets[0].
  if (page_ == 0 || page_ > pages) return notDcx(7);
  auto extentOf = [&](uint32_t i) -> std::pair<size_t, size_t> {
    const size_t from = header.offsets[i];
    // A page runs to the next page's offset, the last page to the end of the file.
    const size_t to = i + 1 < pages ? header.offsets[i + 1] : fax.size();
    return {from, to};
  };

  const std::string pcxPath = WorkPath(kZoomEditPcx);
  {
    const auto [from, to] = extentOf(page_ - 1);
    bool created = false;
    if (!WriteWhole(pcxPath, std::span<const uint8_t>(fax.data() + from, to - from), &created)) {
      if (!created) {
        Error(Format("Can not Create:\n%s", pcxPath));
      } else {
        Error(FormatZe("ZE%u, Could not write:\n%s\nDisk may be full...", 1, pcxPath));
      }
      return ZoomEditResult::Failed;
    }
  }
  const ZoomEditResult edited = EditPcxPage(pcxPath, false);
  // Unchanged and Failed pass straight back; no DCX is built and the fax is untouched.
  if (edited != ZoomEditResult::Edited) return edited;

  std::vector<uint8_t> page;
  if (!ReadWhole(pcxPath, page)) {
    Error(Format("Can not Open:\n%s", pcxPath));
    return ZoomEditResult::Failed;
  }
  // Header space is reserved zeroed and filled in once every offset is known.
  std::vector<uint8_t> out(kDcxHeaderSize, 0);
  DcxHeader rebuilt;
  for (uint32_t i = 0; i < pages; ++i) {
    // Each page's offset is where it lands in the new file: pages after the edited one shift by
    // its change in size, and any bytes between the old header and first page are dropped.
    rebuilt.offsets[i] = static_cast<uint32_t>(out.size());
    if (i == page_ - 1) {
      out.insert(out.end(), page.begin(), page.end());
    } else {
      const auto [from, to] = extentOf(i);
      out.insert(out.end(), fax.begin() + static_cast<long>(from), fax.begin() + static_cast<long>(to));
    }
    // Offsets are 32 bits, so a rebuilt file past UINT32_MAX is refused.
    if (out.size() > UINT32_MAX) return notDcx(6);
  }
  rebuilt.Encode(std::span<uint8_t, kDcxHeaderSize>(out.data(), kDcxHeaderSize));

  const std::string dcxPath = WorkPath(kZoomEditDcx);
  bool created = false;
  if (!WriteWhole(dcxPath, out, &created)) {
    if (!created) {
      Error(Format("Can not Create file:\n%s", dcxPath));
    } else {
      Error(FormatZe("ZE%u, Could not write:\n%s\nDisk may be full...", 3, dcxPath));
    }
    return ZoomEditResult::Failed;
  }
  // The rebuilt fax takes the place of the old one in one rename: a failure leaves it.
  if (ReplaceFileContents(faxPath_, out, ModeOf(faxPath_)) != 0) {
    Error(Format("Can not Create file:\n%s", faxPath_));
    return ZoomEditResult::Failed;
  }
  return ZoomEditResult::Edited;
}

}  // namespace tarvix::faximage
