// A private print server for tests: cupsd with its own configuration, spool, state and
// socket under a folder of the test, the system's filters linked in, CUPS_SERVER
// pointing at its socket while it runs.
//
//   PrivateCupsd cupsd;
//   std::string why;
//   ASSERT_TRUE(cupsd.Start(dir + "/cups", "SetEnv NAME value\n", &why)) << why;
//   ... lpadmin / lp / Qt PrintSupport against it ...
//   cupsd.Stop();   // also done by the destructor
#pragma once

#include <sys/types.h>

#include <string>

namespace tarvix {

class PrivateCupsd {
 public:
  PrivateCupsd() = default;
  ~PrivateCupsd() { Stop(); }
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // Lays out root (conf, bin/filter, bin/backend, spool, cache, state, log), writes the
  // configuration (extraFilesConf appended to cups-files.conf), starts cupsd and waits
  // up to 20 s until it answers. False with the reason otherwise.
  bool Start(const std::string& root, const std::string& extraFilesConf, std::string* why);
  void Stop();
  const std::string& Root() const { return root_; }
  // root/bin: where backends and filters of the test are linked in.
  std::string ServerBin() const { return root_ + "/bin"; }

 private:
  std::string root_;
  pid_t pid_ = -1;
};

// What a command printed on its standard output (the shell runs it).
std::string CommandOutput(const std::string& command);
// Pages of a PDF as pdfinfo reads them; -1 when it cannot.
int PdfPageCount(const std::string& pdf);

}  // namespace tarvix
