// Merge fields of a cover page: the tags a cover page may hold ("[%$%WN]", "[%$%DT]",
// "[%$%MF1]" and the others of the e-mail message) and the values they take for one
// recipient when the page is rendered for it. The cover page file itself keeps its tags;
// only the rendered page shows the values.
//
// A tag begins with "[%$%" and runs to the next ']' found within 13 characters after that
// opening; its name is compared without case. A name that is not in the list stays on the
// page as written.
//
//   CoverMergeValues v;
//   v.whole_name = "Ann Example"; ...
//   for (const CoverMergeSpan& s : FindCoverMergeTags(line, v)) ... // offsets in bytes
//   std::string page = ReplaceCoverMergeTags(line, v);
//
// brel hands the values to the editor's print mode in a side file beside the hand-off
// record, "data/DaskinMerge.tmp": one "NAME=value" line per value (names as the tags have
// them, values without line breaks), written whole before the editor starts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix::coverpage {

inline constexpr const char* kCoverMergeFileName = "DaskinMerge.tmp";
inline constexpr const char* kCoverTagOpening = "[%$%";
// The closing ']' is looked for within this many characters after the opening.
inline constexpr size_t kCoverTagReach = 13;
inline constexpr size_t kCoverMergeFieldCount = 10;

struct CoverMergeValues {
  std::string first_name, last_name, whole_name;
  std::string email;        // the recipient's address when it is an e-mail recipient
  std::string day;          // weekday name of the rendering ("Sun")
  std::string date;         // date of the rendering in the user's DateFormat
  std::string time;         // time of the rendering in the user's TimeFormat
  std::string mf[kCoverMergeFieldCount];  // FaxBook Field 1..6 (7..10 stay empty)

  bool operator==(const CoverMergeValues&) const = default;
};

// The value of a tag name (the text between "[%$%" and ']'), case-blind; nullptr when the
// name is not a tag. "FNorEA", "LNorEA" and "WNorEA" take the name values, "TS" is
// "<day>, <date> <time>".
const std::string* CoverMergeValueOf(const CoverMergeValues& v, std::string_view name, std::string* scratch);

struct CoverMergeSpan {
  size_t begin = 0;   // byte offset of the '['
  size_t length = 0;  // bytes up to and with the ']'
  std::string value;
  bool operator==(const CoverMergeSpan&) const = default;
};

// The known tags of text, in order.
std::vector<CoverMergeSpan> FindCoverMergeTags(std::string_view text, const CoverMergeValues& v);
// text with every known tag replaced by its value.
std::string ReplaceCoverMergeTags(std::string_view text, const CoverMergeValues& v);
// True when text holds a tag opening at all (a page that needs rendering per recipient).
bool HoldsCoverMergeTag(std::string_view text);
// True when the file's bytes hold a tag opening (false when it cannot be read).
bool FileHoldsCoverMergeTag(const std::string& path);

// The recipient's names from a To text as the e-mail message splits them: "Name <address>",
// "address (Name)", "\"Name\" <address>" or a bare name; the first name is the whole name
// up to its first blank, the last name the word after its last blank.
void SplitRecipientNames(std::string_view to, CoverMergeValues* v);

std::string EncodeCoverMergeFile(const CoverMergeValues& v);
CoverMergeValues DecodeCoverMergeFile(std::string_view text);
// Written through a temporary twin renamed over path; false when it could not be written.
bool WriteCoverMergeFile(const std::string& path, const CoverMergeValues& v);
// False when the file does not exist or cannot be read (*v is left empty then).
bool ReadCoverMergeFile(const std::string& path, CoverMergeValues* v);

}  // namespace tarvix::coverpage
