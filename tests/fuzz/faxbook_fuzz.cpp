// Reads arbitrary bytes as a FaxBook (load with compaction, search, duplicate removal)
// and as a comma-delimited import file. Besides the sanitizers it checks that every
// record decodes and encodes to a fixed point, that a load leaves exactly the live whole
// records renumbered 0, 1, 2 ..., that every imported field stays within 128 bytes and
// ends on a UTF-8 character when the input did, and that the export of the imported
// entries reads back to the same fields.
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "desk/faxbook.h"
#include "desk/faxbook_memory_view.h"
#include "desk/faxbook_transfer.h"
#include "platform/prompter.h"

using namespace tarvix;

namespace {

class SilentPrompter : public Prompter {
 public:
  int Ask(const PromptRequest& r) override { return DefaultPromptAnswer(r); }
};


class QuietProgress : public DuplicateRemovalView {
 public:
  void ShowCounters(const std::string&) override {}
};

struct Files {
  std::string dir, book, csv;
  Files() {
    char templ[] = "/tmp/faxbook-fuzz-XXXXXX";
    dir = mkdtemp(templ) ? templ : "/tmp";
    book = dir + "/book.fbk";
    csv = dir + "/out.csv";
  }
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

bool ValidUtf8(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    int n = *p < 0x80 ? 0 : (*p >> 5) == 6 ? 1 : (*p >> 4) == 14 ? 2 : (*p >> 3) == 30 ? 3 : -1;
    if (n < 0) return false;
    ++p;
    for (int i = 0; i < n; ++i, ++p)
      if ((*p & 0xC0) != 0x80) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentPrompter prompter;
  static Files files;
  SetCurrentPrompter(&prompter);

  // As a FaxBook.
  size_t live = 0;
  for (size_t at = 0; at + kFaxBookRecordSize <= size; at += kFaxBookRecordSize) {
    FaxBookRecord r = DecodeFaxBookRecord(data + at);
    live += r.Dead() ? 0 : 1;
    uint8_t once[kFaxBookRecordSize], twice[kFaxBookRecordSize];
    EncodeFaxBookRecord(r, once);
    EncodeFaxBookRecord(DecodeFaxBookRecord(once), twice);
    Check(std::memcmp(once, twice, sizeof once) == 0);
  }
  WriteFile(files.book, data, size);
  FaxBookSession s{files.dir, files.book, 0};
  MemoryFaxBookView view;
  Check(LoadFaxBook(view, s) == static_cast<int>(live));
  std::vector<FaxBookRecord> after;
  if (live > 0) {
    Check(ReadFaxBookFile(files.book, &after) == 0);
    Check(after.size() == live);
    for (size_t i = 0; i < after.size(); ++i) Check(after[i].entry_number == static_cast<int32_t>(i) && !after[i].Dead());
    std::vector<int32_t> numbers;
    for (const FaxBookRecord& r : view.rows) numbers.push_back(r.entry_number);
    const std::string text(reinterpret_cast<const char*>(data), size < 8 ? size : 8);
    const int found = SearchFaxBookFile(nullptr, files.book, numbers, 0, {text.c_str(), false, false, -1});
    Check(found == SearchFaxBookRows(view.rows, 0, {text.c_str(), false, false, -1}));
    std::atomic<bool> abort{false};
    QuietProgress progress;
    DuplicateRemovalResult res = RemoveFaxBookDuplicates(files.book, {true, true}, abort, progress);
    Check(res.completed && res.counters.saved + res.counters.removed == live);
  }

  // As an import file.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid_input = ValidUtf8(std::string(text).c_str());
  WriteFile(files.book, nullptr, 0);
  s.next_entry_number = 0;
  MemoryFaxBookView imported;
  Check(ImportFaxBookText(imported, s, text, size % 2 == 1) == 1);
  for (const FaxBookRecord& r : imported.rows) {
    Check(r.Recipient()[0] != '\0' && r.FaxNumber()[0] != '\0');
    for (const auto& t : r.text) {
      Check(strlen(t) <= 128);
      if (valid_input && std::memchr(data, 0, size) == nullptr) Check(ValidUtf8(t));
    }
  }
  // Export, then import the export: the same fields, whenever every exported line is
  // read as one piece.
  unlink(files.csv.c_str());
  if (!imported.rows.empty()) {
    for (size_t i = 0; i < imported.rows.size(); i += 2) imported.selected[i] = true;
    Check(ExportFaxBookEntries(imported, files.csv, false) == static_cast<int>((imported.rows.size() + 1) / 2));
    unlink(files.csv.c_str());
    Check(ExportFaxBookEntries(imported, files.csv, true) == imported.RowCount());
    WriteFile(files.book, nullptr, 0);
    MemoryFaxBookView back;
    Check(ImportFaxBookFile(back, s, files.csv) == 1);
    bool short_lines = true;
    for (const FaxBookRecord& r : imported.rows) short_lines &= FaxBookExportLine(r).size() <= kImportPieceSize;
    if (short_lines) {
      // A first entry whose number holds no digit is offered as a header, and the silent
      // prompter's default answer skips it.
      const size_t skipped = LooksLikeImportHeader(imported.rows[0]) ? 1 : 0;
      Check(static_cast<size_t>(back.RowCount()) + skipped == static_cast<size_t>(imported.RowCount()));
      for (size_t i = 0; i < back.rows.size(); ++i)
        for (int f = 0; f < kFaxBookFields; ++f)
          Check(std::strcmp(back.rows[i].text[f], imported.rows[i + skipped].text[f]) == 0);
    }
  }
  return 0;
}
