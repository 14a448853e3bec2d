/*
 * Converts a fax TIFF into a PDF that is built whole in memory and then written to a new file.
 * ConvertTiffToPdf creates the output, checks that the TIFF opens, and lets ReadPages walk every
 * TIFF directory. For each page, PageSize gives the size in points, TakeCodedPage tries to copy
 * the stored CCITT strips unchanged, and TakeDecodedPage is the fallback that reads scanlines into
 * a plain bitmap. BuildPdf then lays out the catalog, the page tree, three objects per page and
 * the cross-reference table. libtiff's complaints and the converter's own checks both go through
 * Emit, under g_SinkMutex, to the installed sink or to the error log.
 */
#include "internet/tiff_pdf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "shell/error_log.h"
#include "shell/utils.h"

namespace tarvix::internet {

namespace {

// Taken by SetTiffReportSink and by Emit, so a sink is never swapped while a line is being
// delivered to it.
std::mutex g_SinkMutex;
TiffReportSink g_Sink;
// Held by the guard in ConvertTiffToPdf for the whole conversion.
BusyWord g_ConvertBusy{0};
// Module name of the converter's own reports, and the one used when libtiff passes no module.
constexpr const char* kModule = "tiff2pdf";

// The message is formatted before the lock is taken, so only the sink call is serialised. Text
// longer than the buffers is cut by vsnprintf and snprintf. When formatting fails, nothing is
// reported.
void Emit(const char* kind, const char* module, const char* format, va_list args) {
  char message[10000];
  if (std::vsnprintf(message, sizeof message, format, args) < 0) return;
  char line[10100];
  std::snprintf(line, sizeof line, "%s in [%s]: %s", kind, module, message);
  std::lock_guard<std::mutex> lock(g_SinkMutex);
  if (g_Sink) {
    g_Sink(line);
  } else {
    LogErrorMessage(nullptr, nullptr, 0, "%s", line);
  }
}

// libtiff's own complaints about the file, as the converter's lines.
int LibTiffError(TIFF*, void*, const char* module, const char* format, va_list args) {
  Emit("TIFFError", module != nullptr ? module : kModule, format, args);
  // A non-zero return tells libtiff the message was handled, so its global handler is not called
  // as well.
  return 1;
}
int LibTiffWarning(TIFF*, void*, const char* module, const char* format, va_list args) {
  Emit("TIFFWarning", module != nullptr ? module : kModule, format, args);
  return 1;
}

// Four decimals with trailing zeros and a bare point removed, for PDF numbers: 612.0 gives "612",
// 609.88235 gives "609.8824", 0.5 gives "0.5".
std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// One page's image as it goes into the PDF: either the fax coding as stored (bits in
// the order PDF reads them) with its decoding parameters, or the plain bitmap.
struct PageImage {
  uint32_t width = 0;
  uint32_t rows = 0;
  double width_pt = 0;
  double height_pt = 0;
  std::string filter;  // "" for a plain bitmap
  std::string parms;
  std::string decode;  // the /Decode array of a plain bitmap
  std::vector<uint8_t> data;
};

// The page size in points from the resolution (72 dpi when none is given, as a
// picture with no size would be shown).
void PageSize(TIFF* tif, PageImage* p) {
  // Resolutions that are missing or not positive become 0 here. Centimetre values are scaled to
  // inches before the defaults apply, so the 72 fallback is never scaled.
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) || xres <= 0) xres = 0;
  if (!TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) || yres <= 0) yres = 0;
  if (unit == RESUNIT_CENTIMETER) {
    xres *= 2.54f;
    yres *= 2.54f;
  }
  // A missing x resolution takes the y one and the other way round; with neither present, both are
  // 72. For example, yres 196 with no xres gives 196 for both.
  if (xres <= 0) xres = yres > 0 ? yres : 72;
  if (yres <= 0) yres = xres;
  // For example, 1728 pixels at 204 dpi give 1728*72/204 = 609.88 points of width.
  p->width_pt = p->width * 72.0 / xres;
  p->height_pt = p->rows * 72.0 / yres;
}

