/*
 * Imports comma-delimited text into the current FaxBook, exports list rows as quoted lines, and
 * removes duplicate entries from a book. An import reads the whole file, and
 * NextImportRecordLength splits off one record at a time. ParseFaxBookImportLine turns that record
 * into a FaxBookRecord, and SaveImportedEntry appends it through one descriptor that stays open
 * for the whole run and is owned by ImportFaxBookText. Imported entries are numbered from the
 * session's next_entry_number. An export first runs PrepareExportFile on the target, then
 * ExportFaxBookEntries appends one FaxBookExportLine per row; RemoveFaxBookDuplicates rewrites the
 * book only when it dropped something.
 */
#include "desk/faxbook_transfer.h"

#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// Tabs are not included, so TrimEnd leaves a trailing tab in place.
bool IsLineEndOrBlank(char c) {
  return c == '\n' || c == '\r' || c == ' ';
}

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && IsLineEndOrBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Field position in a fbexport.txt line -> record field.
constexpr int kFbExportOrder[kFaxBookFields] = {0, 2, 3, 1, 4, 5, 6, 7};

// Splits a comma-delimited line. A field that starts with a quote runs to the quote that
// is followed by a comma or ends the line; inside it a doubled quote is one quote and a
// lone quote is kept. An unquoted field runs to the next comma.
std::vector<std::string> SplitFields(std::string_view line) {
  // Example: `"Smith, J",555` gives {"Smith, J", "555"}. The quoted comma stays in the text
  // because only a quote followed by a comma closes the field. A trailing comma, as in `a,`, adds
  // an empty last field.
  std::vector<std::string> fields;
  std::string cur;
  size_t pos = 0;
  const size_t n = line.size();
  bool inside = n > 0 && line[0] == '"';
  if (inside) pos = 1;
  // Collection stops at eight fields, and anything after the eighth field is dropped.
  while (pos < n && fields.size() < static_cast<size_t>(kFaxBookFields)) {
    const char c = line[pos];
    bool close = false;
    if (inside && c == '"') {
      // The final field is pushed after the loop, so breaking here leaves nothing behind.
      if (pos + 1 == n) {  // the quote that ends the line
        ++pos;
        break;
      }
      if (line[pos + 1] == ',') {
        close = true;
        pos += 2;
      } else if (line[pos + 1] == '"') {
        cur += '"';
        pos += 2;
        continue;
      } else {
        cur += c;
        ++pos;
        continue;
      }
    } else if (!inside && c == ',') {
      close = true;
      ++pos;
    }
    if (close) {
      fields.push_back(std::move(cur));
      cur.clear();
      inside = pos < n && line[pos] == '"';
      if (inside) ++pos;
      continue;
    }
    cur += c;
    ++pos;
  }
  // The last field is pushed unless eight were already collected, so an empty line yields one
  // empty field.
  if (fields.size() < static_cast<size_t>(kFaxBookFields)) fields.push_back(std::move(cur));
  return fields;
}

}  // namespace

// Returns the byte count of the next record, including its '\n'. A quote opens a field only at the
// start of the text or right after a comma. Example: `"a\nb",1\nX` returns 8, because the newline
// at index 2 is inside quotes and the one at index 7 ends the record.
size_t NextImportRecordLength(std::string_view text) {
  // A quoted field runs to its closing quote ("" is a quote inside it), across line ends.
  bool inside = false;
  bool field_start = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inside) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          ++i;
        } else {
          inside = false;
        }
      }
      // After a closing quote, field_start stays false, so a quote before the next comma does not
      // open a new field.
      continue;
    }
    if (c == '\n') return i + 1;
    if (c == '"' && field_start) {
      inside = true;
      field_start = false;
      continue;
    }
    field_start = c == ',';
  }
  // The last record without a newline takes the rest of the text.
  if (!inside) return text.size();
  // A quote that never closes: the record is its first line, as written.
  const size_t end = text.find('\n');
  return end == std::string_view::npos ? text.size() : end + 1;
}

