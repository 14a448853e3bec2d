// The fax viewer window driven by its commands and keys: pages, zoom, the page chooser,
// the Fax-Accumulator, event browsing through a list window that answers 33008, the
// default fax on closing, its error boxes, and Zoom/Edit through a stand-in paint
// program run as a process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QTimer>
#include <fstream>
#include <random>

#include "faximage/dcx.h"
#include "faximage/ui/faxviewerdlg.h"
#include "faximage/viewer_browse.h"
#include "faximage/zoomedit.h"
#include "shell/scheduler_notifier.h"
#include "support/byte_files.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"

using namespace tarvix;
using Bytes = std::vector<uint8_t>;

namespace {

// The same as the other test's Rows but always 216 bytes per line with about one byte in six
// random; seeds start at 1 per page in Dcx, so page n can be rebuilt with Rows(lines, n).
Bytes Rows(uint32_t lines, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes rows(lines * 216, 0xFF);
  for (auto& b : rows)
    if (rng() % 6 == 0) b = static_cast<uint8_t>(rng());
  return rows;
}

// Sends only a key press, synchronously, so its effect is in place when this returns.
void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
}

// A list window that answers the viewer's browse requests from a list of paths.
class FakeListWindow : public PortDialog {
 public:
  // The list window is built on PortDialog with the id shown; the paths are indexed by event
  // number.
  explicit FakeListWindow(std::vector<std::string> paths) : PortDialog(314), paths_(std::move(paths)) {}
  std::vector<int32_t> selected;

 protected:
  // Only the viewer's browse command is answered here and every other command goes to PortDialog;
  // the answer works on the global browse record the viewer filled in.
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override {
    if (id != ID_VIEWER_EVENT_BROWSE) return PortDialog::OnCommand(id, param, block);
    AnswerViewerEventBrowse(g_ViewerEventBrowse, [this](int32_t i) {
      selected.push_back(i);
      return paths_[static_cast<size_t>(i)];
    });
    return true;
  }

 private:
  std::vector<std::string> paths_;
};

class FaxViewerTest : public TempStoreTest {
 protected:
  // Each test starts with a three-page fax of 300, 500 and 700 lines as the viewer's current file.
  void SetUp() override {
    TempStoreTest::SetUp();
    program_ = MakeProgramFolder();
    fax_ = Dcx(dir_.Sub("three.dcx"), {300, 500, 700});
    CFaxViewerDlg::SetCurrentPath(fax_);
  }
  // Clears the message pump hook, browse flag and print-busy word so that a test which sets them
  // cannot affect the next one.
  void TearDown() override {
    SetMessagePumpHook(nullptr);
    g_ViewerEventBrowse.browseOn = 0;
    PrintingWord = 0;
    TempStoreTest::TearDown();
  }
  std::string Dcx(const std::string& path, std::initializer_list<uint32_t> pages) {
    tarvix::faximage::DcxWriter w;
    EXPECT_TRUE(w.CreateDcxFile(path));
    unsigned seed = 1;
    for (uint32_t lines : pages) EXPECT_TRUE(w.AppendPage(Rows(lines, seed++), 216, lines));
    EXPECT_TRUE(w.Close());
    return path;
  }
  // Runs the viewer with the driver once it shows a file.
  void RunViewer(const std::function<void(CFaxViewerDlg&)>& drive, bool waitForFile = true) {
    // The viewer is built for a 1280-pixel screen.
    CFaxViewerDlg viewer(nullptr, 1280);
    // The zero-delay timer runs the driver inside DoModal's event loop once it has started.
    QTimer::singleShot(0, &viewer, [&] {
      // Waits up to 10000 for the file to be open and a page image to exist; a test on a file that
      // never opens passes false.
      if (waitForFile) EXPECT_TRUE(PumpUntil([&] { return viewer.FileOpen() && !viewer.PageImage().isNull(); }, 10000));
      drive(viewer);
      // Ends the dialog if the driver left it open, so DoModal returns and the test can finish.
      if (viewer.isVisible()) viewer.EndDialog(1);
    });
    viewer.DoModal();
  }
  std::string Title(CFaxViewerDlg& v) { return v.windowTitle().toStdString(); }
  std::string program_, fax_;
};

