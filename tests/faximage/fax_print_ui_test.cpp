// Printing faxes to a PDF file through Qt PrintSupport, checked with poppler (which
// nobody here wrote): pdfinfo counts the sheets (blank pages skipped, ranges honoured),
// pdfimages lists the pictures drawn, pdftoppm renders the sheets so the placement can
// be measured (scaled to fit, never enlarged, aspect kept). The Print Fax dialog is
// driven by its control ids; AutoPrintReceivedFax and PrintEventFax run as the
// auto-print thread and the InBox call them.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "faximage/dcx.h"
#include "faximage/ui/fax_print.h"
#include "faximage/ui/printfaxdlg.h"
#include "shell/app_state.h"
#include "shell/scheduler_notifier.h"
#include "support/byte_files.h"
#include "support/modal_driver.h"
#include "support/pdf_tools.h"
#include "support/temp_store.h"

using namespace tarvix;
using Bytes = std::vector<uint8_t>;

namespace {

struct PdfImage {
  int page, width, height;
};
// Runs pdfimages -list, skips its two heading lines and keeps one entry per row that parses. If
// the file is missing or pdfimages fails, there is no output and the result is empty.
std::vector<PdfImage> PdfImages(const std::string& pdf) {
  std::vector<PdfImage> images;
  std::istringstream in(CommandOutput("pdfimages -list '" + pdf + "' 2>/dev/null"));
  std::string line;
  std::getline(in, line);  // heading
  std::getline(in, line);  // rule
  while (std::getline(in, line)) {
    std::istringstream f(line);
    PdfImage i{};
    int num;
    std::string type;
    // The columns are page, image number, type, width and height, in that order. The number and
    // type are read only to get to the width, and anything after the height is ignored.
    if (f >> i.page >> num >> type >> i.width >> i.height) images.push_back(i);
  }
  return images;
}

// The box of dark pixels of one sheet rendered at dpi (grey PGM from pdftoppm).
struct Box {
  // All four stay -1 when no pixel on the sheet is dark. Callers compare W() and H() with expected
  // sizes, so an empty sheet fails those checks.
  int left = -1, top = -1, right = -1, bottom = -1;
  int W() const { return right - left + 1; }
  int H() const { return bottom - top + 1; }
};
// Renders one page with pdftoppm into scratch/sheet.pgm, overwriting the file on each call. It
// then reads the binary grey PGM and bounds every pixel darker than 128.
Box DarkBox(const std::string& pdf, int page, int dpi, const std::string& scratch) {
  Box b;
  const std::string out = scratch + "/sheet";
  CommandOutput("pdftoppm -gray -singlefile -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
      std::to_string(page) + " '" + pdf + "' '" + out + "' 2>/dev/null");
  const Bytes pgm = ReadAll(out + ".pgm");
  // The PGM text header (magic, width, height, maxval) fits easily in the first 64 bytes, so only
  // those are parsed as text.
  std::string head(pgm.begin(), pgm.begin() + std::min<size_t>(pgm.size(), 64));
  std::istringstream h(head);
  std::string magic;
  int w = 0, hgt = 0, max = 0;
  h >> magic >> w >> hgt >> max;
  // A render that failed or gave another format returns the box with all -1s instead of reading
  // pixel data.
  if (magic != "P5" || w <= 0) return b;
  // In a binary PGM exactly one whitespace byte follows maxval, and tellg points at it, so +1 is
  // the first pixel. Each pixel is read as one byte, which holds for maxval 255.
  const size_t start = static_cast<size_t>(h.tellg()) + 1;
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x)
      if (pgm[start + static_cast<size_t>(y) * w + x] < 128) {
        // Rows are scanned top-down, so top is set by the first dark row and bottom keeps moving
        // to the last. Left and right need min and max over every row.
        if (b.left < 0 || x < b.left) b.left = x;
        if (x > b.right) b.right = x;
        if (b.top < 0) b.top = y;
        b.bottom = y;
      }
  return b;
}

// A page with an 8-pixel black frame, white inside.
Bytes FramedRows(uint32_t lines, size_t bpl) {
  // Each row is bpl bytes of 1-bit pixels, 0xFF white and 0 black. With 216 bytes a row is 1728
  // pixels wide.
  Bytes rows(lines * bpl, 0xFF);
  for (uint32_t y = 0; y < lines; ++y) {
    uint8_t* r = &rows[y * bpl];
    if (y < 8 || y + 8 >= lines) {
      std::fill(r, r + bpl, 0);
    } else {
      r[0] = 0;
      r[bpl - 1] = 0;
    }
  }
  return rows;
}

