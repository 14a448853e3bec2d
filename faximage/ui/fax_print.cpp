/*
 * Turns the PrintFaxPrnDrv setting into a Qt printer and drives the page loop of
 * faximage::FaxPrintJob onto it. A setting string is split into device, driver and port: a "pdf"
 * driver yields a PDF file printer, any other driver a named system printer, and ChoosePrinter
 * writes the user's pick back in the same form. QtPrintSurface is the surface the job draws on.
 * Begin opens a painter on the printer, each band or page becomes a 1-bit image and is drawn, and
 * a new sheet is only requested on the first draw after a page ends. AutoPrintReceivedFax and
 * PrintEventFax both take options from the settings, open the file, obtain a printer, set the
 * job's geometry from it, run every page, and then end or abort the surface.
 */
#include "faximage/ui/fax_print.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QThread>
#include <cstring>

#include "faximage/ui/print_surface.h"
#include "faximage/ui/printfaxdlg.h"
#include "shell/app_state.h"
#include "shell/scheduler_notifier.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// Drops only leading space characters, so " cups" after a comma reads as "cups"; tabs are kept.
std::string TrimLeft(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// Case-insensitive whole-string match. The length check keeps a prefix such as "pd" from matching
// "pdf", since strncasecmp compares only a.size() characters.
bool SameNoCase(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

// Wraps packed 1-bit rows in a QImage at 8 pixels per byte; through the two-entry colour table a 0
// bit is black and a 1 bit white. Rows are copied one at a time because QImage scanlines are
// padded to 32-bit boundaries and bytesPerLine need not be a multiple of four.
QImage MonoImage(const uint8_t* rows, size_t bytesPerLine, uint32_t lines) {
  QImage img(static_cast<int>(bytesPerLine * 8), static_cast<int>(lines), QImage::Format_Mono);
  img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  for (uint32_t y = 0; y < lines; ++y) std::memcpy(img.scanLine(static_cast<int>(y)), rows + y * bytesPerLine, bytesPerLine);
  return img;
}

}  // namespace

// Splits at the first two commas only, trimming blanks after each, so further commas stay inside
// the port. Example: "Print to File (PDF), pdf, /tmp/a.pdf" gives device "Print to File (PDF)",
// driver "pdf", port "/tmp/a.pdf". With no comma the whole text is the device and the driver and
// port stay empty.
PrinterSetting SplitPrinterSetting(const std::string& text) {
  PrinterSetting p;
  const size_t c1 = text.find(',');
  p.device = text.substr(0, c1);
  if (c1 == std::string::npos) return p;
  const std::string rest = TrimLeft(text.substr(c1 + 1));
  const size_t c2 = rest.find(',');
  p.driver = rest.substr(0, c2);
  if (c2 != std::string::npos) p.port = TrimLeft(rest.substr(c2 + 1));
  return p;
}

// Both commas are always written, even around empty fields, so "queue,cups," splits back into the
// same three fields. Text beyond 180 characters is cut, which can shorten a long PDF path.
std::string JoinPrinterSetting(const PrinterSetting& p) {
  std::string s = p.device + "," + p.driver + "," + p.port;
  if (s.size() > 180) s.resize(180);
  return s;
}

// Returns null for an empty device, a "pdf" driver with no file name, or a device name Qt does not
// list as a printer. For PDF the device field is only a label: the port is the output file and the
// page size is fixed at Letter. Any driver other than "pdf", not only "cups", is looked up by
// device name.
std::unique_ptr<QPrinter> CreatePrinterFromSetting(const std::string& text) {
  const PrinterSetting p = SplitPrinterSetting(text);
  if (p.device.empty()) return nullptr;
  std::unique_ptr<QPrinter> printer;
  if (SameNoCase(p.driver, "pdf")) {
    if (p.port.empty()) return nullptr;
    printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(p.port));
    printer->setPageSize(QPageSize(QPageSize::Letter));
  } else {
    const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(p.device));
    if (info.isNull()) return nullptr;
    printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  }
  printer->setDocName(QString::fromUtf8(kFaxDocumentName));
  printer->setColorMode(QPrinter::GrayScale);
  return printer;
}

// The page loop gets the printer's paint area in device pixels and its logical dots per inch, both
// in the HighResolution mode every printer here is created with.
faximage::PrinterGeometry PrinterGeometryOf(QPrinter& printer) {
  return faximage::MakePrinterGeometry(printer.width(), printer.height(), printer.logicalDpiX(),
                                       printer.logicalDpiY());
}

