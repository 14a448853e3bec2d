// The fax viewer and the Print Fax dialog on a real desktop (Xvfb, openbox): the test
// starts the desktop and runs the cases below in a child process on it. Each case
// shows its window with a typed fax, checks that the page is on the screen (dark ink
// inside the viewer's frame; the dialog whole on the screen) and, when
// TARVIX_SCREENSHOT_DIR is set, saves a picture of the screen for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdlib>

#include "faximage/dcx.h"
#include "faximage/pagefont.h"
#include "faximage/ui/faxviewerdlg.h"
#include "faximage/ui/printfaxdlg.h"
#include "support/desktop_session.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"
#include "support/window_settle.h"

using namespace tarvix;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr const char kChild[] = "TARVIX_VIEWER_DESKTOP_CHILD";

bool InChild() {
  return std::getenv(kChild) != nullptr;
}

// A typed letter page: each text line drawn with the page font, rows doubled.
Bytes LetterRows(const std::vector<std::string>& text, uint32_t lines) {
  Bytes rows(lines * 216, 0xFF);
  uint32_t y = 120;
  for (const std::string& line : text) {
    for (int r = 0; r < tarvix::faximage::kPageFontRows && y + 1 < lines; ++r, y += 2) {
      tarvix::faximage::DrawTextRow("    " + line, r, &rows[y * 216]);
      std::copy_n(&rows[y * 216], 216, &rows[(y + 1) * 216]);
    }
    y += 14;
  }
  // A rule under the letterhead.
  for (uint32_t ry = 190; ry < 194; ++ry) std::fill_n(&rows[ry * 216 + 12], 192, 0);
  return rows;
}

std::string TypedFax(const std::string& path) {
  tarvix::faximage::DcxWriter w;
  EXPECT_TRUE(w.CreateDcxFile(path));
  const std::vector<std::string> page1 = {
      "NORTHWIND SUPPLY CO.                 Fax +1 555 0100",
      "",
      "",
      "To:      Ann Example, Purchasing",
      "From:    Order Desk",
      "Date:    12 December",
      "Pages:   3 including this one",
      "",
      "Re: Your order 4471",
      "",
      "Dear Ms Example,",
      "",
      "Thank you for your order of 3 December. The items",
      "listed on the following pages were shipped today",
      "by road freight and should reach you by Tuesday.",
      "",
      "Please check the delivery against the packing list",
      "and call us within five days if anything is short",
      "or damaged.",
      "",
      "Kind regards,",
      "",
      "The Order Desk"};
  const std::vector<std::string> page2 = {"PACKING LIST - ORDER 4471", "", "  12  Ledger books, A4, ruled",
                                          "   4  Toner cartridges, black", "   2  Paper, 80 g, 5 boxes"};
  for (const auto& text : {page1, page2, page2}) EXPECT_TRUE(w.AppendPage(LetterRows(text, 2200), 216, 2200));
  EXPECT_TRUE(w.Close());
  return path;
}

void Save(const QImage& image, const char* name) {
  if (const char* dir = std::getenv("TARVIX_SCREENSHOT_DIR")) image.save(QString("%1/%2").arg(dir, name));
}

bool Exposed(QWidget* w) {
  return w->isVisible() && w->windowHandle() != nullptr && w->windowHandle()->isExposed();
}

}  // namespace

TEST(ViewerDesktop, ViewerAndPrintDialogOnADesktop) {
  if (InChild()) GTEST_SKIP() << "this is the child";
  DesktopSession desktop;
  std::string why;
  if (!desktop.StartServer(&why)) GTEST_SKIP() << "no X server: " << why;
  ASSERT_TRUE(desktop.StartDesktop(&why)) << why;
  EXPECT_EQ(RunChildCasesOnDisplay(desktop.Display(), "ViewerOnTheDesktop.*", kChild), 0)
      << "the cases on " << desktop.Display() << " failed (see above)";
  desktop.Stop();
}

class ViewerOnTheDesktop : public TempStoreTest {
 protected:
  void SetUp() override {
    if (!InChild()) GTEST_SKIP() << "runs on the desktop the parent starts";
    TempStoreTest::SetUp();
    MakeProgramFolder();
    fax_ = TypedFax(dir_.Sub("00000042.dcx"));
  }
  std::string fax_;
};

TEST_F(ViewerOnTheDesktop, ViewerShowsTheFaxMaximised) {
  CFaxViewerDlg::SetCurrentPath(fax_);
  CFaxViewerDlg viewer;
  QTimer::singleShot(0, &viewer, [&] {
    ASSERT_TRUE(PumpUntil([&] { return Exposed(&viewer) && viewer.FileOpen() && !viewer.PageImage().isNull(); }, 10000));
    EXPECT_TRUE(FillsDesktop(SettleFrame(&viewer))) << "shown maximised";
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    Save(screen, "fax_viewer.png");
    // Ink of the page on the screen, inside the viewer's client area.
    const QRect inside = viewer.geometry().adjusted(20, 60, -20, -20);
    int dark = 0;
    for (int y = inside.top(); y < inside.bottom(); y += 2)
      for (int x = inside.left(); x < inside.right(); x += 2)
        if (qGray(screen.pixel(x, y)) < 80) ++dark;
    EXPECT_GT(dark, 200) << "the typed page is drawn";
    EXPECT_EQ(viewer.windowTitle().toStdString(), "Fax Viewer  Page 1 of 3   " + fax_);
    viewer.EndDialog(1);
  });
  viewer.DoModal();
}

TEST_F(ViewerOnTheDesktop, PrintDialogWholeOnTheScreen) {
  ApplySetting("PrintFaxPrnDrv", "Print to File (PDF),pdf," + dir_.Sub("out.pdf"));
  CFaxPrintDlg dlg(fax_);
  QTimer::singleShot(0, &dlg, [&] {
    ASSERT_TRUE(PumpUntil([&] { return Exposed(&dlg); }, 10000));
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(desk.contains(SettleFrame(&dlg))) << "the whole dialog on the screen";
    EXPECT_EQ(dlg.Ctl<QLabel>(CFaxPrintDlg::IDC_PAGES)->text().toStdString(), "0003");
    Save(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "print_fax_dialog.png");
    dlg.EndDialog(CFaxPrintDlg::kResultCancel);
  });
  dlg.DoModal();
}
