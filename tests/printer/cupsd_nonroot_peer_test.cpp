// The fax printer for users who are not root, against a print server of the test's own
// whose system group (the lpadmin of the system's server) is "nogroup": the user nobody
// is in it, the user daemon is not. The fax printer's programs are in the server's
// program folder, as the administrator's script leaves them.
//   - nobody's brel adds the queue through the server (peer credentials, no root), and a
//     job nobody prints becomes a fax in nobody's program folder, written as nobody;
//   - daemon's brel gets the one message naming the command that gives the right, and the
//     server itself refuses daemon's lpadmin;
//   - a job from daemon, who has no program folder, fails with a line in the server's
//     log, and nothing else is touched.
// Acting as other users needs root; elsewhere the test is skipped.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "faximage/dcx.h"
#include "faxengine/print_capture.h"
#include "platform/settings_store.h"
#include "shell/fax_printer.h"
#include "shell/registry.h"
#include "shell/watchdog.h"
#include "support/folder_listing.h"
#include "support/private_cupsd.h"
#include "support/temp_store.h"

using namespace tarvix;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAdminGroup = "nogroup";

// Runs body in a child process as user; its exit status (body's return), or -1.
int AsUser(const char* user, const std::function<int()>& body) {
  const passwd* pw = getpwnam(user);
  if (pw == nullptr) return -1;
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  const std::string name = pw->pw_name;
  pid_t pid = fork();
  if (pid == 0) {
    if (initgroups(name.c_str(), gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
    setenv("HOME", "/nonexistent", 1);
    setenv("USER", name.c_str(), 1);
    unsetenv("QUENLOW_REGISTRY");
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Bin() {
  const char* b = std::getenv("TARVIX_BINARY_DIR");
  return b ? b : TARVIX_BINARY_DIR;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CupsdNonRootTest : public TempStoreTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "acting as the users nobody and daemon needs root";
    TempStoreTest::SetUp();
    chmod(dir_.path().c_str(), 0755);  // the server, its filters and the users reach in here
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    // nobody's own folder: the settings store and the program folder, as the run command
    // leaves them for a user.
    home_ = dir_.Sub("nobody");
    fs::create_directories(home_);
    store_ = home_ + "/registry.db";
    program_ = home_ + "/brel";
    {
      std::unique_ptr<SettingsStore> store = SettingsStore::Open(store_);
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->Set(std::string(kRegHive) + "\\" + kRegRoot + "\\" + kSectionConfigure, "ThisProgramDir",
                             program_));
    }
    // The test itself reads the port file through the capture, as nobody's brel would.
    RegWriteString(kSectionConfigure, "ThisProgramDir", program_.c_str());
    ASSERT_TRUE(LoadThisProgramDir());
    ASSERT_EQ(CreateFolderTree(nullptr), 1);
    for (const auto& e : fs::recursive_directory_iterator(home_)) chown(e.path().c_str(), uid_, gid_);
    chown(home_.c_str(), uid_, gid_);
    std::string why;
    ASSERT_TRUE(cupsd_.Start(dir_.Sub("cups"), store_, PrivateCupsd::Options{kAdminGroup}, &why)) << why;
    files_ = FaxPrinterFilesBeside(Bin());
    files_.serverBin = cupsd_.ServerBin();
    files_.adminGroup = kAdminGroup;
    // lpadmin reads the PPD as the user who runs it.
    fs::copy_file(files_.ppd, dir_.Sub("quenlow_fax.ppd"));
    chmod(dir_.Sub("quenlow_fax.ppd").c_str(), 0644);
    files_.ppd = dir_.Sub("quenlow_fax.ppd");
    // A one-page document anyone may print.
    std::ofstream(dir_.Sub("page.ps")) << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
                                          "/Helvetica-Bold findfont 48 scalefont setfont\n"
                                          "72 600 moveto (Invoice 7) show showpage\n";
    SpawnCommandRunner run;
    std::string out;
    ASSERT_EQ(run.Run({"ps2pdf", dir_.Sub("page.ps"), dir_.Sub("page.pdf")}, &out), 0) << out;
    chmod(dir_.Sub("page.pdf").c_str(), 0644);
  }
  void TearDown() override {
    if (geteuid() != 0) return;
    cupsd_.Stop();
    tarvix::CaptureProducedFax = 0;
    TempStoreTest::TearDown();
  }
  // nobody's brel adds the queue at its start; 0 when it did.
  int AddQueueAsNobody(const std::string& messageFile) {
    const FaxPrinterFiles files = files_;
    return AsUser("nobody", [&] {
      SpawnCommandRunner run;
      const FaxPrinterCheck c = CheckFaxPrinterQuietly(run, files);
      std::ofstream(messageFile) << c.message;
      return c.installed == 1 ? 0 : 1;
    });
  }
  std::string ErrorLog() { return Slurp(cupsd_.Root() + "/log/error_log"); }

  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string home_, store_, program_;
  PrivateCupsd cupsd_;
  FaxPrinterFiles files_;
};

}  // namespace

TEST_F(CupsdNonRootTest, AUserOfTheAdminGroupGetsTheQueueAndTheirJobBecomesAFax) {
  // nobody's brel at its start: the queue is missing, nobody may add it.
  const std::string messageFile = home_ + "/message.txt";
  ASSERT_EQ(AddQueueAsNobody(messageFile), 0)
      << Slurp(messageFile) << "\nsee " << cupsd_.Root() << "/log/error_log";
  EXPECT_EQ(Slurp(messageFile), "");
  SpawnCommandRunner run;
  EXPECT_EQ(IsPrinterInstalled(kFaxPrinterQueueName, run), 1);

  // nobody prints a page to it.
  const std::string doc = dir_.Sub("page.pdf");
  ASSERT_EQ(AsUser("nobody",
                   [&] {
                     SpawnCommandRunner r;
                     std::string out;
                     return r.Run({"lp", "-d", kFaxPrinterQueueName, doc}, &out) == 0 ? 0 : 1;
                   }),
            0);
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  struct stat st {};
  while (stat(g_Paths.QlFaxPortFile, &st) != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  ASSERT_EQ(stat(g_Paths.QlFaxPortFile, &st), 0) << "no fax stream; see " << cupsd_.Root() << "/log/error_log";
  EXPECT_EQ(st.st_uid, uid_) << "written as the job's owner";
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // brel's capture makes the fax of it.
  // The stream is renamed into place whole; the job ends with it.
  const auto ended = std::chrono::steady_clock::now() + 90s;
  while (!cupsd_.Jobs().empty() && std::chrono::steady_clock::now() < ended) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(cupsd_.Jobs(), "") << "the job did not end";
  PrintCaptureThreadProc();
  ASSERT_EQ(tarvix::CaptureProducedFax.exchange(0), 1);
  faximage::FaxFileReader reader;
  ASSERT_EQ(reader.OpenFile(tarvix::CapturedFileName()), faximage::FaxReadError::None);
  EXPECT_EQ(reader.PageCount(), 1u);
}

TEST_F(CupsdNonRootTest, AUserWithoutTheRightIsToldTheOneCommandAndTheServerRefusesThem) {
  const std::string messageFile = dir_.Sub("daemon-message.txt");
  {
    std::ofstream(messageFile) << "";
  }
  chown(messageFile.c_str(), 1, 1);
  const FaxPrinterFiles files = files_;
  ASSERT_EQ(AsUser("daemon",
                   [&] {
                     SpawnCommandRunner run;
                     const FaxPrinterCheck c = CheckFaxPrinterQuietly(run, files);
                     std::ofstream(messageFile) << c.message;
                     // The server's own verdict on this user adding a printer.
                     std::string out;
                     const int rc =
                         run.Run({"lpadmin", "-p", "Other", "-v", "file:/dev/null", "-m", "raw"}, &out);
                     return c.installed == 0 && rc != 0 ? 0 : 1;
                   }),
            0);
  const std::string message = Slurp(messageFile);
  EXPECT_NE(message.find("this user may not add printers (the nogroup group)"), std::string::npos) << message;
  EXPECT_NE(message.find("\n\n    sudo sh '" + Bin() + "/printer/install-cups-programs.sh' daemon\n\n"),
            std::string::npos)
      << message;
  SpawnCommandRunner run;
  EXPECT_EQ(IsPrinterInstalled(kFaxPrinterQueueName, run), 0);
  EXPECT_EQ(IsPrinterInstalled("Other", run), 0);
}

TEST_F(CupsdNonRootTest, AJobFromAUserWithoutAProgramFolderFailsWithALogLine) {
  ASSERT_EQ(AddQueueAsNobody(home_ + "/message.txt"), 0);
  const std::string storeBefore = Slurp(store_);
  const std::set<std::string> before = FolderListing(home_);
  const std::string doc = dir_.Sub("page.pdf");
  ASSERT_EQ(AsUser("daemon",
                   [&] {
                     SpawnCommandRunner r;
                     std::string out;
                     return r.Run({"lp", "-d", kFaxPrinterQueueName, doc}, &out) == 0 ? 0 : 1;
                   }),
            0);
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (ErrorLog().find("has no fax program folder") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  const std::string log = ErrorLog();
  const size_t at = log.find("has no fax program folder");
  ASSERT_NE(at, std::string::npos) << "see " << cupsd_.Root() << "/log/error_log";
  const std::string line = log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at) - 1);
  // (the server writes the quotes of the line with a backslash)
  EXPECT_NE(line.find("[Job 1] User \\\"daemon\\\" has no fax program folder (settings store " + store_ + ")"),
            std::string::npos)
      << line;
  EXPECT_EQ(Slurp(store_), storeBefore);
  EXPECT_EQ(FolderListing(home_), before) << "nothing of nobody's is touched";
}
