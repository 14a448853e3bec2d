/*
 * Reads and writes the Fax On Demand book as fixed kFodRecordSize-byte records, and formats its
 * entries for the list and for dialing. ReadFodBook keeps whole records only. AppendFodEntry
 * writes one record at a record boundary. RewriteFodBook builds a temporary file and renames it
 * over the book. MakeFodEntry builds the "name TAB number" text, and SplitFodEntry and FodListText
 * split it again at the first TAB.
 */
#include "desk/fod_book.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "desk/event_monitor.h"
#include "platform/owned_fd.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// The buffer is zero-filled before the copy, so the bytes after the text are zeros. The loop goes
// on after short writes, and an error or a zero-byte write gives false.
bool WriteRecord(int fd, const std::string& entry) {
  char record[kFodRecordSize] = {};
  SafeStrCpy(record, entry.c_str(), sizeof record);
  size_t done = 0;
  while (done < sizeof record) {
    const ssize_t n = ::write(fd, record + done, sizeof record - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// A book that cannot be opened gives an empty list. A short record at the end stops the read and
// is dropped. Each text ends at its first NUL, or after 260 bytes when the record has none.
std::vector<std::string> ReadFodBook(const std::string& path) {
  std::vector<std::string> entries;
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return entries;
  char record[kFodRecordSize];
  while (entries.size() < kFodMaxEntries) {
    size_t got = 0;
    while (got < sizeof record) {
      const ssize_t n = ::read(fd.get(), record + got, sizeof record - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got < sizeof record) break;
    entries.emplace_back(record, strnlen(record, sizeof record));
  }
  return entries;
}

// Name and number pass through 32- and 128-byte buffers, which limit how much of each is kept.
std::string MakeFodEntry(const std::string& name, const std::string& number) {
  char n[32], d[128];
  SafeStrCpy(n, name.c_str(), sizeof n);
  SafeStrCpy(d, number.c_str(), sizeof d);
  return std::string(n) + "\t" + d;
}

bool AppendFodEntry(const std::string& path, const std::string& entry) {
  OwnedFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return false;
  // For a 530-byte file the seek goes to 520 (530 - 530 % 260), so the 10 bytes of the broken
  // record are written over.
  const off_t end = ::lseek(fd.get(), 0, SEEK_END);
  if (end < 0) return false;
  // A partial record at the end is written over, so the book stays whole records.
  if (::lseek(fd.get(), end - end % static_cast<off_t>(kFodRecordSize), SEEK_SET) < 0) return false;
  return WriteRecord(fd.get(), entry);
}

// Entries past kFodMaxEntries are not written. On any failure the temporary file is removed and
// the old book stays. The inner scope closes the descriptor before the rename.
bool RewriteFodBook(const std::string& path, const std::vector<std::string>& entries) {
  const std::string tmp = path + ".tmp";
  {
    OwnedFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid()) return false;
    for (size_t i = 0; i < entries.size() && i < kFodMaxEntries; ++i) {
      if (!WriteRecord(fd.get(), entries[i])) {
        ::unlink(tmp.c_str());
        return false;
      }
    }
    if (::fsync(fd.get()) != 0) {
      ::unlink(tmp.c_str());
      return false;
    }
  }
  // The rename swaps in the new book in one step, and only after fsync has succeeded.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

void SplitFodEntry(const std::string& entry, std::string* name, std::string* number) {
  // Without a TAB the whole text becomes the name and the number is empty.
  const std::string text = entry.substr(0, kFodRecordSize);
  const size_t tab = text.find('\t');
  *name = tab == std::string::npos ? text : text.substr(0, tab);
  *number = tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

std::string FodListText(const std::string& entry) {
  const std::string text = entry.substr(0, kFodRecordSize);
  const size_t tab = text.find('\t');
  if (tab == std::string::npos) return text;
  std::string name, number;
  SplitFodEntry(text, &name, &number);
  // "Zoë" is 4 bytes but 3 characters, so it gets 29 blanks. A name of 32 or more characters gets
  // a single blank.
  size_t characters = 0;
  for (unsigned char c : name)
    if ((c & 0xC0) != 0x80) ++characters;  // continuation bytes do not start a character
  const size_t column = 32;
  name.append(characters < column ? column - characters : 1, ' ');
  return name + number;
}

void DemandTheFax(const std::string& number) {
  // The number is cut to 127 bytes, then the usage change asks the engine for the demand call.
  SetFaxOnDemandDialString(number.substr(0, 127));
  ChangeModemUsage(kUsageRequestDemand);
}

}  // namespace tarvix
