// The PDF of a fax for e-mail: Debian's tiff2pdf run as a process on the TIFF of the
// fax, one conversion at a time, with the checks around it reported as the converter's
// errors ("TIFFError in [tiff2pdf]: ...") through the session log.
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

// The program run (tests may point it elsewhere); "tiff2pdf" from the PATH by default.
void SetTiff2PdfProgram(const std::string& program);

int ConvertTiffToPdf(const std::string& tiff_path, const std::string& pdf_path);

}  // namespace tarvix::internet