faximage::PrintOptions PrintOptionsFromSettings() {
  faximage::PrintOptions o;
  o.scalingFactor = g_Settings.ScalingFactor.load();
  o.prnAspect = g_Settings.PrnAspect.load();
  o.dither = g_Settings.Dither.load();
  // PrintBlankPage is stored as a number; any non-zero value turns blank-page printing on.
  o.printBlankPages = g_Settings.PrintBlankPage.load() != 0;
  return o;
}

bool ChoosePrinter(QWidget* owner) {
  // The dialog is preloaded with the stored choice: a stored PDF target sets the output file,
  // anything else the printer name. An unusable setting leaves Qt's default printer. Cancelling
  // leaves the setting untouched.
  std::unique_ptr<QPrinter> current = CreatePrinterFromSetting(g_Settings.Texts()->PrintFaxPrnDrv);
  QPrinter printer(QPrinter::HighResolution);
  if (current) {
    if (current->outputFormat() == QPrinter::PdfFormat) {
      printer.setOutputFileName(current->outputFileName());
    } else {
      printer.setPrinterName(current->printerName());
    }
  }
  QPrintDialog dialog(&printer, owner);
  dialog.setWindowTitle(QObject::tr("Select/Setup Printer"));
  dialog.setOptions(QAbstractPrintDialog::PrintToFile);
  if (dialog.exec() != QDialog::Accepted) return false;
  PrinterSetting p;
  // The pick is stored as the fixed PDF label with driver "pdf" and the file as port, or as the
  // queue name with driver "cups" and an empty port. These are the two forms
  // CreatePrinterFromSetting reads back.
  if (printer.outputFormat() == QPrinter::PdfFormat) {
    p = {"Print to File (PDF)", "pdf", printer.outputFileName().toStdString()};
  } else {
    p = {printer.printerName().toStdString(), "cups", ""};
  }
  ApplySetting("PrintFaxPrnDrv", JoinPrinterSetting(p));
  return true;
}

// ---------------------------------------------------------------- the surface

bool QtPrintSurface::Begin() {
  return painter_.begin(&printer_);
}

// Cancels the job first, then closes the painter only if Begin had opened it.
void QtPrintSurface::Abort() {
  printer_.abort();
  if (painter_.isActive()) painter_.end();
}

bool QtPrintSurface::End() {
  // Reports success when no painter is active, so End after Abort or after a failed Begin returns
  // true.
  return painter_.isActive() ? painter_.end() : true;
}

bool QtPrintSurface::StartPage() {
  wanted_ = true;
  return true;
}

bool QtPrintSurface::EndPage() {
  onSheet_ = false;
  wanted_ = false;
  return true;
}

// Called before every draw, so a page that draws nothing never uses a sheet. onSheet_ keeps all
// bands of one page on the same sheet until EndPage clears it.
bool QtPrintSurface::Sheet() {
  if (onSheet_) return true;
  // The printer starts on its first sheet; every further one is asked for.
  if (sheets_ > 0 && !printer_.newPage()) return false;
  ++sheets_;
  onSheet_ = true;
  return true;
}

// Draws one strip of the page. at.srcX and at.srcW choose the columns of the band to use, and
// at.dest is where they land on the sheet; drawImage scales them if the sizes differ. Fails when
// Begin was not called or a new sheet could not be started.
bool QtPrintSurface::DrawBand(const uint8_t* rows, size_t bytesPerLine, uint32_t lines,
                              const faximage::BandPlacement& at) {
  if (!painter_.isActive() || !Sheet()) return false;
  const QImage img = MonoImage(rows, bytesPerLine, lines);
  painter_.drawImage(QRect(at.dest.x, at.dest.y, at.dest.w, at.dest.h), img,
                     QRect(at.srcX, 0, at.srcW, static_cast<int>(lines)));
  return true;
}

bool QtPrintSurface::DrawPage(const uint8_t* rows, size_t bytesPerLine, uint32_t lines,
                              const faximage::PrintSize& size) {
  if (!painter_.isActive() || !Sheet()) return false;
  const QImage img = MonoImage(rows, bytesPerLine, lines);
  // The whole page is stretched from the sheet's top left corner to size.w by size.h.
  painter_.drawImage(QRect(0, 0, size.w, size.h), img);
  return true;
}

