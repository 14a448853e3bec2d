/*
 * Composes one fax e-mail as temporary MIME files and then feeds its header lines and body to the
 * sender. ComposeMessage parses the recipient record, merges fields into the subject,
 * base64-encodes the fax as the attachment part, and rewrites the picture references of HTML
 * messages into content ids, each with its own image part. It writes attach.tmp, msg.tmp,
 * images.tmp and merged.tmp, each named by slot number in the temporary folder. BuildHeaderLines
 * makes the Message-Id, Date, To, From and Subject lines, putting non-ASCII text into UTF-8
 * encoded words. StreamComposedBody reads merged.tmp back and hands it to a send callback in
 * dot-stuffed chunks, reflowing plain-text bodies with FlowLine.
 */
#include "internet/mime_composer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <map>
#include <mutex>

#include "internet/address_tools.h"
#include "internet/base64.h"
#include "internet/winsock_errors.h"
#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "shell/utils.h"

namespace tarvix::internet {

namespace {

// One send at a time prepares its message files.
BusyWord g_MessageFileLock{0};

// ASCII comparison without case; the cast to unsigned char keeps bytes above 127 from reaching
// tolower as negative values.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// A plain scan from each start position; a from past the last fitting position returns npos.
// Example: FindNoCase("<IMG SRC=\"a\"", "src=\"") is 5.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0) {
  if (needle.empty() || text.size() < needle.size()) return std::string::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (StartsWithNoCase(text.substr(i), needle)) return i;
  }
  return std::string::npos;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only blanks and tabs are removed at the front, but CR and LF are also removed at the end, so a
// record read with its line end comes back without it.
std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

// Cuts a text to at most max bytes without splitting a UTF-8 character.
std::string Bounded(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// Each recipient field has its line breaks removed and holds at most kRecipientFieldSize - 1
// bytes.
std::string Field(const std::string& s) { return Bounded(StripLineBreaks(s), kRecipientFieldSize - 1); }

// The slot number prefixes the name with no separator: SlotFile("/tmp/x", 3, "msg.tmp") is
// "/tmp/x/3msg.tmp".
std::string SlotFile(const std::string& dir, int slot, const char* name) {
  return dir + "/" + std::to_string(slot) + name;
}

// Reads until end of file rather than trusting the size from fstat, which is used only to reserve.
// Interrupted reads are retried. When the open fails, out is left untouched.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  OwnedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  struct stat st;
  out->clear();
  if (fstat(fd.get(), &st) == 0 && st.st_size > 0) out->reserve(static_cast<size_t>(st.st_size));
  uint8_t block[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), block, sizeof block);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out->insert(out->end(), block, block + n);
  }
}

bool FileSize(const std::string& path, off_t* size) {
  struct stat st;
  // Directories, devices and missing paths all give false, so a picture reference naming one of
  // them is skipped.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = st.st_size;
  return true;
}