// The check uses the file name alone, ignoring case, whatever folder the file is in.
bool IsFbExportFile(const std::string& path) {
  return EqualNoCase(FaxBookFileName(path), "fbexport.txt");
}

// Starts from an empty record and returns false for a blank line or an empty Recipient. An empty
// Fax Number takes the Recipient's text.
bool ParseFaxBookImportLine(std::string_view line, bool fbexport_order, FaxBookRecord* out) {
  *out = FaxBookRecord{};
  line = TrimEnd(line);
  if (line.empty()) return false;
  std::vector<std::string> fields;
  // Example: `"5551234"` has no `",` in it, so both fields become 5551234. Without a closing
  // quote, the whole rest of the line is used.
  if (line[0] == '"' && line.find("\",") == std::string_view::npos) {
    // A list of fax numbers: the text up to the next quote is both name and number.
    std::string_view number = line.substr(1);
    number = number.substr(0, number.find('"'));
    fields = {std::string(number), std::string(number)};
  } else {
    fields = SplitFields(line);
  }
  // Line breaks inside a quoted field are stored as blanks.
  for (std::string& f : fields)
    for (char& c : f)
      if (c == '\r' || c == '\n') c = ' ';
  for (size_t p = 0; p < fields.size() && p < static_cast<size_t>(kFaxBookFields); ++p) {
    // In fbexport order, position p goes to field kFbExportOrder[p]. For example, the fourth item
    // becomes the Fax Number and the second becomes Field 1.
    const int target = fbexport_order ? kFbExportOrder[p] : static_cast<int>(p);
    out->Set(target, fields[p].c_str());  // cut at 128 bytes on a character boundary
    TrimTrailingBlanks(out->text[target]);
  }
  if (!out->Recipient()[0]) return false;
  if (!out->FaxNumber()[0]) out->Set(kFaxNumber, out->Recipient());
  return true;
}

// Treats the record as a header when its Fax Number has no digit at all, as with "Name","Fax".
bool LooksLikeImportHeader(const FaxBookRecord& r) {
  for (const char* p = r.FaxNumber(); *p; ++p)
    if (*p >= '0' && *p <= '9') return false;
  return true;
}

std::string ImportHeaderQuestion(const FaxBookRecord& r) {
  return StrFormat("The first line of the file looks like a header, not an entry:\n\nRecipient: %s\nFax Number: %s\n\n"
                   "Do you want to skip it?",
                   r.Recipient(), r.FaxNumber());
}

// Returns 1 when the entry is in the file and in the list, and 0 after a message. *fd is opened on
// the first save and reused by later calls. If AddRow fails, the record is already appended and
// the entry number is already used.
int SaveImportedEntry(FaxBookView& view, FaxBookSession& s, FaxBookRecord r, int* fd) {
  const PromptOwner owner = view.Owner();
  for (auto& t : r.text) TrimTrailingBlanks(t);
  if (!r.Recipient()[0]) {
    Prompt(owner, kImportCaption, "This Recort has no Recipient.", PromptButtons::kOk, PromptIcon::kInformation);
    return 0;
  }
  if (!r.FaxNumber()[0]) {
    Prompt(owner, kImportCaption, "This Recort has no Fax Number.", PromptButtons::kOk, PromptIcon::kInformation);
    return 0;
  }
  if (*fd < 0) *fd = OpenFaxBookForAppend(s.path);
  if (*fd < 0) {
    Prompt(owner, kImportCaption, StrFormat("Can not Open FaxBook:\n%s", s.path.c_str()), PromptButtons::kOk,
           PromptIcon::kError);
    return 0;
  }
  // Stored entries are always live and take the session's next number. That number advances only
  // after the append succeeds.
  r.flags = 0;
  r.entry_number = s.next_entry_number;
  if (AppendFaxBookRecordFd(*fd, r) != kAppendOk) {
    Prompt(owner, kImportCaption, StrFormat("Can not Write FaxBook:\n%s", s.path.c_str()), PromptButtons::kOk,
           PromptIcon::kError);
    return 0;
  }
  ++s.next_entry_number;
  if (!view.AddRow(r)) {
    Prompt(owner, kImportCaption,
           StrFormat("FB14, While adding an entry into the FaxBook, could not add:\n%s\nYou may be short of memory.",
                     r.Recipient()),
           PromptButtons::kOk);
    return 0;
  }
  return 1;
}

