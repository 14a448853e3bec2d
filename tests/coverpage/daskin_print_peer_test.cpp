// The cover page editor's print mode through a real print server: brel's side of the
// hand-over (the record with mode 1 and the page), the Daskin program started as brel
// starts it (program folder as current folder, page as argument), a private cupsd with our
// fax queue, our backend dropping the stream into qlfax/fax, and the print capture in
// print mode writing the one PCX page to the record's target. netpbm's pcxtoppm decodes that
// page, and its dots are compared with the editor's own rendering of the same page at fax
// resolution: the number of differing dots is counted and bounded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QTextDocument>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "coverpage/daskin_record.h"
#include "coverpage/rtf_writer.h"
#include "coverpage/ui/daskin_view.h"
#include "coverpage/ui/page_print.h"
#include "faxengine/print_capture.h"
#include "shell/fax_printer.h"
#include "shell/watchdog.h"
#include "support/byte_files.h"
#include "support/daskin_fixture.h"
#include "support/private_cupsd.h"
#include "support/temp_store.h"

using namespace tarvix;
using namespace std::chrono_literals;

namespace {

std::string Bin() {
  const char* b = std::getenv("TARVIX_BINARY_DIR");
  return b ? b : TARVIX_BINARY_DIR;
}

// Starts Daskin as brel does and waits (bounded) for its end; its exit status, or -1.
int RunDaskin(const std::string& programFolder, const std::string& page) {
  return RunDaskinProgram(Bin() + "/Daskin", programFolder, page);
}

// A PPM (P6) as decoded by netpbm: width, height and a dark-dot test.
struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  bool Black(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return rgb[i] + rgb[i + 1] + rgb[i + 2] < 3 * 128;
  }
};

bool DecodeWithNetpbm(const std::string& pcx, Pixmap* out) {
  const std::string cmd = "pcxtoppm '" + pcx + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  if (pclose(p) != 0) return false;
  // "P6" blanks width blanks height blanks maxval one blank, then the dots.
  size_t pos = 2;
  int fields[3] = {};
  for (int& f : fields) {
    while (pos < bytes.size() && std::isspace(bytes[pos])) ++pos;
    while (pos < bytes.size() && std::isdigit(bytes[pos])) f = f * 10 + (bytes[pos++] - '0');
  }
  ++pos;
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6' || fields[2] != 255) return false;
  out->width = fields[0];
  out->height = fields[1];
  out->rgb.assign(bytes.begin() + static_cast<long>(pos), bytes.end());
  return out->rgb.size() == static_cast<size_t>(out->width) * out->height * 3;
}

