// The PDF of a fax for e-mail, written in the process from the TIFF of the fax (read with
// libtiff): the fax coding of each page goes into the PDF as it is stored, read there by
// PDF's CCITT filter, so no page is decoded or coded again; a page in any other one-bit
// form is carried as a plain bitmap. One conversion at a time; the checks around it and
// libtiff's complaints are reported as the converter's lines ("TIFFError in [tiff2pdf]:
// ...") through the session log.
//
//   int r = internet::ConvertTiffToPdf(tiff_path, pdf_path);   // 0 converted, 1 failed
#pragma once

#include <functional>
#include <string>

namespace tarvix::internet {

// Where the converter's error and warning lines go; by default the session log
// (LogErrorMessage with no owner, no caption and the is-error flag 0).
using TiffReportSink = std::function<void(const std::string& line)>;
void SetTiffReportSink(TiffReportSink sink);

void ReportTiffError(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ReportTiffWarning(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));

int ConvertTiffToPdf(const std::string& tiff_path, const std::string& pdf_path);

}  // namespace tarvix::internet
