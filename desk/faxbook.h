// FaxBooks: the recipients' phone books. A FaxBook is a `.fbk` file in the `faxnums`
// folder holding a plain array of 1040-byte FaxBookRecords (no header); the record count
// is the file size / 1040. Bit 0 of a record's flags marks it deleted (dead).
//
//   Record codec        EncodeFaxBookRecord / DecodeFaxBookRecord, field by field,
//                       little-endian; texts are NUL-terminated, zero after the terminator
//   File operations     AppendFaxBookRecord (a short write is cut back to the last whole
//                       record), Read/WriteFaxBookRecordAt (entry number x 1040),
//                       MarkFaxBookEntryDead, ReadFaxBookFile (whole records only)
//   LoadFaxBook         the entries window's load: dead records dropped, live ones
//                       renumbered 0, 1, 2 ... and the file replaced by the compacted copy in
//                       one rename() after fsync (never deleted first); rows go to the view
//   SaveNewFaxBookEntry the add dialog's save: trims, checks, appends, adds the row
//   Sort and search     SortFaxBookRows, FaxBookHeaderLabel, FaxBookFieldMatches,
//                       SearchFaxBookFile (pure, or reading the records by entry number)
//   Books               ListFaxBooks, CreateFaxBook, RenameFaxBook, DeleteFaxBook,
//                       IsSampleFaxBook / CheckSampleFaxBook, FaxBookFileName
//   Helpers             FindNoCase (ASCII case-blind find), TrimTrailingBlanks
//
// The window (desk/ui) implements FaxBookView; every message box goes through Prompt()
// with the window as owner. No Qt here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/prompter.h"

namespace tarvix {

inline constexpr size_t kFaxBookRecordSize = 1040;
inline constexpr size_t kFaxBookTextSize = 129;  // 128 characters and the NUL
inline constexpr int kFaxBookFields = 8;
inline constexpr uint32_t kFaxBookDead = 0x0001;

inline constexpr const char* kFaxBooksCaption = "Tarvix for Windows FaxBooks";
inline constexpr const char* kTarvixCaption = "Tarvix for Windows";
inline constexpr const char* kFaxBookEntriesName = "FaxBook Entries";
inline constexpr const char* kNoEntriesText = "There are no Entries in the FaxBook";
inline constexpr const char* kMakeSelectionText = "Please make a selection";

// Field order of the record: Recipient, Fax Number, Field 1 ... Field 6.
enum FaxBookField { kRecipient = 0, kFaxNumber = 1, kField1 = 2 };

// One record (also one list row: the eight texts and the entry number).
struct FaxBookRecord {
  uint32_t flags = 0;
  int32_t entry_number = 0;
  char text[kFaxBookFields][kFaxBookTextSize] = {};