class DaskinPrintPeerTest : public TempStoreTest {
 protected:
  static void SetUpTestSuite() {
    if (qApp == nullptr) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "daskin_print_peer_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
  void SetUp() override {
    TempStoreTest::SetUp();
    program_ = MakeProgramFolder();
    // The server's filters run as its own user: they must reach the spool folder.
    chmod(dir_.path().c_str(), 0755);
    std::string why;
    ASSERT_TRUE(cups_.StartWithFaxPrinter(dir_.Sub("cups"), store_path_, Bin(), &why)) << why;
  }
  void TearDown() override {
    cups_.Stop();
    CancelCapturePrintMode();
    CaptureProducedFax = 0;
    CaptureCoverPrint = 0;
    TempStoreTest::TearDown();
  }

  // Waits (bounded) for the printer's stream in the port file, then captures it: true when
  // it was the page of the render with this token and went to its target.
  bool CapturePage(uint32_t token) {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    struct stat st {};
    while (!(stat(g_Paths.QlFaxPortFile, &st) == 0 && st.st_size > 0)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
    PrintCaptureThreadProc();
    return CaptureProducedFax.exchange(0) != 0 && CaptureCoverPrint.exchange(0) == 1 &&
           CapturePrintModeOutcome(token) == CapturePrintOutcome::Written;
  }

  std::string program_;
  PrivateCupsd cups_;
};

TEST_F(DaskinPrintPeerTest, PrintModeGivesTheOnePcxPageTheEditorRenders) {
  DaskinProgramFolder prog(dir_.path());
  ASSERT_EQ(prog.root, program_);
  const std::string page = prog.Page("cover.cvr");
  ASSERT_EQ(coverpage::WriteCoverPageFile(page, DaskinSampleCoverPage()), coverpage::RtfWriteError::None);
  // brel's render: its request first, whose token the record carries to Daskin's print job.
  const std::string target = program_ + "/tmpfiles/cover_print.pcx";
  coverpage::DaskinStrucRecord rec = prog.Record(coverpage::kDaskinModePrint, page);
  rec.captureTarget = RequestCapturePrintMode(target);
  prog.WriteRecord(rec);
  const std::vector<uint8_t> recordBytes = ReadAll(prog.folders.recordFile);

  ASSERT_EQ(RunDaskin(program_, page), 0);
  EXPECT_EQ(ReadAll(prog.folders.recordFile), recordBytes) << "print mode never writes the record";
  ASSERT_TRUE(CapturePage(rec.captureTarget))
      << "the render's page did not reach its target; see " << cups_.Root() << "/log/error_log";

  Pixmap fax;
  ASSERT_TRUE(DecodeWithNetpbm(target, &fax)) << "netpbm cannot read " << target;
  EXPECT_EQ(fax.width, 1728);
  EXPECT_EQ(fax.height, 2200 + 50) << "a Letter page at 200 dpi and the 50 white lines of the default setting";

  // The same page rendered by the editor at fax resolution, centred on the 1728-dot line.
  CDaskinView view;
  view.OnInitialUpdate();
  ASSERT_TRUE(view.LoadCoverPage(page));
  auto paged = PagedCopy(*view.Document());
  const QImage dots = RenderFaxPage(*paged, 0);
  ASSERT_EQ(dots.width(), kFaxPageWidthDots);
  const int left = (1728 - kFaxPageWidthDots) / 2;
  long black = 0;
  long differ = 0;
  for (int y = 0; y < std::min(fax.height, kFaxPageHeightDots); ++y) {
    for (int x = 0; x < 1728; ++x) {
      const int sx = x - left;
      const bool want = sx >= 0 && sx < dots.width() && dots.pixelIndex(sx, y) == 1;
      const bool got = fax.Black(x, y);
      black += want;
      differ += want != got;
    }
  }
  for (int y = kFaxPageHeightDots; y < fax.height; ++y) {
    for (int x = 0; x < 1728; ++x) differ += fax.Black(x, y);
  }
  if (const char* shots = std::getenv("TARVIX_SCREENSHOT_DIR")) {
    // The captured page as the fax machine would print it, for review.
    QImage captured(fax.width, fax.height, QImage::Format_RGB888);
    for (int y = 0; y < fax.height; ++y) {
      std::memcpy(captured.scanLine(y), &fax.rgb[static_cast<size_t>(y) * fax.width * 3], static_cast<size_t>(fax.width) * 3);
    }
    captured.save(QStringLiteral("%1/daskin_fax_page.png").arg(shots));
  }
  RecordProperty("black_dots", static_cast<int>(black));
  RecordProperty("differing_dots", static_cast<int>(differ));
  std::printf("rendered page: %ld black dots; captured page differs in %ld dots\n", black, differ);
  EXPECT_GT(black, 20000) << "the page holds text, lists and a picture";
  EXPECT_LT(differ, black / 100) << "the printed page is the rendered page, dot for dot but for a few edges";
}

TEST_F(DaskinPrintPeerTest, APageThatCannotBeReadEndsPrintModeWithNothingPrinted) {
  DaskinProgramFolder prog(dir_.path());
  const std::string page = prog.Page("broken.cvr");
  const std::string broken = "{\\rtf1 text {\\pict\\bin999999 short}}";
  WriteAll(page, std::vector<uint8_t>(broken.begin(), broken.end()));
  prog.WriteRecord(prog.Record(coverpage::kDaskinModePrint, page));
  const std::vector<uint8_t> recordBytes = ReadAll(prog.folders.recordFile);
  ASSERT_EQ(RunDaskin(program_, page), coverpage::kDaskinExitPrintFailed)
      << "the failure is reported without a screen to answer it, and Daskin ends with the status "
         "that tells brel no page will come";
  EXPECT_EQ(ReadAll(prog.folders.recordFile), recordBytes);
  // Daskin has ended: a job it had given the print server would be listed, done or not.
  EXPECT_EQ(cups_.Jobs(true), "") << "no print job reached the print server";
  struct stat st {};
  EXPECT_NE(stat(g_Paths.QlFaxPortFile, &st), 0) << "no print job reached the fax printer";
}

}  // namespace
