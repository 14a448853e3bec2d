// Record-level file access of the scheduler, the log writers and the Send Queue
// commands: whole FaxEvent records read, rewritten and appended at their index on an
// open file, encoded and decoded field by field.
#pragma once

#include <cstdint>

#include "shell/faxevent.h"

namespace tarvix {

// Reads record index: 1 read whole, 0 past the end (or a partial tail), -1 read error.
int ReadRecordAt(int fd, int64_t index, FaxEvent* out);
// Rewrites record index in place; false when it was not written whole.
bool WriteRecordAt(int fd, int64_t index, const FaxEvent& record);
// Appends the record at the end (at a record boundary: a partial tail is overwritten);
// a short write is truncated back to the last whole record. index gets its position.
bool AppendRecordFd(int fd, const FaxEvent& record, int64_t* index);

// True when a record of the file (live or dead) carries the event number.
bool FileHoldsEvent(const char* path, int32_t event_number);

}  // namespace tarvix