// Both '/' and '\' count as separators.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits file text into lines without their ends (CR LF, a bare LF and a bare CR each
// end a line, so only CR LF reaches the wire); a line longer than 2047 characters
// continues as the next line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find_first_of("\r\n", pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string line = text.substr(pos, end - pos);
    // Example: a line of 5000 characters becomes pieces of 2047, 2047 and 906.
    while (line.size() > 2047) {
      lines.push_back(line.substr(0, 2047));
      line.erase(0, 2047);
    }
    lines.push_back(line);
    if (nl == std::string::npos) break;
    // CR LF is skipped as one line end, and a bare CR or LF as one. So "a\r\n\rb" gives "a", ""
    // and "b". A line end at the very end of the text adds no empty line, and an empty text gives
    // no lines.
    pos = nl + (text[nl] == '\r' && nl + 1 < text.size() && text[nl + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

bool HasEightBit(const std::string& text) {
  for (unsigned char c : text)
    if (c > 127) return true;
  return false;
}

// The Content-Type subtype and the x-mac-type and x-mac-creator values of a picture part.
struct PictureType {
  std::string type, mac_type, mac_creator;
};

// The extension is matched without case. Other extensions become the subtype themselves, with "0"
// for both mac values: "Photo.PNG" gives "png". A name without a dot gives the whole name.
PictureType TypeOf(const std::string& file_name) {
  size_t dot = file_name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : Lower(file_name.substr(dot + 1));
  if (ext == "gif") return {"gif", "47494666", "4A565752"};
  if (ext == "jpg") return {"jpeg", "4A504547", "4A565752"};
  return {ext.empty() ? file_name : ext, "0", "0"};
}

// The picture path of a reference: "file://" removed, "%20" as a blank, relative to the
// message file's folder.
std::string PicturePath(std::string ref, const std::string& message_file) {
  if (StartsWithNoCase(ref, "file://")) ref.erase(0, 7);
  std::string decoded;
  for (size_t i = 0; i < ref.size(); ++i) {
    if (ref.compare(i, 3, "%20") == 0) {
      decoded += ' ';
      i += 2;
    } else {
      decoded += ref[i];
    }
  }
  // A relative reference is joined to the message file's folder: "img/x.gif" next to "/m/note.htm"
  // becomes "/m/img/x.gif".
  if (!decoded.empty() && decoded[0] != '/') {
    size_t slash = message_file.rfind('/');
    if (slash != std::string::npos) decoded = message_file.substr(0, slash + 1) + decoded;
  }
  return decoded;
}

// Collects the image parts of one HTML message while its lines are rewritten one after the other.
// ids_ persists across lines, so a picture referenced several times gets a single part and the
// same content id. parts() and count() are read once all lines are done.
class PictureParts {
 public:
  PictureParts(const std::string& message_file) : message_file_(message_file) {}

  // Rewrites the picture references of one HTML line; false on a read failure.
  std::string RewriteLine(const std::string& line) {
    std::string out;
    size_t pos = 0;
    while (pos < line.size()) {
      size_t lt = line.find('<', pos);
      if (lt == std::string::npos) break;
      // A comment is copied untouched, so pictures inside it keep their references. A comment that
      // does not close on this line takes the rest of the line, and the next line is scanned
      // afresh.
      if (line.compare(lt, 4, "<!--") == 0) {
        size_t end = line.find("-->", lt + 4);
        size_t stop = end == std::string::npos ? line.size() : end + 3;
        out += line.substr(pos, stop - pos);
        pos = stop;
        continue;
      }
      size_t gt = line.find('>', lt);
      size_t tag_end = gt == std::string::npos ? line.size() : gt;
      std::string_view tag(line.data() + lt, tag_end - lt);
      size_t attr = std::string::npos, attr_len = 0;
      // src is looked for only in IMG tags, while background= is looked for in any tag, including
      // an IMG without src.
      if (StartsWithNoCase(tag, "<img")) {
        attr = FindNoCase(tag, "src=\"");
        attr_len = 5;
      }
      if (attr == std::string::npos) {
        attr = FindNoCase(tag, "background=\"");
        attr_len = 12;
      }
      if (attr == std::string::npos) {
        // The text up to the tag's '>' is copied here; the '>' itself goes out with the next
        // piece, since pos stops on it.
        out += line.substr(pos, tag_end - pos);
        pos = tag_end;
        continue;
      }
      // Only a double-quoted value right after '=' is rewritten; single-quoted or unquoted values
      // pass through as written.
      size_t ref_start = lt + attr + attr_len;
      size_t ref_end = line.find('"', ref_start);
      if (ref_end == std::string::npos) {
        out += line.substr(pos, tag_end - pos);
        pos = tag_end;
        continue;
      }
      std::string ref = line.substr(ref_start, ref_end - ref_start);
      std::string cid = Add(ref);
      out += line.substr(pos, ref_start - pos);
      // A picture that cannot be used keeps its reference as written; one that can is replaced by
      // "cid:" and its content id.
      out += cid.empty() ? ref : "cid:" + cid;
      // pos stops on the closing quote, so the quote is copied with the next piece.
      pos = ref_end;
    }
    out += line.substr(std::min(pos, line.size()));
    return out;
  }

  const std::string& parts() const { return parts_; }
  int count() const { return counter_; }

 private:
  // The content id of a picture (its part added once), "" when it cannot be used.
  std::string Add(const std::string& ref) {
    std::string path = PicturePath(ref, message_file_);
    auto known = ids_.find(path);
    if (known != ids_.end()) return known->second;
    off_t size = 0;
    // Paths shorter than 5 characters, paths without a dot, paths that are not regular files and
    // empty files give "". Failures are not remembered, so each later reference to the same path
    // tries again.
    if (path.size() < 5 || path.find('.') == std::string::npos || !FileSize(path, &size) || size == 0) return {};
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes)) return {};
    std::string name = BaseName(path);
    PictureType t = TypeOf(name);
    std::string id = name;
    std::replace(id.begin(), id.end(), '.', '_');
    id += "@B64." + std::to_string(counter_++);
    char head[1024];
    std::snprintf(head, sizeof head,
                  "--%s\r\nContent-Type: image/%s; name=\"%s\";\r\n x-mac-type=\"%s\"; x-mac-creator=\"%s\"\r\n"
                  "Content-ID: <%s>\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: inline; "
                  "filename=\"%s\"\r\n\r\n",
                  kRelatedBoundary, t.type.c_str(), name.c_str(), t.mac_type.c_str(), t.mac_creator.c_str(),
                  id.c_str(), name.c_str());
    // Each part opens with the related boundary; the closing boundary is added by ComposeMessage
    // after the last part.
    parts_ += head;
    parts_ += Base64Lines(bytes);
    ids_[path] = id;
    return id;
  }

  std::string message_file_;
  std::string parts_;
  std::map<std::string, std::string> ids_;
  int counter_ = 0;
};

