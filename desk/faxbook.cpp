/*
 * Keeps a FaxBook: a file of fixed-size binary records, each holding a little-endian flags word, a
 * signed entry number and kFaxBookFields NUL-padded text fields starting at byte 8. An entry
 * number doubles as the record's position, so every edit, delete and search seeks to number times
 * kFaxBookRecordSize. LoadFaxBook fills the view and the session's next_entry_number. While
 * loading it drops records marked dead, renumbers the rest to match their new positions, and
 * rewrites the file when anything changed. Appends, in-place edits and dead-marking all rely on
 * that numbering being current, so they come after a load. The remaining functions handle the
 * dialogs around a book: sorting, searching, picking an entry into the settings, and creating,
 * renaming, listing and deleting book files.
 */
#include "desk/faxbook.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// Offset of the first text field, after the two 32-bit header words.
constexpr size_t kTextOffset = 8;

char Lower(char c) {
  // ASCII-only folding: bytes outside A..Z, including non-ASCII, compare unchanged.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns -1, 0 or 1 comparing folded bytes as unsigned, and stops at the first difference or at a
// shared NUL. "abc" against "ABD" gives -1, and "ab" against "abc" gives -1 because NUL sorts
// first.
int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(Lower(*a));
    const unsigned char y = static_cast<unsigned char>(Lower(*b));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

bool FileSize(const std::string& path, off_t* size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *size = st.st_size;
  return true;
}

// pread of exactly n bytes; 0, errno, or EIO when the file ends first.
int ReadExactAt(int fd, uint8_t* p, size_t n, off_t at) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, p + done, n - done, at + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return EIO;
    done += static_cast<size_t>(got);
  }
  return 0;
}

// One-button notice; the answer is ignored.
void Say(PromptOwner owner, const char* caption, const std::string& text,
         PromptIcon icon = PromptIcon::kNone) {
  Prompt(owner, caption, text, PromptButtons::kOk, icon);
}

}  // namespace

void FaxBookRecord::Set(int i, const char* value) {
  // The value is truncated to the field size.
  SafeStrCpy(text[i], value, kFaxBookTextSize);
}

void EncodeFaxBookRecord(const FaxBookRecord& r, uint8_t out[kFaxBookRecordSize]) {
  // Zeroing first keeps the unused tail of every text field and any padding zero on disk.
  std::memset(out, 0, kFaxBookRecordSize);
  PutLe32(out + 0, r.flags);
  PutLeI32(out + 4, r.entry_number);
  for (int i = 0; i < kFaxBookFields; ++i) {
    // Up to the terminator; the rest of the field stays zero.
    const size_t n = strnlen(r.text[i], kFaxBookTextSize - 1);
    std::memcpy(out + kTextOffset + i * kFaxBookTextSize, r.text[i], n);
  }
}

FaxBookRecord DecodeFaxBookRecord(const uint8_t in[kFaxBookRecordSize]) {
  FaxBookRecord r;
  r.flags = GetLe32(in + 0);
  r.entry_number = GetLeI32(in + 4);
  for (int i = 0; i < kFaxBookFields; ++i) {
    const char* src = reinterpret_cast<const char*>(in + kTextOffset + i * kFaxBookTextSize);
    // A field with no NUL on disk is cut at size - 1 and terminated, so decoded texts are always
    // valid C strings.
    const size_t n = strnlen(src, kFaxBookTextSize - 1);
    std::memcpy(r.text[i], src, n);
    r.text[i][n] = '\0';
  }
  return r;
}

std::vector<uint8_t> EncodeFaxBook(std::span<const FaxBookRecord> records) {
  // Records are laid end to end in span order; an empty span gives an empty vector.
  std::vector<uint8_t> bytes(records.size() * kFaxBookRecordSize);
  for (size_t i = 0; i < records.size(); ++i) EncodeFaxBookRecord(records[i], bytes.data() + i * kFaxBookRecordSize);
  return bytes;
}

void FaxBookHeaderNames::Assign(const std::array<std::string, kFaxBookFields>& names) {
  for (int i = 0; i < kFaxBookFields; ++i) {
    char buf[kFaxBookTextSize];
    // The first two column names may fill a whole field; the rest are copied through a 32-byte
    // limit before trailing blanks are trimmed.
    SafeStrCpy(buf, names[i].c_str(), i < 2 ? kFaxBookTextSize : 32);
    TrimTrailingBlanks(buf);
    name[i] = buf;
  }
}

FaxBookHeaderNames& FaxBookHeaders() {
  // One shared instance for all callers, built on first use.
  static FaxBookHeaderNames names;
  return names;
}

