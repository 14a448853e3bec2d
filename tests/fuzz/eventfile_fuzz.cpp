// Reads arbitrary bytes as an event record file through every record operation: count,
// read by index, read-flag rewrite, subject change, flag change, append and compaction.
// Besides the sanitizers it checks that compaction keeps exactly the live whole records
// and that a record decoded and encoded twice gives the same bytes.
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/prompter.h"
#include "shell/eventfile.h"
#include "shell/faxevent.h"

using namespace tarvix;

namespace {

class SilentPrompter : public Prompter {
 public:
  int Ask(const PromptRequest& r) override { return DefaultPromptAnswer(r); }
};

struct Files {
  std::string dir, path, tmp;
  Files() {
    char templ[] = "/tmp/eventfile-fuzz-XXXXXX";
    dir = mkdtemp(templ) ? templ : "/tmp";
    path = dir + "/queue.q";
    tmp = dir + "/queue.tmp";
  }
  ~Files() {
    unlink(path.c_str());
    unlink(tmp.c_str());
    rmdir(dir.c_str());
  }
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

off_t SizeOf(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentPrompter prompter;
  static Files files;
  SetCurrentPrompter(&prompter);

  FILE* f = fopen(files.path.c_str(), "wb");
  if (!f) return 0;
  if (size) fwrite(data, 1, size, f);
  fclose(f);

  // Codec: decode, encode, decode, encode gives the same bytes the second time.
  for (size_t at = 0; at + kFaxEventSize <= size; at += kFaxEventSize) {
    FaxEvent ev;
    Check(DecodeFaxEvent(data + at, kFaxEventSize, &ev));
    std::vector<uint8_t> once(kFaxEventSize), twice(kFaxEventSize);
    EncodeFaxEvent(ev, once.data());
    FaxEvent again;
    Check(DecodeFaxEvent(once.data(), once.size(), &again));
    EncodeFaxEvent(again, twice.data());
    Check(once == twice);
  }

  const uint32_t whole = static_cast<uint32_t>(size / kFaxEventSize);
  const char* subject = size > 0 ? reinterpret_cast<const char*>(data) : "";
  std::string subject_text(subject, size < 200 ? size : 200);

  for (uint32_t index = 0; index <= whole && index < 8; ++index) {
    FaxEvent ev;
    int32_t number = 0;
    if (index < whole) {
      DecodeFaxEvent(data + index * kFaxEventSize, kFaxEventSize, &ev);
      number = ev.EventNumber;
    }
    FaxEvent out;
    GetQueueEventInfo(nullptr, "fuzz", number, index, files.path.c_str(), &out, "Fuzz", 0, 0);
    GetQueueEventInfo(nullptr, "fuzz", number, index, files.path.c_str(), &out, "Fuzz", 1, index & 1);
    // The next event number, wrapping as the record's 32 bits do (no signed overflow).
    const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(number) + 1u);
    GetQueueEventInfo(nullptr, "fuzz", next, index, files.path.c_str(), &out, "Fuzz", 1, 1);
    ChangeQueueEventSubject(nullptr, "fuzz", number, index, files.path.c_str(), subject_text.c_str(), "Fuzz");
    ChangeQueueEventSubject(nullptr, "fuzz", number ^ 0x55, index, files.path.c_str(), "x", "Fuzz");
    if (index % 3 == 2) SetEventFlagsAt(files.path.c_str(), index, number, kEventDead, 0);
    ReadEventRecordAt(files.path.c_str(), index, &out);
    Check(SizeOf(files.path) == static_cast<off_t>(size));  // in-place changes never change the length
  }
  GetQueueEventInfo(nullptr, "fuzz", 1, 0xFFFFFFFFu, files.path.c_str(), nullptr, "Fuzz", 1, 1);

  FaxEvent added = NewFaxEvent();
  added.EventNumber = 7;
  uint32_t index = 0;
  if (size % 2 == 0) {
    Check(AppendEventRecord(files.path.c_str(), added, &index) == 1);
    Check(index == whole);
    Check(SizeOf(files.path) == static_cast<off_t>((whole + 1) * kFaxEventSize));
  }

  const int live = CountLiveEvents(files.path.c_str());
  Check(CompactQueueFile(nullptr, "fuzz", files.path.c_str(), files.tmp.c_str(), "Fuzz") == 1);
  Check(SizeOf(files.path) == static_cast<off_t>(live) * static_cast<off_t>(kFaxEventSize));
  Check(CountLiveEvents(files.path.c_str()) == live);
  Check(access(files.tmp.c_str(), F_OK) != 0);
  return 0;
}
