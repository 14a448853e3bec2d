/*
 * Reads DCX multi-page fax files and single PCX pages, and writes DCX files and single PCX pages.
 * A reader first checks the DCX magic and turns the page table into a checked list of offsets.
 * BeginPage then checks one page header and builds a line decoder limited to that page's bytes;
 * ReadPage decodes all of its lines into a buffer. DcxWriter keeps the 4096-byte header image in
 * memory. For each page, BeginDcxPage notes the file end as the page's offset, StorePageHeader
 * writes the page header there and fills the table entry, the coded lines are appended, and
 * WriteDcxHeader rewrites the image at offset 0.
 */
#include "faximage/dcx.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace tarvix::faximage {

DcxHeader DcxHeader::Decode(std::span<const uint8_t, kDcxHeaderSize> b) {
  DcxHeader h;
  h.magic = GetLe32(&b[0]);
  for (size_t i = 0; i < kDcxMaxPages; ++i) {
    // Each entry is a low and a high 16-bit half; together a little-endian word.
    h.offsets[i] = GetLe32(&b[4 + 4 * i]);
  }
  return h;
}

void DcxHeader::Encode(std::span<uint8_t, kDcxHeaderSize> out) const {
  PutLe32(&out[0], magic);
  for (size_t i = 0; i < kDcxMaxPages; ++i) PutLe32(&out[4 + 4 * i], offsets[i]);
}

// Counting stops at the first zero entry, so any non-zero entries after a zero are ignored.
uint32_t DcxHeader::PageCount() const {
  uint32_t n = 0;
  while (n < kDcxMaxPages && offsets[n] != 0) ++n;
  return n;
}

// Fewer than four bytes can never be DCX, so such a head goes on to the PCX checks.
bool HasDcxMagic(std::span<const uint8_t> head) {
  return head.size() >= 4 && GetLe32(head.data()) == kDcxMagic;
}

const char* FaxReadErrorText(FaxReadError e) {
  switch (e) {
    case FaxReadError::None:
      return "no error";
    case FaxReadError::Open:
      return "the fax file cannot be opened";
    case FaxReadError::Read:
      return "the fax file cannot be read";
    case FaxReadError::TooShort:
      return "the fax file is too short";
    case FaxReadError::NotFaxFile:
      return "not a DCX or PCX fax file";
    case FaxReadError::BadPageTable:
      return "the DCX page table is damaged";
    case FaxReadError::NoSuchPage:
      return "no such page";
    case FaxReadError::NotPcxPage:
      return "the page header is not a PCX page";
    case FaxReadError::TooWide:
      return "the page is too wide";
    case FaxReadError::TooNarrow:
      return "the page is too narrow";
    case FaxReadError::ReadLiteral:
      return "a read failed inside the page data";
    case FaxReadError::ReadRun:
      return "a read failed inside a run of the page data";
  }
  return "unknown error";
}

// ---------------------------------------------------------------- reading

FaxReadError FaxFileReader::OpenFile(const std::string& path) {
  // Any earlier file and decoder are dropped first, so the same reader can open files one after
  // another.
  Close();
  auto file = std::make_unique<FileSource>();
  if (!file->Open(path)) return FaxReadError::Open;
  file_ = std::move(file);
  FaxReadError e = Open(*file_);
  // A failed Open also releases the file, so a failure never leaves a half-open reader.
  if (e != FaxReadError::None) Close();
  return e;
}

void FaxFileReader::Close() {
  decoder_.reset();
  src_ = nullptr;
  file_.reset();
  offsets_.clear();
  dcx_ = false;
  size_ = 0;
}

