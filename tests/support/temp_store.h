// Test fixtures for code that uses the settings store and the program folder.
//
//   TempDir            a fresh folder under $TMPDIR, removed with everything in it at the end
//   TempStoreTest      gtest fixture: a private settings store ($QUENLOW_REGISTRY points into
//                      a TempDir), settings globals at their defaults, a RecordingPrompter
//                      installed (prompter_), stop flag and wake-up counter cleared, boxes asked
//                      again (ResumePrompts).
//                      MakeProgramFolder() writes ThisProgramDir into the store and builds
//                      the folder tree under the TempDir; MakeProgramFolderWithSender() also
//                      writes the sender and the session-log setting, as after the first run.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/prompter_fake.h"
#include "platform/settings_store.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/tarvix-test-XXXXXX";
    char* made = mkdtemp(templ.data());
    path_ = made ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class TempStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    store_path_ = dir_.Sub("registry.db");
    setenv("QUENLOW_REGISTRY", store_path_.c_str(), 1);
    // brel writes its autostart entry and user unit under $XDG_CONFIG_HOME: never the
    // real one of whoever runs the tests.
    const char* config = getenv("XDG_CONFIG_HOME");
    saved_config_home_ = config != nullptr ? config : "";
    had_config_home_ = config != nullptr;
    setenv("XDG_CONFIG_HOME", dir_.Sub("config").c_str(), 1);
    // The serial device listing sees no device of this machine (tests make their own).
    setenv("TARVIX_SERIAL_DEV", dir_.Sub("no-dev").c_str(), 1);
    setenv("TARVIX_SERIAL_SYS", dir_.Sub("no-sys").c_str(), 1);
    SettingsStore::ResetCurrent();
    ResetSettingsToDefaults();
    g_Paths = ProgramPaths{};
    g_StopFlag = 0;
    g_WakeUpCounter = 0;
    ResumePrompts();  // a stop of an earlier test ended them
    previous_prompter_ = SetCurrentPrompter(&prompter_);
  }
  void TearDown() override {
    SetCurrentPrompter(previous_prompter_);
    SettingsStore::ResetCurrent();
    unsetenv("QUENLOW_REGISTRY");
    if (had_config_home_)
      setenv("XDG_CONFIG_HOME", saved_config_home_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    g_StopFlag = 0;
    g_WakeUpCounter = 0;
    ResumePrompts();
  }

  // ThisProgramDir = <tmp>/brel, written to the store, folder tree built.
  std::string MakeProgramFolder() {
    std::string p = dir_.Sub("brel");
    RegWriteString(kSectionConfigure, "ThisProgramDir", p.c_str());
    EXPECT_TRUE(LoadThisProgramDir());
    EXPECT_EQ(CreateFolderTree(nullptr), 1);
    return p;
  }

  // As after brel's first run: the program folder, the sender (Ann Example,
  // ann@example.org) and the session log in brel_log.txt (LogAction 2).
  std::string MakeProgramFolderWithSender() {
    std::string p = MakeProgramFolder();
    RegWriteString(kSectionConfigure, "CurrentFromName", "Ann Example");
    RegWriteString(kSectionConfigure, "CurrentFromEmailAddress", "ann@example.org");
    RegWriteInt(kSectionConfigure, "LogAction", 2);
    return p;
  }

  TempDir dir_;
  std::string store_path_;
  RecordingPrompter prompter_;
  Prompter* previous_prompter_ = nullptr;
  std::string saved_config_home_;
  bool had_config_home_ = false;
};

}  // namespace tarvix