TEST_F(FaxViewerTest, PagesZoomAndChooser) {
  RunViewer([&](CFaxViewerDlg& v) {
    EXPECT_EQ(Title(v), "Fax Viewer  Page 1 of 3   " + fax_);
    EXPECT_EQ(v.PageImage().width(), 1280) << "Default Size on a 1280-pixel screen";
    EXPECT_EQ(v.PageImage().height(), static_cast<int>(v.Zoom().PageHeight(300)));
    EXPECT_FALSE(v.Action(tarvix::faximage::ID_ZOOM_DEFAULT)->isEnabled()) << "the zoom in force is greyed";
    // A posted command is handled later in the event loop, so the test pumps until the page
    // changes, while the keys below act at once.
    PostWindowCommand(v.Handle(), CFaxViewerDlg::ID_PAGE_NEXT);
    EXPECT_TRUE(PumpUntil([&] { return v.CurrentPage() == 2; }));
    Key(&v, Qt::Key_Period, Qt::NoModifier, ".");
    EXPECT_EQ(v.CurrentPage(), 3u);
    EXPECT_EQ(Title(v), "Fax Viewer  Page 3 of 3   " + fax_);
    Key(&v, Qt::Key_Period, Qt::NoModifier, ".");
    EXPECT_EQ(v.CurrentPage(), 1u) << "after the last page comes the first";
    Key(&v, Qt::Key_Comma, Qt::NoModifier, ",");
    EXPECT_EQ(v.CurrentPage(), 3u) << "before the first the last";
    // The digit keys pick zoom targets: 5 for 50%, 1 for 100%, and d for Default Size.
    Key(&v, Qt::Key_5, Qt::NoModifier, "5");
    EXPECT_EQ(v.PageImage().width(), 864) << "50%";
    EXPECT_FALSE(v.Action(tarvix::faximage::ID_ZOOM_50)->isEnabled());
    EXPECT_TRUE(v.Action(tarvix::faximage::ID_ZOOM_DEFAULT)->isEnabled());
    Key(&v, Qt::Key_1, Qt::NoModifier, "1");
    EXPECT_EQ(v.PageImage().width(), 1728) << "100%";
    Key(&v, Qt::Key_D, Qt::NoModifier, "d");
    EXPECT_EQ(v.PageImage().width(), 1280);
    EXPECT_EQ(v.CurrentPage(), 3u) << "zoom keeps the page";
    Key(&v, Qt::Key_P, Qt::NoModifier, "p");
    auto* chooser = v.Ctl<QComboBox>(CFaxViewerDlg::IDC_PAGE_CHOOSER);
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->count(), 3);
    // The chooser starts on the page after the one shown, wrapping from page 3 to page 1.
    EXPECT_EQ(chooser->currentIndex(), 0) << "with the last page shown, page 1 is offered";
    chooser->hidePopup();
    // Choosing index 1 shows page 2 and hides the chooser.
    emit chooser->activated(1);
    EXPECT_EQ(v.CurrentPage(), 2u);
    EXPECT_FALSE(chooser->isVisible());
    Key(&v, Qt::Key_Escape);
  });
  // Closing the viewer with Escape stores the shown fax as the default fax.
  EXPECT_STREQ(g_Settings.Texts()->DftFax, fax_.c_str()) << "the fax shown becomes the default fax";
}

TEST_F(FaxViewerTest, AccumulatorSaveAndConvert) {
  RunViewer([&](CFaxViewerDlg& v) {
    EXPECT_EQ(v.Action(CFaxViewerDlg::ID_ACCUM_SAVE)->text().toStdString(), "&Save this fax to Fax-Accumulator(3 pages)");
    // Convert is greyed while the accumulator is empty.
    EXPECT_FALSE(v.Action(CFaxViewerDlg::ID_ACCUM_CONVERT)->isEnabled());
    v.Action(CFaxViewerDlg::ID_ACCUM_SAVE)->trigger();
    EXPECT_FALSE(v.Action(CFaxViewerDlg::ID_ACCUM_SAVE)->isEnabled()) << "greyed until the next page is shown";
    EXPECT_EQ(v.Action(CFaxViewerDlg::ID_ACCUM_CONVERT)->text().toStdString(), "&Convert Fax-Accumulator to Fax(3 pages)");
    // The action is enabled by hand so the same three pages can be saved a second time, making
    // six.
    v.Action(CFaxViewerDlg::ID_ACCUM_SAVE)->setEnabled(true);
    v.Action(CFaxViewerDlg::ID_ACCUM_SAVE)->trigger();
    EXPECT_EQ(tarvix::faximage::AccumulatorPageCount(g_Paths.FaxAccumDir), 6u);
    v.Action(CFaxViewerDlg::ID_ACCUM_CONVERT)->trigger();
    // After Convert the viewer switches to the new fax, and the accumulator is left empty.
    EXPECT_NE(CFaxViewerDlg::CurrentPath(), fax_) << "the new fax is shown";
    EXPECT_EQ(v.PageCount(), 6u);
    EXPECT_EQ(tarvix::faximage::AccumulatorPageCount(g_Paths.FaxAccumDir), 0u);
    EXPECT_EQ(v.Action(CFaxViewerDlg::ID_ACCUM_CLEAR)->text().toStdString(), "C&lear Fax-Accumulator(0 pages)");
  });
}

