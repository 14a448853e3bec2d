/*
 * Turns the picture data of the cover-page model into image files a decoder can read, and answers
 * two queries on the model. PictureImageFile chooses the path by format. PNG and JPEG pass through
 * unchanged. A packed DIB gets a BMP file header put in front of it by DibAsBmp. A device bitmap
 * is rebuilt row by row into a top-down BMP by DeviceBitmapAsBmp. Both BMP paths build their file
 * header with BmpFileHeader. FindFont and PlainText only read the document's fonts and paragraphs.
 */
#include "coverpage/rtf_document.h"

#include "platform/byte_order.h"

namespace tarvix::coverpage {

namespace {

// The sizes of the BMP file header and of the 40-byte info header, and the BI_BITFIELDS
// compression value of the BMP format.
constexpr size_t kBmpFileHeader = 14;
constexpr size_t kBmpInfoHeader = 40;
constexpr uint32_t kBiBitfields = 3;

// Writes "BM", the total file size at byte 2 and the offset of the pixel bits at byte 10; the
// reserved bytes stay zero, and both sizes are cut to 32 bits.
std::vector<uint8_t> BmpFileHeader(size_t fileSize, size_t bitsOffset) {
  std::vector<uint8_t> h(kBmpFileHeader, 0);
  h[0] = 'B';
  h[1] = 'M';
  PutLe32(&h[2], static_cast<uint32_t>(fileSize));
  PutLe32(&h[10], static_cast<uint32_t>(bitsOffset));
  return h;
}

// The bits offset is derived from the DIB's own header. For example, a 40-byte header with 8 bits
// a pixel and biClrUsed 0 has 256 colours * 4 = 1024 palette bytes, so the offset is 14 + 40 + 0 +
// 1024 = 1078. The result is empty when the header size is unknown or the data is too short.
std::vector<uint8_t> DibAsBmp(const std::vector<uint8_t>& dib) {
  if (dib.size() < 12) return {};
  uint32_t headerSize = GetLe32(&dib[0]);
  uint32_t bitCount = 0;
  uint32_t colours = 0;
  uint32_t masks = 0;
  if (headerSize == 12) {  // the old core header: 3-byte palette entries
    bitCount = GetLe16(&dib[10]);
    // A core-header palette has 2^bitCount entries of 3 bytes each; bitmaps deeper than 8 bits
    // have none.
    if (bitCount <= 8) colours = (1u << bitCount) * 3;
  } else if (headerSize >= kBmpInfoHeader && dib.size() >= kBmpInfoHeader) {
    bitCount = GetLe16(&dib[14]);
    uint32_t compression = GetLe32(&dib[16]);
    uint32_t used = GetLe32(&dib[32]);
    // biClrUsed is capped at 256 entries. A value of 0 means the full palette for 1 to 8 bits and
    // no palette above that.
    if (used > 256) used = 256;
    if (used == 0 && bitCount <= 8 && bitCount > 0) used = 1u << bitCount;
    colours = used * 4;
    // With BI_BITFIELDS and the plain 40-byte header, three 4-byte masks sit between the header
    // and the palette; larger headers hold the masks inside themselves.
    if (compression == kBiBitfields && headerSize == kBmpInfoHeader) masks = 12;
  } else {
    return {};
  }
  size_t offset = kBmpFileHeader + headerSize + masks + colours;
  // The bits must start within the data; an offset past the end means the DIB is too short for its
  // header, masks and palette.
  if (offset > kBmpFileHeader + dib.size()) return {};
  std::vector<uint8_t> out = BmpFileHeader(kBmpFileHeader + dib.size(), offset);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

// A device-dependent bitmap of 1, 24 or 32 bits a pixel, rows top down with widthBytes each.
std::vector<uint8_t> DeviceBitmapAsBmp(const RtfPicture& p) {
  // Only 1, 24 or 32 bits a pixel in one plane are accepted, and both sides must be 1 to 65535, so
  // the row arithmetic below stays small.
  const uint32_t bits = static_cast<uint32_t>(p.bitsPixel);
  if ((bits != 1 && bits != 24 && bits != 32) || (p.planes != 0 && p.planes != 1)) return {};
  if (p.picw <= 0 || p.pich <= 0 || p.picw > 65535 || p.pich > 65535) return {};
  const size_t width = static_cast<size_t>(p.picw);
  const size_t height = static_cast<size_t>(p.pich);
  const size_t rowBits = width * bits;
  // need is the number of bytes a row's pixels fill. Without \wbmwidthbytes the source rows are
  // taken as padded to 16 bits. For example, 20 pixels at 1 bit give need 3, srcStride 4 and
  // dstStride 4.
  const size_t need = (rowBits + 7) / 8;
  const size_t srcStride = p.widthBytes > 0 ? static_cast<size_t>(p.widthBytes) : ((rowBits + 15) / 16) * 2;
  // Dividing rather than multiplying checks that height rows fit in the data without overflow.
  if (srcStride < need || p.data.size() / srcStride < height) return {};
  // BMP rows are padded to a multiple of 4 bytes.
  const size_t dstStride = ((rowBits + 31) / 32) * 4;
  const size_t palette = bits == 1 ? 8 : 0;
  const size_t offset = kBmpFileHeader + kBmpInfoHeader + palette;
  std::vector<uint8_t> out = BmpFileHeader(offset + dstStride * height, offset);
  out.resize(offset + dstStride * height, 0);
  // Info header fields left unwritten (compression, image size, resolution, colours used) stay
  // zero from the resize, which means an uncompressed bitmap.
  uint8_t* info = &out[kBmpFileHeader];
  PutLe32(info, kBmpInfoHeader);
  PutLe32(info + 4, static_cast<uint32_t>(width));
  PutLe32(info + 8, static_cast<uint32_t>(-static_cast<int32_t>(height)));  // top down
  PutLe16(info + 12, 1);
  PutLe16(info + 14, static_cast<uint16_t>(bits));
  if (bits == 1) {
    uint8_t* pal = info + kBmpInfoHeader;  // 0 black, 1 white
    // Entry 1 starts at byte 4, and each entry is blue, green, red, then a reserved byte.
    pal[4] = pal[5] = pal[6] = 0xFF;
  }
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* src = &p.data[y * srcStride];
    uint8_t* dst = &out[offset + y * dstStride];
    // Only the pixel bytes of each row are copied: source padding is dropped and destination
    // padding stays zero.
    for (size_t i = 0; i < need; ++i) dst[i] = src[i];
  }
  return out;
}

}  // namespace

// Linear search that returns the first entry with that number, or null. The pointer holds only
// while fonts is unchanged.
const RtfFont* RtfDocument::FindFont(int number) const {
  for (const RtfFont& f : fonts) {
    if (f.number == number) return &f;
  }
  return nullptr;
}

// Every paragraph after the first adds one '\n', so an empty paragraph still adds a line.
std::string RtfDocument::PlainText() const {
  std::string out;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i) out.push_back('\n');
    for (const RtfRun& r : paragraphs[i].runs) {
      if (r.picture < 0 && r.object < 0) out += r.text;
    }
  }
  return out;
}

// Emf, Wmf and Macpict fall to the default case and give an empty result.
std::vector<uint8_t> PictureImageFile(const RtfPicture& pic) {
  switch (pic.format) {
    case PictureFormat::Png:
    case PictureFormat::Jpeg:
      return pic.data;
    case PictureFormat::Dib:
      return DibAsBmp(pic.data);
    case PictureFormat::Wbitmap:
      return DeviceBitmapAsBmp(pic);
    default:
      return {};
  }
}

}  // namespace tarvix::coverpage
