// A real local user of the test's own: added with useradd (no home folder made, no login
// shell) and removed with userdel at the end. Needs root; Added() is false (with the
// reason) where users cannot be added.
//
//   LocalUser other("tvxin");
//   if (!other.Added()) GTEST_SKIP() << other.Why();
//   run.Run(other.Command({"lp", "-d", queue, file}), &out);   // runs lp as that user
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shell/fax_printer.h"

class LocalUser {
 public:
  // prefix: a few lower-case letters; the process id makes the name unique.
  explicit LocalUser(const std::string& prefix) : name_(prefix + std::to_string(getpid())) {
    tarvix::SpawnCommandRunner run;
    run.Run({"userdel", name_}, nullptr);  // left by a run that was killed
    std::string out;
    if (run.Run({"useradd", "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin", name_}, &out) != 0) {
      why_ = "useradd " + name_ + ": " + out;
      return;
    }
    const passwd* pw = getpwnam(name_.c_str());
    if (pw == nullptr) {
      why_ = name_ + " was added but is not known";
      return;
    }
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    added_ = true;
  }
  ~LocalUser() {
    if (!added_) return;
    tarvix::SpawnCommandRunner run;
    run.Run({"userdel", name_}, nullptr);
  }
  LocalUser(const LocalUser&) = delete;
  LocalUser& operator=(const LocalUser&) = delete;

  bool Added() const { return added_; }
  const std::string& Why() const { return why_; }
  const std::string& Name() const { return name_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }

  // argv run as this user (its own groups, HOME a folder it cannot write), in this
  // environment otherwise ($CUPS_SERVER included).
  std::vector<std::string> Command(const std::vector<std::string>& argv) const {
    return AsUser(name_, argv);
  }
  static std::vector<std::string> AsUser(const std::string& user, const std::vector<std::string>& argv) {
    std::vector<std::string> full{"setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups",
                                  "env",     "HOME=/nonexistent"};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
  }

 private:
  std::string name_, why_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool added_ = false;
};
