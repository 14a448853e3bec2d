// The page loop's printer on Qt PrintSupport, and the steps every print entry shares:
// getting a printer for PrintFaxPrnDrv (asking once when it does not exist) and
// running the loop between StartDoc and EndDoc. Used by the Print Fax dialog,
// PrintEventFax and AutoPrintReceivedFax.
#pragma once

#include <QPainter>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "faximage/print_layout.h"

class QPrinter;
class QWidget;

namespace tarvix {

class QtPrintSurface final : public faximage::PrintSurface {
 public:
  explicit QtPrintSurface(QPrinter& printer) : printer_(printer) {}
  // StartDoc with the document name; false when the printer refused.
  bool Begin();
  // AbortDoc.
  void Abort();
  // EndDoc.
  bool End();

  // A sheet is begun only when something is drawn on it, so a skipped page never
  // leaves an empty sheet.
  bool StartPage() override;
  bool EndPage() override;
  bool DrawBand(const uint8_t* rows, size_t bytesPerLine, uint32_t lines, const faximage::BandPlacement& at) override;
  bool DrawPage(const uint8_t* rows, size_t bytesPerLine, uint32_t lines, const faximage::PrintSize& size) override;
  int SheetsDrawn() const { return sheets_; }

 private:
  bool Sheet();
  QPrinter& printer_;
  QPainter painter_;
  bool wanted_ = false;
  bool onSheet_ = false;
  int sheets_ = 0;
};

// What became of getting a printer.
enum class PrinterChoice { Ready, NoneSelected, Failed };
// Makes the printer of PrintFaxPrnDrv; when that fails and asking is allowed, runs the
// printer dialog once, stores the choice and tries again.
PrinterChoice ObtainPrinter(QWidget* owner, bool mayAsk, std::unique_ptr<QPrinter>& printer);

}  // namespace tarvix
