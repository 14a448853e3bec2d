// The cover page editor against hostile and oversized files, each opened by the editor's
// real start-up path in a child process of this program (so that each has its own peak
// memory): it never crashes, stays within a bounded memory, opens quickly, and a file it
// refuses is refused with "Failed to open document." and the reason.
//
// The child writes what it saw (the boxes shown, its peak resident memory) into a file that
// the parent reads; the parent compares the peak with that of an ordinary cover page opened
// the same way, so the sanitizers' own memory does not count.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTextEdit>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "coverpage/rtf_reader.h"
#include "coverpage/ui/daskin_application.h"
#include "coverpage/ui/daskin_frame.h"
#include "coverpage/ui/daskin_view.h"
#include "platform/prompter_fake.h"
#include "support/byte_files.h"
#include "support/daskin_fixture.h"

extern char** environ;

using namespace tarvix;

namespace {

constexpr const char kChildPage[] = "TARVIX_HOSTILE_PAGE";
constexpr const char kChildReport[] = "TARVIX_HOSTILE_REPORT";

long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

struct ChildResult {
  int exitCode = -1;
  long peakKb = -1;
  double seconds = 0;
  std::string boxes;
};

// Runs the child case on page; its exit code, peak memory and the boxes it showed.
ChildResult OpenInChild(const std::string& page, const std::string& report) {
  ChildResult r;
  std::remove(report.c_str());
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return r;
  self[n] = '\0';
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(kChildPage) + "=" + page);
  env.push_back(std::string(kChildReport) + "=" + report);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=DaskinHostileChild.OpensThePage";
  char* argv[] = {self, filter.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(report);
  std::string first;
  std::getline(in, first);
  r.peakKb = std::atol(first.c_str());
  std::stringstream rest;
  rest << in.rdbuf();
  r.boxes = rest.str();
  return r;
}

std::string Repeat(const std::string& piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

}  // namespace

// The child: the editor starts on the page as brel starts it, shows its window, lays the
// page out and paints it, then reports.
TEST(DaskinHostileChild, OpensThePage) {
  const char* page = std::getenv(kChildPage);
  const char* report = std::getenv(kChildReport);
  if (page == nullptr || report == nullptr) GTEST_SKIP() << "runs in the child the parent starts";
  ScratchDir dir("daskin-hostile-child");
  DaskinProgramFolder prog(dir / "");
  prog.WriteRecord(prog.Record(coverpage::kDaskinModeEdit, page));
  RecordingPrompter prompter;
  Prompter* previous = SetCurrentPrompter(&prompter);
  {
    CDaskinApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("Daskin"), QString::fromLatin1(page)}, prog.folders));
    app.Frame()->resize(1000, 800);
    app.Frame()->show();
    QApplication::processEvents(QEventLoop::AllEvents, 200);
    app.Frame()->grab();  // paints the page as the screen would
    QApplication::processEvents(QEventLoop::AllEvents, 200);
  }
  SetCurrentPrompter(previous);
  std::ofstream out(report);
  out << PeakKb() << "\n";
  for (const PromptRequest& r : prompter.Requests()) out << r.text << "\n--\n";
}

class DaskinHostile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv(kChildPage) != nullptr) return;
    dir_ = new ScratchDir("daskin-hostile");
    const std::string ordinary = *dir_ / "ordinary.cvr";
    WriteText(ordinary, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs24 Fax cover page\\par To: "
                        "[%$%WN]\\par}");
    baseline_ = OpenInChild(ordinary, *dir_ / "report").peakKb;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (std::getenv(kChildPage) != nullptr) GTEST_SKIP() << "the parent's cases";
    ASSERT_GT(baseline_, 0) << "the child did not report for an ordinary page";
  }
  static void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  static inline ScratchDir* dir_ = nullptr;
  static inline long baseline_ = -1;
};

TEST_F(DaskinHostile, HostileFilesOpenOrAreRefusedWithinBoundedMemory) {
  const std::string head = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs24 Cover page ";
  const std::string onePixelPng =
      "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201"
      "a0e6e0a10000000049454e44ae426082";
  struct Case {
    const char* name;
    std::string text;
    bool refused;
  } cases[] = {
      {"a PNG declaring 65535 x 65535", head + "{\\pict\\pngblip\\picw65535\\pich65535 " + onePixelPng + "}\\par}",
       false},
      {"a bitmap declaring 65535 x 65535", head + "{\\pict\\dibitmap0\\picw65535\\pich65535 0000}\\par}", false},
      {"a metafile shown 45 inches wide",
       head + "{\\pict\\wmetafile8\\picw65535\\pich65535\\picwgoal65535\\pichgoal65535 0000}\\par}", false},
      {"a picture scaled 10000 times",
       head + "{\\pict\\pngblip\\picscalex10000\\picscaley10000 " + onePixelPng + "}\\par}", false},
      {"letters, indents and spacing beyond the page",
       head + "\\fs999999\\li-2147483648\\ri2147483647\\sb2147483647\\fi99999999 big\\tx2147483647\\par}", false},
      {"bad \\u characters", head + "\\uc9999\\u-99999999999 \\u55296?\\u56320 \\u2147483647 x\\uc-1\\u-65536 y\\par}",
       false},
      {"groups nested 600 deep", "{\\rtf1" + std::string(600, '{') + "x" + std::string(600, '}') + "}", true},
      {"\\bin past the end", head + "{\\pict\\pngblip\\bin4000000 abc}}", true},
      {"far more text than a page",
       head + Repeat("Lorem ipsum dolor sit amet, consectetur adipiscing elit.\\par\n", 8000) + "}", true},
      {"a 17 MB file", head + std::string(17u << 20, ' ') + "}", true},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string page = *dir_ / ("hostile" + std::to_string(i++) + ".cvr");
    WriteText(page, c.text);
    const ChildResult r = OpenInChild(page, *dir_ / "report");
    EXPECT_EQ(r.exitCode, 0) << c.name << ": the editor crashed or failed";
    ASSERT_GT(r.peakKb, 0) << c.name;
    EXPECT_LT(r.peakKb - baseline_, 150 * 1024) << c.name << ": peak " << r.peakKb / 1024 << " MB against "
                                                << baseline_ / 1024 << " MB for an ordinary page";
    EXPECT_LT(r.seconds, 30) << c.name;
    if (c.refused) {
      EXPECT_EQ(r.boxes.rfind("Failed to open document.\n\n", 0), 0u) << c.name << ": " << r.boxes;
      EXPECT_GT(r.boxes.size(), std::string("Failed to open document.\n\n--\n").size() + 20) << c.name;
    } else {
      EXPECT_EQ(r.boxes, "") << c.name;
    }
  }
}
