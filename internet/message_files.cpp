/*
 * Supports the message files of e-mail sends with the table of merge-field tokens, conversion
 * between local paths and file URLs, and the HTML tag for a picture. It also saves an edited
 * message through a temporary file and picks an editor for a message. The path conversions work in
 * place on the caller's buffer and return 1 only when they changed the text. BuildImageTagText
 * relies on PathToFileUrl for the URL it writes into the tag.
 */
#include "internet/message_files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "shell/utils.h"

namespace tarvix::internet {

// Each entry pairs a readable label with the bracketed token that stands for that field in a
// message.
const MergeField kMergeFields[kMergeFieldCount] = {
    {"First Name", "[%$%FN]"},       {"First Name or Email", "[%$%FNorEA]"},
    {"Last Name", "[%$%LN]"},        {"Last Name or Email", "[%$%LNorEA]"},
    {"Whole Name", "[%$%WN]"},       {"Whole Name or Email", "[%$%WNorEA]"},
    {"Email Address", "[%$%EA]"},    {"Day", "[%$%DY]"},
    {"Date", "[%$%DT]"},             {"Time", "[%$%TM]"},
    {"Time Stamp", "[%$%TS]"},       {"Merge Field 1", "[%$%MF1]"},
    {"Merge Field 2", "[%$%MF2]"},   {"Merge Field 3", "[%$%MF3]"},
    {"Merge Field 4", "[%$%MF4]"},   {"Merge Field 5", "[%$%MF5]"},
    {"Merge Field 6", "[%$%MF6]"},   {"Merge Field 7", "[%$%MF7]"},
    {"Merge Field 8", "[%$%MF8]"},   {"Merge Field 9", "[%$%MF9]"},
    {"Merge Field 10", "[%$%MF10]"},
};

namespace {

bool StartsNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

bool ContainsNoCase(const std::string& text, const char* pattern) {
  std::string a = text, b = pattern;
  for (char& c : a) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (char& c : b) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return a.find(b) != std::string::npos;
}

bool OnPath(const std::string& program) {
  // A name with a slash is checked as given; otherwise each PATH directory is tried, with /usr/bin
  // and /bin used when PATH is unset.
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

int PathToFileUrl(char* text, size_t size) {
  // Text already in file URL form is left unchanged and 0 is returned.
  if (StartsNoCase(text, "file:///") || StartsNoCase(text, "file://")) return 0;
  const size_t len = strlen(text);
  // Paths over 252 characters are refused, and so is a URL that does not fit size with its NUL; a
  // refused text is left unchanged.
  if (len > 252) return 0;
  std::string url = "file:///" + std::string(text);
  for (size_t i = 8; i < url.size(); ++i)
    if (url[i] == '\\') url[i] = '/';
  if (url.size() + 1 > size) return 0;
  std::memcpy(text, url.c_str(), url.size() + 1);
  return 1;
}

int FileUrlToPath(char* text, size_t size) {
  const size_t len = strlen(text);
  if (len <= 4) return 0;
  size_t skip = 0;
  if (StartsNoCase(text, "file:///"))
    skip = 8;
  else if (StartsNoCase(text, "file://"))
    skip = 7;
  std::string rest(text + skip);
  if (rest.size() <= 4 || rest.size() > 260) return 0;
  for (char& c : rest)
    if (c == '/') c = '\\';
  if (rest.size() + 1 > size) return 0;
  std::memcpy(text, rest.c_str(), rest.size() + 1);
  return 1;
}

int BuildImageTagText(const std::string& path, bool embedded, std::string* tag, std::string* error) {
  char url[1024];
  SafeStrCpy(url, path.c_str(), sizeof url);
  // A background picture is not opened: its path just becomes a file URL in a BACKGROUND
  // attribute.
  if (!embedded) {
    PathToFileUrl(url, sizeof url);
    *tag = StrFormat(" BACKGROUND=\"%s\" ", url);
    return 1;
  }
  OwnedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    *error = StrFormat("Could not open file:\n%s", path.c_str());
    return 0;
  }
  unsigned width = 0, height = 0;
  // read may return fewer bytes than asked, so it loops; a file shorter than the header gives
  // false and the error text.
  auto readHeader = [&](size_t want, std::vector<uint8_t>* buf) {
    buf->assign(want, 0);
    size_t got = 0;
    while (got < want) {
      ssize_t n = read(fd.get(), buf->data() + got, want - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got == want;
  };
  std::vector<uint8_t> h;
  // The type comes from the extension found anywhere in the path, case ignored; any other type has
  // no header read and so gets no size.
  if (ContainsNoCase(path, ".gif")) {
    if (!readHeader(14, &h)) {
      *error = StrFormat("Could not read header from file:\n%s", path.c_str());
      return 0;
    }
    // A GIF keeps its width and height as little-endian 16-bit values at bytes 6 to 9, e.g. bytes
    // 0x20 0x01 give a width of 288.
    width = h[6] | (h[7] << 8);
    height = h[8] | (h[9] << 8);
  } else if (ContainsNoCase(path, ".jpg")) {
    if (!readHeader(256, &h)) {
      *error = StrFormat("Could not read header from file:\n%s", path.c_str());
      return 0;
    }
    height = (h[163] << 8) | h[164];
    width = (h[165] << 8) | h[166];
  }
  // The file is closed before the tag is built, and a size is written only when width and height
  // are both non-zero.
  fd.reset();
  PathToFileUrl(url, sizeof url);
  if (width != 0 && height != 0) {
    *tag = StrFormat("<IMG SRC=\"%s\" ALT=\"image\" %s %s>", url, StrFormat("WIDTH=\"%u\"", width).c_str(),
                     StrFormat("HEIGHT=\"%u\"", height).c_str());
  } else {
    *tag = StrFormat("<IMG SRC=\"%s\" ALT=\"image\">", url);
  }
  return 1;
}

std::string MessageTempPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // Only an extension in the last path part is replaced, e.g. /m/a.txt gives /m/a.tmp while /m.d/a
  // gives /m.d/a.tmp.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".tmp";
  return path.substr(0, dot) + ".tmp";
}

MessageSaveResult SaveMessageFile(const std::string& path, const std::string& text) {
  // What does not fit is refused whole: a cut message could end inside a character.
  if (text.size() > kMessageEditLimit) return MessageSaveResult::kTooLong;
  const std::string& body = text;
  const std::string tmp = MessageTempPath(path);
  OwnedFd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return MessageSaveResult::kCannotCreate;
  // The data is forced to disk before the close and rename, so the rename never puts data that is
  // still unwritten in place of the old file.
  if (!WriteAll(fd.get(), body).ok() || fsync(fd.get()) != 0) return MessageSaveResult::kShortWrite;
  if (fd.Close() != 0) return MessageSaveResult::kShortWrite;
  // One rename replaces the message file; it is never deleted first.
  if (rename(tmp.c_str(), path.c_str()) != 0) return MessageSaveResult::kShortWrite;
  return MessageSaveResult::kSaved;
}

std::string MessageSaveErrorText(MessageSaveResult r, const std::string& path, size_t text_bytes) {
  if (r == MessageSaveResult::kTooLong)
    return StrFormat("The message is too long to be saved: it takes %zu characters, and a message file holds at most "
                     "%zu (a letter outside A-Z may take two or more).\n\nPlease shorten it. Nothing was saved.",
                     text_bytes, kMessageEditLimit);
  if (r == MessageSaveResult::kCannotCreate)
    return StrFormat("Could not create message file:\n%s\nCheck hard-drive.", path.c_str());
  if (r == MessageSaveResult::kShortWrite)
    return StrFormat("Could not save message file:\n%s\nCheck hard-drive.", path.c_str());
  // kSaved, or any other value, gives an empty text.
  return {};
}

bool IsHtmlMessageFile(const std::string& path) {
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find(".htm");
  // Only the first .htm counts, and at most one character may follow it, so a.htm and a.html match
  // but a.htm.txt does not.
  return at != std::string::npos && lower.size() - (at + 4) <= 1;
}

std::string DesktopTextEditor() {
  // The desktop's own choice for text files (xdg-open, what the user set there) comes
  // first; a terminal editor of $VISUAL/$EDITOR would not show without a terminal.
  if (const char* v = std::getenv("TARVIX_TEXT_EDITOR"); v && *v && OnPath(v)) return v;
  if (OnPath("xdg-open")) return {};  // empty: the caller opens the file with xdg-open
  // Known graphical editors are tried in this order, and the first one found on PATH is used.
  for (const char* p : {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "xed", "pluma", "leafpad"})
    if (OnPath(p)) return p;
  return {};
}

std::string EditorForMessage(const std::string& path, const std::string& text_editor, const std::string& html_editor) {
  std::string editor = IsHtmlMessageFile(path) ? html_editor : text_editor;
  // A setting naming notepad, in any case and with or without .exe, is replaced by
  // DesktopTextEditor's choice, which may be empty.
  if (strcasecmp(editor.c_str(), "notepad") == 0 || strcasecmp(editor.c_str(), "notepad.exe") == 0)
    editor = DesktopTextEditor();
  return editor;
}

}  // namespace tarvix::internet
