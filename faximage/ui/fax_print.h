// Printing faxes: what the InBox, the fax settings, the auto-print thread and the
// viewer call. The page loop itself is faximage/print_layout.h; this is its printer.
//
// The printer is the setting PrintFaxPrnDrv, "device,driver,port":
//   "<CUPS queue>,cups,"                   a CUPS printer (Qt PrintSupport)
//   "Print to File (PDF),pdf,<file.pdf>"   a PDF file (what the printer dialog's
//                                          print-to-file choice stores; tests use it)
//
//   // InBox, Print command (GUI thread): shows its own progress window (313).
//   if (!tarvix::PrintEventFax(record, this)) ...
//
//   // The auto-print thread (shell/event_log_writers.cpp's print_received_fax hook):
//   bool done = tarvix::AutoPrintReceivedFax(path) == 1;
//
// Both print every page with the settings ScalingFactor, PrnAspect, Dither and
// PrintBlankPage; neither starts while another print runs (PrintingWord, the Print
// Fax dialog's open word): AutoPrintReceivedFax expects its caller to hold
// PrintingWord (as AutoPrintThreadProc does); PrintEventFax takes it itself.
#pragma once

#include <memory>
#include <string>

#include "faximage/print_layout.h"
#include "shell/captions.h"
#include "shell/faxevent.h"

class QPrinter;
class QWidget;

namespace tarvix {

inline constexpr const char* kFaxDocumentName = "Tarvix for Windows Fax";
inline constexpr const char* kPrintFaxCaption = "Tarvix for Windows Print Fax";
inline constexpr const char* kPrinterTrouble =
    "1. Be sure to selected your printer from the list.\n\n2. Be sure you have sufficient memory.\n\n3. Be sure "
    "you have sufficient hard drive space.";

// A page wider than 296 bytes in the middle of a job (the path in %s).
inline constexpr const char* kTooWideToPrint =
    "Can not print\n%s\nIt is too Wide. . .\nNormally Faxes are 1728 pixels (216 bytes) wide.";

// The three fields of PrintFaxPrnDrv (blanks after each comma skipped).
struct PrinterSetting {
  std::string device, driver, port;
};
PrinterSetting SplitPrinterSetting(const std::string& text);
// device "," driver "," port, at most 180 characters.
std::string JoinPrinterSetting(const PrinterSetting& p);

// The printer device context: a QPrinter for the setting (null when that printer does
// not exist or a PDF target has no file).
std::unique_ptr<QPrinter> CreatePrinterFromSetting(const std::string& text);
// The printer's geometry as the page loop wants it.
faximage::PrinterGeometry PrinterGeometryOf(QPrinter& printer);
// The print options of the settings.
faximage::PrintOptions PrintOptionsFromSettings();

// Runs the printer dialog (print-setup form) and stores the choice in PrintFaxPrnDrv.
// True when the user confirmed. GUI thread only.
bool ChoosePrinter(QWidget* owner);

// Prints every page of a received fax on the stored printer, with no dialog and no
// messages. 1 when the pages ran to their end or the job was aborted; 0 when the file
// or a page failed or no printer could be had. Any thread.
int AutoPrintReceivedFax(const std::string& path);

// Prints the fax file of one event (its DestinationFile) with the progress window
// 313 (Remote ID, Subject, file name, pages). Non-zero on success. GUI thread.
int PrintEventFax(const FaxEvent& event, QWidget* owner = nullptr);

}  // namespace tarvix