int ImportFaxBookText(FaxBookView& view, FaxBookSession& s, std::string_view text, bool fbexport_order) {
  // Skips a UTF-8 byte order mark at the start of the text.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  OwnedFd book;
  int fd = -1;
  int saved = 0;
  int result = 1;
  bool first = true;
  while (!text.empty()) {
    // A record longer than kImportPieceSize is cut, moving back over continuation bytes (10xxxxxx)
    // so that text[take] starts a character. The remainder is then parsed as the next record.
    size_t take = NextImportRecordLength(text);
    if (take > kImportPieceSize) {
      // A long line is read in pieces; a piece never ends inside a character.
      take = kImportPieceSize;
      while (take > 1 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) --take;
    }
    std::string_view line = text.substr(0, take);
    text.remove_prefix(take);
    FaxBookRecord r;
    if (!ParseFaxBookImportLine(line, fbexport_order, &r)) continue;
    // Only the first parsed record can be offered as a header. Yes is the default answer and skips
    // that record.
    if (std::exchange(first, false) && LooksLikeImportHeader(r) &&
        Prompt(view.Owner(), kImportCaption, ImportHeaderQuestion(r), PromptButtons::kYesNo, PromptIcon::kQuestion,
               kPromptYes) == kPromptYes)
      continue;
    const int ok = SaveImportedEntry(view, s, r, &fd);
    // OwnedFd takes the descriptor once SaveImportedEntry has opened it, so it closes when the
    // import ends.
    if (fd != book.get()) book.reset(fd);  // owns the descriptor SaveImportedEntry opened
    if (ok) {
      // Every hundred saved entries, the title count is renewed and the window can process its
      // events.
      if (++saved % 100 == 0) {
        UpdateFaxBookTitle(view, s);
        view.Progress();
      }
      continue;
    }
    // After a refused or failed entry, the user may stop; No is the default. Stopping returns 0,
    // and a finished run returns 1.
    if (Prompt(view.Owner(), kImportCaption, "Do you want to stop importing?", PromptButtons::kYesNo,
               PromptIcon::kQuestion, kPromptNo) == kPromptYes) {
      result = 0;
      break;
    }
  }
  UpdateFaxBookTitle(view, s);
  return result;
}

