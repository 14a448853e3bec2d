// DCX fax files: reading pages of a DCX or single-page PCX file, and writing DCX files.
//
// Layout: a DCX starts with a 4096-byte header: the magic 0x3ADE68B1 (bytes B1 68 DE 3A)
// and a table of up to 1023 little-endian 32-bit page offsets (entry 1 at offset 4),
// ended by the first 0. Each offset points at a 128-byte PCX page header (pcx.h)
// followed by that page's coded lines. A file without the magic is one PCX page.
//
// Reading, for the engine, the TIFF renderer, the viewer and printing:
//
//   faximage::FaxFileReader reader;
//   if (reader.OpenFile(path) != FaxReadError::None) ...        // DCX or PCX, table checked
//   for (uint32_t i = 0; i < reader.PageCount(); ++i) {           // pages counted from 0
//     faximage::FaxPage page;
//     FaxReadError e = reader.ReadPage(i, page);                  // rows of 216 bytes, 1 = white
//     ... page.rows.data() + y * page.rowBytes ...
//   }
//
// or line by line (no page-sized buffer): BeginPage(i), then NextLine(row) until it
// returns PcxLineStatus::End. FaxReadOptions choose the widest page accepted (216
// bytes for sending, 296 for the viewer) and whether runs crossing a line end are
// clipped (sending, the default) or carried into the next line (viewer, printing).
// Narrower pages are handed out as rows of 216 bytes, padded with white.
//
// Writing: DcxWriter holds one writer's state (the open file, the header image, the
// held page header, the page offset, the current table entry) and provides the
// operations CreateDcxFile, BeginDcxPage, StorePageHeader, WriteDcxHeader and
// CopyRestOfFile, each returning true for success and closing the file on a failed
// write; AppendPageFile and AppendPage (from rows) do a whole page. A writer stops at
// 1023 pages: the next page is refused with DcxWriteError::PageLimit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "faximage/pcx.h"
#include "faximage/pcxio.h"

namespace tarvix::faximage {

inline constexpr uint32_t kDcxMagic = 0x3ADE68B1;  // 987654321
inline constexpr size_t kDcxHeaderSize = 4096;
inline constexpr uint32_t kDcxMaxPages = 1023;

// The 4096-byte DCX header, decoded field by field.
struct DcxHeader {
  uint32_t magic = kDcxMagic;
  std::array<uint32_t, kDcxMaxPages> offsets{};

  static DcxHeader Decode(std::span<const uint8_t, kDcxHeaderSize> bytes);
  void Encode(std::span<uint8_t, kDcxHeaderSize> out) const;
  // Entries before the first 0.
  uint32_t PageCount() const;
};

// True when the first four bytes are the DCX magic.
bool HasDcxMagic(std::span<const uint8_t> head);

// What went wrong reading a fax file. The send path records its errors from these:
// Open as the fax file not opened, TooShort as the file not read, BadPageTable as the
// page data not read, NotFaxFile/NotPcxPage as an invalid fax, TooWide as a fax too
// wide, ReadLiteral/ReadRun as the read failures inside a literal or a run.
enum class FaxReadError {
  None,
  Open,          // the file cannot be opened
  Read,          // a read failed
  TooShort,      // fewer than 128 bytes, or a DCX shorter than its 4096-byte header
  NotFaxFile,    // neither the DCX magic nor a PCX page header
  BadPageTable,  // a page offset inside the header, past the end, or not after the one before
  NoSuchPage,    // the page index is not below the page count
  NotPcxPage,    // the page header's byte 0 is not 10 or byte 2 not 1
  TooWide,       // more bytes a line than the options allow
  TooNarrow,     // fewer bytes a line than the options allow (never 0)
  ReadLiteral,   // a read failed inside the coded lines
  ReadRun,       // a read failed inside a run
};

// A short English description of an error, for logs.
const char* FaxReadErrorText(FaxReadError e);

struct FaxReadOptions {
  size_t maxBytesPerLine = kFaxLineBytes;  // kViewerMaxLineBytes for the viewer and printing
  size_t minBytesPerLine = 1;              // the viewer asks for 10
  size_t rowBytes = kFaxLineBytes;         // width of the rows handed out (at least the page's)
  PcxRunPolicy runs = PcxRunPolicy::Clip;
  // Lines handed out at most, whatever the header claims: a small file of runs
  // carried over narrow lines could otherwise expand to gigabytes of rows.
  uint32_t maxLines = 1u << 20;
};

// One decoded page.
struct FaxPage {
  PcxPageHeader header;
  uint32_t lines = 0;         // rows decoded (at most header.LineCount())
  size_t rowBytes = 0;        // bytes per row in rows: max(options.rowBytes, header.bytesPerLine)
  bool truncated = false;     // the data ended before the header's line count
  std::vector<uint8_t> rows;  // lines * rowBytes bytes, MSB first, 1 = white

