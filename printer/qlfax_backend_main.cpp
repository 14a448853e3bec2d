// CUPS backend of the fax printer: writes the job's stream into the job owner's
// <ThisProgramDir>/qlfax/fax as that owner (see fax_delivery.h).
//   qlfax                                  lists the device
//   qlfax job user title copies options [file]
// Installed with mode 0700 so that CUPS runs it as root and it can become the owner.
// The job's file (a raw job's spool file, readable by the print server only) is opened
// before that, and read as the owner's stream afterwards. A job that cannot be read is
// cancelled with its reason: trying it again would not help.
// The owner's settings store is ~owner/.config/quenlow/registry.db, or
// $QUENLOW_REGISTRY when the server passes one (private test servers set it).
#include <cups/backend.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/owned_fd.h"
#include "printer/fax_delivery.h"

namespace tarvix {

namespace {

bool BecomeOwner(const passwd& pw) {
  if (geteuid() == pw.pw_uid) return true;
  if (geteuid() != 0) return false;
  return initgroups(pw.pw_name, pw.pw_gid) == 0 && setgid(pw.pw_gid) == 0 && setuid(pw.pw_uid) == 0 &&
         geteuid() == pw.pw_uid;
}

}  // namespace

}  // namespace tarvix

using namespace tarvix;

int main(int argc, char** argv) {
  if (argc == 1) {
    std::puts("direct qlfax:/ \"Quenlow Print to Fax\" \"Quenlow Print to Fax\"");
    return CUPS_BACKEND_OK;
  }
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return CUPS_BACKEND_FAILED;
  }
  const passwd* found = getpwnam(argv[2]);
  if (found == nullptr) {
    std::fprintf(stderr, "ERROR: Unknown job owner \"%s\"\n", argv[2]);
    return CUPS_BACKEND_CANCEL;
  }
  passwd pw = *found;
  std::string home = pw.pw_dir ? pw.pw_dir : "";
  OwnedFd file;
  int fd = 0;
  if (argc == 7) {
    file = OwnedFd(open(argv[6], O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
      std::perror("ERROR: Unable to open the print file");
      return CUPS_BACKEND_CANCEL;
    }
    fd = file.get();
  }
  if (!BecomeOwner(pw)) {
    std::fprintf(stderr, "ERROR: Unable to write the fax as user \"%s\"\n", argv[2]);
    return CUPS_BACKEND_CANCEL;
  }
  const char* env = std::getenv("QUENLOW_REGISTRY");
  std::string store = env && *env ? env : printer::UserStorePath(home);
  std::string dir;
  if (!printer::ReadProgramDir(store, &dir)) {
    std::fprintf(stderr, "ERROR: User \"%s\" has no fax program folder (settings store %s)\n", argv[2],
                 store.c_str());
    return CUPS_BACKEND_CANCEL;
  }
  std::fprintf(stderr, "INFO: Handing the fax to %s/qlfax\n", dir.c_str());
  std::string error;
  printer::DeliveryResult r =
      printer::DeliverStream(fd, dir + "/qlfax", std::string(argv[1]), printer::DeliveryOptions{}, &error);
  switch (r) {
    case printer::DeliveryResult::Delivered:
    case printer::DeliveryResult::Empty:
      return CUPS_BACKEND_OK;
    case printer::DeliveryResult::Busy:
      std::fprintf(stderr, "INFO: The previous fax has not been taken yet; the job will be retried\n");
      return CUPS_BACKEND_RETRY;
    case printer::DeliveryResult::Unreadable:
      std::fprintf(stderr, "ERROR: %s\n", error.c_str());
      return CUPS_BACKEND_CANCEL;
    case printer::DeliveryResult::Failed:
      break;
  }
  std::fprintf(stderr, "ERROR: %s\n", error.c_str());
  return CUPS_BACKEND_FAILED;
}