// file_ is left alone here because OpenFile passes its own file in as src.
FaxReadError FaxFileReader::Open(ByteSource& src) {
  decoder_.reset();
  offsets_.clear();
  dcx_ = false;
  src_ = &src;
  int64_t size = src.Size();
  std::array<uint8_t, kDcxHeaderSize> head{};
  if (!src.Seek(0)) return FaxReadError::Read;
  long got = src.ReadFull(head.data(), head.size());
  if (got < 0) return FaxReadError::Read;
  // A source of unknown size is taken to end where its data ends.
  size_ = size >= 0 ? static_cast<uint64_t>(size) : 0;
  // The magic is tested on the bytes that actually arrived, which may be fewer than 4096.
  if (HasDcxMagic(std::span<const uint8_t>(head.data(), static_cast<size_t>(got)))) {
    if (static_cast<size_t>(got) < kDcxHeaderSize) return FaxReadError::TooShort;
    dcx_ = true;
    DcxHeader h = DcxHeader::Decode(head);
    uint32_t n = h.PageCount();
    uint64_t prev = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t off = h.offsets[i];
      // Every page lies after the header, after the page before it (so no table
      // can make a reader or a splitter go round or backwards), and its header
      // lies within the file.
      if (off < kDcxHeaderSize || off <= prev || (size >= 0 && off + kPcxHeaderSize > size_)) {
        // With the list cleared PageCount is 0. Example: offsets 4096 and 9000 in an 8000-byte
        // file fail because 9000 + 128 > 8000.
        offsets_.clear();
        return FaxReadError::BadPageTable;
      }
      offsets_.push_back(off);
      prev = off;
    }
    return FaxReadError::None;
  }
  if (static_cast<size_t>(got) < kPcxHeaderSize) return FaxReadError::TooShort;
  // A PCX page needs byte 0 equal to 10 and byte 2 equal to 1; it becomes a single page at offset
  // 0.
  if (!(head[0] == 10 && head[2] == 1)) return FaxReadError::NotFaxFile;
  offsets_.push_back(0);
  return FaxReadError::None;
}

// Example: offsets 4096 and 10000 in a 15000-byte file give extents of 5904 and 5000. When size_
// is 0 (unknown size) the last page gets UINT64_MAX. at() throws on an index that is out of range.
uint64_t FaxFileReader::PageExtent(uint32_t index) const {
  uint64_t off = offsets_.at(index);
  if (index + 1 < offsets_.size()) return offsets_[index + 1] - off;
  if (size_ > off) return size_ - off;
  return UINT64_MAX;  // unknown size: up to the end of the data
}

FaxReadError FaxFileReader::ReadPageHeader(uint32_t index, PcxPageHeader& header) {
  if (!src_) return FaxReadError::Open;
  if (index >= offsets_.size()) return FaxReadError::NoSuchPage;
  std::array<uint8_t, kPcxHeaderSize> b{};
  // The seek is repeated on every call, so reading a header does not depend on where the decoder
  // left the source.
  if (!src_->Seek(offsets_[index])) return FaxReadError::Read;
  long got = src_->ReadFull(b.data(), b.size());
  if (got < 0) return FaxReadError::Read;
  if (static_cast<size_t>(got) < kPcxHeaderSize) return FaxReadError::TooShort;
  header = PcxPageHeader::Decode(b);
  return FaxReadError::None;
}

FaxReadError FaxFileReader::BeginPage(uint32_t index, const FaxReadOptions& options, PcxPageHeader* out) {
  // The old decoder is reset before any check, so after a refused page NextLine returns End.
  decoder_.reset();
  PcxPageHeader h;
  FaxReadError e = ReadPageHeader(index, h);
  if (e != FaxReadError::None) return e;
  // out is filled before the checks, so a caller also sees the header of a page that is refused.
  if (out) *out = h;
  if (!h.IsPcxPage()) return FaxReadError::NotPcxPage;
  if (h.bytesPerLine > options.maxBytesPerLine) return FaxReadError::TooWide;
  // A width of 0 is refused even when minBytesPerLine is 0.
  if (h.bytesPerLine == 0 || h.bytesPerLine < options.minBytesPerLine) return FaxReadError::TooNarrow;
  uint64_t extent = PageExtent(index);
  // The coded data is the extent minus the 128-byte header, clamped at 0. Example: an extent of
  // 5904 leaves 5776 bytes.
  uint64_t data = extent == UINT64_MAX ? UINT64_MAX : extent - std::min<uint64_t>(extent, kPcxHeaderSize);
  // Rows are never narrower than the page, even when options.rowBytes is smaller.
  rowBytes_ = std::max<size_t>(options.rowBytes, h.bytesPerLine);
  // The decoder stops at the header's line count or at maxLines, whichever is smaller.
  decoder_.emplace(*src_, h.bytesPerLine, rowBytes_, std::min(h.LineCount(), options.maxLines), options.runs,
                   data);
  return FaxReadError::None;
}