// The file is made anew, not cut back: a file system that delays its block allocation
// (ext4) writes out a file cut to nothing and filled again as it is closed, which would
// cost every message a disk write of each of its temporary files. The pieces are
// written one after the other.
bool WriteWholeFile(const std::string& path, std::initializer_list<std::string_view> pieces) {
  ::unlink(path.c_str());
  // The parts carry the fax: private like the fax itself.
  OwnedFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return false;
  for (std::string_view piece : pieces)
    if (!WriteAll(fd.get(), piece).ok()) return false;
  // The close result is checked too. Any failure returns false and leaves the partly written file
  // where it is.
  return fd.Close() == 0;
}
bool WriteWholeFile(const std::string& path, std::string_view text) {
  return WriteWholeFile(path, {text});
}

// The MIME block; a message with bytes above 127 (UTF-8, as the system writes text) is
// labelled so, and sent as 8-bit text.
std::string MimeBlock(MessageKind kind, int pictures, bool utf8) {
  char buf[1024];
  const char* mime = "MIME-Version: 1.0\r\n";
  if (kind == MessageKind::Text) {
    std::snprintf(buf, sizeof buf, "%sContent-Type: multipart/mixed;\r\n        boundary=\"%s\"\r\n\r\n--%s\r\n", mime,
                  kMixedBoundary, kMixedBoundary);
    if (utf8) {
      return std::string(buf) + "Content-Type: text/plain; charset=\"UTF-8\"" +
             "; format=flowed\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    }
    // Plain ASCII text carries no Content-Transfer-Encoding line.
    return std::string(buf) + "Content-Type: text/plain; charset=\"US-ASCII\"" + "; format=flowed\r\n\r\n";
  }
  const char* type = "Content-Type: text/html; ";
  const char* charset = utf8 ? "charset=\"utf-8\"\r\nContent-Transfer-Encoding: 8bit\r\n" : "charset=\"us-ascii\"\r\n";
  if (pictures > 0) {
    std::snprintf(buf, sizeof buf,
                  "%sContent-Type: multipart/mixed;\r\n        boundary=\"%s\"\r\n\r\n--%s\r\nContent-Type: "
                  "multipart/related;\r\n        type=\"multipart/alternative\";\r\n        boundary=\"%s\"\r\n\r\n--%s\r\n"
                  "Content-Type: multipart/alternative;\r\n        boundary=\"%s\"\r\n\r\n--%s\r\n%s%s\r\n",
                  mime, kMixedBoundary, kMixedBoundary, kRelatedBoundary, kRelatedBoundary, kAlternativeBoundary,
                  kAlternativeBoundary, type, charset);
  } else {
    std::snprintf(buf, sizeof buf,
                  "%sContent-Type: multipart/mixed;\r\n        boundary=\"%s\"\r\n\r\n--%s\r\nContent-Type: "
                  "multipart/alternative;\r\n        boundary=\"%s\"\r\n\r\n--%s\r\n%s%s\r\n",
                  mime, kMixedBoundary, kMixedBoundary, kAlternativeBoundary, kAlternativeBoundary, type, charset);
  }
  return buf;
}

// Appended to the reports of files that could not be written.
const char* const kMemoryReasons =
    "\r\nPossible reasons:\r\no Your hard drive is full.\r\no Too many programs are running.\r\n";

}  // namespace

MessageKind MessageKindOf(const std::string& path) {
  size_t dot = path.rfind('.');
  // The extension follows the last dot of the whole path, so "/a.b/note" yields "b/note" and
  // counts as text. Only "htm" and "html", in any case, are HTML.
  if (dot == std::string::npos) return MessageKind::Text;
  std::string ext = Lower(path.substr(dot + 1));
  return ext == "htm" || ext == "html" ? MessageKind::Html : MessageKind::Text;
}

