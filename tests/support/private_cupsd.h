// A print server of the test's own: cupsd with its configuration, spool, programs
// folder (CUPS's filters, and the fax printer's filter and backend of this build) and
// socket under a folder of the test, CUPS_SERVER pointing at it; stopped (and
// CUPS_SERVER unset) at the end.
//
//   PrivateCupsd cups;
//   ASSERT_TRUE(cups.Start(dir_.Sub("cups"), store_path_, &why)) << why;
//   (or StartWithFaxPrinter: the same with our fax queue added)
//   ... lpadmin / lp / the fax printer code talk to it; cups.ServerBin() is its ServerBin,
//   cups.Jobs() its job list ...
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "shell/fax_printer.h"

// Links CUPS's own filters into filterDir, leaving out the fax printer's filter that a
// machine with the printer installed has there, then links this build's filter: tests
// never depend on what the system's CUPS folders hold.
inline void LinkCupsFilters(const std::string& filterDir, const std::string& buildDir = TARVIX_BINARY_DIR) {
  namespace fs = std::filesystem;
  fs::create_directories(filterDir);
  for (const auto& e : fs::directory_iterator("/usr/lib/cups/filter")) {
    const std::string name = e.path().filename().string();
    if (name == "rastertoqlfax") continue;
    fs::create_symlink(e.path(), filterDir + "/" + name);
  }
  fs::create_symlink(buildDir + "/printer/rastertoqlfax", filterDir + "/rastertoqlfax");
}

class PrivateCupsd {
 public:
  PrivateCupsd() = default;
  ~PrivateCupsd() { Stop(); }
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // How the server decides who may add printers: by default everyone may; with a
  // systemGroup, adding, changing and deleting printers needs a user of that group (found
  // by the peer credentials of the local socket), as the system's server does for lpadmin.
  // The server has the "authenticated" operation policy (as the system's standard
  // configuration has) unless withoutAuthenticatedPolicy.
  struct Options {
    std::string systemGroup;
    bool withoutAuthenticatedPolicy = false;
  };

  // Starts the server in root; storePath is the settings store its backend reads. False
  // (with the reason) when it did not answer within 20 s.
  bool Start(const std::string& root, const std::string& storePath, std::string* why) {
    return Start(root, storePath, Options{}, why);
  }
  bool Start(const std::string& root, const std::string& storePath, const Options& options, std::string* why) {
    namespace fs = std::filesystem;
    root_ = root;
    for (const char* d : {"conf", "bin/filter", "bin/backend", "spool/tmp", "cache", "state", "log"})
      fs::create_directories(root_ + "/" + d);
    for (const char* d : {"", "/conf", "/bin", "/bin/filter", "/bin/backend", "/spool", "/spool/tmp"})
      chmod((root_ + d).c_str(), 0755);
    // The fax printer's programs are in its ServerBin, as the administrator's script puts
    // them into the system's: the filter, and the backend with mode 0700 (run as root
    // when the server runs as root).
    LinkCupsFilters(root_ + "/bin/filter");
    fs::copy_file(std::string(TARVIX_BINARY_DIR) + "/printer/qlfax", root_ + "/bin/backend/qlfax");
    chmod((root_ + "/bin/backend/qlfax").c_str(), 0700);
    fs::create_directory_symlink("/usr/lib/cups/daemon", root_ + "/bin/daemon");
    std::ofstream(root_ + "/conf/cups-files.conf")
        << "ServerRoot " << root_ << "/conf\nServerBin " << root_ << "/bin\nDataDir /usr/share/cups\n"
        << "RequestRoot " << root_ << "/spool\nTempDir " << root_ << "/spool/tmp\nCacheDir " << root_ << "/cache\n"
        << "StateDir " << root_ << "/state\nErrorLog " << root_ << "/log/error_log\nAccessLog " << root_
        << "/log/access_log\nPageLog " << root_ << "/log/page_log\nSandboxing Relaxed\n"
        << "SetEnv QUENLOW_REGISTRY " << storePath << "\n"
        << (options.systemGroup.empty() ? "" : "SystemGroup " + options.systemGroup + "\nPeerCred On\n");
    const std::string adminLimit =
        options.systemGroup.empty()
            ? std::string()
            : "  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class "
              "CUPS-Set-Default>\n    AuthType Default\n    Require user @SYSTEM\n    Order deny,allow\n  </Limit>\n";
    // The "authenticated" policy of the system's standard configuration: a job is taken
    // only from a user who proves the name (a local client by its peer credentials), and
    // only its owner may change it.
    const std::string jobLimits =
        "  <Limit Create-Job Print-Job Print-URI Validate-Job>\n    AuthType Default\n    Order deny,allow\n"
        "  </Limit>\n"
        "  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes "
        "Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job "
        "Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job "
        "CUPS-Get-Document Cancel-Job CUPS-Authenticate-Job>\n"
        "    AuthType Default\n    Require user @OWNER @SYSTEM\n    Order deny,allow\n  </Limit>\n";
    std::ofstream(root_ + "/conf/cupsd.conf")
        << "Listen " << root_ << "/cups.sock\nLogLevel debug\nWebInterface No\nBrowsing No\n"
        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
        << "<Policy default>\n" << adminLimit << "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n"
        << (options.withoutAuthenticatedPolicy
                ? std::string()
                : "<Policy authenticated>\n" + jobLimits + adminLimit +
                      "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    if (const char* before = std::getenv("CUPS_SERVER")) previousServer_ = before;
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
    tarvix::SpawnCommandRunner run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!tarvix::PrintServerRunning(run)) {
      if (std::chrono::steady_clock::now() > deadline) {
        *why = "cupsd did not start; see " + root_ + "/log";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // Start, and the fax printer's queue added with this build's PPD (the filter and backend
  // are in the server's ServerBin already).
  bool StartWithFaxPrinter(const std::string& root, const std::string& storePath, const std::string& buildDir,
                           std::string* why) {
    if (!Start(root, storePath, why)) return false;
    tarvix::SpawnCommandRunner run;
    tarvix::FaxPrinterFiles files = tarvix::FaxPrinterFilesBeside(buildDir);
    files.serverBin = ServerBin();
    if (tarvix::InstallFaxPrinter(nullptr, tarvix::kFaxPrinterQueueName, 1, files, run) == 1) return true;
    *why = "the fax printer's queue could not be added; see " + root_ + "/log";
    return false;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
      // Back to the server the test program had before (the suite's "none"), never the
      // machine's own.
      if (previousServer_.empty())
        unsetenv("CUPS_SERVER");
      else
        setenv("CUPS_SERVER", previousServer_.c_str(), 1);
    }
  }

  // The server's job list as lpstat shows it (one line a job; empty when there is none):
  // the jobs not completed yet, or with `everyJob` the completed ones as well.
  std::string Jobs(bool everyJob = false) const {
    tarvix::SpawnCommandRunner run;
    std::string out;
    if (run.Run({"lpstat", "-W", everyJob ? "all" : "not-completed", "-o"}, &out) != 0)
      return "lpstat failed: " + out;
    return out;
  }

  const std::string& Root() const { return root_; }
  std::string ServerBin() const { return root_ + "/bin"; }

 private:
  std::string root_;
  std::string previousServer_;  // CUPS_SERVER before Start
  pid_t pid_ = -1;
};
