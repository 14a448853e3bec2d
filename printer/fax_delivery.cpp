/*
 * Delivers a print job's stream to a port file. The bytes are copied into a private part file,
 * synced, closed, and then renamed onto the port name with a rename that does not replace. While
 * the port name still exists it retries until the wait runs out. Once the part file exists, every
 * early return removes it, so the port name only ever receives a complete stream. Also reads the
 * program folder from a settings store.
 */
#include "printer/fax_delivery.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <thread>

#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "platform/settings_store.h"
#include "shell/registry.h"

namespace tarvix::printer {

const char* DeliveryResultText(DeliveryResult r) {
  switch (r) {
    case DeliveryResult::Delivered: return "delivered";
    case DeliveryResult::Empty: return "the job was empty";
    case DeliveryResult::Busy: return "the previous fax has not been taken yet";
    case DeliveryResult::Unreadable: return "the job could not be read";
    case DeliveryResult::Failed: return "the fax could not be written";
  }
  return "unknown";
}

std::string UserStorePath(const std::string& home) {
  return home + "/.config/quenlow/registry.db";
}

bool ReadProgramDir(const std::string& storePath, std::string* dir) {
  // A store that is missing or unreadable gives false here, before SettingsStore::Open is reached.
  if (access(storePath.c_str(), R_OK) != 0) return false;
  std::unique_ptr<SettingsStore> store = SettingsStore::Open(storePath);
  if (!store) return false;
  std::string key = std::string(kRegHive) + "\\" + kRegRoot + "\\" + kSectionConfigure;
  // An empty value counts the same as a missing one.
  return store->Get(key, "ThisProgramDir", dir) && !dir->empty();
}

namespace {

DeliveryResult Fail(std::string* error, const std::string& what, int e) {
  if (error) *error = what + ": " + ErrnoText(e);
  return DeliveryResult::Failed;
}

}  // namespace

DeliveryResult DeliverStream(int inFd, const std::string& qlfaxDir, const std::string& jobTag,
                             const DeliveryOptions& options, std::string* error) {
  // An existing folder is accepted.
  if (mkdir(qlfaxDir.c_str(), 0700) != 0 && errno != EEXIST) return Fail(error, "mkdir " + qlfaxDir, errno);
  const std::string port = qlfaxDir + "/fax";
  // The dot prefix and the job tag keep each job's part file apart from the port name and from
  // other jobs.
  const std::string part = qlfaxDir + "/.fax-" + jobTag + ".part";
  // The unlink is needed because O_EXCL below would fail on a leftover part file.
  unlink(part.c_str());  // left by a job that was interrupted
  OwnedFd out(open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out.valid()) return Fail(error, "create " + part, errno);

  std::array<uint8_t, 65536> buf;
  uint64_t total = 0;
  for (;;) {
    ssize_t n = read(inFd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      unlink(part.c_str());
      // The error text is filled in, but the result becomes Unreadable rather than Failed.
      Fail(error, "read the job", e);
      return DeliveryResult::Unreadable;
    }
    if (n == 0) break;
    WriteOutcome w = WriteAll(out.get(), buf.data(), static_cast<size_t>(n));
    if (!w) {
      unlink(part.c_str());
      return Fail(error, "write " + part, w.error);
    }
    total += static_cast<uint64_t>(n);
  }
  // release() hands the descriptor to close, so OwnedFd does not close it a second time. A failed
  // fsync or close counts as a failed write.
  if (fsync(out.get()) != 0 || close(out.release()) != 0) {
    int e = errno;
    unlink(part.c_str());
    return Fail(error, "write " + part, e);
  }
  // An empty job is detected only after the whole input has been read. Nothing is renamed in that
  // case.
  if (total == 0) {
    unlink(part.c_str());
    return DeliveryResult::Empty;
  }

  // With the defaults (60 s wait, 250 ms poll) this makes roughly 240 rename attempts.
  const auto deadline = std::chrono::steady_clock::now() + options.wait;
  for (;;) {
    // RenameNoReplace returns 0 on success and otherwise an errno value. EEXIST means the previous
    // stream is still there.
    int r = RenameNoReplace(part, port);
    if (r == 0) return DeliveryResult::Delivered;
    if (r != EEXIST) {
      unlink(part.c_str());
      return Fail(error, "rename " + part, r);
    }
    // The deadline is checked only after a failed attempt, so even a zero wait makes one try.
    if (std::chrono::steady_clock::now() >= deadline) {
      unlink(part.c_str());
      return DeliveryResult::Busy;
    }
    std::this_thread::sleep_for(options.poll);
  }
}

}  // namespace tarvix::printer