void ParseRecipientRecord(const std::string& record_in, RecipientFields* f) {
  *f = RecipientFields{};
  // A record has one of three forms: quoted values separated by "," (the recipient, then merge
  // fields mf1 to mf10), a single quoted value, or bare text. Example: "X","Y" gives to "X" and
  // mf[0] "Y"; fields that are not present stay empty.
  std::string record = TrimBlanks(Bounded(record_in, kRecipientRecordSize));
  if (record.find("\",\"") != std::string::npos) {
    size_t cursor = !record.empty() && record[0] == '"' ? 1 : 0;
    std::string fields[11];
    for (int i = 0; i < 11 && cursor <= record.size(); ++i) {
      size_t sep = record.find("\",\"", cursor);
      std::string value = record.substr(cursor, sep == std::string::npos ? std::string::npos : sep - cursor);
      // The last value carries the record's closing quote, which is dropped here.
      if (sep == std::string::npos && !value.empty() && value.back() == '"') value.pop_back();
      fields[i] = value;
      if (sep == std::string::npos) break;
      cursor = sep + 3;
    }
    f->to = Field(TrimBlanks(fields[0]));
    for (int i = 0; i < 10; ++i) f->mf[i] = Field(fields[i + 1]);
  } else if (record.size() >= 2 && record.front() == '"' && record.back() == '"' &&
             record.find('"', 1) == record.size() - 1) {
    f->to = Field(record.substr(1, record.size() - 2));
  } else {
    f->to = Field(record);
  }
  const std::string& to = f->to;
  std::string whole;
  // The whole name is taken from a leading quoted part, from the text inside "( )", or from the
  // text before '<'. When to starts with '<', the whole name and both name parts stay empty.
  if (!to.empty() && to[0] == '"') {
    size_t close = to.find('"', 1);
    whole = to.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else if (to.empty() || to[0] != '<') {
    size_t open = to.find('(');
    if (open != std::string::npos) {
      whole = to.substr(open + 1);
      while (!whole.empty() && (whole.back() == ' ' || whole.back() == ')')) whole.pop_back();
    } else {
      size_t lt = to.find('<');
      whole = TrimBlanks(to.substr(0, lt));
    }
  }
  f->whole_name = Field(TrimBlanks(whole));
  size_t first_blank = f->whole_name.find(' ');
  size_t last_blank = f->whole_name.rfind(' ');
  // The first name ends at the first blank and the last name begins after the last blank; a single
  // word serves as both. Example: "A B C" gives first "A" and last "C".
  f->first_name = first_blank == std::string::npos ? f->whole_name : f->whole_name.substr(0, first_blank);
  f->last_name = last_blank == std::string::npos ? f->whole_name : f->whole_name.substr(last_blank + 1);
  // The recipient is the last "<...>" as written. Without one, ExtractEmailAddress(to) is put in
  // angle brackets.
  size_t lt = to.rfind('<');
  size_t gt = lt == std::string::npos ? std::string::npos : to.find('>', lt);
  if (lt != std::string::npos && gt != std::string::npos) {
    f->rcpt = to.substr(lt, gt - lt + 1);
  } else {
    f->rcpt = "<" + ExtractEmailAddress(to) + ">";
  }
  f->rcpt = Field(f->rcpt);
  // The e-mail is the recipient without its brackets; a recipient of fewer than 2 characters gives
  // "".
  f->email = f->rcpt.size() >= 2 ? f->rcpt.substr(1, f->rcpt.size() - 2) : "";
}

// Local time, formatted with strftime, so the names of weekdays and months follow the current
// locale. The day has two digits, padded with a zero.
MergeTime MergeTimeNow() {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char buf[32];
  MergeTime t;
  strftime(buf, sizeof buf, "%a", &tm);
  t.weekday = buf;
  strftime(buf, sizeof buf, "%d", &tm);
  t.day = buf;
  strftime(buf, sizeof buf, "%b", &tm);
  t.month = buf;
  strftime(buf, sizeof buf, "%Y", &tm);
  t.year = buf;
  strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  t.time = buf;
  return t;
}

std::string ReplaceMergeFields(const std::string& text, const RecipientFields& f, const MergeTime& t) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find("[%$%", pos);
    if (open == std::string::npos) break;
    out.append(text, pos, open - pos);
    size_t close = text.find(']', open);
    // A code without a ']' within 17 characters of its opening (a name of at most 13 characters)
    // is not a code. Its "[%$%" is copied and the scan goes on just after it.
    if (close == std::string::npos || close - open > 13 + 4) {
      out += "[%$%";
      pos = open + 4;
      continue;
    }
    // Code names are matched without case.
    std::string tag = Lower(text.substr(open + 4, close - open - 4));
    const std::string* value = nullptr;
    std::string computed;
    if (tag == "fn" || tag == "fnorea") value = &f.first_name;
    else if (tag == "ln" || tag == "lnorea") value = &f.last_name;
    else if (tag == "wn" || tag == "wnorea") value = &f.whole_name;
    else if (tag == "ea") value = &f.email;
    else if (tag == "dy") value = &t.weekday;
    else if (tag == "dt") computed = t.day + " " + t.month + " " + t.year, value = &computed;
    else if (tag == "tm") value = &t.time;
    else if (tag == "ts") computed = t.weekday + ", " + t.day + " " + t.month + " " + t.year + " " + t.time, value = &computed;
    else if (tag.size() >= 3 && tag.compare(0, 2, "mf") == 0) {
      int n = std::atoi(tag.c_str() + 2);
      // Only mf1 to mf10 are accepted. The round trip through to_string refuses forms such as
      // "mf03", which are copied as written.
      if (n >= 1 && n <= 10 && tag == "mf" + std::to_string(n)) value = &f.mf[n - 1];
    }
    if (value) {
      out += *value;
    } else {
      // Unknown codes are copied whole, brackets included.
      out.append(text, open, close - open + 1);
    }
    pos = close + 1;
  }
  out.append(text, std::min(pos, text.size()), std::string::npos);
  return out;
}