const char* FindNoCase(const char* text, const char* pattern) {
  if (!text || !pattern) return nullptr;
  // An empty pattern matches at the start of text. A pattern longer than text cannot match.
  // Otherwise the first case-insensitive occurrence is returned: ".fbk" in "Work.FBK" points at
  // ".FBK".
  const size_t tn = strlen(text), pn = strlen(pattern);
  if (pn > tn) return nullptr;
  for (size_t at = 0; at + pn <= tn; ++at) {
    size_t k = 0;
    while (k < pn && Lower(text[at + k]) == Lower(pattern[k])) ++k;
    if (k == pn) return text + at;
  }
  return nullptr;
}

void TrimTrailingBlanks(char* text) {
  TrimTrailingWhitespace(text);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  // Sizes are compared first, so the folded comparison only runs on equal-length strings.
  return a.size() == b.size() && CompareNoCase(a.c_str(), b.c_str()) == 0;
}

std::string FaxBookFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  // Everything after the last '/', or the whole path when there is none.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SampleFaxBookPath(const std::string& faxnums_dir) {
  return faxnums_dir + "/sample.fbk";
}

bool IsSampleFaxBook(const std::string& path) {
  // Only the file name is compared, case-insensitively, so a "SAMPLE.FBK" in any folder counts as
  // the sample book.
  return EqualNoCase(FaxBookFileName(path), "sample.fbk");
}

int ReadFaxBookRecordAt(const std::string& path, int32_t entry_number, FaxBookRecord* out) {
  // Negative numbers are refused before the offset is built; the off_t cast comes before the
  // multiply so a large number cannot overflow int.
  if (entry_number < 0) return EINVAL;
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return errno;
  uint8_t bytes[kFaxBookRecordSize];
  if (int e = ReadExactAt(fd.get(), bytes, sizeof bytes, static_cast<off_t>(entry_number) * kFaxBookRecordSize))
    return e;
  *out = DecodeFaxBookRecord(bytes);
  return 0;
}

int WriteFaxBookRecordAt(const std::string& path, int32_t entry_number, const FaxBookRecord& r) {
  if (entry_number < 0) return EINVAL;
  // No O_CREAT: the book must already exist, and the record is written at its number's position.
  OwnedFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return errno;
  uint8_t bytes[kFaxBookRecordSize];
  EncodeFaxBookRecord(r, bytes);
  if (WriteOutcome w = WriteAllAt(fd.get(), bytes, sizeof bytes,
                                  static_cast<uint64_t>(entry_number) * kFaxBookRecordSize);
      !w)
    return w.error;
  // Close errors are returned too, so a write failure the system reports late is not lost.
  return fd.Close();
}

int MarkFaxBookEntryDead(const std::string& path, int32_t entry_number, bool* read_failed) {
  *read_failed = false;
  FaxBookRecord r;
  if (int e = ReadFaxBookRecordAt(path, entry_number, &r)) {
    *read_failed = true;
    return e;
  }
  // Only the flag word changes; the texts stay in place until the next load compacts the file.
  r.flags |= kFaxBookDead;
  return WriteFaxBookRecordAt(path, entry_number, r);
}

int OpenFaxBookForAppend(const std::string& path) {
  // Returns the raw descriptor, or -1 with errno. O_APPEND places every write at the current end.
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);  // never created here
}

AppendFaxBookResult AppendFaxBookRecordFd(int fd, const FaxBookRecord& r) {
  struct stat st;
  // The size before the write is kept so a partial write can be cut back, leaving only whole
  // records in the file.
  if (::fstat(fd, &st) != 0) return kAppendWriteFailed;
  uint8_t bytes[kFaxBookRecordSize];
  EncodeFaxBookRecord(r, bytes);
  if (WriteOutcome w = WriteAll(fd, bytes, sizeof bytes); !w) {
    const int e = w.error;
    if (w.written > 0 && ::ftruncate(fd, st.st_size) != 0) {
      // The cut failed too; the first error is the one reported.
    }
    // ftruncate may overwrite errno, so the first write error is restored for the caller.
    errno = e;
    return kAppendWriteFailed;
  }
  return kAppendOk;
}

AppendFaxBookResult AppendFaxBookRecord(const std::string& path, const FaxBookRecord& r) {
  OwnedFd fd(OpenFaxBookForAppend(path));
  if (!fd) return kAppendOpenFailed;
  AppendFaxBookResult result = AppendFaxBookRecordFd(fd.get(), r);
  if (result != kAppendOk) return result;
  // A failed close counts as a failed write and is reported through errno.
  if (int e = fd.Close()) {
    errno = e;
    return kAppendWriteFailed;
  }
  return kAppendOk;
}