// The stored setting is tried first. The dialog is offered only when asking is allowed, an
// application object exists and service mode is off. It must run on the GUI thread, so another
// thread queues it to qApp and blocks until it returns; capturing chosen by reference depends on
// that block. After a pick the setting is read again, so a choice that still yields no printer
// ends as Failed, not Ready.
PrinterChoice ObtainPrinter(QWidget* owner, bool mayAsk, std::unique_ptr<QPrinter>& printer) {
  printer = CreatePrinterFromSetting(g_Settings.Texts()->PrintFaxPrnDrv);
  if (printer) return PrinterChoice::Ready;
  if (!mayAsk || qApp == nullptr || g_ServiceMode.load() != 0) return PrinterChoice::Failed;
  bool chosen = false;
  if (QThread::currentThread() == qApp->thread()) {
    chosen = ChoosePrinter(owner);
  } else {
    QMetaObject::invokeMethod(
        qApp, [&chosen] { chosen = ChoosePrinter(nullptr); }, Qt::BlockingQueuedConnection);
  }
  if (!chosen) return PrinterChoice::NoneSelected;
  printer = CreatePrinterFromSetting(g_Settings.Texts()->PrintFaxPrnDrv);
  return printer ? PrinterChoice::Ready : PrinterChoice::Failed;
}

// ---------------------------------------------------------------- entries

int AutoPrintReceivedFax(const std::string& path) {
  // No dialog but the printer choice and no message: every failure returns 0. An aborted run still
  // ends the surface and returns 1 unless a page failed.
  const faximage::PrintOptions options = PrintOptionsFromSettings();
  faximage::FaxPrintJob job(options, {});
  if (job.Open(path) != faximage::PrintOpenError::None) return 0;
  std::unique_ptr<QPrinter> printer;
  if (ObtainPrinter(nullptr, true, printer) != PrinterChoice::Ready) return 0;
  job.SetGeometry(PrinterGeometryOf(*printer));
  QtPrintSurface surface(*printer);
  if (!surface.Begin()) return 0;
  std::atomic<bool> abort{false};
  const faximage::PrintLoopResult r = job.Run(1, job.PageCount(), surface, abort);
  if (r.aborted) surface.Abort();
  surface.End();
  return r.failed ? 0 : 1;
}

int PrintEventFax(const FaxEvent& event, QWidget* owner) {
  int32_t expected = 0;
  // PrintingWord is moved from 0 to 1 atomically, so two prints cannot both start; an open Print
  // Fax window also counts as busy. Release's destructor puts it back to 0 on every return after
  // this point, early ones included.
  if (WindowOpen(ShellWindow::kPrintFax) || !PrintingWord.compare_exchange_strong(expected, 1)) {
    Prompt(owner, kInBoxCaption, "Tarvix for Windows Fax Print Driver is busy.", PromptButtons::kOk,
           PromptIcon::kInformation);
    return 0;
  }
  struct Release {
    ~Release() { PrintingWord.store(0); }
  } release;
  const std::string path = event.DestinationFile;
  faximage::FaxPrintJob job(PrintOptionsFromSettings(), {});
  const faximage::PrintOpenError open = job.Open(path);
  if (open == faximage::PrintOpenError::TooWide) return 0;  // ended without a message
  if (open != faximage::PrintOpenError::None) {
    Prompt(owner, kInBoxCaption, "Can not print this file because it is not a valid dcx or pcx. PFDlg.",
           PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  std::unique_ptr<QPrinter> printer;
  const PrinterChoice choice = ObtainPrinter(owner, true, printer);
  if (choice != PrinterChoice::Ready) {
    Prompt(owner, kInBoxCaption,
           choice == PrinterChoice::NoneSelected ? "No Printer selected. Unable to print fax." : kPrinterTrouble,
           PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  job.SetGeometry(PrinterGeometryOf(*printer));
  QtPrintSurface surface(*printer);
  if (!surface.Begin()) {
    Prompt(owner, kInBoxCaption, kPrinterTrouble, PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  // The progress window supplies the abort flag and shows the current page. The idle callback
  // pumps events for at most 1 ms each time, so the window repaints and its abort can be clicked
  // while printing runs on the GUI thread.
  CInboxPrintProgressDlg progress(event, owner);
  progress.Create();
  progress.show();
  const uint32_t pages = job.PageCount();
  const faximage::PrintLoopResult r = job.Run(
      1, pages, surface, progress.AbortFlag(),
      [&](uint32_t page) { progress.ShowPage(page, 1, pages); },
      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); });
  // Only a too-wide page met mid-job gets a message, with the file path in it; other page failures
  // just return 0.
  if (r.failed && r.failure == faximage::PageFailure::TooWide) {
    Prompt(owner, kInBoxCaption,
           StrFormat(kTooWideToPrint,
                     path.c_str()),
           PromptButtons::kOk, PromptIcon::kError);
  }
  if (r.aborted) surface.Abort();
  surface.End();
  progress.EndDialog(1);
  return r.failed ? 0 : 1;
}

}  // namespace tarvix
