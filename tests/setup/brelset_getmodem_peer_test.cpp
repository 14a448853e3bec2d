// "brelset GetModem" run as brel runs it: in the program folder, with GetModem.tmp
// written as brel writes it (zeroed except the kind and, for the string, the port), the
// program waited for, the record read back. The modem is a scripted modem on a pty.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/settings_store.h"
#include "setup/get_modem.h"
#include "support/temp_store.h"
#include "tools/scripted_modem.h"

// The test's own environment, which Run copies and edits for brelset.
extern char** environ;

using namespace tarvix;

namespace {

using tarvix::testtools::ScriptedModem;
// Port table where COM1 to COM5 each map to a device path.
constexpr const char* kPorts = "HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Ports";

class BrelsetGetModemTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    folder_ = dir_.Sub("brel");
    std::filesystem::create_directories(folder_);
    // Each of the five ports points at a path that does not exist, so only a port a test sets to
    // the pty can answer.
    for (int n = 1; n <= 5; ++n) SetPort(n, dir_.Sub("no-tty-" + std::to_string(n)));
  }
  void SetPort(int n, const std::string& path) { SettingsStore::Current()->Set(kPorts, "COM" + std::to_string(n), path); }

  // brel's side: write the question, run brelset with the word, wait, read the answer.
  int Ask(const GetModemRecord& question, GetModemRecord* answer, const char* word = "GetModem") {
    // brelset finds GetModem.tmp in its working folder, which Run sets to folder_. It writes its
    // answer over the same file, and that answer must be exactly kGetModemRecordSize bytes.
    const auto bytes = EncodeGetModemRecord(question);
    std::ofstream(folder_ + "/GetModem.tmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const int rc = Run(word);
    std::ifstream in(folder_ + "/GetModem.tmp", std::ios::binary);
    std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back.size(), kGetModemRecordSize);
    DecodeGetModemRecord(back.data(), back.size(), answer);
    return rc;
  }
  int Run(const char* word) {
    const std::string program = std::string(TARVIX_BINARY_DIR) + "/brelset";
    std::vector<std::string> env;
    // Any existing QT_QPA_PLATFORM is dropped and offscreen is added, so the child opens no window
    // on a display.
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(*e);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, folder_.c_str());
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(word), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // Gives -1 if spawning failed, the exit code on a normal exit, and 128 plus the signal number
    // when killed, e.g. 137 for SIGKILL.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string folder_;
};

TEST_F(BrelsetGetModemTest, PortQuestionIsAnsweredWithTheModemsPort) {
  ScriptedModem modem;
  modem.addRule({"AT*", ScriptedModem::lines({"OK"})});
  std::string error;
  ASSERT_TRUE(modem.start(&error)) << error;
  SetPort(3, modem.ptyPath());
  GetModemRecord q;
  q.kind = kGetModemKindPort;
  GetModemRecord a;
  // The word is matched without regard to case.
  ASSERT_EQ(Ask(q, &a, "gETmODEM"), 0) << "the word in any case";
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.comPort, 3);
  EXPECT_EQ(a.kind, kGetModemKindPort);
  EXPECT_EQ(a.InitStringText(), "") << "fields the question does not answer stay";
  std::string stored;
  // The answer goes back only through the record file; brelset writes no Modem1ComPort into brel's
  // Configure settings.
  EXPECT_FALSE(SettingsStore::Current()->Get("HKEY_LOCAL_MACHINE\\Software\\Quenlow\\Applications\\brel\\Configure",
                                             "Modem1ComPort", &stored))
      << "brel keeps its settings itself";
}

TEST_F(BrelsetGetModemTest, StringQuestionProbesThePortAndAnswersModelFlowClassAndString) {
  // A modem that knows &K3 and &K4 only: the rules choose model 5 ("AT&F&C1&D2&K3S7=60").
  ScriptedModem modem;
  modem.addRule({"AT&K3", ScriptedModem::lines({"OK"})});
  modem.addRule({"AT&K4", ScriptedModem::lines({"OK"})});
  modem.addRule({"ATI3", ScriptedModem::lines({"Tarvix test modem 1.0", "OK"})});
  modem.addRule({"AT&*", ScriptedModem::lines({"ERROR"})});
  modem.addRule({"AT\\*", ScriptedModem::lines({"ERROR"})});
  modem.addRule({"AT*", ScriptedModem::lines({"OK"})});
  std::string error;
  ASSERT_TRUE(modem.start(&error)) << error;
  SetPort(4, modem.ptyPath());
  GetModemRecord q;
  q.kind = kGetModemKindInitString;
  q.comPort = 4;
  GetModemRecord a;
  ASSERT_EQ(Ask(q, &a), 0);
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.modemNameIdx, 5);
  EXPECT_EQ(a.flowControl, 1);
  EXPECT_EQ(a.classOverride, 0);
  EXPECT_EQ(a.InitStringText(), "AT&F&C1&D2&K3S7=60");
  EXPECT_EQ(a.comPort, 4) << "the question's port goes back as it was";
}

TEST_F(BrelsetGetModemTest, MissingFileEndsAtOnceAndWritesNothing) {
  // Without a question file brelset ends with 0 and creates no file.
  EXPECT_EQ(Run("GetModem"), 0);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/GetModem.tmp"));
}

}  // namespace
