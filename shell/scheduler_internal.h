// What the send scheduler's two source files share: its timing, its error report, the Send
// Queue window's notification, the out-of-turn dispatch word, and the queue-file steps of a
// pass (shell/scheduler_queue_files.cpp). Not for use outside the scheduler.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "shell/scheduler.h"
#include "shell/scheduler_notifier.h"

namespace tarvix::scheduler_internal {

SchedulerTiming Timing();
void NowDosWords(uint16_t* time_word, uint16_t* date_word);
// A file error of a pass, to the error log under the program's caption.
void SchedulerError(const std::string& text);
// The size of a file; -1 when it cannot be told.
off_t FileSize(const char* path);
// Posts to the Send Queue window with the pending handshake, only while it is open.
void PostNotifyToSendQueue(uint32_t command, const EventNotify& block);

// 1 when the logging and dispatch step is wanted before its counter comes round: the
// engine finished a job, or sends became due while it may be idle.
extern std::atomic<int32_t> g_dispatch_now;

// The drop scan: drop files of the queue folder become records of the future-send queue.
void DropScan(const SchedulerTiming& t);
// The due scan: due records move from the future-send queue to the send-now queue.
void DueScan(const SchedulerTiming& t);
// Removes the temporary twins of both queue files that a compaction cut short left behind
// (at the start, and after each compaction of the scheduler's).
void RemoveCompactionLeftovers();
// Forgets what the due scan remembered of the future queue between passes.
void ResetDueScanMemory();

}  // namespace tarvix::scheduler_internal
