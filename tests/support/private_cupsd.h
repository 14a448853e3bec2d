// A print server of the test's own: cupsd with its configuration, spool and socket in a
// folder of the test, and CUPS_SERVER pointing at that socket, so lp, lpstat, lpadmin and
// every program started by the test print to it. The server's filters run as the test's
// user and see the settings store the test gives (the fax backend reads ThisProgramDir
// from it).
//
//   PrivateCupsd cups;
//   ASSERT_TRUE(cups.Start(dir.Sub("cups"), storePath, &why)) << why;
//   ASSERT_TRUE(cups.InstallFaxQueue(binaryDir, &why)) << why;    // Quenlow_Print_to_Fax
//   ... print ...
//   cups.Stop();                                                  // also in the destructor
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

  // Builds the server's folders under root (made readable for the server's filters),
  // starts cupsd and waits (bounded) until it answers.
  bool Start(const std::string& root, const std::string& storePath, std::string* why);
  // Adds the fax printer's queue with the PPD, filter and backend built in binaryDir.
  bool InstallFaxQueue(const std::string& binaryDir, std::string* why);
  // Stops the server and unsets CUPS_SERVER.
  void Stop();

  const std::string& Root() const { return root_; }
  std::string ErrorLog() const { return root_ + "/log/error_log"; }

 private:
  std::string root_;
  pid_t pid_ = -1;
};

}  // namespace tarvix
