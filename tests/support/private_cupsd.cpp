/*
 * Sets up and runs a print server of the test's own under a root folder: Start creates its
 * folders, links the system's CUPS filters and daemon folder, writes both configuration files,
 * points CUPS_SERVER at its socket, forks cupsd and polls until it answers. Stop ends and reaps
 * that child and unsets CUPS_SERVER, and it does something only after a successful fork.
 * CommandOutput and PdfPageCount read a shell command's standard output and pdfinfo's page count.
 */
#include "private_cupsd.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/fax_printer.h"

namespace fs = std::filesystem;

namespace tarvix {

bool PrivateCupsd::Start(const std::string& root, const std::string& extraFilesConf, std::string* why) {
  root_ = root;
  // Errors go into ec and are ignored, so existing folders or links do not stop Start; a broken
  // setup shows only as a server that never answers.
  std::error_code ec;
  for (const char* d : {"conf", "bin/filter", "bin/backend", "spool/tmp", "cache", "state", "log"})
    fs::create_directories(root_ + "/" + d, ec);
  // The server's filters run as its own user: they must reach the spool folder.
  for (const char* d : {"", "/conf", "/bin", "/bin/filter", "/bin/backend", "/spool", "/spool/tmp"})
    chmod((root_ + d).c_str(), 0755);
  for (const auto& e : fs::directory_iterator("/usr/lib/cups/filter", ec))
    fs::create_symlink(e.path(), root_ + "/bin/filter/" + e.path().filename().string(), ec);
  fs::create_directory_symlink("/usr/lib/cups/daemon", root_ + "/bin/daemon", ec);
  // extraFilesConf is appended as it is after the fixed lines, so a caller can add directives of
  // its own.
  std::ofstream(root_ + "/conf/cups-files.conf")
      << "ServerRoot " << root_ << "/conf\nServerBin " << root_ << "/bin\nDataDir /usr/share/cups\n"
      << "RequestRoot " << root_ << "/spool\nTempDir " << root_ << "/spool/tmp\nCacheDir " << root_ << "/cache\n"
      << "StateDir " << root_ << "/state\nErrorLog " << root_ << "/log/error_log\nAccessLog " << root_
      << "/log/access_log\nPageLog " << root_ << "/log/page_log\nSandboxing Relaxed\n"
      << extraFilesConf;
  std::ofstream(root_ + "/conf/cupsd.conf")
      << "Listen " << root_ << "/cups.sock\nLogLevel debug\nWebInterface No\nBrowsing No\n"
      << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
      << "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
      << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
  setenv("CUPS_SERVER", (root_ + "/cups.sock").c_str(), 1);
  pid_ = fork();
  if (pid_ == 0) {
    // -f keeps cupsd in the foreground, so pid_ stays the server's own process and Stop can wait
    // for it.
    execlp("cupsd", "cupsd", "-f", "-c", (root_ + "/conf/cupsd.conf").c_str(), "-s",
           (root_ + "/conf/cups-files.conf").c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails; _exit skips the parent's destructors and stdio buffers.
    _exit(127);
  }
  if (pid_ < 0) {
    *why = "fork failed";
    return false;
  }
  tarvix::SpawnCommandRunner run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 100 ms for up to 20 s. On a timeout the child keeps running with pid_ set, so Stop
  // still ends it.
  while (!tarvix::PrintServerRunning(run)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      *why = "cupsd did not start; see " + root_ + "/log";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

void PrivateCupsd::Stop() {
  // A failed fork leaves pid_ negative, and Stop resets it to -1, so a second Stop does nothing.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    unsetenv("CUPS_SERVER");
  }
}

std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

int PdfPageCount(const std::string& pdf) {
  std::istringstream in(CommandOutput("pdfinfo '" + pdf + "' 2>/dev/null"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Pages:", 0) == 0) return std::atoi(line.c_str() + 6);
  return -1;
}

}  // namespace tarvix
