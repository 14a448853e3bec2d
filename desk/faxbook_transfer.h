// FaxBook import, export and duplicate removal (the FaxBooks window's bulk commands).
//
//   Import  ParseFaxBookImportLine turns one line of a comma-delimited file or a list of
//           fax numbers into a record: UTF-8 (a leading BOM of the file is skipped),
//           quoted fields may hold commas and doubled quotes (one quote each), unquoted
//           and mixed fields and fewer than eight fields are accepted, CR LF or LF line
//           ends; a field over 128 bytes is cut at a UTF-8 character boundary. A file
//           named fbexport.txt has the order Recipient, Field 1, Field 2, Fax Number,
//           Field 3-6. A quoted field may hold line breaks (stored as blanks). A first
//           line whose Fax Number holds no digit is offered as a header and skipped when
//           the user agrees. ImportFaxBookText/File append the entries through
//           SaveImportedEntry and add the rows (title every hundred entries).
//   Export  FaxBookExportLine writes the eight fields quoted, separated by commas, ended
//           by CR LF; a quote inside a field is doubled so that a CSV reader gets the
//           field back. ExportFaxBookEntries appends the rows (all or selected) to a file.
//           ProposeExportName finds the first free fe000001.txt ... in faxnums.
//   Remove duplicates
//           RemoveFaxBookDuplicates keeps the first of each set of entries whose checked
//           fields are equal (ASCII case-blind); a checked Field 1-6 takes part only when
//           one of the two entries has text in it. The book is replaced in one rename()
//           after fsync (never deleted first) and only after a whole, unaborted pass.
//           Progress goes to a DuplicateRemovalView (the worker's progress window).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "desk/faxbook.h"

namespace tarvix {

inline constexpr const char* kImportCaption = "Import to FaxBook";
inline constexpr const char* kRemoveDupsCaption = "Tarvix Remove Duplicate FaxBook Entries";
inline constexpr size_t kImportPieceSize = 1398;  // a longer line is read as several lines

// True when the file name (any folder) is fbexport.txt, case-blind.
bool IsFbExportFile(const std::string& path);
// Parses one line (line ends and trailing blanks allowed). False when the line gives no
// entry (blank, or an empty Recipient); else *out holds the eight fields, an empty Fax
// Number replaced by the Recipient.
bool ParseFaxBookImportLine(std::string_view line, bool fbexport_order, FaxBookRecord* out);

// The length of the next record of an import text: up to and with its line end, where a
// quoted field may hold line ends (a quote that never closes ends the record at its line).
size_t NextImportRecordLength(std::string_view text);
// The first record of an import is offered as a header when its Fax Number holds no digit.
bool LooksLikeImportHeader(const FaxBookRecord& r);
std::string ImportHeaderQuestion(const FaxBookRecord& r);

// Appends one parsed record to the book and adds its row. 1 saved, 0 after a message.
// fd: the book opened by OpenFaxBookForAppend (opened on demand into *fd when < 0).
int SaveImportedEntry(FaxBookView& view, FaxBookSession& s, FaxBookRecord r, int* fd);

// Imports every line of text (a file's whole contents). 1 at the end, 0 when the user
// chose to stop after a failure.
int ImportFaxBookText(FaxBookView& view, FaxBookSession& s, std::string_view text, bool fbexport_order);
// Reads the file and imports it; "FB13, ..." when it cannot be opened (result -1).
int ImportFaxBookFile(FaxBookView& view, FaxBookSession& s, const std::string& file);

std::string FaxBookExportLine(const FaxBookRecord& r);
// The first faxnums/feNNNNNN.txt that does not exist ("" when all do).
std::string ProposeExportName(const std::string& faxnums_dir);
// The Export dialog's Export Entries on path: an existing file is appended to after the
// user's Yes; a new one is created empty. 1 = go on; 0 = the dialog stays with the next
// free name in *proposed.
int PrepareExportFile(PromptOwner owner, const std::string& faxnums_dir, const std::string& path,
                      std::string* proposed);
// Appends the rows (every row, or the selected ones) to path. Messages: no entries, no
// selection, "Unable to open". Returns the number of lines written, -1 after a message.
int ExportFaxBookEntries(FaxBookView& view, const std::string& path, bool all_entries);

// The worker's progress window.
class DuplicateRemovalView {
 public:
  virtual ~DuplicateRemovalView() = default;
  virtual void ShowCounters(const std::string& text) = 0;
  virtual void FocusAbort() {}
  // The worker's pause for the window (128 ms every thousand records, 5 ms at the end).
  virtual void Pause(uint32_t ms) {}
};

struct DuplicateCounters {
  uint32_t total = 0, removed = 0, processed = 0, saved = 0;
};
std::string DuplicateCountersText(const DuplicateCounters& c);

struct DuplicateRemovalResult {
  DuplicateCounters counters;
  bool removed = false;    // entries were removed (and the book replaced)
  bool completed = false;  // a whole pass ended without an abort
  int error = 0;           // errno of the failure that ended it after its message; 0 none
};

// checked[i]: field i is compared. abort is read before each record.
DuplicateRemovalResult RemoveFaxBookDuplicates(const std::string& path, const std::array<bool, kFaxBookFields>& checked,
                                               const std::atomic<bool>& abort, DuplicateRemovalView& progress);

// The text of the Remove Duplicates dialog for a book.
std::string RemoveDuplicatesIntro(const std::string& path);

}  // namespace tarvix