namespace {

// The length of the base64 lines of size bytes: 76 characters per 57 bytes, CR LF each.
size_t Base64LinesSize(size_t size) {
  // Each full group of 57 bytes takes 76 characters plus CR LF (78). A remainder of r bytes takes
  // 4·ceil(r/3) characters plus 2. Example: 100 bytes give 78 + 62 = 140.
  return size / 57 * 78 + (size % 57 == 0 ? 0 : 4 * ((size % 57 + 2) / 3) + 2);
}

// Appends the base64 lines of size bytes to out, encoded in place.
void AppendBase64Lines(const uint8_t* data, size_t size, std::string* out) {
  size_t at = out->size();
  // The string is sized once, and each line is then encoded straight into it.
  out->resize(at + Base64LinesSize(size));
  for (size_t i = 0; i < size; i += 57) {
    const size_t n = std::min<size_t>(57, size - i);
    size_t written = 0;
    Base64EncodeBounded(data + i, n, out->data() + at, 4 * ((n + 2) / 3), &written);
    at += written;
    (*out)[at++] = '\r';
    (*out)[at++] = '\n';
  }
}

}  // namespace

std::string Base64Lines(const std::vector<uint8_t>& data) {
  std::string out;
  AppendBase64Lines(data.data(), data.size(), &out);
  return out;
}

