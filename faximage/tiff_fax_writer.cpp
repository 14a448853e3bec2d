/*
 * Writes a multi-page TIFF Class F file of coded fax pages through a small write buffer. Create
 * makes the file and writes the 8-byte header. WritePageData then appends a page's coded bytes to
 * its strip, and EndTiffPage closes the page with padding, resolutions and IFD. EndTiffPage also
 * patches the previous link (header offset 4 or the prior IFD's next-IFD field) to point at the
 * new IFD. end_ is the logical file length, buffered bytes included, and failed_ is sticky: after
 * any failed write every later call fails. Close flushes and reports whether everything reached
 * the file.
 */
#include "faximage/tiff_fax_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "faximage/fax_errors.h"
#include "platform/byte_order.h"
#include "platform/file_io.h"

namespace tarvix::faximage {
namespace {

// Appended bytes are written out once the buffer reaches 64 KiB, and in any case at page ends and
// on Close.
constexpr size_t kBufferLimit = 64 * 1024;
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;

// One IFD entry of count 1; a SHORT value sits in the low two bytes of the field.
void Entry(std::vector<uint8_t>& v, uint16_t tag, uint16_t type, uint32_t value) {
  // Each entry is 12 bytes: tag, type, count, then a 4-byte value field; for the two RATIONAL
  // entries that field holds the file offset of the 8-byte value, not the value.
  AppendLe16(v, tag);
  AppendLe16(v, type);
  AppendLe32(v, 1);
  if (type == kShort) {
    AppendLe16(v, static_cast<uint16_t>(value));
    AppendLe16(v, 0);
  } else {
    AppendLe32(v, value);
  }
}

}  // namespace

std::vector<uint8_t> BuildTiffPageTrailer(uint32_t at, uint32_t rows, uint32_t stripOffset,
                                          uint32_t stripBytes) {
  // Entries follow in ascending tag order, as TIFF requires, and there are exactly kTiffIfdEntries
  // of them, so the vector ends up kTiffPageTrailer (190) bytes long.
  std::vector<uint8_t> v;
  v.reserve(kTiffPageTrailer);
  AppendLe32(v, 204);  // XResolution 204/1
  AppendLe32(v, 1);
  AppendLe32(v, 196);  // YResolution 196/1
  AppendLe32(v, 1);
  AppendLe16(v, static_cast<uint16_t>(kTiffIfdEntries));
  Entry(v, 256, kLong, 1728);                           // ImageWidth
  Entry(v, 257, kLong, rows);                           // ImageLength: rows actually coded
  Entry(v, 258, kShort, 1);                             // BitsPerSample
  Entry(v, 259, kShort, 3);                             // Compression: T.4
  Entry(v, 262, kShort, 0);                             // PhotometricInterpretation: white is zero
  Entry(v, 266, kShort, 2);                             // FillOrder: lowest bit first
  Entry(v, 273, kLong, stripOffset);                    // StripOffsets
  Entry(v, 277, kShort, 1);                             // SamplesPerPixel
  // RowsPerStrip fits a SHORT up to 65535 rows; a taller page, e.g. 70000 rows, switches it to
  // LONG.
  Entry(v, 278, rows > 0xFFFF ? kLong : kShort, rows);  // RowsPerStrip
  Entry(v, 279, kLong, stripBytes);                     // StripByteCounts
  Entry(v, 282, kRational, at);                         // XResolution
  Entry(v, 283, kRational, at + 8);                     // YResolution
  Entry(v, 292, kLong, 0);                              // T4Options
  Entry(v, 296, kShort, 2);                             // ResolutionUnit: inch
  AppendLe32(v, 0);                                          // next IFD
  return v;
}

FaxTiffWriter::~FaxTiffWriter() {
  Close();
}

uint16_t FaxTiffWriter::Create(const std::string& path) {
  // Any file already open is flushed and closed first, and all offsets restart for the new file.
  Close();
  // A new file only: a file already there (a user's own, or a link planted in its place)
  // is never written through or truncated.
  fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd_) return Snd_TiffCreateFile;
  ::fchmod(fd_.get(), 0600);  // a fax is private whatever the umask
  failed_ = false;
  buf_.clear();
  end_ = 0;
  pages_ = 0;
  linkOffset_ = 4;
  // The first-IFD offset at bytes 4..7 is left zero here and filled in by the first EndTiffPage,
  // since linkOffset_ is 4.
  const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
  if (!Append(header, sizeof header) || !FlushBuffer()) return Snd_TiffWriteHeade;
  stripStart_ = end_;
  return kFaxOk;
}

bool FaxTiffWriter::Append(const uint8_t* data, size_t n) {
  if (!fd_ || failed_) return false;
  // TIFF offsets are 32-bit.
  if (end_ + n + kTiffPageTrailer + 1 > 0xFFFFFFFFull) {
    failed_ = true;
    return false;
  }
  buf_.insert(buf_.end(), data, data + n);
  end_ += n;
  if (buf_.size() >= kBufferLimit) return FlushBuffer();
  return true;
}

bool FaxTiffWriter::FlushBuffer() {
  if (!fd_ || failed_) return false;
  if (buf_.empty()) return true;
  // The buffer's first byte sits at end_ - buf_.size(); e.g. end_ 70000 with 65536 bytes buffered
  // writes at offset 4464.
  if (!WriteAllAt(fd_.get(), buf_.data(), buf_.size(), end_ - buf_.size())) {
    failed_ = true;
    return false;
  }
  buf_.clear();
  return true;
}

bool FaxTiffWriter::WritePageData(const uint8_t* data, size_t n) {
  return Append(data, n);
}

uint16_t FaxTiffWriter::EndTiffPage(uint32_t rows) {
  if (!fd_ || failed_) return Snd_TiffEndPage;
  // Measured before padding, so the pad byte is not counted as strip data.
  const uint64_t stripBytes = end_ - stripStart_;
  if (end_ % 2 != 0) {
    const uint8_t zero = 0;
    if (!Append(&zero, 1)) return Snd_TiffEndPage;
  }
  // Worked case: a strip from 8 of 1001 bytes ends at 1009 and is padded to 1010. at is 1010 and
  // the IFD starts at 1026, after the two 8-byte rationals. The trailer ends at 1200.
  const uint32_t at = static_cast<uint32_t>(end_);
  const uint32_t ifd = at + 16;
  const std::vector<uint8_t> trailer =
      BuildTiffPageTrailer(at, rows, static_cast<uint32_t>(stripStart_), static_cast<uint32_t>(stripBytes));
  // The trailer is flushed before the earlier link is patched, so the link is written only after
  // the IFD it names.
  if (!Append(trailer.data(), trailer.size()) || !FlushBuffer()) return Snd_TiffEndPage;
  uint8_t link[4];
  PutLe32(link, ifd);
  if (!WriteAllAt(fd_.get(), link, sizeof link, linkOffset_)) {
    failed_ = true;
    return Snd_TiffEndPage;
  }
  // The last 4 bytes of the trailer are this IFD's next-IFD field (1196 in the example), which the
  // next page will patch.
  linkOffset_ = end_ - 4;
  stripStart_ = end_;
  ++pages_;
  return kFaxOk;
}

bool FaxTiffWriter::Close() {
  // With no file open, only an earlier failure makes this false; the destructor calls it and
  // ignores the result.
  if (!fd_) return !failed_;
  const bool flushed = FlushBuffer();
  const bool closed = fd_.Close() == 0;
  return flushed && closed && !failed_;
}

}  // namespace tarvix::faximage
