// The Fax On Demand book fod.fbk in the program folder: a headerless array of 260-byte
// records, each "name<TAB>dial string" NUL-terminated and zero-filled (name at most 31
// characters, dial string at most 127); at most 1000 are read.
//
//   ReadFodBook(path)                  the entries' texts, in file order
//   AppendFodEntry(path, name, number) adds one record at the end (the file made when missing)
//   RewriteFodBook(path, entries)      the book made anew from a list
//   SplitFodEntry(text, &name, &number)  at the first TAB
//   DemandTheFax(number)               arms the engine to call the service (Demand the Fax)
#pragma once

#include <string>
#include <vector>

namespace tarvix {

inline constexpr size_t kFodRecordSize = 260;
inline constexpr size_t kFodMaxEntries = 1000;

std::vector<std::string> ReadFodBook(const std::string& path);
// The text of a new entry: at most 31 characters of name, a TAB, at most 127 of number.
std::string MakeFodEntry(const std::string& name, const std::string& number);
// false when the book could neither be opened nor created.
bool AppendFodEntry(const std::string& path, const std::string& entry);
bool RewriteFodBook(const std::string& path, const std::vector<std::string>& entries);
void SplitFodEntry(const std::string& entry, std::string* name, std::string* number);
// How an entry shows in the list (a fixed-width font): the name padded with blanks to 32
// characters (UTF-8 characters, not bytes), then the dial string, so the numbers line up
// however long the names are. An entry without a TAB shows as it is.
std::string FodListText(const std::string& entry);

// The engine's Fax On Demand dial string (129 characters) and the request: the usage
// 0 becomes 2 and 1 becomes 3 with the request bits 0x28, 2 and 3 stay with 0x20;
// Modem1Usage is stored only when it changed.
void DemandTheFax(const std::string& number);

}  // namespace tarvix
