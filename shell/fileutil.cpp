/*
 * Validates fax files and copies files, and reports failures either through Prompt or through a
 * report string. CheckFaxFile tests the path's extension, whether it exists, whether it opens, and
 * its first 128 bytes, in that order. Each failure shows a message numbered 1 to 5 and returns 0.
 * CopyFileWithTime copies in 8192-byte blocks and can carry over the source's access and
 * modification times. CopyPrinterDriverFile uses it to replace a destination file and leave it at
 * mode 0644.
 */
#include "shell/fileutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// Hints appended after the path in a CheckFaxFile message.
const char kHintNotFax[] =
    "\nIs not a valid DCX or PCX fax file. To learn how to convert any file into a fax file, click [Tools], "
    "[Create Fax] and [Sending a Fax Directly from an Application].";
const char kHintInUse[] = "\n\nIs it open in another program?";

// Comparison ignores case, so "FAX.DCX" matches ".dcx"; a suffix longer than the text never
// matches.
bool EndsWithNoCase(const char* text, const char* suffix) {
  size_t n = strlen(text), m = strlen(suffix);
  return n >= m && strncasecmp(text + n - m, suffix, m) == 0;
}

// Reads until n bytes or end of file, retrying on EINTR. An error after some data returns the
// partial count; an error with no data returns -1. A short count therefore means end of file or
// error.
ssize_t ReadUpTo(int fd, unsigned char* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = read(fd, buf + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

int CheckFaxFile(const char* path, PromptOwner owner, const char* caption) {
  const char* p = path ? path : "";
  // Builds before + path + hint + "\n\nMessage(n)" and always returns 0. For example, failure 2 on
  // /a.dcx shows "Can not access:\n/a.dcx\n\nIs it open in another program?\n\nMessage(2)".
  auto fail = [&](int number, const char* before, const char* hint) {
    Prompt(owner, caption ? caption : "", StrFormat("%s%s%s\n\nMessage(%d)", before, p, hint, number),
           PromptButtons::kOk, PromptIcon::kNone);
    return 0;
  };
  if (!EndsWithNoCase(p, ".dcx") && !EndsWithNoCase(p, ".pcx")) return fail(1, "", kHintNotFax);
  if (access(p, F_OK) != 0) return fail(2, "Can not access:\n", kHintInUse);
  OwnedFd fd(open(p, O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(3, "Can not open:\n", kHintInUse);
  unsigned char head[128];
  ssize_t got = ReadUpTo(fd.get(), head, sizeof head);
  fd.reset();
  // A file shorter than 128 bytes, or a failed read, counts as not a fax file.
  if (got < static_cast<ssize_t>(sizeof head)) return fail(4, "", kHintNotFax);
  const bool dcx = head[0] == 0xB1 && head[1] == 0x68 && head[2] == 0xDE && head[3] == 0x3A;
  const bool pcx = head[0] == 10 && head[2] == 1;
  if (!dcx && !pcx) return fail(5, "", kHintNotFax);
  return 1;
}

int CopyFileWithTime(const char* source, const char* destination, int keep_time, std::string* report,
                     const char* title, const char* separator) {
  const char* src = source ? source : "";
  const char* dst = destination ? destination : "";
  const char* sep = separator ? separator : "";
  std::string status;
  int result = 0;
  struct timespec times[2] = {};
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[8192]);
  OwnedFd in, out;

  // The do/while(false) lets every failure break to the shared close and report, with status
  // already set.
  do {
    if (!block) {
      status = "Memory Shortage.";
      break;
    }
    if (keep_time == 1) {
      OwnedFd probe;
      // Makes up to 50 tries 100 ms apart (about 5 s), pumping between them, to open a source that
      // may still be in use.
      for (int tries = 0; tries < 50; ++tries) {
        probe.reset(open(src, O_RDONLY | O_CLOEXEC));
        if (probe) break;
        WaitAndPump(100);
      }
      if (!probe) {
        status = "Unable to open source to GetFileTime.";
        break;
      }
      struct stat st;
      bool got = fstat(probe.get(), &st) == 0;
      probe.reset();
      if (!got) {
        status = "Unable to GetFileTime.";
        break;
      }
      times[0] = st.st_atim;
      times[1] = st.st_mtim;
    }
    in.reset(open(src, O_RDONLY | O_CLOEXEC));
    if (!in) {
      status = "Unable to open source file.";
      break;
    }
    // The destination is truncated. Mode 0600 applies only when open creates the file.
    out.reset(open(dst, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!out) {
      status = "Unable to open destination file.";
      break;
    }
    bool copied = true;
    for (;;) {
      ssize_t n = ReadUpTo(in.get(), block.get(), 8192);
      if (n < 0) {
        status = "Unable to read source file.";
        copied = false;
        break;
      }
      if (n > 0 && !WriteAll(out.get(), block.get(), static_cast<size_t>(n))) {
        status = StrFormat("Unable to write destination file.%sCheck your hard drive.", sep);
        copied = false;
        break;
      }
      // ReadUpTo fills the block unless it hits end of file, so a short count ends the loop. A
      // file of exactly 16384 bytes needs a third read that returns 0.
      if (n < 8192) break;
    }
    if (!copied) break;
    // Writing is finished and the descriptor closed before the times are set through a new
    // descriptor.
    out.reset();
    if (keep_time == 1) {
      OwnedFd again(open(dst, O_WRONLY | O_CLOEXEC));
      if (!again) {
        status = "Unable to open destiation to SetFileTime.";
        break;
      }
      bool set = futimens(again.get(), times) == 0;
      again.reset();
      if (!set) {
        status = "Unable to SetFileTime.";
        break;
      }
    }
    status = "Successfully Completed.";
    result = 1;
  } while (false);

  in.reset();
  out.reset();
  // The report holds the title, source, destination and status, each separated by separator.
  if (report) {
    *report = StrFormat("%s, While copying:%s%s%sto:%s%s%s%s%s", title ? title : "", sep, src, sep, sep, dst,
                        sep, status.c_str(), sep);
  }
  return result;
}

int CopyPrinterDriverFile(const char* source, const char* destination, PromptOwner owner,
                          int only_when_missing) {
  const char* src = source ? source : "";
  const char* dst = destination ? destination : "";
  const char* installer = "Quenlow NT Print to Fax Installer";
  // A destination that already exists is left as is and 0 is returned, the same value as a
  // failure, with no prompt shown.
  if (only_when_missing == 1 && access(dst, F_OK) == 0) return 0;
  if (access(src, F_OK) != 0) {
    Prompt(owner, installer,
           StrFormat(
               "While installing the [%s] it was determined that the Printer Driver file:\n%s\nis missing!",
               installer, src),
           PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  // The old destination is removed, so the copy creates a new file. The chmod after the copy then
  // widens its 0600 mode.
  chmod(dst, 0644);
  unlink(dst);
  if (!CopyFileWithTime(src, dst, 0, nullptr, "", "\n")) {
    Prompt(
        owner, installer,
        StrFormat(
            "Main23, Copying from:\n%s\nCopying to:\n%s\nThe file could not be copied.\n\no Is %s in use?\no "
            "Is your disk full?",
            src, dst, dst),
        PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  chmod(dst, 0644);  // printer files are read by the print system's own user
  return 1;
}

}  // namespace tarvix
