// Edit Cover Page on a real desktop (Xvfb, openbox): brel's start of the cover page
// editor opens the real Daskin on the cover page the installation put in the program
// folder, in a window of its own named after the page; closing the editor ends the edit.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "desk/cover_editor.h"
#include "shell/settings.h"
#include "support/desktop_session.h"
#include "support/temp_store.h"

using namespace tarvix;
using namespace std::chrono_literals;

namespace {

class CoverEditorDesktopTest : public TempStoreTest {
 protected:
  void TearDown() override {
    SetCoverEditorProgramPath("");
    TempStoreTest::TearDown();
  }
};

std::string FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

}  // namespace

TEST_F(CoverEditorDesktopTest, EditCoverPageOpensTheInstalledSampleInTheEditorsWindow) {
  DesktopSession desktop;
  std::string why;
  if (!desktop.StartServer(&why)) GTEST_SKIP() << why;
  ASSERT_TRUE(desktop.StartDesktop(&why)) << why;
  const std::string display = desktop.Display();

  MakeProgramFolder();
  const std::string cover = std::string(g_Paths.MessagesDir) + "/sample.cvr";
  std::filesystem::copy_file(std::string(TARVIX_SOURCE_DIR) + "/resources/samples/sample.cvr", cover,
                             std::filesystem::copy_options::overwrite_existing);
  const char* bin = std::getenv("TARVIX_BINARY_DIR");
  SetCoverEditorProgramPath(std::string(bin != nullptr ? bin : TARVIX_BINARY_DIR) + "/Daskin");
  setenv("DISPLAY", display.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // The X keyboard library reads its names with strndup() from buffers without a
  // terminator, which AddressSanitizer's strict string checks refuse: the editor runs with
  // the other options as they are (a later option overrides).
  const char* asan = std::getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":strict_string_checks=0").c_str(), 1);

  CoverEditorJob job;
  job.cover = cover;  // no print target: the editor opens for editing
  CoverEditorOutcome outcome;
  std::thread editor([&] { outcome = RunCoverEditor(nullptr, job); });

  // The editor's window, named after the page it opened.
  std::string window;
  for (auto end = std::chrono::steady_clock::now() + 60s; window.empty() && std::chrono::steady_clock::now() < end;) {
    window = FirstLine(RunOnDisplay(display, {"xdotool", "search", "--onlyvisible", "--name", "Cover Page Editor"}));
    if (window.empty()) std::this_thread::sleep_for(200ms);
  }
  EXPECT_FALSE(window.empty()) << "no editor window appeared";
  if (!window.empty()) {
    const std::string title = FirstLine(RunOnDisplay(display, {"xdotool", "getwindowname", window}));
    EXPECT_EQ(title.rfind("sample", 0), 0u) << title;
    // The user closes the editor: the edit ends and brel reads back what it wrote.
    const std::string pid = FirstLine(RunOnDisplay(display, {"xdotool", "getwindowpid", window}));
    ASSERT_FALSE(pid.empty());
    kill(std::stoi(pid), SIGTERM);
  } else {
    // Whatever came up, the editor started with this page ends.
    std::system(("pkill -TERM -f '" + cover + "'").c_str());
  }
  editor.join();
  EXPECT_TRUE(outcome.written);
  EXPECT_TRUE(outcome.started);
  EXPECT_FALSE(outcome.rendered) << "nothing is printed when editing";
  EXPECT_EQ(g_CoverEditorRunning.load(), 0);
}