// Each test gets a PDF target and the same four-page DCX. Printed pages can then be told apart by
// image size: 1728x100, 1728x2200 and 640x400.
class FaxPrintTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    MakeProgramFolder();
    pdf_ = dir_.Sub("out.pdf");
    // The setting is device,driver,port, and for the PDF driver the port is the output file.
    ApplySetting("PrintFaxPrnDrv", "Print to File (PDF),pdf," + pdf_);
    // Pages: 100 lines, a blank page of 18 lines, a letter page, a narrow small page.
    fax_ = dir_.Sub("fax.dcx");
    tarvix::faximage::DcxWriter w;
    EXPECT_TRUE(w.CreateDcxFile(fax_));
    // 216 bytes is 1728 pixels and 80 bytes is 640 pixels, which are the widths the pdfimages
    // checks expect.
    for (auto [lines, bpl] : {std::pair<uint32_t, size_t>{100, 216}, {18, 216}, {2200, 216}, {400, 80}})
      EXPECT_TRUE(w.AppendPage(FramedRows(lines, bpl), bpl, lines));
    EXPECT_TRUE(w.Close());
  }
  void TearDown() override {
    // Clears the dialog-open word and the shared printing word, so a test that fails midway does
    // not leave the next test refused as busy.
    WindowWords(ShellWindow::kPrintFax).open.store(0);
    PrintingWord.store(0);
    TempStoreTest::TearDown();
  }
  // Runs the dialog: range typed in, Print pressed; returns the modal result.
  int PrintWithDialog(const QString& first, const QString& last, std::function<void(CFaxPrintDlg&)> more = {}) {
    CFaxPrintDlg dlg(fax_);
    // A zero-delay single shot runs only once DoModal's event loop is going, so the controls
    // already exist when they are filled in and clicked.
    QTimer::singleShot(0, &dlg, [&] {
      if (more) more(dlg);
      dlg.Ctl<QLineEdit>(CFaxPrintDlg::IDC_FIRST)->setText(first);
      dlg.Ctl<QLineEdit>(CFaxPrintDlg::IDC_LAST)->setText(last);
      dlg.Ctl<QPushButton>(CFaxPrintDlg::IDC_PRINT)->click();
      // If Print was refused, the dialog is still open. Clicking Cancel ends the modal loop, so
      // DoModal returns kResultCancel instead of blocking the test.
      if (dlg.isVisible()) dlg.Ctl<QPushButton>(CFaxPrintDlg::IDC_CANCEL)->click();
    });
    return dlg.DoModal();
  }
  std::string pdf_, fax_;
};

TEST_F(FaxPrintTest, ScaleToPrinterBlankPageSkippedSizesAndPlacement) {
  EXPECT_EQ(PrintWithDialog("1", "4"), CFaxPrintDlg::kResultOk);
  EXPECT_TRUE(prompter_.Requests().empty()) << prompter_.Last().text;
  EXPECT_EQ(PdfPageCount(pdf_), 3) << "the 18-line page is not printed";
  const std::vector<PdfImage> images = PdfImages(pdf_);
  // Three images for three sheets: one per page drawn, with the 18-line page left out.
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].page, 1);
  EXPECT_EQ(images[0].width, 1728);
  EXPECT_EQ(images[0].height, 100);
  EXPECT_EQ(images[1].width, 1728);
  EXPECT_EQ(images[1].height, 2200);
  EXPECT_EQ(images[2].page, 3);
  EXPECT_EQ(images[2].width, 640);
  EXPECT_EQ(images[2].height, 400);

  // The printable area as the printer reports it, in inches, and its top left.
  std::unique_ptr<QPrinter> printer = CreatePrinterFromSetting(g_Settings.Texts()->PrintFaxPrnDrv);
  ASSERT_TRUE(printer);
  // Device pixels over logical dpi give the printable width and height in inches.
  const double pw = static_cast<double>(printer->width()) / printer->logicalDpiX();
  const double ph = static_cast<double>(printer->height()) / printer->logicalDpiY();
  const QRectF paint = printer->pageLayout().paintRect(QPageLayout::Inch);
  constexpr int dpi = 100;
  // The small page (3.2 x 2 in) fits: printed at its own size, not enlarged, at the
  // top left of the printable area.
  const Box small = DarkBox(pdf_, 3, dpi, dir_.path());
  EXPECT_NEAR(small.W(), 3.2 * dpi, 2);
  EXPECT_NEAR(small.H(), 2.0 * dpi, 2);
  EXPECT_NEAR(small.left, paint.left() * dpi, 2);
  EXPECT_NEAR(small.top, paint.top() * dpi, 2);
  // The letter page (8.64 x 11 in) is shrunk to fit, its aspect kept.
  const Box letter = DarkBox(pdf_, 2, dpi, dir_.path());
  // The smaller of the two ratios makes both sides fit: 8.64 in is 1728/200 and 11 in is 2200/200.
  // EXPECT_LT confirms the page really had to shrink on this printer.
  const double scale = std::min(pw / 8.64, ph / 11.0);
  EXPECT_LT(scale, 1.0);
  EXPECT_NEAR(letter.W(), 8.64 * scale * dpi, 2);
  EXPECT_NEAR(letter.H(), 11.0 * scale * dpi, 2);
  EXPECT_LE(letter.W(), pw * dpi + 1);
  EXPECT_LE(letter.H(), ph * dpi + 1);
  // Keeping the aspect means width over height stays 1728/2200, which is about 0.785.
  EXPECT_NEAR(static_cast<double>(letter.W()) / letter.H(), 1728.0 / 2200.0, 0.01);
}

