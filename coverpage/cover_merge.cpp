/*
 * Finds the merge tags in a cover page text and replaces them with one recipient's values. It also
 * carries those values between brel and the editor in a side file of NAME=value lines. kNamed and
 * StoredSlot form the one name table: the tag lookup, the encoder and the decoder all go through
 * it, so a name added there becomes both a tag and a line of the file. CoverMergeValueOf adds the
 * derived names on top, and these are never written or read back. FindCoverMergeTags does all the
 * scanning, and ReplaceCoverMergeTags relies on its spans coming in order and never overlapping.
 */
#include "coverpage/cover_merge.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/file_io.h"

namespace tarvix::coverpage {

namespace {

// Folds only ASCII A to Z, so any other bytes must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Strips only spaces and tabs, not line breaks; OneLine deals with those.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A value goes on one line of the side file and of the page.
std::string OneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

// A member pointer lets one table reach the same field of a const or a mutable CoverMergeValues.
struct Named {
  const char* name;
  std::string CoverMergeValues::*member;
};

constexpr Named kNamed[] = {
    {"FN", &CoverMergeValues::first_name}, {"LN", &CoverMergeValues::last_name},
    {"WN", &CoverMergeValues::whole_name}, {"EA", &CoverMergeValues::email},
    {"DY", &CoverMergeValues::day},        {"DT", &CoverMergeValues::date},
    {"TM", &CoverMergeValues::time},
};

}  // namespace

namespace {

// The stored value a plain name stands for (no derived names); nullptr otherwise.
template <typename Values>
auto* StoredSlot(Values& v, std::string_view name) {
  // The pointer type follows the constness of v. Lookups on a const CoverMergeValues get const
  // std::string*, and the decoder gets a writable slot, which is why StoredSlot is a template.
  decltype(&v.day) none = nullptr;
  for (const Named& n : kNamed)
    if (EqualNoCase(name, n.name)) return &(v.*n.member);
  // MF names take one or two digits, "MF1" to "MF10". "mf7" gives mf[6]. "MF11" gets through the
  // digit loop as 11 but is over the count of 10. "MF1x" is rejected at the 'x'.
  if (name.size() >= 3 && name.size() <= 4 && EqualNoCase(name.substr(0, 2), "MF")) {
    int n = 0;
    for (char c : name.substr(2)) {
      if (c < '0' || c > '9') return none;
      n = n * 10 + (c - '0');
    }
    // "MF01" is not a tag: the number is written without leading zeros.
    if (name[2] == '0' || n < 1 || n > static_cast<int>(kCoverMergeFieldCount)) return none;
    return &v.mf[n - 1];
  }
  return none;
}

}  // namespace

const std::string* CoverMergeValueOf(const CoverMergeValues& v, std::string_view name, std::string* scratch) {
  if (const std::string* stored = StoredSlot(v, name)) return stored;
  if (EqualNoCase(name, "FNorEA")) return &v.first_name;
  if (EqualNoCase(name, "LNorEA")) return &v.last_name;
  if (EqualNoCase(name, "WNorEA")) return &v.whole_name;
  // scratch holds the built text so the returned pointer outlives the call, and the next TS lookup
  // overwrites it. For example, day "Sun", date "D" and time "T" give "Sun, D T".
  if (EqualNoCase(name, "TS")) {
    *scratch = v.day + ", " + v.date + " " + v.time;
    return scratch;
  }
  return nullptr;
}

std::vector<CoverMergeSpan> FindCoverMergeTags(std::string_view text, const CoverMergeValues& v) {
  std::vector<CoverMergeSpan> spans;
  const std::string_view opening = kCoverTagOpening;
  size_t pos = 0;
  std::string scratch;
  while (pos < text.size()) {
    const size_t open = text.find(opening, pos);
    if (open == std::string_view::npos) break;
    const size_t close = text.find(']', open + opening.size());
    // The name may hold at most kCoverTagReach bytes. With the opening at 0, a ']' at 17 gives a
    // 13-byte name and is taken, while one at 18 is too far. A far or missing ']' skips only the
    // opening itself, so a later opening inside the skipped text is still found.
    if (close == std::string_view::npos || close - open > kCoverTagReach + opening.size()) {
      pos = open + opening.size();
      continue;
    }
    const std::string_view name = text.substr(open + opening.size(), close - open - opening.size());
    // An unknown name adds no span and scanning resumes after its ']', so the tag stays on the
    // page. The value is copied into the span because scratch changes on the next TS.
    if (const std::string* value = CoverMergeValueOf(v, name, &scratch)) {
      spans.push_back({open, close - open + 1, *value});
    }
    pos = close + 1;
  }
  return spans;
}

std::string ReplaceCoverMergeTags(std::string_view text, const CoverMergeValues& v) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // Spans arrive in increasing, non-overlapping order, so each gap of plain text between them is
  // copied exactly once.
  for (const CoverMergeSpan& s : FindCoverMergeTags(text, v)) {
    out.append(text.substr(pos, s.begin - pos));
    out += s.value;
    pos = s.begin + s.length;
  }
  out.append(text.substr(pos));
  return out;
}

