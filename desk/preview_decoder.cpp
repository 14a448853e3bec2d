/*
 * Decodes one page of a run-length-coded fax file into a grey image scaled down to a preview pane.
 * On a new file, Decode checks whether the file starts with a page table (kind 6) or is one page
 * (kind 5), and the decoder keeps the page offsets and the current page. It then unpacks the
 * chosen page into a strip buffer of up to 2800 lines and hands each full strip to DrawStrip,
 * which averages it into the page image at the height drawn so far. PreviewGeometry gives the
 * drawn width and each strip's screen height. PreviewErrorText turns a failure code into its
 * message.
 */
#include "desk/preview_decoder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace tarvix {

namespace {

// Little-endian: the low byte comes first, so the bytes 0x34 0x12 give 0x1234.
uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
// Each byte is widened to uint32_t before it is shifted, so the top byte's shift by 24 stays
// unsigned.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Calls pread again after a short read and stops at end of file or on an error, so it returns the
// bytes it actually got and callers compare that count with what they need.
size_t ReadAt(int fd, uint64_t offset, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, buf + got, n - got, static_cast<off_t>(offset + got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// Closes the descriptor when it leaves scope, so every early return of Decode releases the file.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Stretches a strip of n lines (bpl bytes each, 1 bits white) into the page at row top,
// h rows high and the page's width wide, by averaging each target pixel's source area.
void DrawStrip(const std::vector<uint8_t>& buf, int bpl, int n, int h, int top, int draw_width, PreviewPage* page) {
  if (n <= 0 || h <= 0) return;
  const int sw = 8 * bpl;
  const int W = draw_width;
  // x0[tx] is the first source bit of target column tx, and the extra entry bounds the last
  // column. With 216 bytes per line (1728 bits) drawn 282 wide, x0[1] = 1728 / 282 = 6, so each
  // pixel averages 6 or 7 bits. Scaling uses the drawn width, but only page->width columns are
  // kept.
  std::vector<int> x0(page->width + 1);
  for (int tx = 0; tx <= page->width; ++tx) x0[tx] = static_cast<int>(static_cast<int64_t>(tx) * sw / W);
  std::vector<uint32_t> white(page->width), count(page->width);
  for (int ty = 0; ty < h; ++ty) {
    const int y = top + ty;
    if (y >= page->height) break;
    // These are the source rows that fall on target row ty. There is always at least one, even
    // when the strip is taller on screen than it has lines.
    const int sy0 = static_cast<int>(static_cast<int64_t>(ty) * n / h);
    const int sy1 = std::max(sy0 + 1, static_cast<int>(static_cast<int64_t>(ty + 1) * n / h));
    std::fill(white.begin(), white.end(), 0);
    std::fill(count.begin(), count.end(), 0);
    for (int sy = sy0; sy < sy1 && sy < n; ++sy) {
      const uint8_t* row = buf.data() + static_cast<size_t>(sy) * bpl;
      for (int tx = 0; tx < page->width; ++tx) {
        const int a = x0[tx];
        // Every target pixel takes at least one source bit, and bits past the line's end are never
        // read.
        const int b = std::max(a + 1, x0[tx + 1]);
        for (int sx = a; sx < b && sx < sw; ++sx) {
          white[tx] += (row[sx >> 3] >> (7 - (sx & 7))) & 1;
          ++count[tx];
        }
      }
    }
    uint8_t* out = page->grey.data() + static_cast<size_t>(y) * page->width;
    // The grey level is the share of white bits: 3 white out of 6 gives 255 * 3 / 6 = 127. A pixel
    // with no source bits stays white.
    for (int tx = 0; tx < page->width; ++tx) out[tx] = count[tx] ? static_cast<uint8_t>(255 * white[tx] / count[tx]) : 255;
  }
}

}  // namespace

// kNone and kOpen both give "", so the caller shows no box for a file that did not open.
const char* PreviewErrorText(PreviewError e) {
  switch (e) {
    case PreviewError::kNone:
    case PreviewError::kOpen:
      return "";
    case PreviewError::kAlloc:
      return "Can not view this file because of a LocalAlloc memory problem.";
    case PreviewError::kError1:
      return "UnZipFaxToScreen Error 1";
    case PreviewError::kError2:
      return "UnZipFaxToScreen Error 2";
    case PreviewError::kError3:
      return "UnZipFaxToScreen Error 3";
    case PreviewError::kError4:
      return "UnZipFaxToScreen Error 4";
    case PreviewError::kTooWide:
      return "Can not view file. It is too Wide. . .\nNormally Faxes are 1728 pixels (216 bytes) wide.";
    case PreviewError::kError6:
      return "UnZipFaxToScreen Error 6";
    case PreviewError::kMemory:
      return "Can not view this file because of a memory problem.";
  }
  return "";
}

PreviewGeometry PreviewGeometry::ForWidth(int placement_width) {
  PreviewGeometry g;
  // With a placement width of 300: w = 282, x = 0, W = 282, w75 = 211 and x75 = 0. From w = 1728
  // upward, x is 1728 - w, so W stays at 1728.
  g.w = placement_width * 94 / 100;
  g.x = g.w >= 1728 ? 1728 - g.w : 0;
  g.W = g.w + g.x;
  g.w75 = static_cast<int>(0.75 * g.w);
  g.x75 = static_cast<int>(0.75 * g.x);
  return g;
}

int PreviewGeometry::StripHeight(int n) const {
  // A full strip of 2800 lines with w75 = 211 is 211 * (1400 - 350) / 480 = 461 rows high.
  return static_cast<int>(static_cast<int64_t>(x75 + w75) * (n / 2 - n / 8) / 480);
}

PreviewError PreviewDecoder::Decode(const std::string& path, bool new_file, PreviewPage* out) {
  // If the open fails, Decode returns before *out is touched. After that point, any failure leaves
  // *out as an empty page.
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return PreviewError::kOpen;
  *out = PreviewPage{};
  std::vector<uint8_t> buf(kPreviewStripLines * kPreviewMaxBytesPerLine + 1, 0);
  // The file's form and page table are read again for a new file, or when no form is known yet
  // (kind 3). Otherwise the kept table and current page are used.
  if (new_file || kind_ == 3) {
    uint8_t head[2048];
    if (ReadAt(fd.get(), 0, head, sizeof head) < 128) return PreviewError::kError1;
    // A first word equal to this value makes the file a list of page offsets. Any other file is
    // taken as a single page at offset 0.
    if (U32(head) == 0x3ADE68B1u) {
      kind_ = 6;
      uint8_t header[4096] = {};
      if (ReadAt(fd.get(), 0, header, sizeof header) < 128) return PreviewError::kError2;
      page_count_ = 0;
      // Offsets run from byte 4 up to the first zero word. A 4096-byte header holds at most 1023
      // of them, which is also the limit checked here.
      for (size_t at = 4; at + 4 <= sizeof header && page_count_ < 1023; at += 4) {
        uint32_t off = U32(header + at);
        if (off == 0) break;
        offsets_[page_count_++] = off;
      }
    } else {
      kind_ = 5;
      page_count_ = 1;
      offsets_[0] = 0;
    }
    current_page_ = 1;
  }
  uint64_t offset = 0;
  if (kind_ == 6) {
    if (page_count_ == 0) return PreviewError::kError3;
    // The current page is clamped into 1..page_count, so page 0 shows page 1 and a page past the
    // end shows the last one.
    if (current_page_ < 1) current_page_ = 1;
    if (current_page_ > page_count_) current_page_ = page_count_;
    offset = offsets_[current_page_ - 1];
  }
  uint8_t ph[128];
  if (ReadAt(fd.get(), offset, ph, sizeof ph) < sizeof ph) return PreviewError::kError3;
  if (ph[0] != 10 || ph[2] != 1) return PreviewError::kError4;
  const int bpl = U16(ph + 66);
  if (bpl > static_cast<int>(kPreviewMaxBytesPerLine)) return PreviewError::kTooWide;
  if (bpl < 10) return PreviewError::kError6;
  // L is the 16-bit count at byte 10 plus one. When byte 72 is 0x21, the 32-bit value at byte 68
  // is used instead, cut to its low 16 bits when its top byte is set.
  uint32_t lines = static_cast<uint32_t>(U16(ph + 10)) + 1;
  if (ph[72] == 0x21) {
    uint32_t v = U32(ph + 68);
    if (v & 0xFF000000u) v &= 0xFFFFu;
    lines = v + 1;
  }
  // For example, 2200 lines give H = 1100 / 3 = 366 rows, and a drawn width of 282 gives a page
  // 272 wide.
  int H = std::max(1, static_cast<int>(lines / 2 / 3));
  PreviewPage page;
  page.bytes_per_line = bpl;
  page.lines = lines;
  page.width = g_.W / 16 * 16;
  page.height = H;
  if (page.width <= 0) return PreviewError::kMemory;
  page.grey.assign(static_cast<size_t>(page.width) * H, 255);

  // Run-length decoding into the strip buffer; a run goes on into the next line.
  const size_t strip_bytes = kPreviewStripLines * static_cast<size_t>(bpl);
  const uint64_t total = static_cast<uint64_t>(lines) * bpl;
  uint64_t decoded = 0;
  size_t fill = 0;
  int drawn = 0;
  auto flush = [&](size_t bytes) {
    // A partial last line counts as a whole line: 300 bytes at 216 bytes per line make 2 lines.
    const int n = static_cast<int>((bytes + bpl - 1) / bpl);
    const int h = g_.StripHeight(n);
    DrawStrip(buf, bpl, n, h, drawn, g_.W, &page);
    page.strips.push_back(h);
    drawn += h;
    // Zeroing the buffer means a partial last line of the next strip starts from all-zero bits.
    std::fill(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(strip_bytes), 0);
  };
  uint8_t block[2048];
  uint64_t at = offset + 128;
  // A byte of 0xC0 or above holds a run count in its low six bits, and the next byte is written
  // that many times; a count of 0 writes nothing. The pending count outlives a block read, so a
  // run can cross a block or line boundary.
  int repeat = -1;  // a run count waiting for its byte
  bool done = false;
  while (!done) {
    size_t got = ReadAt(fd.get(), at, block, sizeof block);
    if (got == 0) break;
    at += got;
    for (size_t i = 0; i < got && !done; ++i) {
      const uint8_t b = block[i];
      int count = 1;
      uint8_t value = b;
      if (repeat >= 0) {
        count = repeat;
        repeat = -1;
      } else if (b >= 0xC0) {
        repeat = b & 0x3F;
        continue;
      }
      for (int k = 0; k < count; ++k) {
        buf[fill++] = value;
        ++decoded;
        // Decoding stops after lines * bpl bytes, and any data after that is ignored. A file that
        // ends earlier is drawn as far as it goes.
        if (decoded >= total) {
          done = true;
          break;
        }
        if (fill == strip_bytes) {
          flush(fill);
          fill = 0;
        }
      }
    }
  }
  if (fill > 0) flush(fill);
  // A single strip of 2200 lines is 211 * (1100 - 275) / 480 = 362 rows, fewer than H = 366, so
  // the page is cut to 362 rows.
  if (drawn < page.height) page.height = std::max(1, drawn), page.grey.resize(static_cast<size_t>(page.width) * page.height);
  *out = std::move(page);
  return PreviewError::kNone;
}

}  // namespace tarvix