// The fax coding of the page as stored, when PDF's CCITT filter can read it as it is:
// one-dimensional T.4 (any number of strips, each line starting at its end-of-line code),
// or two-dimensional T.4 and T.6 in one strip. White is zero, as faxes have it.
bool TakeCodedPage(TIFF* tif, PageImage* p) {
  // Defaults for tags the file lacks. A missing photometric tag counts as white-is-zero.
  uint16_t compression = COMPRESSION_NONE, photometric = PHOTOMETRIC_MINISWHITE, fill = FILLORDER_MSB2LSB;
  uint16_t bits = 1, spp = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
  // Only one-bit, one-sample, white-is-zero, strip-organised pages qualify. Everything else
  // returns false with nothing reported, and TakeDecodedPage is tried instead.
  if (bits != 1 || spp != 1 || photometric != PHOTOMETRIC_MINISWHITE) return false;
  if (TIFFIsTiled(tif)) return false;
  const uint32_t strips = TIFFNumberOfStrips(tif);
  int k = 0;
  bool byte_align = false;
  // PDF's /K parameter: 0 for one-dimensional T.4, a positive value for mixed 1D/2D T.4, and -1
  // for T.6. Fill bits map to /EncodedByteAlign.
  if (compression == COMPRESSION_CCITTFAX3) {
    uint32_t options = 0;
    TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
    if (options & GROUP3OPT_UNCOMPRESSED) return false;
    k = (options & GROUP3OPT_2DENCODING) ? 1 : 0;
    byte_align = (options & GROUP3OPT_FILLBITS) != 0;
    if (k != 0 && strips != 1) return false;
  } else if (compression == COMPRESSION_CCITTFAX4) {
    uint32_t options = 0;
    TIFFGetField(tif, TIFFTAG_GROUP4OPTIONS, &options);
    if (options & GROUP4OPT_UNCOMPRESSED) return false;
    if (strips != 1) return false;
    k = -1;
  } else {
    return false;
  }
  const tmsize_t none = -1;
  // Strips are appended one after another into data. A failure can leave part of them there;
  // TakeDecodedPage clears data before use.
  for (uint32_t s = 0; s < strips; ++s) {
    const uint64_t size = TIFFGetStrileByteCount(tif, s);
    // A zero-length strip, or one above 1 GiB, makes the page go the decoded way.
    if (size == 0 || size > (1ull << 30)) return false;
    const size_t at = p->data.size();
    p->data.resize(at + size);
    const tmsize_t got = TIFFReadRawStrip(tif, s, p->data.data() + at, static_cast<tmsize_t>(size));
    if (got == none || got <= 0) return false;
    // Shrinks the buffer to what libtiff actually returned.
    p->data.resize(at + static_cast<size_t>(got));
  }
  // PDF reads the most significant bit first, so pages stored with the reverse fill order have
  // every byte bit-reversed.
  if (fill == FILLORDER_LSB2MSB) TIFFReverseBits(p->data.data(), static_cast<tmsize_t>(p->data.size()));
  p->filter = "/CCITTFaxDecode";
  // For example, a T.6 page 1728 wide with 2200 rows gives "<< /K -1 /Columns 1728 /Rows 2200
  // /BlackIs1 false >>".
  p->parms = "<< /K " + std::to_string(k) + " /Columns " + std::to_string(p->width) + " /Rows " +
             std::to_string(p->rows) + (byte_align ? " /EncodedByteAlign true" : "") + " /BlackIs1 false >>";
  return true;
}

// Any other one-bit page, decoded by libtiff into a plain bitmap.
bool TakeDecodedPage(TIFF* tif, PageImage* p) {
  uint16_t photometric = PHOTOMETRIC_MINISWHITE, bits = 1, spp = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
  if (bits != 1 || spp != 1 ||
      (photometric != PHOTOMETRIC_MINISWHITE && photometric != PHOTOMETRIC_MINISBLACK)) {
    // Only this case reports an error; the later false returns of this function report nothing of
    // their own.
    ReportTiffError(kModule, "No support for %u bits per sample and %u samples per pixel", bits, spp);
    return false;
  }
  const tmsize_t line = TIFFScanlineSize(tif);
  // PDF image rows are padded to whole bytes: 1728 pixels give 216 bytes. Any extra bytes of
  // libtiff's scanline beyond that are not copied.
  const size_t row_bytes = (p->width + 7) / 8;
  if (line <= 0 || static_cast<size_t>(line) < row_bytes) return false;
  std::vector<uint8_t> row(static_cast<size_t>(line));
  p->data.clear();
  p->data.reserve(row_bytes * p->rows);
  for (uint32_t y = 0; y < p->rows; ++y) {
    // Rows are read in order from 0, the order libtiff's scanline reading of compressed strips
    // needs.
    if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return false;
    p->data.insert(p->data.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(row_bytes));
  }
  p->filter.clear();
  p->parms.clear();
  // A one bit is black where white is zero.
  p->decode = photometric == PHOTOMETRIC_MINISWHITE ? "/Decode [1 0] " : "";
  return true;
}

// Every directory must give a page, or the whole file fails; pages read before the failure are not
// used. A file whose pages all read gives true only when there is at least one page.
bool ReadPages(TIFF* tif, std::vector<PageImage>* pages) {
  do {
    PageImage p;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.rows) ||
        p.width == 0 || p.rows == 0) {
      return false;
    }
    PageSize(tif, &p);
    if (!TakeCodedPage(tif, &p) && !TakeDecodedPage(tif, &p)) return false;
    pages->push_back(std::move(p));
  } while (TIFFReadDirectory(tif));
  return !pages->empty();
}