// Returns 0 when merged.tmp is written, 2 when the message file cannot be read, and 3 for every
// other failure. Each failure is also written to the report.
int ComposeMessage(const ComposeRequest& req, MailReport& report, ComposedMessage* out) {
  *out = ComposedMessage{};
  const FaxEvent& ev = *req.event;
  // FaxNumber holds the recipient record; strnlen keeps the read inside the array when it has no
  // terminator.
  ParseRecipientRecord(std::string(ev.FaxNumber, strnlen(ev.FaxNumber, sizeof ev.FaxNumber)), &out->fields);
  MergeTime now = MergeTimeNow();
  out->subject = Bounded(
      TrimBlanks(StripLineBreaks(ReplaceMergeFields(std::string(ev.Subject, strnlen(ev.Subject, sizeof ev.Subject)),
                                                    out->fields, now))),
      255);

  std::string message_file = req.message_file;
  // A fax forwarded by e-mail uses a message file generated in the slot's folder instead of
  // req.message_file. Its ".txt" name makes it a text message.
  if (ev.Flags & kEventForwardedByEmail) {
    message_file = SlotFile(req.tmp_dir, req.slot, "ffte.txt");
    char text[1024];
    // The merge codes [%$%FN] and [%$%TS] are built with %c, so that snprintf does not read their
    // '%' signs as conversions; they are replaced later with the rest of the message.
    std::snprintf(text, sizeof text,
                  "Hello [%c$%cFN]\r\n\r\n   Incoming [%s] from...\r\n     Remote ID (CSID) : %s\r\n             Other "
                  "ID : %s\r\n      Number of Pages : %u\r\n           Time Stamp : [%c$%cTS]\r\n          Error Count "
                  ": %04u\r\n Status (Event Error) : %04u\r\n",
                  '%', '%', BaseName(req.fax_path).c_str(), ev.RemoteId, ev.From, static_cast<unsigned>(ev.Pages), '%',
                  '%', ev.NumberOfErrors, ev.EventError);
    if (!WriteWholeFile(message_file, Bounded(text, 255))) {
      report.Write(kMailLogReport, "Could not create [Forward Fax To Email] message file:\r\n%s", message_file.c_str());
      return 3;
    }
  }
  out->kind = MessageKindOf(message_file);

  // The attachment part.
  std::vector<uint8_t> fax;
  if (!ReadFile(req.fax_path, &fax)) {
    report.Write(kMailLogReport, "Couldn't open the TIFF file:\r\n%s", req.fax_path.c_str());
    return 3;
  }
  std::string attach_path = SlotFile(req.tmp_dir, req.slot, "attach.tmp");
  std::string name = BaseName(req.fax_path);
  std::string attach;
  {
    char head[1024];
    std::snprintf(head, sizeof head,
                  "--%s\r\nContent-Type: application/octet-stream; name=\"%s\"\r\nContent-Transfer-Encoding: "
                  "base64\r\nContent-Disposition: attachment; filename=\"%s\"\r\n\r\n",
                  kMixedBoundary, name.c_str(), name.c_str());
    // The tail closes the mixed boundary, so the attachment must be the last part written.
    const std::string tail = std::string("--") + kMixedBoundary + "--\r\n";
    attach.reserve(std::strlen(head) + Base64LinesSize(fax.size()) + tail.size());
    attach = head;
    // The fax is encoded 3648 bytes (64 lines) at a time, so a cancel is noticed between chunks.
    // Example: 10000 bytes are encoded as 3648, 3648 and 2704.
    for (size_t i = 0; i < fax.size(); i += 57 * 64) {
      if (req.abort && req.abort->Cancelled()) {
        report.Write(kMailLogReport, "Couldn't create temporary MIME attachment file for the TIFF:\r\n%s",
                     attach_path.c_str());
        return 3;
      }
      AppendBase64Lines(fax.data() + i, std::min<size_t>(57 * 64, fax.size() - i), &attach);
    }
    attach += tail;
  }
  if (!WriteWholeFile(attach_path, attach)) {
    report.Write(kMailLogReport, "Couldn't create temporary MIME attachment file for the TIFF:\r\n%s", attach_path.c_str());
    return 3;
  }

  // The message file, one send at a time.
  BusyWordGuard lock(g_MessageFileLock, 10);
  std::vector<uint8_t> raw;
  if (!ReadFile(message_file, &raw)) {
    report.Write(kMailLogReport, "Couldn't open the message file:\r\n%s", message_file.c_str());
    return 2;
  }
  if (raw.empty()) {
    report.Write(kMailLogReport, "%s\r\nHas no message in it.", message_file.c_str());
    return 3;
  }
  if (raw[0] == ' ') {
    report.Write(kMailLogReport, "The message in Message File:\r\n%s\r\nstarts with a space...", message_file.c_str());
    return 3;
  }
  // Joining the lines with CR LF gives the message CR LF line ends whatever ends it had in the
  // file.
  std::vector<std::string> lines = SplitLines(std::string(raw.begin(), raw.end()));
  std::string msg;
  PictureParts pictures(message_file);
  for (const std::string& line : lines) {
    msg += out->kind == MessageKind::Html ? pictures.RewriteLine(line) : line;
    msg += "\r\n";
  }
  // An HTML message closes the alternative boundary that MimeBlock opened.
  if (out->kind == MessageKind::Html) {
    msg += std::string("\r\n--") + kAlternativeBoundary + "--\r\n\r\n";
  } else {
    msg += "\r\n";
  }
  out->pictures = pictures.count();
  std::string msg_path = SlotFile(req.tmp_dir, req.slot, "msg.tmp");
  std::string images_path = SlotFile(req.tmp_dir, req.slot, "images.tmp");
  const char* program = "Tarvix";
  // msg.tmp holds the message before its merge fields are replaced.
  if (!WriteWholeFile(msg_path, msg)) {
    report.Write(kMailLogReport, "Unable to create:\r\n%s\r\nDue to a memory or disk shortage, %s is unable to send it.%s",
                 msg_path.c_str(), program, kMemoryReasons);
    return 3;
  }
  if (out->pictures > 0) {
    std::string images = pictures.parts() + "--" + kRelatedBoundary + "--\r\n";
    if (!WriteWholeFile(images_path, images)) {
      report.Write(kMailLogReport, "Couldn't create temporary MIME embedded images file:\r\n%s", images_path.c_str());
      return 3;
    }
  }

  // The composed file: MIME block, merged message, pictures, attachment.
  const std::string merged_message = ReplaceMergeFields(msg, out->fields, now);
  // The charset is chosen from the merged text, so a merged-in name beyond ASCII makes the whole
  // message UTF-8.
  const std::string mime = MimeBlock(out->kind, out->pictures, HasEightBit(merged_message));
  const std::string images_end = std::string("--") + kRelatedBoundary + "--\r\n";
  const bool with_images = out->pictures > 0;
  out->merged_path = SlotFile(req.tmp_dir, req.slot, "merged.tmp");
  // The order is MIME block, merged message, image parts, related closing, and attachment with the
  // mixed closing. The empty views of a message without pictures write nothing.
  if (!WriteWholeFile(out->merged_path, {mime, merged_message, with_images ? pictures.parts() : std::string_view(),
                                         with_images ? images_end : std::string_view(), attach})) {
    report.Write(kMailLogReport, "Unable to create:\r\n%s\r\nDue to a memory or disk shortage, %s is unable to send it.%s",
                 out->merged_path.c_str(), program, kMemoryReasons);
    return 3;
  }
  return 0;
}

std::string BuildMessageIdHeader(const std::string& address) {
  static std::mutex mutex;
  static uint64_t last_secs = 0, last_ms = 0;
  timeval tv;
  gettimeofday(&tv, nullptr);
  uint64_t secs = static_cast<uint64_t>(tv.tv_sec), ms = static_cast<uint64_t>(tv.tv_usec / 1000);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The last value is kept under the mutex, so ids from this process keep increasing even within
    // one millisecond or when the clock goes back. Example: two calls at the same millisecond 500
    // get 500 and 501. The millisecond part may pass 999 without carrying into the seconds.
    if (secs < last_secs || (secs == last_secs && ms <= last_ms)) {
      secs = last_secs;
      ms = last_ms + 1;
    }
    last_secs = secs;
    last_ms = ms;
  }
  char buf[512];
  std::snprintf(buf, sizeof buf, "Message-Id: <%lu.%lu%s%s>%s", static_cast<unsigned long>(secs),
                static_cast<unsigned long>(ms), "BREL@-", Base64Encode(StripLineBreaks(address)).c_str(), "\r\n");
  return buf;
}