// Reads the whole file into memory, retrying reads interrupted by signals. An open or read failure
// gives FB13 and returns -1. fbexport.txt files use the fbexport field order.
int ImportFaxBookFile(FaxBookView& view, FaxBookSession& s, const std::string& file) {
  OwnedFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  std::string text;
  bool ok = fd.valid();
  while (ok) {
    char buf[65536];
    ssize_t got = ::read(fd.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    text.append(buf, static_cast<size_t>(got));
  }
  if (!ok) {
    Prompt(view.Owner(), kFaxBooksCaption, StrFormat("FB13, While importing to a FaxBook, could not open:\n%s", file.c_str()),
           PromptButtons::kOk, PromptIcon::kError);
    return -1;
  }
  return ImportFaxBookText(view, s, text, IsFbExportFile(file));
}

// Each field is quoted and inner quotes are doubled, so `a"b` becomes `"a""b"`, which SplitFields
// reads back as one field. Each line ends in CRLF.
std::string FaxBookExportLine(const FaxBookRecord& r) {
  std::string line;
  line.reserve(1100);
  for (int i = 0; i < kFaxBookFields; ++i) {
    if (i) line += ',';
    line += '"';
    for (const char* p = r.text[i]; *p; ++p) {
      if (*p == '"') line += '"';  // doubled, so that the field reads back whole
      line += *p;
    }
    line += '"';
  }
  line += "\r\n";
  return line;
}

// Returns the first free name from fe000001.txt to fe999999.txt, or an empty string when all of
// them exist.
std::string ProposeExportName(const std::string& faxnums_dir) {
  for (unsigned long n = 1; n <= 999999; ++n) {
    std::string path = StrFormat("%s%sfe%06lu%s", faxnums_dir.c_str(), "/", n, ".txt");
    if (::access(path.c_str(), F_OK) != 0) return path;
  }
  return "";
}

// Returns 1 when the path can be written: either it exists and the user chose to append, or it was
// just created empty with mode 0600. Otherwise it returns 0 and sets *proposed to a free name.
// Truncation happens only on a path that access() reported missing.
int PrepareExportFile(PromptOwner owner, const std::string& faxnums_dir, const std::string& path,
                      std::string* proposed) {
  if (::access(path.c_str(), F_OK) == 0) {
    if (Prompt(owner, kFaxBooksCaption, StrFormat("%s\nexists.\n\nDo you want to append to it?", path.c_str()),
               PromptButtons::kYesNo, PromptIcon::kQuestion) == kPromptYes)
      return 1;
    *proposed = ProposeExportName(faxnums_dir);
    return 0;
  }
  OwnedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd || ::access(path.c_str(), F_OK) != 0) {
    Prompt(owner, kFaxBooksCaption, StrFormat("Unable to create:\n%s\n", path.c_str()), PromptButtons::kOk,
           PromptIcon::kError);
    *proposed = ProposeExportName(faxnums_dir);
    return 0;
  }
  return 1;
}

int ExportFaxBookEntries(FaxBookView& view, const std::string& path, bool all_entries) {
  const PromptOwner owner = view.Owner();
  // The guard re-enables the commands on every return path.
  struct Enable {
    FaxBookView& v;
    ~Enable() { v.EnableCommands(true); }
  } enable_again{view};
  view.EnableCommands(false);
  const int rows = view.RowCount();
  if (rows == 0) {
    Prompt(owner, kFaxBooksCaption, kNoEntriesText, PromptButtons::kOk);
    return -1;
  }
  // The text is built in full and then appended with one WriteAll. A failed close counts as a
  // failure. Returns the number of lines written, or -1.
  std::string out;
  int lines = 0;
  for (int i = 0; i < rows; ++i) {
    if (!all_entries && !view.IsSelected(i)) continue;
    out += FaxBookExportLine(view.Row(i));
    ++lines;
  }
  if (lines == 0) {
    Prompt(owner, kFaxBooksCaption, kMakeSelectionText, PromptButtons::kOk);
    return -1;
  }
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (!fd || !WriteAll(fd.get(), out) || fd.Close() != 0) {
    Prompt(owner, kFaxBooksCaption, StrFormat("Unable to open:\n%s\n", path.c_str()), PromptButtons::kOk,
           PromptIcon::kError);
    return -1;
  }
  return lines;
}

// The UnProcessed count is total minus processed. Dead records count in the total but are never
// processed.
std::string DuplicateCountersText(const DuplicateCounters& c) {
  return StrFormat(
      "Total--------:%08lu Removed Dups-:%08lu\nProcessed----:%08lu UnProcessed--:%08lu\n                       "
      "Saved--------:%08lu",
      static_cast<unsigned long>(c.total), static_cast<unsigned long>(c.removed),
      static_cast<unsigned long>(c.processed), static_cast<unsigned long>(c.total - c.processed),
      static_cast<unsigned long>(c.saved));
}

std::string RemoveDuplicatesIntro(const std::string& path) {
  return StrFormat(
      "Remove duplicates from this default FaxBook:\r\n%s\r\n\r\nCheck all of the fields that are to be considered "
      "when removing duplicate entries.\r\n\r\nIf all of the checked fields are the same in two or more entries, "
      "only the first entry will be save. The rest will be considered to be duplicate entries, and will be "
      "removed.\r\n\r\nThis will ensure that you do not send a fax to the same person more than once in the same "
      "group send.",
      FaxBookFileName(path).c_str());
}