// The document: catalog, page tree, then per page its page object, content stream and
// image; the cross-reference table gives every object's offset.
std::string BuildPdf(const std::vector<PageImage>& pages) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  // Records where an object starts, in offsets[number-1], before writing its header. Objects are
  // begun in ascending order, so each call adds exactly the next slot.
  auto begin_object = [&](size_t number) {
    if (offsets.size() < number) offsets.resize(number);
    offsets[number - 1] = out.size();
    out += std::to_string(number) + " 0 obj\n";
  };
  const size_t count = pages.size();
  // Object 1 is the catalog and object 2 the page tree; page i uses 3+3i, its content stream 4+3i
  // and its image 5+3i. Two pages give objects 3,4,5 and 6,7,8, with Kids [3 0 R 6 0 R].
  auto page_obj = [](size_t i) { return 3 + 3 * i; };
  begin_object(1);
  out += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  begin_object(2);
  out += "<< /Type /Pages /Kids [";
  for (size_t i = 0; i < count; ++i) out += (i ? " " : "") + std::to_string(page_obj(i)) + " 0 R";
  out += "] /Count " + std::to_string(count) + " >>\nendobj\n";
  for (size_t i = 0; i < count; ++i) {
    const PageImage& p = pages[i];
    const size_t page = page_obj(i), contents = page + 1, image = page + 2;
    const std::string w = Num(p.width_pt), h = Num(p.height_pt);
    begin_object(page);
    out += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h + "] /Resources << /XObject << /Im" +
           std::to_string(i + 1) + " " + std::to_string(image) + " 0 R >> /ProcSet [/PDF /ImageB] >> /Contents " +
           std::to_string(contents) + " 0 R >>\nendobj\n";
    // The cm operator scales the image's unit square to the full page, so the picture fills the
    // MediaBox given by the same w and h.
    const std::string draw = "q " + w + " 0 0 " + h + " 0 0 cm /Im" + std::to_string(i + 1) + " Do Q\n";
    begin_object(contents);
    // The length is that of draw exactly; the newline before endstream is not part of it.
    out += "<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "endstream\nendobj\n";
    begin_object(image);
    out += "<< /Type /XObject /Subtype /Image /Width " + std::to_string(p.width) + " /Height " +
           std::to_string(p.rows) + " /ColorSpace /DeviceGray /BitsPerComponent 1 " + p.decode;
    // Only coded pages carry a filter; a bitmap's data is raw and has /Decode instead.
    if (!p.filter.empty()) out += "/Filter " + p.filter + " /DecodeParms " + p.parms + " ";
    out += "/Length " + std::to_string(p.data.size()) + " >>\nstream\n";
    out.append(reinterpret_cast<const char*>(p.data.data()), p.data.size());
    out += "\nendstream\nendobj\n";
  }
  const size_t xref = out.size();
  // Entry 0 is the free head of the list. Every entry, like the ones formatted below (10-digit
  // offset, generation, n, space, newline), is exactly 20 bytes, as the xref table requires.
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t at : offsets) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    out += entry;
  }
  // /Size counts object 0 as well; startxref points at the "xref" keyword recorded above.
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

void SetTiffReportSink(TiffReportSink sink) {
  std::lock_guard<std::mutex> lock(g_SinkMutex);
  g_Sink = std::move(sink);
}

// Reports in the converter's format through the same sink as libtiff's own messages.
void ReportTiffError(const char* module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit("TIFFError", module, format, args);
  va_end(args);
}

void ReportTiffWarning(const char* module, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Emit("TIFFWarning", module, format, args);
  va_end(args);
}

int ConvertTiffToPdf(const std::string& tiff_path, const std::string& pdf_path) {
  // Held until return, so conversions run one at a time.
  BusyWordGuard busy(g_ConvertBusy, 10);
  // A new file only: nothing already there, nor what a symbolic link there points to, is
  // written over.
  OwnedFd pdf(open(pdf_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  // Also fails when the file already exists or the path is a symbolic link; nothing is converted
  // then.
  if (!pdf) {
    ReportTiffError(kModule, "Can't open hFilePDF file %s for writing", pdf_path.c_str());
    return 1;
  }
  fchmod(pdf.get(), 0600);  // private whatever the umask
  // Only checks that the TIFF can be opened, so that case gets its own line; the descriptor closes
  // at once and libtiff opens the file itself.
  if (!OwnedFd(open(tiff_path.c_str(), O_RDONLY | O_CLOEXEC))) {
    ReportTiffError(kModule, "Can't open hFileTIF file %s for reading", tiff_path.c_str());
    return 1;
  }
  std::vector<PageImage> pages;
  bool ok = false;
  // The handlers are tied to this open only, so the complaints libtiff raises while reading go
  // through Emit. If the options cannot be allocated, ok stays false and the conversion fails.
  if (TIFFOpenOptions* options = TIFFOpenOptionsAlloc()) {
    TIFFOpenOptionsSetErrorHandlerExtR(options, &LibTiffError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &LibTiffWarning, nullptr);
    if (TIFF* tif = TIFFOpenExt(tiff_path.c_str(), "r", options)) {
      ok = ReadPages(tif, &pages);
      TIFFClose(tif);
    }
    TIFFOpenOptionsFree(options);
  }
  // The PDF is written only when every page was read; a failed or short write counts as failure.
  if (ok) ok = static_cast<bool>(WriteAll(pdf.get(), std::string_view(BuildPdf(pages))));
  // Every failure after the output file was created gives this summary line as well, and the
  // return value 1.
  if (!ok) {
    ReportTiffError(kModule, "An error occurred in converting TIFF %s to PDF %s", tiff_path.c_str(),
                    pdf_path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace tarvix::internet