std::string FormatDateHeader(const char* suffix) {
  time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  char buf[96];
  // Always UTC, labelled GMT; the suffix is appended after the line.
  strftime(buf, sizeof buf, "Date: %a, %d %b %Y %H:%M:%S GMT", &tm);
  return std::string(buf) + suffix;
}

std::string EncodeHeaderText(const std::string& text) {
  // ASCII text is returned as it is.
  if (!HasEightBit(text)) return text;
  // Pieces of at most 45 bytes (60 base64 characters: 72 with "=?UTF-8?B?" and "?="),
  // never cutting a character; one encoded word per folded line.
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t n = std::min<size_t>(45, text.size() - pos);
    while (n > 0 && pos + n < text.size() && (static_cast<unsigned char>(text[pos + n]) & 0xC0) == 0x80) --n;
    // When no character start is found, the full 45 bytes are taken anyway so that the loop keeps
    // moving.
    if (n == 0) n = std::min<size_t>(45, text.size() - pos);
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64Encode(text.substr(pos, n)) + "?=";
    pos += n;
  }
  return out;
}

namespace {

// "Name <address>", "\"Name\" <address>" or "address (Name)" with a name beyond ASCII:
// the name as encoded words (never inside quotes), the address as it was.
std::string EncodeAddressText(const std::string& text) {
  if (!HasEightBit(text)) return text;
  size_t lt = text.rfind('<');
  if (lt != std::string::npos && text.find('>', lt) != std::string::npos) {
    std::string name = TrimBlanks(text.substr(0, lt));
    // The quotes are dropped so that the encoded words do not end up inside a quoted string.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    std::string address = text.substr(lt);
    if (!HasEightBit(address)) return name.empty() ? address : EncodeHeaderText(name) + " " + address;
  }
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  // The "address (Name)" form: the text inside the parentheses is encoded, as long as everything
  // before '(' is ASCII.
  if (open != std::string::npos && close != std::string::npos && close > open && !HasEightBit(text.substr(0, open))) {
    return text.substr(0, open + 1) + EncodeHeaderText(text.substr(open + 1, close - open - 1)) + text.substr(close);
  }
  return text;  // an address beyond ASCII has no encoded form here
}

}  // namespace

std::string BuildHeaderLines(const ComposedMessage& m, const MailConfig& config) {
  std::string h = BuildMessageIdHeader(m.fields.email);
  h += FormatDateHeader("\r\n");
  h += "To: " + EncodeAddressText(StripLineBreaks(m.fields.to)) + "\r\n";
  const std::string from_name = StripLineBreaks(config.from_name);
  // An ASCII name is quoted; a name beyond ASCII becomes encoded words without quotes.
  if (HasEightBit(from_name)) {
    h += "From: " + EncodeHeaderText(from_name) + " <" + StripLineBreaks(config.from_address) + ">\r\n";
  } else {
    h += "From: \"" + from_name + "\" <" + StripLineBreaks(config.from_address) + ">\r\n";
  }
  h += "Subject: " + EncodeHeaderText(StripLineBreaks(m.subject)) + "\r\n";
  return h;
}

// Starts a fresh output string. The line-start state stays in the stuffer, so consecutive blocks
// are stuffed as one stream.
std::string DotStuffer::Process(std::string_view block) {
  std::string out;
  out.reserve(block.size() + 16);
  Append(block, &out);
  return out;
}

void DotStuffer::Append(std::string_view block, std::string* out) {
  // A line at a time: only its first character can need the extra dot.
  size_t start = 0;
  while (start < block.size()) {
    // A dot at a line start is doubled for SMTP. Example: "a\n.b" becomes "a\n..b".
    if (at_line_start_ && block[start] == '.') out->push_back('.');
    const size_t nl = block.find('\n', start);
    const size_t end = nl == std::string_view::npos ? block.size() : nl + 1;
    out->append(block.data() + start, end - start);
    // A block ending on '\n' leaves the stuffer at a line start, so the first character of the
    // next block is checked.
    at_line_start_ = nl != std::string_view::npos;
    start = end;
  }
}

namespace {

bool IsUrlWord(std::string_view w) {
  return StartsWithNoCase(w, "http://") || StartsWithNoCase(w, "https://") || StartsWithNoCase(w, "www.");
}

// In format=flowed a piece starting with a blank, '>' or "From " is space-stuffed.
bool NeedsStuffing(std::string_view piece) {
  return !piece.empty() && (piece[0] == ' ' || piece[0] == '>' || piece.substr(0, 5) == "From ");
}

}  // namespace