int ReadFaxBookFile(const std::string& path, std::vector<FaxBookRecord>* out) {
  out->clear();
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return errno;
  // Reads in 256-record chunks and decodes every whole record. The leftover bytes of a record
  // split across reads are moved to the buffer front and completed by the next read.
  std::vector<uint8_t> buf(kFaxBookRecordSize * 256);
  size_t have = 0;
  for (;;) {
    ssize_t got = ::read(fd.get(), buf.data() + have, buf.size() - have);
    if (got < 0) {
      if (errno == EINTR) continue;
      // On a read error, out keeps the records decoded so far.
      return errno;
    }
    have += static_cast<size_t>(got);
    size_t whole = have / kFaxBookRecordSize;
    for (size_t i = 0; i < whole; ++i) out->push_back(DecodeFaxBookRecord(buf.data() + i * kFaxBookRecordSize));
    const size_t used = whole * kFaxBookRecordSize;
    std::memmove(buf.data(), buf.data() + used, have - used);
    have -= used;
    if (got == 0) return 0;  // a partial last record is dropped
  }
}

void UpdateFaxBookTitle(FaxBookView& view, const FaxBookSession& s) {
  // For example "<caption>, work.fbk - 12 Recipients", counting the rows now in the view.
  view.SetTitle(StrFormat("%s, %s - %i Recipients", kFaxBooksCaption, FaxBookFileName(s.path).c_str(),
                          view.RowCount()));
}