  const uint8_t* Row(uint32_t y) const { return rows.data() + static_cast<size_t>(y) * rowBytes; }
};

class FaxFileReader {
 public:
  FaxFileReader() = default;
  FaxFileReader(const FaxFileReader&) = delete;
  FaxFileReader& operator=(const FaxFileReader&) = delete;

  // Opens a file by path (the reader keeps it open until Close or destruction).
  FaxReadError OpenFile(const std::string& path);
  // Reads from the caller's source, which must outlive the reader.
  FaxReadError Open(ByteSource& src);
  void Close();

  bool IsDcx() const { return dcx_; }
  uint32_t PageCount() const { return static_cast<uint32_t>(offsets_.size()); }
  // File offset of a page's header (0 for a PCX file).
  uint64_t PageOffset(uint32_t index) const { return offsets_.at(index); }
  // Bytes from a page's header to the next page's header or the end of the file.
  uint64_t PageExtent(uint32_t index) const;

  FaxReadError ReadPageHeader(uint32_t index, PcxPageHeader& header);

  // Decodes a whole page into rows.
  FaxReadError ReadPage(uint32_t index, FaxPage& page, const FaxReadOptions& options = {});

  // Line by line: BeginPage checks the page header; NextLine then writes rows of
  // RowBytes() bytes until it returns End (or a read error).
  FaxReadError BeginPage(uint32_t index, const FaxReadOptions& options = {}, PcxPageHeader* header = nullptr);
  PcxLineStatus NextLine(uint8_t* row);
  size_t RowBytes() const { return rowBytes_; }
  const PcxLineDecoder* Decoder() const { return decoder_ ? &*decoder_ : nullptr; }

 private:
  std::unique_ptr<FileSource> file_;
  ByteSource* src_ = nullptr;
  bool dcx_ = false;
  uint64_t size_ = 0;
  std::vector<uint64_t> offsets_;
  std::optional<PcxLineDecoder> decoder_;
  size_t rowBytes_ = 0;
};

// Reads page index (from 0) of a DCX or PCX file.
FaxReadError ReadFaxPage(const std::string& path, uint32_t index, FaxPage& page,
                         const FaxReadOptions& options = {});

enum class DcxWriteError {
  None,
  NotOpen,    // no DCX file is open
  Create,     // the file cannot be created
  Write,      // a write (or seek) failed; the file was closed
  Read,       // a page file could not be read
  PageLimit,  // the table already holds 1023 pages
};

class DcxWriter {
 public:
  static constexpr size_t kCopyChunk = 10240;

  DcxWriter() = default;
  ~DcxWriter();
  DcxWriter(const DcxWriter&) = delete;
  DcxWriter& operator=(const DcxWriter&) = delete;