TEST_F(FaxPrintTest, RangeHonouredAndBadRangeRefused) {
  EXPECT_EQ(PrintWithDialog("3", "4"), CFaxPrintDlg::kResultOk);
  EXPECT_EQ(PdfPageCount(pdf_), 2);
  const std::vector<PdfImage> images = PdfImages(pdf_);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].height, 2200) << "page 3 first";
  EXPECT_EQ(images[1].width, 640) << "then page 4";

  // The file is removed so that PathExists below shows whether a refused range printed anything.
  std::remove(pdf_.c_str());
  struct Case {
    const char* first;
    const char* last;
    const char* why;
  } bad[] = {{"2", "1", "last before first"}, {"0", "2", "first 0"}, {"1", "5", "past the last page"}, {"", "", "empty"}};
  for (const Case& c : bad) {
    prompter_.Clear();
    // kResultCancel here comes from the fallback Cancel click, which proves Print left the dialog
    // open.
    EXPECT_EQ(PrintWithDialog(c.first, c.last), CFaxPrintDlg::kResultCancel) << c.why << ": the dialog stayed";
    ASSERT_EQ(prompter_.Requests().size(), 1u) << c.why;
    EXPECT_EQ(prompter_.Last().text, "The Page Number(s) are invalid.") << c.why;
    EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows Print Fax");
    EXPECT_FALSE(tarvix::faximage::PathExists(pdf_)) << c.why << ": nothing printed";
  }
}

TEST_F(FaxPrintTest, ActualSizeDitheredPrintsBands) {
  const int result = PrintWithDialog("1", "1", [](CFaxPrintDlg& d) {
    d.Ctl<QRadioButton>(CFaxPrintDlg::IDC_PRE300)->setChecked(true);
    d.Ctl<QRadioButton>(CFaxPrintDlg::IDC_ACTUAL)->setChecked(true);
  });
  EXPECT_EQ(result, CFaxPrintDlg::kResultOk);
  // Choosing Pre 300 X 300 is stored as ScalingFactor 2 and Actual Size as PrnAspect 0.
  EXPECT_EQ(g_Settings.ScalingFactor.load(), 2) << "the choice is stored";
  EXPECT_EQ(g_Settings.PrnAspect.load(), 0);
  EXPECT_EQ(PdfPageCount(pdf_), 1);
  const std::vector<PdfImage> images = PdfImages(pdf_);
  // 100 source lines: six bands of 16 (24 output lines each) and one of 4 (6 lines).
  ASSERT_EQ(images.size(), 7u);
  // 16 source lines become 24 output lines in each band, which is 1.5 times the lines.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(images[i].height, 24) << i;
  EXPECT_EQ(images[6].height, 6);
  std::unique_ptr<QPrinter> printer = CreatePrinterFromSetting(g_Settings.Texts()->PrintFaxPrnDrv);
  const tarvix::faximage::PrinterGeometry g = PrinterGeometryOf(*printer);
  // The overhang is in printer dots and is converted to 300-per-inch pixels before being
  // subtracted.
  const int overhang = g.overhang * 300 / g.dpiX;
  // 324 bytes a line is 2592 pixels.
  EXPECT_EQ(images[0].width, 2592 - overhang) << "324 bytes a line, the overhang cropped";
  // The bands stack down the sheet at the band height: the frame's top and bottom rows
  // are 100 source lines apart, about 100/16 bands of 11/135 in.
  const Box box = DarkBox(pdf_, 1, 100, dir_.path());
  // Six full bands plus 4/16 of one, in printer dots, converted to 100-dpi pixels, with 3 pixels
  // of slack.
  EXPECT_NEAR(box.H(), (6 * g.bandHeight + g.bandHeight * 4 / 16) * 100.0 / g.dpiY, 3);
  EXPECT_NEAR(box.W(), g.horzRes * 100.0 / g.dpiX, 3) << "API and Pre 300 X 300 stretch to the printable width";
}