int LoadFaxBook(FaxBookView& view, FaxBookSession& s) {
  const PromptOwner owner = view.Owner();
  view.ClearRows();
  // The numbering restarts with the list and ends as the count of live records, the position at
  // which the next appended record lands.
  s.next_entry_number = 0;
  view.SetTitle(StrFormat("%s - Reading FaxBook...", kFaxBooksCaption));

  off_t size = 0;
  if (!FileSize(s.path, &size)) {
    // A missing book falls back to the sample book in the faxnums folder. If that is missing too,
    // the list stays empty.
    s.path = SampleFaxBookPath(s.faxnums_dir);
    if (!FileSize(s.path, &size)) size = 0;
  }
  if (size == 0) return 0;

  // The path must contain ".fbk"; the name before its first occurrence gives the .tmp name used in
  // the error messages below.
  const char* fbk = FindNoCase(s.path.c_str(), ".fbk");
  if (!fbk) {
    Say(owner, kFaxBooksCaption,
        StrFormat("While getting the %s, the temporary filenmae seems to be invalid:\n%s", kFaxBookEntriesName,
                  s.path.c_str()),
        PromptIcon::kError);
    return 0;
  }
  const std::string copy_path = s.path.substr(0, static_cast<size_t>(fbk - s.path.c_str())) + ".tmp";

  OwnedFd fd(::open(s.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    Say(owner, kFaxBooksCaption,
        StrFormat("FB10, While getting the %s, could not open:\n%s\nIs your harddrive full?", kFaxBookEntriesName,
                  s.path.c_str()),
        PromptIcon::kError);
    return 0;
  }

  // The compacted copy is built in memory and replaces the book in one rename() after
  // fsync (ReplaceFileContents), so a crash leaves the old book or the new one.
  std::vector<FaxBookRecord> live;
  bool replace = true;
  bool read_error = false;
  bool changed = false;  // a dead record, a stale number or flag, a partial last piece
  uint8_t bytes[kFaxBookRecordSize];
  int reads = 0;
  for (;;) {
    // Every 100 records the title count and progress are refreshed.
    if (++reads % 100 == 0) {
      UpdateFaxBookTitle(view, s);
      view.Progress();
    }
    size_t have = 0;
    while (have < sizeof bytes) {
      ssize_t got = ::read(fd.get(), bytes + have, sizeof bytes - have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        read_error = true;
        break;
      }
      if (got == 0) break;
      have += static_cast<size_t>(got);
    }
    // A read error or the end of the file ends the loop. Leftover bytes short of a record mark the
    // book as changed so the rewrite drops them.
    if (read_error || have < sizeof bytes) {  // end of file; a partial last piece is dropped
      changed |= have > 0;
      break;
    }
    FaxBookRecord r = DecodeFaxBookRecord(bytes);
    if (r.Dead()) {
      changed = true;
      continue;
    }
    // A record needs rewriting when it carries any flag or a number other than its new position,
    // for example after an earlier record was dropped as dead.
    changed |= r.flags != 0 || r.entry_number != s.next_entry_number;
    r.flags = 0;
    r.entry_number = s.next_entry_number++;
    live.push_back(r);
    if (!view.AddRow(r)) {
      // The record that could not be shown is taken back out, so live and the numbering match the
      // view exactly.
      live.pop_back();
      --s.next_entry_number;
      const int answer = Prompt(
          owner, kFaxBooksCaption,
          StrFormat("FB9, While getting the %s, could not add:\n%s\nYou may be short of memory.\n\nDo you want to "
                    "truncate this FaxBook?",
                    kFaxBookEntriesName, r.Recipient()),
          PromptButtons::kYesNo, PromptIcon::kQuestion, kPromptNo);
      // Yes keeps the replacement, which then holds only the rows shown. No leaves the file as it
      // is.
      replace = answer == kPromptYes;
      break;
    }
  }
  fd.reset();
  if (read_error) {
    // The book stays as it was; the list shows what was read.
    Say(owner, kFaxBooksCaption,
        StrFormat("FB7, While getting the %s, could not read:\n%s", kFaxBookEntriesName, s.path.c_str()),
        PromptIcon::kError);
    replace = false;
  }
  // The file is rewritten only when the pass found something to drop or renumber. A plain book
  // with no dead records is left untouched.
  if (replace && changed) {
    if (int e = ReplaceFileContents(s.path, EncodeFaxBook(live), 0600)) {
      // Disk-full style errors get the "harddrive full" wording; any other error is reported as a
      // failure to create.
      if (e == ENOSPC || e == EIO || e == EDQUOT || e == EFBIG)
        Say(owner, kTarvixCaption,
            StrFormat("FB8, While getting the %s, could not add an entry to:\n%s\nIs your harddrive full?",
                      kFaxBookEntriesName, copy_path.c_str()),
            PromptIcon::kError);
      else
        Say(owner, kFaxBooksCaption,
            StrFormat("FB6, While getting the %s, could not create:\n%s", kFaxBookEntriesName, copy_path.c_str()),
            PromptIcon::kError);
    }
  }
  return view.RowCount();
}

int SaveNewFaxBookEntry(FaxBookView& view, FaxBookSession& s, PromptOwner dialog,
                        const std::array<std::string, kFaxBookFields>& boxes, int* focus_field) {
  *focus_field = -1;
  FaxBookRecord r;
  for (int i = 0; i < kFaxBookFields; ++i) {
    // Each box is truncated to the field size and trimmed, so a value of only blanks counts as
    // empty.
    r.Set(i, boxes[i].c_str());
    TrimTrailingBlanks(r.text[i]);
  }
  if (!r.Recipient()[0]) {
    Say(dialog, kFaxBooksCaption, "You must type in a Recipient.", PromptIcon::kInformation);
    *focus_field = kRecipient;
    return 0;
  }
  if (!r.FaxNumber()[0]) {
    Say(dialog, kFaxBooksCaption, "You must type in a Fax Number.", PromptIcon::kInformation);
    *focus_field = kFaxNumber;
    return 0;
  }
  r.flags = 0;
  // The new record's number is the count of records loaded so far, its future position in the
  // file.
  r.entry_number = s.next_entry_number;
  switch (AppendFaxBookRecord(s.path, r)) {
    case kAppendOpenFailed:
      Say(dialog, kFaxBooksCaption, StrFormat("Can not Open FaxBook:\n%s", s.path.c_str()), PromptIcon::kError);
      return 0;
    case kAppendWriteFailed:
      Say(dialog, kFaxBooksCaption, StrFormat("Can not Write FaxBook:\n%s", s.path.c_str()), PromptIcon::kError);
      return 0;
    case kAppendOk:
      break;
  }
  // The number advances only after the record is on disk. If AddRow then fails, the record stays
  // in the file but is missing from the list.
  ++s.next_entry_number;
  if (!view.AddRow(r)) {
    Say(dialog, kFaxBooksCaption,
        StrFormat("FB11, While adding an entry into the FaxBook, could not add:\n%s\nYou may be short of memory.",
                  r.Recipient()));
    return 0;
  }
  UpdateFaxBookTitle(view, s);
  return 1;
}

namespace {

// Greys the window's commands for the life of a command and gives the list the focus back.
class BusyWindow {
 public:
  explicit BusyWindow(FaxBookView& view) : view_(view) { view_.EnableCommands(false); }
  ~BusyWindow() {
    view_.EnableCommands(true);
    view_.FocusList();
  }
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

 private:
  FaxBookView& view_;
};

int FirstSelected(FaxBookView& view) {
  // Returns the lowest selected row index, or -1.
  for (int i = 0; i < view.RowCount(); ++i)
    if (view.IsSelected(i)) return i;
  return -1;
}

// "There are no Entries" / "Please make a selection"; the first selected row or -1.
int SelectedOrSay(FaxBookView& view) {
  if (view.RowCount() == 0) {
    Say(view.Owner(), kFaxBooksCaption, kNoEntriesText);
    return -1;
  }
  const int row = FirstSelected(view);
  if (row < 0) Say(view.Owner(), kFaxBooksCaption, kMakeSelectionText);
  return row;
}

}  // namespace

int CheckEditedFaxBookEntry(PromptOwner dialog, FaxBookRecord* record, int* focus_field) {
  *focus_field = -1;
  // Trims every field in place before checking, the same rule as for new entries.
  for (auto& t : record->text) TrimTrailingBlanks(t);
  if (!record->Recipient()[0]) {
    Say(dialog, kFaxBooksCaption, "You must type in a Recipient.", PromptIcon::kInformation);
    *focus_field = kRecipient;
    return 0;
  }
  if (!record->FaxNumber()[0]) {
    Say(dialog, kFaxBooksCaption, "You must type in a Fax Number.", PromptIcon::kInformation);
    *focus_field = kFaxNumber;
    return 0;
  }
  return 1;
}

int EditFaxBookEntry(FaxBookView& view, const FaxBookSession& s) {
  BusyWindow busy(view);
  const int row = SelectedOrSay(view);
  if (row < 0) return 0;
  off_t size = 0;
  // A missing or empty book ends the edit with no message.
  if (!FileSize(s.path, &size) || size == 0) return 0;
  const int32_t number = view.Row(row).entry_number;
  OwnedFd fd(::open(s.path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) {
    Say(view.Owner(), kFaxBooksCaption,
        StrFormat("FB1, While getting the FaxBooks entry to edit, could not open:\n%s", s.path.c_str()),
        PromptIcon::kError);
    return 0;
  }
  uint8_t bytes[kFaxBookRecordSize];
  // The record is read from disk by the row's entry number rather than taken from the row, so the
  // dialog starts from what the file holds.
  if (number < 0 || ReadExactAt(fd.get(), bytes, sizeof bytes, static_cast<off_t>(number) * kFaxBookRecordSize))
    return 0;  // a record that cannot be read ends the edit silently
  FaxBookRecord record = DecodeFaxBookRecord(bytes);
  // On the sample book the dialog is opened in fax-number-only mode; the notice is shown there.
  const bool fax_only = CheckSampleFaxBook(view.Owner(), s.path, 0, nullptr) == 1;
  if (!view.RunEditDialog(&record, fax_only)) return 0;
  EncodeFaxBookRecord(record, bytes);
  // The edited record goes back to the same position on the same descriptor. A close failure
  // counts as a failed write.
  if (!WriteAllAt(fd.get(), bytes, sizeof bytes, static_cast<uint64_t>(number) * kFaxBookRecordSize) ||
      fd.Close() != 0) {
    Say(view.Owner(), kTarvixCaption,
        StrFormat("FB2, While writing the FaxBooks entry, could not add entry to:\n%s\nIs your harddrive full?",
                  s.path.c_str()),
        PromptIcon::kError);
    return 0;
  }
  // Only the texts are copied into the row, so its entry number and flags stay as loaded.
  FaxBookRecord shown = view.Row(row);
  std::memcpy(shown.text, record.text, sizeof shown.text);
  view.SetRow(row, shown);
  return 1;
}

int DeleteSelectedFaxBookEntries(FaxBookView& view, const FaxBookSession& s, bool prompt_before_delete) {
  BusyWindow busy(view);
  if (SelectedOrSay(view) < 0) return 0;
  const PromptOwner owner = view.Owner();
  OwnedFd fd(::open(s.path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) {
    Say(owner, kFaxBooksCaption,
        StrFormat("FB3, While deleting a FaxBooks entry, could not open FaxBook:\n%s", s.path.c_str()),
        PromptIcon::kError);
    return 0;
  }
  // Yes/All turns this off, so the remaining selected rows are deleted without asking.
  bool ask = prompt_before_delete;
  int deleted = 0;
  int row = FirstSelected(view);
  while (row >= 0) {
    const FaxBookRecord shown = view.Row(row);
    if (ask) {
      int selected = 0;
      for (int i = 0; i < view.RowCount(); ++i) selected += view.IsSelected(i) ? 1 : 0;
      PromptRequest req;
      req.owner = owner;
      req.caption = StrFormat("%s, Delete Selected Entry", kFaxBooksCaption);
      req.text = StrFormat("Delete this entry:\n%s\nfrom this FaxBook:\n%s\n", shown.Recipient(),
                           FaxBookFileName(s.path).c_str());
      req.buttons = PromptButtons::kCustom;
      req.icon = PromptIcon::kQuestion;
      // Answers are the button positions from 1: Quit, Yes/All (blank when one row is selected),
      // No and Yes, with Yes the default.
      req.button_texts = {"&Quit", selected > 1 ? "Yes/&All" : "", "&No", "&Yes"};
      req.default_answer = 4;
      const int answer = Prompt(req);
      if (answer == 3) {  // No: the next selected row
        int next = -1;
        // No skips to the next selected row below this one and leaves this row selected.
        for (int i = row + 1; i < view.RowCount() && next < 0; ++i)
          if (view.IsSelected(i)) next = i;
        row = next;
        continue;
      }
      if (answer != 2 && answer != 4) break;  // Quit, or the box closed
      if (answer == 2) ask = false;
    }
    uint8_t bytes[kFaxBookRecordSize];
    const off_t at = static_cast<off_t>(shown.entry_number) * kFaxBookRecordSize;
    // The record bytes are read from disk so only the dead bit is added to its flag word; the
    // texts are written back unchanged.
    if (shown.entry_number < 0 || ReadExactAt(fd.get(), bytes, sizeof bytes, at)) {
      Say(owner, kTarvixCaption,
          StrFormat("FB4, While deleting a FaxBooks entry, could not read FaxBook:\n%s\nIs your harddrive full?",
                    s.path.c_str()),
          PromptIcon::kError);
      break;
    }
    PutLe32(bytes, GetLe32(bytes) | kFaxBookDead);
    if (!WriteAllAt(fd.get(), bytes, sizeof bytes, static_cast<uint64_t>(at))) {
      Say(owner, kTarvixCaption,
          StrFormat("FB5, While deleting a FaxBooks entry, could not write FaxBook:\n%s\nIs your harddrive full?",
                    s.path.c_str()),
          PromptIcon::kError);
      break;
    }
    view.DeleteRow(row);
    ++deleted;
    row = FirstSelected(view);  // positions moved: from the top again
  }
  fd.reset();
  UpdateFaxBookTitle(view, s);
  // Returns the number of rows deleted, 0 when the user quits at the first prompt.
  return deleted;
}

bool PickFaxBookEntry(FaxBookView& view) {
  const int row = FirstSelected(view);
  if (row < 0) return false;
  const FaxBookRecord r = view.Row(row);
  // CurrentRecipient and CurrentFaxNumber are this record's first two texts.
  g_Settings.ChangeTexts([&r](TextSettings& t) {
    PickedFaxBookEntryRecord& picked = t.PickedFaxBookEntry;
    picked = PickedFaxBookEntryRecord{};
    SafeStrCpy(picked.Recipient, r.text[kRecipient]);
    SafeStrCpy(picked.FaxNumber, r.text[kFaxNumber]);
    // The six texts starting at kField1 are copied in order.
    for (int i = 0; i < 6; ++i) SafeStrCpy(picked.Field[i], r.text[kField1 + i]);
  });
  return true;
}

int CheckSampleFaxBook(PromptOwner owner, const std::string& path, int ask, bool* wants_other) {
  if (wants_other) *wants_other = false;
  // Returns 0 for any other book and shows nothing; 1 after the notice for the sample book.
  if (!IsSampleFaxBook(path)) return 0;
  std::string text = StrFormat(
      "This Sample FaxBook that comes with %s is replaced every time you re-install or upgrade. Any added data will "
      "be destroyed.\n\nYou can edit the fax number if you want to send Quenlow a fax and need to change the fax "
      "number prefix.\n\nOther than modifying the fax number, do not add to, edit, rename, or delete this Sample "
      "FaxBook.\n\nTo create a new FaxBook, click on [FaxBooks], [New].",
      kFaxBooksCaption);
  if (ask) {
    text += "\n\nDo you want to create a new FaxBook or open another existing FaxBook now?";
    const int answer = Prompt(owner, kFaxBooksCaption, text, PromptButtons::kYesNo, PromptIcon::kQuestion);
    // wants_other is set true only on Yes, and only when the caller passed a pointer.
    if (wants_other) *wants_other = answer == kPromptYes;
  } else {
    Say(owner, kFaxBooksCaption, text, PromptIcon::kInformation);
  }
  return 1;
}

void SortFaxBookRows(std::vector<FaxBookRecord>& rows, int column, int order) {
  // Order 3 or a column outside the fields restores file order by entry number.
  if (order == 3 || column < 0 || column >= kFaxBookFields) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const FaxBookRecord& a, const FaxBookRecord& b) { return a.entry_number < b.entry_number; });
    return;
  }
  // Order 2 sorts descending and any other order ascending. The sort is stable, so rows with equal
  // texts keep their previous relative order.
  const bool descending = order == 2;
  std::stable_sort(rows.begin(), rows.end(), [column, descending](const FaxBookRecord& a, const FaxBookRecord& b) {
    const int c = CompareNoCase(a.text[column], b.text[column]);
    return descending ? c > 0 : c < 0;
  });
}