  // Creates (or truncates) the DCX file and writes a zeroed header carrying the magic.
  bool CreateDcxFile(const std::string& path);
  // The same on a sink the caller owns (kept open by the caller).
  bool CreateDcx(ByteSink& sink);
  // Reads the 128-byte header of the page file into the held header, notes the end
  // of the DCX as the page's offset and moves to the next table entry. Refused
  // (PageLimit) when 1023 pages are in the table; Read when 128 bytes do not come.
  bool BeginDcxPage(ByteSource& pageFile);
  // The same with a header given by the caller.
  bool BeginDcxPage(const PcxPageHeader& header);
  // Writes the held header at the page's offset and records the offset in the table.
  bool StorePageHeader();
  // Writes the 4096-byte header image at offset 0.
  bool WriteDcxHeader();
  // Copies from the source's current position to the end of the destination, in
  // chunks of 10240 bytes, until a short chunk has been written.
  static bool CopyRestOfFile(ByteSource& src, ByteSink& dst);

  // A whole page from a page file (header and coded lines as they are):
  // BeginDcxPage, StorePageHeader, CopyRestOfFile, WriteDcxHeader.
  bool AppendPageFile(ByteSource& pageFile);
  // A whole page coded from rows of rowBytes bytes (1 = white), lines of them.
  bool AppendPage(std::span<const uint8_t> rows, size_t rowBytes, uint32_t lines, uint16_t hres = 200,
                  uint16_t vres = 200);

  // A page written line by line (a receiver, a capture): BeginLinesPage reserves the
  // page header, AddLine codes one row of bytesPerLine bytes, EndLinesPage writes the
  // header with the line count (a page without lines gets one white line), then the
  // table. Lines beyond 0x1000000 are refused (the header cannot count them).
  bool BeginLinesPage(size_t bytesPerLine = kFaxLineBytes, uint16_t hres = 200, uint16_t vres = 200);
  bool AddLine(const uint8_t* row);
  bool EndLinesPage();
  uint32_t LinesInPage() const { return lineCount_; }

  // Closes a file opened by CreateDcxFile; false when not open or the close failed.
  bool Close();
  bool IsOpen() const { return sink_ != nullptr; }
  uint32_t PageCount() const { return pages_; }
  DcxWriteError LastError() const { return error_; }
  const std::array<uint8_t, kDcxHeaderSize>& HeaderImage() const { return header_; }

 private:
  bool Fail(DcxWriteError e);
  void DropFile();

  std::unique_ptr<FileSink> file_;
  ByteSink* sink_ = nullptr;
  std::array<uint8_t, kDcxHeaderSize> header_{};
  std::array<uint8_t, kPcxHeaderSize> pageHeader_{};
  uint16_t pageOffsetLow_ = 0;
  uint16_t pageOffsetHigh_ = 0;
  uint16_t entryLow_ = 0;  // byte offsets into the header image of the current entry's halves
  uint16_t entryHigh_ = 2;
  uint32_t pages_ = 0;
  size_t lineBytes_ = 0;  // non-zero while a page is written line by line
  uint32_t lineCount_ = 0;
  PcxPageHeader linesHeader_;
  std::vector<uint8_t> block_;
  DcxWriteError error_ = DcxWriteError::None;
};

// Writes a single PCX page line by line to a sink (print mode, edited pages): the
// header is written first and again with the line count by End.
class PcxPageWriter {
 public:
  bool Begin(ByteSink& sink, size_t bytesPerLine = kFaxLineBytes, uint16_t hres = 200, uint16_t vres = 200);
  bool AddLine(const uint8_t* row);
  bool End();  // a page without lines gets one white line
  uint32_t Lines() const { return lines_; }

 private:
  bool Flush();
  ByteSink* sink_ = nullptr;
  uint64_t start_ = 0;
  size_t lineBytes_ = 0;
  uint32_t lines_ = 0;
  PcxPageHeader header_;
  std::vector<uint8_t> block_;
};

// Writes one PCX page (header and coded lines) from rows to a sink.
bool WritePcxPage(ByteSink& sink, std::span<const uint8_t> rows, size_t rowBytes, uint32_t lines,
                  uint16_t hres = 200, uint16_t vres = 200);
// Codes the lines of rows (no header) and appends them to out.
void EncodePcxRows(std::span<const uint8_t> rows, size_t rowBytes, uint32_t lines, std::vector<uint8_t>& out);

}  // namespace tarvix::faximage