// Without a begun page this reports End rather than failing.
PcxLineStatus FaxFileReader::NextLine(uint8_t* row) {
  if (!decoder_) return PcxLineStatus::End;
  return decoder_->Next(row);
}

FaxReadError FaxFileReader::ReadPage(uint32_t index, FaxPage& page, const FaxReadOptions& options) {
  page = FaxPage{};
  FaxReadError e = BeginPage(index, options, &page.header);
  if (e != FaxReadError::None) return e;
  page.rowBytes = rowBytes_;
  // The rows grow with the data actually decoded, never with what the header
  // claims, so a header announcing millions of lines costs nothing.
  std::vector<uint8_t> row(rowBytes_);
  for (;;) {
    PcxLineStatus s = decoder_->Next(row.data());
    if (s == PcxLineStatus::End) break;
    // On a read error the page keeps the rows appended so far, but lines and truncated stay 0 and
    // false.
    if (s == PcxLineStatus::ReadErrorLiteral) return FaxReadError::ReadLiteral;
    if (s == PcxLineStatus::ReadErrorRun) return FaxReadError::ReadRun;
    page.rows.insert(page.rows.end(), row.begin(), row.end());
  }
  page.lines = decoder_->LinesDecoded();
  page.truncated = decoder_->Truncated();
  // Dropping the decoder makes any NextLine call after this return End.
  decoder_.reset();
  return FaxReadError::None;
}

FaxReadError ReadFaxPage(const std::string& path, uint32_t index, FaxPage& page,
                         const FaxReadOptions& options) {
  // The reader, and the file it opened, are destroyed when this function returns.
  FaxFileReader reader;
  FaxReadError e = reader.OpenFile(path);
  if (e != FaxReadError::None) return e;
  return reader.ReadPage(index, page, options);
}

// ---------------------------------------------------------------- writing

DcxWriter::~DcxWriter() {
  Close();
}

// Only a Write error drops the file; after the other errors the writer stays open and can go on.
bool DcxWriter::Fail(DcxWriteError e) {
  error_ = e;
  if (e == DcxWriteError::Write) DropFile();
  return false;
}

// The result of closing is ignored here; an error is already being reported.
void DcxWriter::DropFile() {
  if (file_) file_->Close();
  file_.reset();
  sink_ = nullptr;
}

// For a sink owned by the caller, Close only forgets it and returns true.
bool DcxWriter::Close() {
  if (!sink_) return false;
  bool ok = true;
  if (file_) ok = file_->Close();
  file_.reset();
  sink_ = nullptr;
  return ok;
}

bool DcxWriter::CreateDcxFile(const std::string& path) {
  Close();
  auto file = std::make_unique<FileSink>();
  if (!file->Create(path)) return Fail(DcxWriteError::Create);
  file_ = std::move(file);
  return CreateDcx(*file_);
}

bool DcxWriter::CreateDcx(ByteSink& sink) {
  // A different sink closes the previous file; CreateDcxFile passes file_ itself, so its new file
  // is kept.
  if (&sink != file_.get()) Close();
  sink_ = &sink;
  error_ = DcxWriteError::None;
  header_.fill(0);
  PutLe32(header_.data(), kDcxMagic);
  // Entry indices 0 and 2 point at the magic word. The first BeginDcxPage moves them to 4 and 6,
  // which is entry 1.
  entryLow_ = 0;
  entryHigh_ = 2;
  pages_ = 0;
  // Writing the whole image now makes the first page's offset 4096.
  if (!sink_->Seek(0) || !sink_->Write(header_.data(), header_.size())) return Fail(DcxWriteError::Write);
  return true;
}

