// The TIFF of a fax: a multi-page TIFF Class F file of the coded pages, as the
// e-mail path attaches it or turns it into a PDF.
//
// Layout: the 8-byte header "II", 42, first IFD offset; then per page its strip
// (the page's coded lines exactly as the modem would get them, each starting with
// its byte-aligned EOL, no fill, no RTC), one zero byte when the strip ends on an
// odd offset, the resolutions 204/1 and 196/1 (16 bytes) and the page's IFD of 14
// entries (174 bytes). Each IFD's next-IFD offset points to the next page's IFD;
// the last one's is 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "faximage/t4_encoder.h"
#include "platform/owned_fd.h"

namespace tarvix::faximage {

inline constexpr size_t kTiffIfdEntries = 14;
inline constexpr size_t kTiffPageTrailer = 16 + 2 + kTiffIfdEntries * 12 + 4;  // 190 bytes

// Builds the 190 bytes that follow a page's aligned strip end `at`: the two
// resolutions and the IFD (next-IFD offset 0).
std::vector<uint8_t> BuildTiffPageTrailer(uint32_t at, uint32_t rows, uint32_t stripOffset,
                                          uint32_t stripBytes);

class FaxTiffWriter final : public T4PageSink {
 public:
  FaxTiffWriter() = default;
  ~FaxTiffWriter() override;
  FaxTiffWriter(const FaxTiffWriter&) = delete;
  FaxTiffWriter& operator=(const FaxTiffWriter&) = delete;

  // Creates the file (0600; it must not exist yet, and a symbolic link in its place is not
  // followed) and writes the header. 0, Snd_TiffCreateFile or Snd_TiffWriteHeade.
  uint16_t Create(const std::string& path);
  // Adds coded page data to the current page's strip.
  bool WritePageData(const uint8_t* data, size_t n) override;
  // Ends the current page with `rows` coded lines: pads, writes its IFD and links
  // it from the previous one. 0 or Snd_TiffEndPage.
  uint16_t EndTiffPage(uint32_t rows);
  // Flushes and closes; false when a write failed.
  bool Close();

  uint32_t Pages() const { return pages_; }
  bool IsOpen() const { return fd_.valid(); }

 private:
  bool Append(const uint8_t* data, size_t n);
  bool FlushBuffer();

  OwnedFd fd_;
  bool failed_ = false;
  uint64_t end_ = 0;         // file offset after the last byte appended
  uint64_t stripStart_ = 8;  // this page's strip
  uint64_t linkOffset_ = 4;  // where the next IFD's offset goes
  uint32_t pages_ = 0;
  std::vector<uint8_t> buf_;  // appended bytes not yet written
};

}  // namespace tarvix::faximage