std::string FaxBookHeaderLabel(int column, int sort_column, int order) {
  const std::string& name = FaxBookHeaders().name[column];
  if (column != sort_column || order == 3) return name;
  // The sorted column's name gets "<" for descending and ">" otherwise: "Recipient" sorted
  // ascending shows ">Recipient".
  return (order == 2 ? "<" : ">") + name;
}

namespace {

std::string DigitsOf(const char* text) {
  // Keeps only ASCII digits: "(555) 123-4567" gives "5551234567".
  std::string out;
  for (; *text; ++text)
    if (*text >= '0' && *text <= '9') out += *text;
  return out;
}

}  // namespace

bool FaxBookFieldMatches(const char* field, const FaxBookSearch& q, bool digits_only) {
  std::string f = field, t = q.text;
  if (digits_only) {
    f = DigitsOf(f.c_str());
    t = DigitsOf(t.c_str());
  }
  // A field or query that is empty, or has no digits in digit mode, never matches.
  if (f.empty() || t.empty()) return false;
  // Whole-field mode needs the full text to be equal; otherwise the query is a substring,
  // case-sensitive or not as asked.
  if (q.whole_field) return q.case_sensitive ? f == t : EqualNoCase(f, t);
  return q.case_sensitive ? f.find(t) != std::string::npos : FindNoCase(f.c_str(), t.c_str()) != nullptr;
}

