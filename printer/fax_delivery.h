// The fax printer's backend: the job's printer stream goes into the job owner's
// port file <ThisProgramDir>/qlfax/fax, where the scheduler's print capture finds it.
//
// The stream is written under a private name beside the port file and renamed to it
// only when complete, with a rename that never replaces: while the previous stream is
// still unread the job waits (polling on the monotonic clock) and, when the wait runs
// out, reports Busy so that CUPS holds the job and retries it. A stream is never
// overwritten and never seen half written.
//
//   std::string dir;
//   if (!ReadProgramDir(UserStorePath(home), &dir)) ... the user has no program folder ...
//   DeliveryResult r = DeliverStream(stdinFd, dir + "/qlfax", jobId, {}, &error);
#pragma once

#include <chrono>
#include <string>

namespace tarvix::printer {

enum class DeliveryResult {
  Delivered,  // the port file holds the job's stream
  Empty,      // the job had no bytes; nothing was written
  Busy,       // the previous stream was still unread when the wait ran out
  Unreadable, // the job could not be read (error says why); trying it again would not help
  Failed,     // a folder, write or rename failed (error says which)
};

const char* DeliveryResultText(DeliveryResult r);

struct DeliveryOptions {
  std::chrono::milliseconds wait{std::chrono::seconds(60)};  // for the previous stream to be read
  std::chrono::milliseconds poll{std::chrono::milliseconds(250)};
};

// The settings store of a user with this home folder (as the programs find it when
// $QUENLOW_REGISTRY and $XDG_CONFIG_HOME are not set).
std::string UserStorePath(const std::string& home);

// ThisProgramDir from the store at storePath; false when the store or the value is
// missing (no store is created).
bool ReadProgramDir(const std::string& storePath, std::string* dir);

// Copies everything from inFd into qlfaxDir/fax (qlfaxDir is created when missing).
// jobTag makes the private name unique.
DeliveryResult DeliverStream(int inFd, const std::string& qlfaxDir, const std::string& jobTag,
                             const DeliveryOptions& options, std::string* error);

}  // namespace tarvix::printer