std::vector<std::string> FlowLine(const std::string& line_in, size_t width) {
  std::string line = line_in;
  // Trailing blanks and line ends are removed so that only soft breaks end a piece with a blank.
  // An empty line yields one empty piece.
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n')) {
    line.pop_back();
  }
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    std::string_view rest(line.data() + pos, line.size() - pos);
    // One column is kept free when the piece will get its stuffing blank.
    size_t budget = NeedsStuffing(rest) ? width - 1 : width;
    std::string piece;
    if (rest.size() <= budget) {
      piece = std::string(rest);
      pos = line.size();
    } else {
      // The last blank that keeps the piece (blank included) within the budget.
      size_t cut = std::string::npos;
      // The search stops before index 0, so a blank at the very start is never the cut. Example
      // with width 10: "hello world again" gives "hello ", "world " and "again".
      for (size_t i = std::min(budget, rest.size()) - 1; i > 0; --i) {
        if (rest[i] == ' ') {
          cut = i;
          break;
        }
      }
      size_t word_end = rest.find(' ');
      if (cut != std::string::npos) {
        // A URL word that would be cut starts the next piece instead.
        piece = std::string(rest.substr(0, cut + 1));
        pos += cut + 1;
      } else if (IsUrlWord(rest) || (rest[0] == ' ' && IsUrlWord(rest.substr(1)))) {
        // With no blank in reach, a URL is kept whole and may exceed the width.
        size_t end = word_end == std::string::npos ? rest.size() : rest.find(' ', rest[0] == ' ' ? 1 : 0);
        if (end == std::string::npos) end = rest.size();
        if (end < rest.size()) ++end;  // keep the blank: a soft break
        piece = std::string(rest.substr(0, end));
        pos += end;
      } else {
        // Never inside a UTF-8 character.
        size_t n = budget;
        while (n > 1 && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) --n;
        piece = std::string(rest.substr(0, n));
        pos += n;
      }
    }
    if (NeedsStuffing(piece)) piece.insert(piece.begin(), ' ');
    out.push_back(piece);
    if (pos >= line.size()) break;
  }
  return out;
}

// Returns 0, the error of send, kWsaInvalidArgument when merged.tmp cannot be opened, or
// kWsaInterrupted on cancel. failed_step is 5 for an HTML message, 1 for a text body and 2 for the
// other parts of a text message.
int StreamComposedBody(const ComposedMessage& m, const std::function<int(std::string_view)>& send,
                       const CancelToken* abort, int* failed_step) {
  *failed_step = 0;
  std::ifstream f(m.merged_path, std::ios::binary);
  if (!f) {
    *failed_step = m.kind == MessageKind::Html ? 5 : 1;
    return kWsaInvalidArgument;
  }
  DotStuffer stuffer;
  std::string pending;
  // The cancel is checked before each send. pending is cleared even when send fails.
  auto flush = [&](int step) -> int {
    if (pending.empty()) return 0;
    if (abort && abort->Cancelled()) {
      *failed_step = step;
      return kWsaInterrupted;
    }
    int err = send(pending);
    pending.clear();
    if (err) *failed_step = step;
    return err;
  };
  // An HTML message goes out as it is, only dot-stuffed, in sends of at least 16384 bytes except
  // the last.
  if (m.kind == MessageKind::Html) {
    char block[2048];
    while (f) {
      f.read(block, sizeof block);
      std::streamsize n = f.gcount();
      if (n <= 0) break;
      stuffer.Append(std::string_view(block, static_cast<size_t>(n)), &pending);
      if (pending.size() >= 16384) {
        if (int err = flush(5)) return err;
      }
    }
    return flush(5);
  }
  enum { kHeader, kTextHead, kTextBody, kAfterText } state = kHeader;
  std::string closing = std::string("--") + kMixedBoundary;
  std::string line;
  while (std::getline(f, line)) {
    // getline drops the '\n' and the CR is removed here, so every line, the last one included,
    // goes out with one CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The mixed boundary ends the text body before the line is handled, so the boundary line
    // itself is not reflowed.
    if (state == kTextBody && line.compare(0, closing.size(), closing) == 0) state = kAfterText;
    if (state == kTextBody) {
      for (const std::string& piece : FlowLine(line)) {
        stuffer.Append(piece, &pending);
        stuffer.Append("\r\n", &pending);
      }
    } else {
      stuffer.Append(line, &pending);
      stuffer.Append("\r\n", &pending);
    }
    // States change after the line is sent, so the Content-Type line and the blank line that ends
    // its headers are sent as they are; only the lines after them are reflowed.
    if (state == kHeader && StartsWithNoCase(line, "Content-Type: text/plain")) state = kTextHead;
    else if (state == kTextHead && line.empty()) state = kTextBody;
    if (pending.size() >= 16384) {
      if (int err = flush(state == kTextBody ? 1 : 2)) return err;
    }
  }
  return flush(2);
}

}  // namespace tarvix::internet