// Opening the dialog with kSettingsOnly shows Apply instead of Print and never reads a fax.
TEST_F(FaxPrintTest, SettingsOnlyApplyStoresAndPrintsNothing) {
  CFaxPrintDlg dlg(CFaxPrintDlg::kSettingsOnly);
  QTimer::singleShot(0, &dlg, [&] {
    EXPECT_FALSE(dlg.Ctl(CFaxPrintDlg::IDC_RANGE)->isVisible()) << "no page range";
    EXPECT_EQ(dlg.Ctl<QPushButton>(CFaxPrintDlg::IDC_PRINT)->text(), "Apply");
    EXPECT_TRUE(dlg.Ctl<QRadioButton>(CFaxPrintDlg::IDC_SCALE)->isChecked()) << "the stored PrnAspect 1";
    EXPECT_TRUE(WindowOpen(ShellWindow::kPrintFax)) << "the printing-busy flag while open";
    dlg.Ctl<QRadioButton>(CFaxPrintDlg::IDC_HP300)->setChecked(true);
    dlg.Ctl<QRadioButton>(CFaxPrintDlg::IDC_ACTUAL)->setChecked(true);
    dlg.Ctl<QRadioButton>(CFaxPrintDlg::IDC_LIGHT)->setChecked(true);
    // Apply stores the choices and closes the dialog; no print job is started.
    dlg.Ctl<QPushButton>(CFaxPrintDlg::IDC_PRINT)->click();
  });
  EXPECT_EQ(dlg.DoModal(), CFaxPrintDlg::kResultOk);
  EXPECT_FALSE(WindowOpen(ShellWindow::kPrintFax));
  // HP300 is stored as ScalingFactor 3 and Light as Dither 1.
  EXPECT_EQ(g_Settings.ScalingFactor.load(), 3);
  EXPECT_EQ(g_Settings.PrnAspect.load(), 0);
  EXPECT_EQ(g_Settings.Dither.load(), 1);
  // The read defaults to 0, so 1 shows the value was written to the stored settings and not only
  // kept in memory.
  EXPECT_EQ(RegReadInt(kSectionConfigure, "Dither", 0), 1) << "stored in the settings";
  EXPECT_EQ(RegReadInt(kSectionConfigure, "ScalingFactor", 0), 3);
  EXPECT_FALSE(tarvix::faximage::PathExists(pdf_));
}

// A first page 297 bytes wide is one byte over the 296 limit. The dialog ends with Cancel before
// any range is typed, so no timer is needed.
TEST_F(FaxPrintTest, TooWideFirstPageEndsTheDialog) {
  tarvix::faximage::DcxWriter w;
  ASSERT_TRUE(w.CreateDcxFile(fax_));
  ASSERT_TRUE(w.AppendPage(FramedRows(30, 297), 297, 30));
  ASSERT_TRUE(w.Close());
  CFaxPrintDlg dlg(fax_);
  EXPECT_EQ(dlg.DoModal(), CFaxPrintDlg::kResultCancel);
  EXPECT_EQ(prompter_.Last().text, "Cannot Print " + fax_ + ".\nIt is too Wide (297).\n296 Bytes is the Max.");
  // Sixty bytes of value 10 are neither a DCX nor a PCX, which gives the second refusal message.
  WriteAll(fax_, Bytes(60, 10));
  CFaxPrintDlg tiny(fax_);
  EXPECT_EQ(tiny.DoModal(), CFaxPrintDlg::kResultCancel);
  EXPECT_EQ(prompter_.Last().text, "Can not print this file because it is not a valid dcx or pcx. PFDlg.");
}