namespace {

bool RecordMatches(const FaxBookRecord& r, const FaxBookSearch& q) {
  if (q.field >= 0 && q.field < kFaxBookFields) {
    // A fax-number search starting with a digit compares digits only, so "555-1234" finds "(555)
    // 1234".
    const bool digits = q.field == kFaxNumber && !q.text.empty() && q.text[0] >= '0' && q.text[0] <= '9';
    return FaxBookFieldMatches(r.text[q.field], q, digits);
  }
  // With no valid field chosen, any field can match, always as text and never in digit mode.
  for (int i = 0; i < kFaxBookFields; ++i)
    if (FaxBookFieldMatches(r.text[i], q, false)) return true;
  return false;
}

int ClampStart(int start_row, int rows) {
  // A negative start begins at row 0, and a start past the end is pulled back to the last row.
  if (start_row < 0) return 0;
  return start_row >= rows ? rows - 1 : start_row;
}

}  // namespace

int SearchFaxBookRows(const std::vector<FaxBookRecord>& rows, int start_row, const FaxBookSearch& q) {
  // Returns the first matching row index at or after the start, or -1.
  if (rows.empty() || q.text.empty()) return -1;
  // Searches the rows as given, in memory; nothing is read from the file.
  for (int i = ClampStart(start_row, static_cast<int>(rows.size())); i < static_cast<int>(rows.size()); ++i)
    if (RecordMatches(rows[i], q)) return i;
  return -1;
}

