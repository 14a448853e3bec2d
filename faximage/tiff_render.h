// Rendering a fax file (DCX or single PCX page) into the TIFF of a fax, the way the
// e-mail path sends it: every line of every page coded as the modem would get it,
// with the page header line on top of each page when asked for.
#pragma once

#include <cstdint>
#include <string>

#include "faximage/dcx.h"
#include "faximage/pagefont.h"

namespace tarvix::faximage {

struct TiffRenderOptions {
  bool headerLine = false;       // draw the page header line above each page
  PageHeaderFields header;       // date, time, From text; page numbers are filled in
  uint32_t firstPageNumber = 1;  // number of the first page in the header (a cover page counts)
  uint32_t pageCount = 0;        // total shown in the header; 0 = the file's page count
  uint32_t maxLinesPerPage = 0;  // 0: every line; a cover page picture stops at 2080
};

inline constexpr uint32_t kCoverPageMaxLines = 2080;

// The send error of a fax file read error (Snd_OpenFaxFile, Snd_ReadFaxFile,
// Snd_ReadDcxData, Snd_FaxTooWide, Snd_SendPage_3/4, Snd_InvalidFax); 0 for none.
uint16_t SendErrorFor(FaxReadError e);

// The TIFF's name for a fax file: the file name's extension (from its last ".")
// replaced by ".tif". Snd_TiffCreateFileName when the file name has no ".".
uint16_t TiffNameForFax(const std::string& faxPath, std::string& tiffPath);

// Appends the pages of a fax file to an open TIFF writer. Returns 0 or the event
// error (Snd_OpenFaxFile, Snd_ReadFaxFile, Snd_ReadDcxData, Snd_InvalidFax,
// Snd_FaxTooWide, Snd_SendPage_3/4, Snd_TiffEndPage).
class FaxTiffWriter;
uint16_t AppendFaxToTiff(const std::string& faxPath, FaxTiffWriter& tiff,
                         const TiffRenderOptions& options = {});

// Creates the TIFF and renders the whole fax file into it.
uint16_t RenderFaxToTiff(const std::string& faxPath, const std::string& tiffPath,
                         const TiffRenderOptions& options = {});

}  // namespace tarvix::faximage