// Pages are printed in order until the 297-byte page. Page 1 is on the sheet, and page 3 is never
// reached even though the range covers it.
TEST_F(FaxPrintTest, TooWidePageInTheMiddleStopsTheJobAfterThePageBefore) {
  tarvix::faximage::DcxWriter w;
  ASSERT_TRUE(w.CreateDcxFile(fax_));
  ASSERT_TRUE(w.AppendPage(FramedRows(100, 216), 216, 100));
  ASSERT_TRUE(w.AppendPage(FramedRows(100, 297), 297, 100));
  ASSERT_TRUE(w.AppendPage(FramedRows(100, 216), 216, 100));
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(PrintWithDialog("1", "3"), CFaxPrintDlg::kResultOk);
  EXPECT_EQ(PdfPageCount(pdf_), 1) << "the page before is printed";
  EXPECT_EQ(prompter_.Last().text,
            "Can not print\n" + fax_ + "\nIt is too Wide. . .\nNormally Faxes are 1728 pixels (216 bytes) wide.");
}

TEST_F(FaxPrintTest, AutoPrintAndInboxPrint) {
  // The return value of 1 is success. The blank 18-line page is skipped here just as in the
  // dialog.
  EXPECT_EQ(AutoPrintReceivedFax(fax_), 1);
  EXPECT_EQ(PdfPageCount(pdf_), 3) << "every page but the blank one";
  EXPECT_TRUE(prompter_.Requests().empty()) << "no box under automatic printing";
  WriteAll(dir_.Sub("junk.dcx"), Bytes(10, 1));
  // A bad file returns 0 and, unlike the dialog, shows no message box.
  EXPECT_EQ(AutoPrintReceivedFax(dir_.Sub("junk.dcx")), 0);
  EXPECT_TRUE(prompter_.Requests().empty());

  std::remove(pdf_.c_str());
  // With PrintBlankPage set, the 18-line page is printed as well, giving 4 sheets.
  g_Settings.PrintBlankPage = 1;
  FaxEvent ev = NewFaxEvent();
  SafeStrCpy(ev.DestinationFile, fax_.c_str(), sizeof ev.DestinationFile);
  SafeStrCpy(ev.RemoteId, "+1 555 0100", sizeof ev.RemoteId);
  SafeStrCpy(ev.Subject, "Quarterly figures", sizeof ev.Subject);
  ev.Pages = 4;
  EXPECT_NE(PrintEventFax(ev), 0);
  EXPECT_EQ(PdfPageCount(pdf_), 4) << "PrintBlankPage prints the short page too";
  // PrintEventFax takes PrintingWord while it prints and sets it back to 0 when it finishes.
  EXPECT_EQ(PrintingWord.load(), 0) << "the busy word is given back";

  // A nonzero PrintingWord counts as another print in progress, so the call is refused and the
  // busy message is shown.
  PrintingWord.store(1);
  EXPECT_EQ(PrintEventFax(ev), 0) << "refused while another print runs";
  EXPECT_EQ(prompter_.Last().text, "Tarvix for Windows Fax Print Driver is busy.");
}

TEST_F(FaxPrintTest, PrinterSettingSplitAndMissingPrinter) {
  // Spaces after the commas are trimmed from each field, and joining writes the fields back with
  // no spaces.
  const PrinterSetting p = SplitPrinterSetting("Office Laser, cups, /dev/null");
  EXPECT_EQ(p.device, "Office Laser");
  EXPECT_EQ(p.driver, "cups");
  EXPECT_EQ(p.port, "/dev/null");
  EXPECT_EQ(JoinPrinterSetting(p), "Office Laser,cups,/dev/null");
  // 200 + 1 + 1 characters plus two commas is 204, which the join cuts to 180.
  EXPECT_EQ(JoinPrinterSetting({std::string(200, 'a'), "b", "c"}).size(), 180u);
  EXPECT_EQ(CreatePrinterFromSetting("No Such Printer Anywhere,cups,"), nullptr);
  // The PDF driver with an empty port gives no printer, because there is no file to write.
  EXPECT_EQ(CreatePrinterFromSetting("Print to File (PDF),pdf,"), nullptr) << "a PDF needs its file";
  // With no printer and service mode on (no questions), the automatic print gives up.
  ApplySetting("PrintFaxPrnDrv", "No Such Printer Anywhere,cups,");
  // Service mode suppresses questions, so a missing printer makes AutoPrintReceivedFax return 0 at
  // once. The mode is reset so it does not leak into later tests.
  g_ServiceMode = 1;
  EXPECT_EQ(AutoPrintReceivedFax(fax_), 0);
  g_ServiceMode = 0;
}

}  // namespace