  const char* Recipient() const { return text[kRecipient]; }
  const char* FaxNumber() const { return text[kFaxNumber]; }
  // Sets field i, cut to 128 bytes at a UTF-8 character boundary.
  void Set(int i, const char* value);
  bool Dead() const { return (flags & kFaxBookDead) != 0; }
};

void EncodeFaxBookRecord(const FaxBookRecord& r, uint8_t out[kFaxBookRecordSize]);
// Always succeeds: a text without its NUL in the record is cut at 128 bytes.
FaxBookRecord DecodeFaxBookRecord(const uint8_t in[kFaxBookRecordSize]);

// The header names of the eight columns (kept for the program's run, not stored).
struct FaxBookHeaderNames {
  std::array<std::string, kFaxBookFields> name = {"To", "Fax #", "Field 1", "Field 2",
                                                  "Field 3", "Field 4", "Field 5", "Field 6"};
  // Stores the names: Recipient and Fax Number up to 128 bytes, the fields up to 31,
  // trailing blanks trimmed.
  void Assign(const std::array<std::string, kFaxBookFields>& names);
};
FaxBookHeaderNames& FaxBookHeaders();

// A pointer to the first place in text where pattern occurs, letters A-Z compared equal
// to a-z; null when either is null or there is none. An empty pattern matches at text.
const char* FindNoCase(const char* text, const char* pattern);
// Removes blanks, CR and LF from the end of text in place (tabs stay).
void TrimTrailingBlanks(char* text);
// ASCII case-blind equality.
bool EqualNoCase(const std::string& a, const std::string& b);

// The part of a path after its last '/' (the whole path when it has none).
std::string FaxBookFileName(const std::string& path);
// <faxnums>/sample.fbk.
std::string SampleFaxBookPath(const std::string& faxnums_dir);
bool IsSampleFaxBook(const std::string& path);

// Reading and writing records. Each returns 0 or an errno (EIO for a short read).
int ReadFaxBookRecordAt(const std::string& path, int32_t entry_number, FaxBookRecord* out);
int WriteFaxBookRecordAt(const std::string& path, int32_t entry_number, const FaxBookRecord& r);
// Sets bit 0 of the flags of the record at entry_number (read, then written back).
// 0, or the errno; *read_failed tells which step failed.
int MarkFaxBookEntryDead(const std::string& path, int32_t entry_number, bool* read_failed);

// Appends r (flags and number as given) to an existing book. A write that falls short is
// cut back to the size before it. Outcome: 0; kAppendOpenFailed or kAppendWriteFailed with
// errno set.
enum AppendFaxBookResult { kAppendOk = 0, kAppendOpenFailed = 1, kAppendWriteFailed = 2 };
AppendFaxBookResult AppendFaxBookRecord(const std::string& path, const FaxBookRecord& r);
// The same on a descriptor opened by OpenFaxBookForAppend (an import keeps it open).
int OpenFaxBookForAppend(const std::string& path);
AppendFaxBookResult AppendFaxBookRecordFd(int fd, const FaxBookRecord& r);

// Every whole record of a file, dead ones included (a trailing partial record is left
// out). 0, or the errno of the open or a read.
int ReadFaxBookFile(const std::string& path, std::vector<FaxBookRecord>* out);
// The bytes of records, in order.
std::vector<uint8_t> EncodeFaxBook(std::span<const FaxBookRecord> records);

// The FaxBooks window as the core sees it.
class FaxBookView {
 public:
  virtual ~FaxBookView() = default;
  virtual int RowCount() = 0;
  virtual FaxBookRecord Row(int row) = 0;
  virtual bool IsSelected(int row) = 0;
  // Appends a row; false when it could not be added.
  virtual bool AddRow(const FaxBookRecord& r) = 0;
  virtual void SetRow(int row, const FaxBookRecord& r) = 0;
  virtual void DeleteRow(int row) = 0;
  virtual void ClearRows() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Enables or greys the list and commands 32978-33004.
  virtual void EnableCommands(bool enable) = 0;
  // Called every hundred records of a long load or import: the window keeps its events
  // flowing there.
  virtual void Progress() {}
  virtual PromptOwner Owner() = 0;
  // Runs the Edit entry dialog on *record (only the fax number editable when asked);
  // true on OK with the edited texts in *record.
  virtual bool RunEditDialog(FaxBookRecord* record, bool fax_number_only) { return false; }
  virtual void FocusList() {}
};

// The state the window keeps about its book.
struct FaxBookSession {
  std::string faxnums_dir;  // <ThisProgramDir>/faxnums
  std::string path;         // the current FaxBook (DftFaxBook)
  int32_t next_entry_number = 0;
};

// "%s, %s - %i Recipients" with the caption, the file name and the row count.
void UpdateFaxBookTitle(FaxBookView& view, const FaxBookSession& s);

// Loads the current book into the view (rows cleared first), compacting and renumbering
// the file. Messages FB6-FB10 and the temporary-name message. Returns the number of rows.
// A missing book switches silently to the Sample FaxBook; a missing or empty one gives an
// empty list.
int LoadFaxBook(FaxBookView& view, FaxBookSession& s);

// Saves the eight texts as a new entry (the add dialog's boxes). 1 when saved and shown;
// 0 after a message. *focus_field receives the field to focus after a refusal (-1 none).
int SaveNewFaxBookEntry(FaxBookView& view, FaxBookSession& s, PromptOwner dialog,
                        const std::array<std::string, kFaxBookFields>& boxes, int* focus_field);

// The Edit command on the first selected row: reads its record by entry number, runs the
// edit dialog (fax number only in the Sample FaxBook), writes the record back in place
// and renews the row. Messages: no entries, no selection, FB1, FB2. 1 when written.
int EditFaxBookEntry(FaxBookView& view, const FaxBookSession& s);
// The edit dialog's OK: trims the eight texts and refuses an empty Recipient or Fax
// Number (*focus_field receives the field). 1 when the record may be written.
int CheckEditedFaxBookEntry(PromptOwner dialog, FaxBookRecord* record, int* focus_field);
// The Delete command: asks for each selected row when prompt_before_delete (Quit,
// Yes/All, No, Yes), marks the record dead in place and removes the row; after each
// deletion the walk starts again from the top. Messages: no entries, no selection,
// FB3-FB5. Returns the number of entries deleted.
int DeleteSelectedFaxBookEntries(FaxBookView& view, const FaxBookSession& s, bool prompt_before_delete);
// Closing: the first selected row becomes the picked entry of the settings' texts (so
// CurrentRecipient and CurrentFaxNumber); with no selection the picked entry stays. True when one was picked.
bool PickFaxBookEntry(FaxBookView& view);

// 1 when the current book is the Sample FaxBook (after its message); with ask the
// message is a Yes/No question and *wants_other is set on Yes.
int CheckSampleFaxBook(PromptOwner owner, const std::string& path, int ask, bool* wants_other);

// Sort order: 1 ascending, 2 descending, 3 file order (by entry number).
void SortFaxBookRows(std::vector<FaxBookRecord>& rows, int column, int order);
// The title of a column: ">name" for the ascending sort column, "<name" descending.
std::string FaxBookHeaderLabel(int column, int sort_column, int order);

// Search.
struct FaxBookSearch {
  std::string text;
  bool case_sensitive = false;
  bool whole_field = false;
  int field = -1;  // 0-7 one field; -1 all fields
};
bool FaxBookFieldMatches(const char* field, const FaxBookSearch& q, bool digits_only);
// The first row from start_row on (rows given by their entry numbers, in list order) whose
// record in the file matches; -1 when none. FB15/FB16 as messages, then "Did not find".
int SearchFaxBookFile(PromptOwner owner, const std::string& path,
                      const std::vector<int32_t>& entry_numbers, int start_row,
                      const FaxBookSearch& q);
// The same over records in memory (no messages).
int SearchFaxBookRows(const std::vector<FaxBookRecord>& rows, int start_row,
                      const FaxBookSearch& q);

// The books of faxnums_dir: every *.fbk (case-blind), each once, sorted alphabetically
// without regard to case.
std::vector<std::string> ListFaxBooks(const std::string& faxnums_dir);
// The New dialog's OK on `name`: 1 and *path_out set when created (or already there:
// an existing book is opened, never truncated); 0 after a message or for an empty name.
// *name_back receives the text to put back into the edit box.
int CreateFaxBook(PromptOwner owner, const std::string& faxnums_dir, const std::string& name,
                  std::string* path_out, std::string* name_back);
// The Rename dialog. RenameFaxBookAllowed checks the current book on opening.
bool RenameFaxBookAllowed(PromptOwner owner, const std::string& current_path);
// 1 = dialog ends (renamed when *path was changed), 0 = stays (*name_back: the edit's text).
// An existing target is replaced by the rename itself after the user's Yes.
int RenameFaxBook(PromptOwner owner, const std::string& faxnums_dir, std::string* path,
                  const std::string& new_name, std::string* name_back);
// Removes the current book; the path becomes empty. 0 or errno.
int DeleteFaxBook(std::string* path);

}  // namespace tarvix