bool DcxWriter::BeginDcxPage(ByteSource& pageFile) {
  if (!sink_) return Fail(DcxWriteError::NotOpen);
  std::array<uint8_t, kPcxHeaderSize> b{};
  // The 128 bytes are read before the page limit is checked, so a PageLimit refusal has already
  // used them up.
  if (pageFile.ReadFull(b.data(), b.size()) != static_cast<long>(b.size())) return Fail(DcxWriteError::Read);
  if (pages_ >= kDcxMaxPages) return Fail(DcxWriteError::PageLimit);
  pageHeader_ = b;
  if (!sink_->SeekEnd()) return Fail(DcxWriteError::Write);
  uint64_t end = sink_->Tell();
  if (end > UINT32_MAX) return Fail(DcxWriteError::Write);  // offsets are 32-bit
  // Example: an end of 70000 splits into a low half of 4464 and a high half of 1.
  pageOffsetLow_ = static_cast<uint16_t>(end);
  pageOffsetHigh_ = static_cast<uint16_t>(end >> 16);
  // The halves of entry k lie at bytes 4k and 4k+2.
  entryLow_ += 4;
  entryHigh_ += 4;
  return true;
}

bool DcxWriter::BeginDcxPage(const PcxPageHeader& header) {
  auto bytes = header.Encode();
  // The given header is encoded and read back through a memory source, so both overloads share one
  // path.
  MemorySource src(bytes);
  return BeginDcxPage(src);
}

bool DcxWriter::StorePageHeader() {
  if (!sink_) return Fail(DcxWriteError::NotOpen);
  // entryLow_ is 0 only until the first BeginDcxPage after CreateDcx.
  if (entryLow_ == 0) return Fail(DcxWriteError::NotOpen);  // no page begun
  uint64_t off = static_cast<uint64_t>(pageOffsetLow_) | (static_cast<uint64_t>(pageOffsetHigh_) << 16);
  if (!sink_->Seek(off) || !sink_->Write(pageHeader_.data(), pageHeader_.size())) {
    return Fail(DcxWriteError::Write);
  }
  // An entry that is still all zero has not been counted yet. EndLinesPage stores the same entry a
  // second time, and then pages_ does not grow again.
  bool fresh = header_[entryLow_] == 0 && header_[entryLow_ + 1] == 0 && header_[entryHigh_] == 0 &&
               header_[entryHigh_ + 1] == 0;
  // The two little-endian halves together form the little-endian 32-bit word that Decode reads.
  PutLe16(&header_[entryLow_], pageOffsetLow_);
  PutLe16(&header_[entryHigh_], pageOffsetHigh_);
  if (fresh) ++pages_;
  return true;
}

bool DcxWriter::WriteDcxHeader() {
  if (!sink_) return Fail(DcxWriteError::NotOpen);
  // The table is rewritten after every page, so the file on disk is complete after each page.
  if (!sink_->Seek(0) || !sink_->Write(header_.data(), header_.size())) return Fail(DcxWriteError::Write);
  return true;
}

// The copy stops at the first short read. Example: 25000 bytes are copied as 10240, 10240 and
// 4520; an exact multiple of 10240 ends with a read of 0 bytes.
bool DcxWriter::CopyRestOfFile(ByteSource& src, ByteSink& dst) {
  std::vector<uint8_t> chunk(kCopyChunk);
  if (!dst.SeekEnd()) return false;
  for (;;) {
    long got = src.ReadFull(chunk.data(), chunk.size());
    if (got < 0) return false;
    if (got > 0 && !dst.Write(chunk.data(), static_cast<size_t>(got))) return false;
    if (static_cast<size_t>(got) < chunk.size()) return true;
  }
}

bool DcxWriter::AppendPageFile(ByteSource& pageFile) {
  // BeginDcxPage has already read the page file's header, so the copy starts at its coded lines.
  // The end of the sink lies just after the header that was stored.
  if (!BeginDcxPage(pageFile) || !StorePageHeader()) return false;
  if (!CopyRestOfFile(pageFile, *sink_)) return Fail(DcxWriteError::Write);
  return WriteDcxHeader();
}

