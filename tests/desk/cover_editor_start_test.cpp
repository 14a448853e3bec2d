// brel starts the cover page editor from beside its own executable, never from the
// program folder of the settings; an editor that cannot be started is reported with the
// path it was looked for at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desk/cover_editor.h"
#include "shell/program_layout.h"
#include "shell/settings.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

class CoverEditorStartTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    program_ = MakeProgramFolder();
    cover_ = std::string(g_Paths.MessagesDir) + "/sample.cvr";
    std::ofstream(cover_) << "{\\rtf1 cover}";
  }
  void TearDown() override {
    SetCoverEditorProgramPath("");
    TempStoreTest::TearDown();
  }
  std::string program_, cover_;
};

}  // namespace

TEST_F(CoverEditorStartTest, TheEditorIsLookedForBesideTheRunningProgram) {
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string folder = std::filesystem::path(self).parent_path().string();
  EXPECT_EQ(ProgramsFolder(), folder);
  EXPECT_EQ(CoverEditorProgramPath(), folder + "/Daskin");
  // A Daskin in the program folder (the user's data) is not the one started.
  std::ofstream(program_ + "/Daskin") << "#!/bin/sh\nexit 0\n";
  chmod((program_ + "/Daskin").c_str(), 0755);
  EXPECT_NE(CoverEditorProgramPath(), program_ + "/Daskin");
}

TEST_F(CoverEditorStartTest, AnEditorThatCannotBeStartedIsReportedWithItsPath) {
  const std::string dir = dir_.Sub("not-a-program");
  std::filesystem::create_directories(dir);
  const std::string plain = dir_.Sub("plain-file");
  std::ofstream(plain) << "text";
  chmod(plain.c_str(), 0644);
  struct Case {
    std::string path;
    const char* why;
  } cases[] = {{dir_.Sub("missing/Daskin"), "No such file or directory"},
               {dir, "Is a directory"},
               {plain, geteuid() == 0 ? "" : "Permission denied"}};
  for (const Case& c : cases) {
    if (c.path == plain && geteuid() == 0 && access(plain.c_str(), X_OK) == 0) continue;  // root may run it
    SetCoverEditorProgramPath(c.path);
    prompter_.Clear();
    CoverEditorJob job;
    job.cover = cover_;
    const CoverEditorOutcome o = RunCoverEditor(nullptr, job);
    EXPECT_TRUE(o.written) << c.path;
    EXPECT_FALSE(o.started) << c.path;
    ASSERT_EQ(prompter_.Count(), 1u) << c.path;
    const std::string text = prompter_.Last().text;
    EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows Send Fax");
    EXPECT_EQ(text.rfind("Unable to start the cover page editor (Daskin).\n\nUnable to Execute:\n" + c.path + "\n", 0),
              0u)
        << text;
    if (*c.why) EXPECT_NE(text.find(c.why), std::string::npos) << text;
    EXPECT_EQ(g_CoverEditorRunning.load(), 0);
  }
}

// A cover page the editor cannot open, rendered for a send: the real editor says so with its
// print-failed status, and brel gives up on the page at once instead of waiting out the
// capture's 30 s for a page that will never be printed.
TEST_F(CoverEditorStartTest, APageTheEditorCannotOpenFailsTheRenderingAtOnce) {
  const char* bin = std::getenv("TARVIX_BINARY_DIR");
  SetCoverEditorProgramPath(std::string(bin != nullptr ? bin : TARVIX_BINARY_DIR) + "/Daskin");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string broken = std::string(g_Paths.MessagesDir) + "/broken.cvr";
  std::ofstream(broken) << "{\\rtf1 text {\\pict\\bin999999 short}}";
  CoverEditorJob job;
  job.cover = broken;
  job.print_target = dir_.Sub("cover.pcx");
  const auto start = std::chrono::steady_clock::now();
  const CoverEditorOutcome o = RunCoverEditor(nullptr, job);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(o.started);
  EXPECT_FALSE(o.rendered);
  EXPECT_LT(took, std::chrono::seconds(15)) << "the 30 s wait for the printed page was not cut short";
  struct stat st {};
  EXPECT_NE(stat(job.print_target.c_str(), &st), 0) << "nothing was written as the cover page";
  EXPECT_EQ(g_CoverEditorRunning.load(), 0);
}
