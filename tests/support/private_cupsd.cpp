#include "private_cupsd.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/fax_printer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace tarvix {

bool PrivateCupsd::Start(const std::string& root, const std::string& storePath, std::string* why) {
  root_ = root;
  std::error_code ec;
  for (const char* d : {"conf", "bin/filter", "bin/backend", "spool/tmp", "cache", "state", "log"}) {
    fs::create_directories(root_ + "/" + d, ec);
  }
  // The server's filters run as its own user: they must reach the spool folder.
  chmod(fs::path(root_).parent_path().c_str(), 0755);
  for (const char* d : {"", "/conf", "/bin", "/bin/filter", "/bin/backend", "/spool", "/spool/tmp"}) {
    chmod((root_ + d).c_str(), 0755);
  }
  for (const auto& e : fs::directory_iterator("/usr/lib/cups/filter", ec)) {
    fs::create_symlink(e.path(), root_ + "/bin/filter/" + e.path().filename().string(), ec);
  }
  fs::create_directory_symlink("/usr/lib/cups/daemon", root_ + "/bin/daemon", ec);
  std::ofstream(root_ + "/conf/cups-files.conf")
      << "ServerRoot " << root_ << "/conf\nServerBin " << root_ << "/bin\nDataDir /usr/share/cups\n"
      << "RequestRoot " << root_ << "/spool\nTempDir " << root_ << "/spool/tmp\nCacheDir " << root_ << "/cache\n"
      << "StateDir " << root_ << "/state\nErrorLog " << root_ << "/log/error_log\nAccessLog " << root_
      << "/log/access_log\nPageLog " << root_ << "/log/page_log\nSandboxing Relaxed\n"
      << "SetEnv QUENLOW_REGISTRY " << storePath << "\n";
  std::ofstream(root_ + "/conf/cupsd.conf")
      << "Listen " << root_ << "/cups.sock\nLogLevel debug\nWebInterface No\nBrowsing No\n"
      << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
      << "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
      << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
  setenv("CUPS_SERVER", (root_ + "/cups.sock").c_str(), 1);

  pid_ = fork();
  if (pid_ == 0) {
    execlp("cupsd", "cupsd", "-f", "-c", (root_ + "/conf/cupsd.conf").c_str(), "-s",
           (root_ + "/conf/cups-files.conf").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) {
    *why = "fork failed";
    return false;
  }
  SpawnCommandRunner run;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!PrintServerRunning(run)) {
    if (std::chrono::steady_clock::now() > deadline) {
      *why = "cupsd did not start; see " + root_ + "/log";
      return false;
    }
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

bool PrivateCupsd::InstallFaxQueue(const std::string& binaryDir, std::string* why) {
  SpawnCommandRunner run;
  FaxPrinterFiles files = FaxPrinterFilesBeside(binaryDir);
  files.serverBin = root_ + "/bin";
  std::error_code ec;
  if (geteuid() != 0) {
    // Without root the programs are linked in here; the server runs them as this user.
    fs::create_symlink(files.filter, root_ + "/bin/filter/rastertoqlfax", ec);
    fs::copy_file(files.backend, root_ + "/bin/backend/qlfax", ec);
    chmod((root_ + "/bin/backend/qlfax").c_str(), 0700);
  }
  if (InstallFaxPrinter(nullptr, kFaxPrinterQueueName, 1, files, run) != 1) {
    *why = "the fax queue could not be added; see " + ErrorLog();
    return false;
  }
  return true;
}

void PrivateCupsd::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    unsetenv("CUPS_SERVER");
  }
}

}  // namespace tarvix