// rows must hold at least lines * rowBytes bytes.
void EncodePcxRows(std::span<const uint8_t> rows, size_t rowBytes, uint32_t lines,
                   std::vector<uint8_t>& out) {
  for (uint32_t y = 0; y < lines; ++y) {
    EncodePcxLine(rows.subspan(static_cast<size_t>(y) * rowBytes, rowBytes), out);
  }
}

namespace {

// Codes rows in blocks and writes them at the sink's position.
bool WriteCodedRows(ByteSink& sink, std::span<const uint8_t> rows, size_t rowBytes, uint32_t lines) {
  std::vector<uint8_t> block;
  // The extra room for one coded line lets the line that crosses 64 KiB fit without the buffer
  // growing.
  block.reserve(64 * 1024 + PcxEncodedBound(rowBytes));
  for (uint32_t y = 0; y < lines; ++y) {
    EncodePcxLine(rows.subspan(static_cast<size_t>(y) * rowBytes, rowBytes), block);
    if (block.size() >= 64 * 1024) {
      if (!sink.Write(block.data(), block.size())) return false;
      block.clear();
    }
  }
  return block.empty() || sink.Write(block.data(), block.size());
}

PcxPageHeader RowsHeader(size_t rowBytes, uint32_t lines, uint16_t hres, uint16_t vres) {
  PcxPageHeader h = MakeFaxPageHeader(lines, hres, vres);
  h.bytesPerLine = static_cast<uint16_t>(rowBytes);
  // xmax is the width in pixels minus one. Example: 216 bytes gives 1727.
  h.xmax = static_cast<uint16_t>(rowBytes * 8 - 1);
  return h;
}

bool RowsFit(std::span<const uint8_t> rows, size_t rowBytes, uint32_t lines) {
  // rowBytes of at most 8191 keeps xmax within 16 bits. Dividing the size instead of multiplying
  // proves the rows are long enough without any overflow.
  return rowBytes >= 1 && rowBytes <= 0xFFFF / 8 && lines >= 1 && lines <= kPcxMaxLineCount &&
         rows.size() / rowBytes >= lines;
}

}  // namespace

bool DcxWriter::AppendPage(std::span<const uint8_t> rows, size_t rowBytes, uint32_t lines, uint16_t hres,
                           uint16_t vres) {
  if (!sink_) return Fail(DcxWriteError::NotOpen);
  // Rows that do not fit are reported as Read.
  if (!RowsFit(rows, rowBytes, lines)) return Fail(DcxWriteError::Read);
  if (!BeginDcxPage(RowsHeader(rowBytes, lines, hres, vres)) || !StorePageHeader()) return false;
  // The seek to the end is needed because StorePageHeader left the position just after the page
  // header.
  if (!sink_->SeekEnd() || !WriteCodedRows(*sink_, rows, rowBytes, lines)) return Fail(DcxWriteError::Write);
  return WriteDcxHeader();
}

bool DcxWriter::BeginLinesPage(size_t bytesPerLine, uint16_t hres, uint16_t vres) {
  if (!sink_) return Fail(DcxWriteError::NotOpen);
  if (bytesPerLine < 1 || bytesPerLine > 0xFFFF / 8) return Fail(DcxWriteError::Read);
  // The header carries one line for now; EndLinesPage replaces it with the real count at the same
  // offset.
  linesHeader_ = RowsHeader(bytesPerLine, 1, hres, vres);
  if (!BeginDcxPage(linesHeader_) || !StorePageHeader()) return false;
  lineBytes_ = bytesPerLine;
  lineCount_ = 0;
  block_.clear();
  return true;
}