bool HoldsCoverMergeTag(std::string_view text) {
  return text.find(kCoverTagOpening) != std::string_view::npos;
}

bool FileHoldsCoverMergeTag(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Read in blocks, keeping the tail of each so an opening across two blocks is found.
  std::string carry;
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    carry.append(buf, static_cast<size_t>(got));
    if (HoldsCoverMergeTag(carry)) return true;
    // Keeping three bytes is enough because the opening is four bytes long: an opening split
    // between two blocks leaves at most three of its bytes in the old tail.
    if (carry.size() > 3) carry.erase(0, carry.size() - 3);
  }
  return false;
}

void SplitRecipientNames(std::string_view to_in, CoverMergeValues* v) {
  const std::string_view to = TrimBlanks(to_in);
  std::string_view whole;
  // A quoted name runs to the closing quote, or to the end when there is none. A text that starts
  // with '<' is a bare address and leaves every name empty.
  if (!to.empty() && to[0] == '"') {
    const size_t close = to.find('"', 1);
    whole = to.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else if (to.empty() || to[0] != '<') {
    const size_t open = to.find('(');
    if (open != std::string_view::npos) {
      whole = to.substr(open + 1);
      while (!whole.empty() && (whole.back() == ' ' || whole.back() == ')')) whole.remove_suffix(1);
    } else {
      whole = to.substr(0, to.find('<'));
    }
  }
  v->whole_name = OneLine(TrimBlanks(whole));
  // A single word gives the first and last name the same word, so "Ann" gives "Ann" twice, while
  // "Ann Example" gives "Ann" and "Example". An empty whole name empties both.
  const size_t first_blank = v->whole_name.find(' ');
  const size_t last_blank = v->whole_name.rfind(' ');
  v->first_name = first_blank == std::string::npos ? v->whole_name : v->whole_name.substr(0, first_blank);
  v->last_name = last_blank == std::string::npos ? v->whole_name : v->whole_name.substr(last_blank + 1);
}

std::string EncodeCoverMergeFile(const CoverMergeValues& v) {
  std::string out;
  for (const Named& n : kNamed) out += std::string(n.name) + "=" + OneLine(v.*n.member) + "\n";
  for (size_t i = 0; i < kCoverMergeFieldCount; ++i)
    out += "MF" + std::to_string(i + 1) + "=" + OneLine(v.mf[i]) + "\n";
  return out;
}

CoverMergeValues DecodeCoverMergeFile(std::string_view text) {
  CoverMergeValues v;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A value keeps everything after the first '=', so it may itself hold '='. Names outside
    // kNamed are ignored, derived ones such as TS included, and a repeated name keeps its last
    // value.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, eq);
    if (std::string* slot = StoredSlot(v, name)) *slot = std::string(line.substr(eq + 1));
  }
  return v;
}

bool WriteCoverMergeFile(const std::string& path, const CoverMergeValues& v) {
  return ReplaceFileContents(path, EncodeCoverMergeFile(v)) == 0;
}

bool ReadCoverMergeFile(const std::string& path, CoverMergeValues* v) {
  *v = CoverMergeValues{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The file holds 17 short lines; anything far beyond that is not ours.
  std::string text;
  text.resize(64 * 1024);
  // A file shorter than the buffer sets eof, but gcount still reports the bytes that arrived, and
  // the text is cut to them.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  *v = DecodeCoverMergeFile(text);
  return true;
}

}  // namespace tarvix::coverpage