int SearchFaxBookFile(PromptOwner owner, const std::string& path, const std::vector<int32_t>& entry_numbers,
                      int start_row, const FaxBookSearch& q) {
  if (entry_numbers.empty() || q.text.empty()) return -1;
  int found = -1;
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    Say(owner, kTarvixCaption,
        StrFormat("FB16, While searching FaxBook entries, could not open FaxBook:\n%s", path.c_str()),
        PromptIcon::kError);
  } else {
    const int rows = static_cast<int>(entry_numbers.size());
    for (int i = ClampStart(start_row, rows); i < rows; ++i) {
      uint8_t bytes[kFaxBookRecordSize];
      // Rows are searched in the given order, each reading its record from disk through its entry
      // number. An unreadable record ends the search with an error.
      if (entry_numbers[i] < 0 ||
          ReadExactAt(fd.get(), bytes, sizeof bytes, static_cast<off_t>(entry_numbers[i]) * kFaxBookRecordSize)) {
        Say(owner, kTarvixCaption,
            StrFormat("FB15, While searching FaxBook entries, could not read FaxBook:\n%s", path.c_str()),
            PromptIcon::kError);
        break;
      }
      if (RecordMatches(DecodeFaxBookRecord(bytes), q)) {
        found = i;
        break;
      }
    }
  }
  // "Did not find" also follows an open or read error, because found is still -1.
  if (found < 0)
    Say(owner, kFaxBooksCaption, StrFormat("Did not find:\n%s", q.text.c_str()), PromptIcon::kInformation);
  return found;
}