TEST_F(FaxViewerTest, EventBrowsingThroughTheListWindow) {
  const std::string other = Dcx(dir_.Sub("other.dcx"), {200});
  // Seven events; the viewer shows the third (index 2). Index 3 has no fax file.
  FakeListWindow list({fax_, other, fax_, dir_.Sub("gone.dcx"), other, other, other});
  ASSERT_TRUE(list.Create());
  // The viewer's wait for the answer lets the list window's commands through.
  SetMessagePumpHook([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
  // The viewer starts on index 2 of the seven events, with the list window as the one that
  // answers.
  g_ViewerEventBrowse.Open(list.Handle(), 2, 6);
  bool closedByBrowse = false;
  RunViewer([&](CFaxViewerDlg& v) {
    // Ctrl+PageDown asks for the next event and Ctrl+PageUp for the previous one.
    Key(&v, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(Title(v), "Event 4 of 7 has no viewable fax");
    EXPECT_FALSE(v.FileOpen());
    Key(&v, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_TRUE(v.FileOpen());
    EXPECT_EQ(Title(v), "Fax Viewer  Page 1 of 3   " + fax_) << "back on the third event";
    Key(&v, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(Title(v), "Fax Viewer  Page 1 of 1   " + other);
    Key(&v, Qt::Key_PageUp, Qt::ControlModifier);
    Key(&v, Qt::Key_PageUp, Qt::ControlModifier);  // before the first event: the viewer closes
    closedByBrowse = !v.isVisible();
  });
  EXPECT_TRUE(closedByBrowse);
  // The last request, before index 0, selects nothing, which is why index 0 appears only once.
  EXPECT_EQ(list.selected, (std::vector<int32_t>{3, 2, 1, 0}));
  list.EndDialog(1);
}

TEST_F(FaxViewerTest, BadFilesAndBusyPrinting) {
  // Sixty bytes of 1 are neither a valid DCX nor PCX.
  WriteAll(dir_.Sub("tiny.dcx"), Bytes(60, 1));
  CFaxViewerDlg::SetCurrentPath(dir_.Sub("tiny.dcx"));
  // The file never opens, so the driver waits for the two error boxes instead of a page.
  RunViewer([&](CFaxViewerDlg& v) { EXPECT_TRUE(PumpUntil([&] { return prompter_.Requests().size() >= 2; })); },
            false);
  ASSERT_GE(prompter_.Requests().size(), 2u);
  EXPECT_EQ(prompter_.Requests()[0].text, "UnZipFaxToScreen Error 1");
  EXPECT_EQ(prompter_.Requests()[0].caption, "Tarvix for Windows Fax Viewer");
  EXPECT_EQ(prompter_.Requests()[1].text, "Can not view this file because it is not a valid dcx or pcx. (1) FVDlg");

  prompter_.Clear();
  CFaxViewerDlg::SetCurrentPath(fax_);
  // A nonzero PrintingWord makes Print report the print driver as busy.
  PrintingWord = 1;
  RunViewer([&](CFaxViewerDlg& v) {
    v.Action(CFaxViewerDlg::ID_FILE_PRINT)->trigger();
    EXPECT_EQ(prompter_.Last().text, "Tarvix for Windows Fax Print Driver is busy.");
    EXPECT_TRUE(v.FileOpen()) << "the fax is shown again";
  });
}

// A stand-in paint program: inverts the picture with netpbm.
std::string Inverter(const std::string& dir) {
  const std::string path = dir + "/invert.sh";
  // The script converts the BMP it is given to PNM, inverts it and writes it back as a 1-bit BMP,
  // replacing the file only when the pipeline succeeds.
  std::ofstream(path) << "#!/bin/sh\nbmptopnm \"$1\" | pnminvert | ppmtobmp -bpp 1 > \"$1.new\" && mv \"$1.new\" \"$1\"\n";
  chmod(path.c_str(), 0755);
  return path;
}

TEST_F(FaxViewerTest, ZoomEditFromTheViewerWithAStandInPaintProgram) {
  ApplySetting("PaintProgram", Inverter(dir_.path()));
  const Bytes before = ReadAll(fax_);
  RunViewer([&](CFaxViewerDlg& v) {
    // Moves to page 2 so the edit has to come back on a page other than the first.
    Key(&v, Qt::Key_Period, Qt::NoModifier, ".");
    ASSERT_EQ(v.CurrentPage(), 2u);
    v.Action(CFaxViewerDlg::ID_EDIT_ZOOM)->trigger();
    EXPECT_TRUE(v.FileOpen());
    EXPECT_EQ(v.CurrentPage(), 2u) << "the viewer comes back on the edited page";
  });
  tarvix::faximage::FaxPage page;
  tarvix::faximage::FaxReadOptions carry;
  // The page is read with the Carry run policy.
  carry.runs = tarvix::faximage::PcxRunPolicy::Carry;
  ASSERT_EQ(tarvix::faximage::ReadFaxPage(fax_, 1, page, carry), tarvix::faximage::FaxReadError::None);
  // Page 2 of the fixture's fax was written with seed 2, so Rows(500, 2) rebuilds its original
  // rows.
  const Bytes original = Rows(500, 2);
  ASSERT_EQ(page.rows.size(), original.size());
  // Every 997th byte is sampled and must be the bitwise inverse of the original.
  for (size_t i = 0; i < original.size(); i += 997) ASSERT_EQ(page.rows[i], static_cast<uint8_t>(~original[i])) << i;
  EXPECT_NE(ReadAll(fax_), before);
  EXPECT_EQ(prompter_.Last().text, "Select [OK] after closing the editor.");
}

}  // namespace