DuplicateRemovalResult RemoveFaxBookDuplicates(const std::string& path, const std::array<bool, kFaxBookFields>& checked,
                                               const std::atomic<bool>& abort, DuplicateRemovalView& progress) {
  DuplicateRemovalResult res;
  DuplicateCounters& c = res.counters;
  struct stat st;
  std::vector<FaxBookRecord> records;
  // A stat failure gives its errno, an empty file gives ENOENT, and otherwise the read's result is
  // used.
  int e = ::stat(path.c_str(), &st) != 0 ? errno : st.st_size == 0 ? ENOENT : ReadFaxBookFile(path, &records);
  if (e) {
    Prompt(nullptr, kRemoveDupsCaption, StrFormat("Can not open FaxBook:\r\n%s", path.c_str()), PromptButtons::kOk,
           PromptIcon::kError);
    res.error = e;
    return res;
  }
  c.total = static_cast<uint32_t>(records.size());
  progress.ShowCounters(DuplicateCountersText(c));

  // Two entries are duplicates exactly when their checked fields are equal ignoring case
  // and at least one field takes part; so the first of each set of equal keys is kept and
  // a set of keys stands in for re-reading the saved entries.
  const bool always_takes_part = checked[kRecipient] || checked[kFaxNumber];
  std::unordered_set<std::string> seen;
  std::vector<FaxBookRecord> kept;
  kept.reserve(records.size());
  for (const FaxBookRecord& r : records) {
    if (abort.load()) break;
    if (r.Dead()) continue;
    std::string key;
    bool takes_part = always_takes_part;
    for (int i = 0; i < kFaxBookFields; ++i) {
      if (!checked[i]) continue;
      // Each checked field is lowercased and closed with a NUL, so that "ab" followed by "c" does
      // not form the same key as "a" followed by "bc".
      for (const char* p = r.text[i]; *p; ++p) key += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p + 32) : *p;
      key += '\0';
      takes_part |= r.text[i][0] != '\0';
    }
    if (takes_part && !seen.insert(key).second) {
      ++c.removed;
      res.removed = true;
    } else {
      kept.push_back(r);
      ++c.saved;
    }
    // Every thousand processed entries, the counters are shown and the Abort button is focused,
    // followed by a pause.
    if (++c.processed % 1000 == 0) {
      progress.ShowCounters(DuplicateCountersText(c));
      progress.FocusAbort();
      progress.Pause(128);
    }
  }
  progress.ShowCounters(DuplicateCountersText(c));
  progress.Pause(5);
  // An abort writes nothing and leaves both removed and completed false.
  if (abort.load()) {
    res.removed = false;
    return res;  // the book stays as it was
  }
  res.completed = true;
  // Only a pass that removed entries replaces the book (the window then reloads it); the
  // entries' positions stay valid otherwise.
  if (res.removed) {
    // The rewritten book holds only the kept live entries, so dead records go too. The message
    // names the book's path with its extension changed to .tmp.
    if ((e = ReplaceFileContents(path, EncodeFaxBook(kept), 0600)) != 0) {
      const size_t dot = path.rfind('.');
      const std::string tmp = (dot == std::string::npos ? path : path.substr(0, dot)) + ".tmp";
      Prompt(nullptr, kRemoveDupsCaption, StrFormat("Can not create/open temporary FaxBook:\r\n%s", tmp.c_str()),
             PromptButtons::kOk, PromptIcon::kError);
      res.error = e;
      res.removed = false;
      res.completed = false;
      return res;
    }
  }
  Prompt(nullptr, kRemoveDupsCaption, "[Remove Duplicate FaxBook Entries] is complete.", PromptButtons::kOk,
         PromptIcon::kInformation);
  return res;
}

}  // namespace tarvix