bool DcxWriter::AddLine(const uint8_t* row) {
  // A lineBytes_ of 0 means no page is being written line by line.
  if (!sink_ || lineBytes_ == 0) return Fail(DcxWriteError::NotOpen);
  if (lineCount_ >= kPcxMaxLineCount) return Fail(DcxWriteError::PageLimit);
  EncodePcxLine(std::span<const uint8_t>(row, lineBytes_), block_);
  ++lineCount_;
  if (block_.size() >= 64 * 1024) {
    // Each block is written at the end of the file, after the reserved header and the blocks
    // before it.
    if (!sink_->SeekEnd() || !sink_->Write(block_.data(), block_.size())) return Fail(DcxWriteError::Write);
    block_.clear();
  }
  return true;
}

bool DcxWriter::EndLinesPage() {
  if (!sink_ || lineBytes_ == 0) return Fail(DcxWriteError::NotOpen);
  // A page without lines gets one white line, so the line count is never 0.
  if (lineCount_ == 0) {
    std::vector<uint8_t> white(lineBytes_, kPcxWhiteByte);
    if (!AddLine(white.data())) return false;
  }
  if (!block_.empty() && (!sink_->SeekEnd() || !sink_->Write(block_.data(), block_.size()))) {
    return Fail(DcxWriteError::Write);
  }
  block_.clear();
  // Clearing lineBytes_ before the header is stored means AddLine is refused from now on, even
  // when that store fails.
  lineBytes_ = 0;
  linesHeader_.SetLineCount(lineCount_);
  pageHeader_ = linesHeader_.Encode();
  // The entry was already filled by BeginLinesPage, so this second store only rewrites the page
  // header.
  return StorePageHeader() && WriteDcxHeader();
}

bool PcxPageWriter::Begin(ByteSink& sink, size_t bytesPerLine, uint16_t hres, uint16_t vres) {
  sink_ = nullptr;
  if (bytesPerLine < 1 || bytesPerLine > 0xFFFF / 8) return false;
  header_ = RowsHeader(bytesPerLine, 1, hres, vres);
  auto head = header_.Encode();
  // The header goes at the sink's current position, which is remembered so End can rewrite it.
  start_ = sink.Tell();
  if (!sink.Write(head.data(), head.size())) return false;
  // sink_ is set only after the header was written, so a failed Begin leaves the writer closed.
  sink_ = &sink;
  lineBytes_ = bytesPerLine;
  lines_ = 0;
  block_.clear();
  return true;
}

bool PcxPageWriter::Flush() {
  bool ok = block_.empty() || sink_->Write(block_.data(), block_.size());
  block_.clear();
  // After a failed write the sink is forgotten, so every later AddLine and End fails.
  if (!ok) sink_ = nullptr;
  return ok;
}

bool PcxPageWriter::AddLine(const uint8_t* row) {
  if (!sink_ || lines_ >= kPcxMaxLineCount) return false;
  EncodePcxLine(std::span<const uint8_t>(row, lineBytes_), block_);
  ++lines_;
  return block_.size() < 64 * 1024 || Flush();
}

bool PcxPageWriter::End() {
  if (!sink_) return false;
  if (lines_ == 0) {
    std::vector<uint8_t> white(lineBytes_, kPcxWhiteByte);
    if (!AddLine(white.data())) return false;
  }
  if (!Flush()) return false;
  uint64_t end = sink_->Tell();
  header_.SetLineCount(lines_);
  auto head = header_.Encode();
  // After the header is rewritten with the line count, the sink goes back to the end of the page,
  // so it is positioned after the page.
  bool ok = sink_->Seek(start_) && sink_->Write(head.data(), head.size()) && sink_->Seek(end);
  sink_ = nullptr;
  return ok;
}

bool WritePcxPage(ByteSink& sink, std::span<const uint8_t> rows, size_t rowBytes, uint32_t lines,
                  uint16_t hres, uint16_t vres) {
  if (!RowsFit(rows, rowBytes, lines)) return false;
  auto head = RowsHeader(rowBytes, lines, hres, vres).Encode();
  // The page is always written from offset 0, whatever the sink's position was.
  if (!sink.Seek(0) || !sink.Write(head.data(), head.size())) return false;
  return WriteCodedRows(sink, rows, rowBytes, lines);
}

}  // namespace tarvix::faximage
