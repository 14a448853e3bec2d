// Print-to-fax capture: the fax printer's stream becomes a fax file.
//
// The printer (our CUPS filter and backend, printer/) writes its stream into the port
// file <ThisProgramDir>/qlfax/fax. The scheduler notices the file and runs
// PrintCaptureThreadProc once, which copies the stream to qlfax/contofax.prn, removes
// the port file and turns the copy into a new numbered DCX file in the fax-out folder,
// or, when it is the page of a cover page render that waits for it (print mode), into a
// single PCX page at that render's target path. On success it names the file for the
// reaper (SetCapturedFileName) and raises the ready flag (CaptureProducedFax).
//
// The printer stream, escape commands between bytes that are skipped:
//   ESC 'T' 8 hex digits   first in the stream of a cover page render's job: the render's
//                          token (upper-case digits, most significant first)
//   ESC '<'                start of a page
//   ESC 'Z' n(16-bit LE) n bytes
//                          one raster line; the first 216 bytes are the line with 1 bits
//                          black; bytes beyond 216 are read and dropped
//   ESC 'J' n(16-bit LE)   n blank lines (0 adds nothing)
//   ESC '>'                end of the page
//   ESC '.' or end of data end of the job
// A line cut short by the end of the data is dropped. A job without any page gives
// one page of one white line.
//
// A stream is matched to a render by its token, never by when it comes: each render asks
// for its page with a token of its own (RequestCapturePrintMode), which its print job
// carries to the filter in its title (printer/fax_stream.h). The stream of a waiting
// render's token goes to that render's target; a stream without a token is a print of the
// user's and becomes a new numbered DCX file; a stream whose render no longer waits (it
// failed, timed out or was cancelled), or whose token no render of this run asked for (a
// render's job kept by the print server across a restart), is left out, and logged. The
// print-mode flag is set while a render waits.
//
// The core works on a source and a sink, so tests and the fuzz target need no files:
//
//   faximage::MemorySource in(stream);
//   faximage::MemorySink out;
//   CaptureResult r = CapturePrintStream(in, out, CaptureOptions{.addWhite = 1});
//   if (r.error == CaptureError::None) ... out.Data() is the DCX ...
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "faximage/pcxio.h"

namespace tarvix {

inline constexpr uint8_t kPrnEsc = 0x1B;
inline constexpr uint8_t kPrnRenderToken = 'T';
inline constexpr uint8_t kPrnPageStart = '<';
inline constexpr uint8_t kPrnRasterLine = 'Z';
inline constexpr uint8_t kPrnBlankLines = 'J';
inline constexpr uint8_t kPrnPageEnd = '>';
inline constexpr uint8_t kPrnJobEnd = '.';
inline constexpr size_t kCaptureInputBuffer = 4096;

// The fax printer's name as the user sees it, and its CUPS queue name.
inline constexpr const char* kFaxPrinterName = "Quenlow Print to Fax";
inline constexpr const char* kFaxPrinterQueue = "Quenlow_Print_to_Fax";

enum class CaptureError {
  None,
  OpenInput,     // the printer stream cannot be opened
  CreateOutput,  // the fax file cannot be created (or its first header written)
  WriteOutput,   // a line or header could not be written
};

// A short English description, for logs.
const char* CaptureErrorText(CaptureError e);

struct CaptureOptions {
  // The setting AddWhiteToBottomOfPrintToFaxPage: 1 adds 50 blank lines to each page
  // ended by ESC '>', 2 fills such a page up to 2200 lines, 0 adds nothing.
  uint32_t addWhite = 1;
  // One PCX page instead of a DCX: only the first page is kept.
  bool printMode = false;
  // Lines a page keeps at most; further lines are dropped and counted. The page
  // header cannot count more than 0x1000000.
  uint32_t maxLinesPerPage = 0x1000000;
};

struct CaptureResult {
  CaptureError error = CaptureError::None;
  uint32_t pages = 0;               // pages written to the output
  std::vector<uint32_t> pageLines;  // line count of each written page
  uint32_t pagesDropped = 0;        // pages past the DCX table's 1023 entries
  uint64_t linesDropped = 0;        // lines past maxLinesPerPage
};

// Reads the printer stream from in and writes the fax to out (empty, positioned at 0):
// a DCX, or in print mode one PCX page. Read errors of the source end the job as the
// end of the data does.
CaptureResult CapturePrintStream(faximage::ByteSource& in, faximage::ByteSink& out, const CaptureOptions& options);

// The token at the head of a printer stream (ESC 'T' and 8 hex digits); 0 when the stream
// does not begin with one.
uint32_t PrinterStreamToken(faximage::ByteSource& in);

// A cover page render's print request: the stream that carries the returned token (fresh,
// never 0, never one handed out before in this run) is written as one PCX page to path.
// The request waits until its capture ended or it is cancelled.
uint32_t RequestCapturePrintMode(const std::string& path);
// Ends the request of token: its outcome is forgotten, and its page, should it come later,
// is left out. Every render ends its request, however it went.
void CancelCapturePrintMode(uint32_t token);
// Ends every request (a new start, tests).
void CancelCapturePrintMode();
// The print-mode flag: a render's page is awaited.
bool CapturePrintModeRequested();

// What became of a print request: pending from the request until its capture ended, then
// written (the PCX page is whole and closed at the target) or failed; None for a token
// that is not (or no longer) requested.
enum class CapturePrintOutcome { None, Pending, Written, Failed };
CapturePrintOutcome CapturePrintModeOutcome(uint32_t token);

// The capture thread (run by the scheduler through StartWorker). Messages go through
// the prompter, owned by the main window, without a caption.
void PrintCaptureThreadProc();

// The thread's steps, on given paths (tests):
// TakePrinterStream copies the port file to copy (overwriting it) and removes the
// port file; false when the copy failed.
bool TakePrinterStream(const std::string& port, const std::string& copy);
// CaptureFile captures the stream file into output (created or truncated), showing
// the failure's message; true when a fax was made.
bool CaptureFile(const std::string& stream, const std::string& output, const CaptureOptions& options);
// The first free name "<folder>/%08u.dcx", numbers drawn from NextDcxFileNumber.
std::string NextCaptureDcxName(const std::string& folder);

}  // namespace tarvix