std::vector<std::string> ListFaxBooks(const std::string& faxnums_dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(faxnums_dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // Keeps names ending in ".fbk" in any case that have at least one character before it.
      if (name.size() < 5 || !EqualNoCase(name.substr(name.size() - 4), ".fbk")) continue;
      struct stat st;
      // stat follows links, so a link to a regular file is listed; folders and other types are
      // skipped.
      if (::stat((faxnums_dir + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      names.push_back(name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = CompareNoCase(a.c_str(), b.c_str());
    // Names equal apart from case are ordered by plain comparison, so the list order does not
    // depend on the order readdir returns.
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

namespace {

bool LegalNameChar(char c, bool blank_allowed) {
  // Letters, digits, '!', '#', '-', '_' and, only when allowed, a blank. A dot or '/' is never
  // legal.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '!' || c == '#' ||
         c == '-' || c == '_' || (blank_allowed && c == ' ');
}

constexpr const char* kLegalCharsText =
    "A FaxBook Name has:\nNo Spaces or dots.\nThe Legal Charictors are:\n\n0 - 9, A - Z, _, -, !, and #";
constexpr const char* kGlobalRenameText = "A globally shared FaxBook can not be renamed";

bool StartsWithGlobal(const std::string& name) {
  // Matches any name starting with "global" in any case, for example "GlobalSales".
  return name.size() >= 6 && EqualNoCase(name.substr(0, 6), "global");
}

}  // namespace

int CreateFaxBook(PromptOwner owner, const std::string& faxnums_dir, const std::string& name_in,
                  std::string* path_out, std::string* name_back) {
  *name_back = name_in;
  if (!name_in.empty() && name_in[0] == ' ') {
    Say(owner, kFaxBooksCaption, "You can not start a FaxBook name with a space.", PromptIcon::kInformation);
    return 0;
  }
  std::string name = name_in;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\r' || name.back() == '\n')) name.pop_back();
  if (name.empty()) return 0;
  if (name.size() > 130) {
    Say(owner, kFaxBooksCaption, StrFormat("This file name is over the maximum size of %i.", 130),
        PromptIcon::kInformation);
    return 0;
  }
  // Everything from the first dot is dropped, so "My Book.txt" becomes "My Book" and finally "My
  // Book.fbk".
  name = name.substr(0, name.find('.'));
  // A name is a file name in faxnums: characters that could leave the folder or that the
  // Rename dialog would refuse are refused here too (a blank is allowed).
  for (size_t i = 0; i < name.size(); ++i) {
    if (!LegalNameChar(name[i], true)) {
      Prompt(owner, "FaxBook Creatation Error", kLegalCharsText, PromptButtons::kOk, PromptIcon::kError);
      *name_back = name.substr(0, i);
      return 0;
    }
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return 0;
  name += ".fbk";
  const std::string path = faxnums_dir + "/" + name;
  // An existing book of that name is opened as it is, never emptied.
  OwnedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // The descriptor is only proof the file exists or was made; a close failure counts as a failed
  // create.
  if (!fd || fd.Close() != 0) {
    Say(owner, kFaxBooksCaption,
        StrFormat("FB12, While creating this FaxBook, could not create:\n%s\nIs your harddrive full?", path.c_str()),
        PromptIcon::kError);
    *name_back = name;
    return 0;
  }
  *path_out = path;
  return 1;
}

bool RenameFaxBookAllowed(PromptOwner owner, const std::string& current_path) {
  if (StartsWithGlobal(FaxBookFileName(current_path))) {
    Say(owner, kFaxBooksCaption, kGlobalRenameText, PromptIcon::kInformation);
    return false;
  }
  return true;
}

int RenameFaxBook(PromptOwner owner, const std::string& faxnums_dir, std::string* path,
                  const std::string& new_name, std::string* name_back) {
  *name_back = new_name;
  if (new_name.empty()) return 0;
  // Rename allows no blanks, unlike create.
  for (size_t i = 0; i < new_name.size(); ++i) {
    if (!LegalNameChar(new_name[i], false)) {
      Prompt(owner, "FaxBook Creatation Error", kLegalCharsText, PromptButtons::kOk, PromptIcon::kError);
      *name_back = new_name.substr(0, i);
      return 0;
    }
  }
  if (StartsWithGlobal(new_name)) {
    Say(owner, kFaxBooksCaption, kGlobalRenameText, PromptIcon::kInformation);
    return 0;
  }
  const std::string target = faxnums_dir + "/" + new_name + ".fbk";
  if (target == *path) return 1;  // renaming a book to its own name changes nothing
  if (::access(target.c_str(), F_OK) == 0) {
    const int answer =
        Prompt(owner, kFaxBooksCaption, StrFormat("%s\nExists.\n\nDo you want to replace this FaxBook?", target.c_str()),
               PromptButtons::kYesNo, PromptIcon::kQuestion, kPromptNo);
    if (answer != kPromptYes) return 0;
    // The rename below replaces it in one step; it is not removed first.
  }
  // path changes only when the rename succeeds; the function returns 1 in either case.
  if (::rename(path->c_str(), target.c_str()) == 0) *path = target;
  return 1;
}

int DeleteFaxBook(std::string* path) {
  // The path is cleared whether or not unlink succeeds; the result is 0 or the errno value.
  const int result = ::unlink(path->c_str()) == 0 ? 0 : errno;
  path->clear();
  return result;
}

}  // namespace tarvix
