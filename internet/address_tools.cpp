/*
 * Helpers for e-mail and internet text: pulling an address out of a header line, taking its
 * domain, parsing and printing dotted IPv4 addresses, checking domain, user and address syntax,
 * filtering characters in place and splitting forward lines into address and name. The char*
 * functions fill caller buffers through SafeStrCpy with a size and return 1 or 0; the std::string
 * forms wrap them.
 */
#include "internet/address_tools.h"

#include <cstdio>
#include <cstring>

#include "shell/utils.h"

namespace tarvix::internet {

int ExtractEmailAddress(char* out, const char* text, size_t size) {
  if (size > 0) out[0] = '\0';
  // Input past 1024 characters is cut before the search.
  char copy[1025];
  SafeStrCpy(copy, text, sizeof copy);
  char* at = std::strchr(copy, '@');
  if (!at) return 0;
  *at = '\0';
  char* start = std::strrchr(copy, ',');
  if (start) {
    ++start;
  } else if ((start = std::strrchr(copy, ' ')) != nullptr) {
    ++start;
  } else {
    start = copy;
  }
  *at = '@';
  while (*start == ' ' || *start == '"' || *start == '(' || *start == ',' || *start == '<') ++start;
  char* end = start;
  while (*end && *end != ' ' && *end != '"' && *end != ')' && *end != '>' && *end != '\r' && *end != '\n') ++end;
  *end = '\0';
  SafeStrCpy(out, start, size);
  return 1;
}

std::string ExtractEmailAddress(const std::string& text) {
  char out[1025];
  if (!ExtractEmailAddress(out, text.c_str(), sizeof out)) return {};
  return out;
}

int EmailDomain(char* out, const char* address, size_t size) {
  if (size > 0) out[0] = '\0';
  const char* at = std::strchr(address, '@');
  if (!at) return 0;
  SafeStrCpy(out, at + 1, size);
  return 1;
}

uint32_t ParseDottedQuad(const char* text) {
  if (!text || std::strlen(text) < 2) return 0;
  while (*text == '[' || *text == ' ') ++text;
  unsigned a, b, c, d;
  char tail = 0;
  int n = std::sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail);
  if (n < 4 || a > 255 || b > 255 || c > 255 || d > 255) return 0;
  if (n == 5 && tail != ']' && tail != ' ') return 0;
  return (a << 24) | (b << 16) | (c << 8) | d;
}

std::string FormatDottedQuad(uint32_t a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (a >> 24) & 255, (a >> 16) & 255, (a >> 8) & 255, a & 255);
  return buf;
}

bool IsValidDomainName(const std::string& domain) {
  std::string d = domain;
  // One trailing dot is allowed; labels must be non-empty, at most 63 letters, digits, '-' or '_',
  // and the whole name at most 253.
  if (!d.empty() && d.back() == '.') d.pop_back();
  if (d.empty() || d.size() > 253) return false;
  size_t label = 0;
  for (char c : d) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok || ++label > 63) return false;
  }
  return label > 0;
}

// Valid when longer than two characters and not starting with a space.
int IsValidUserName(const char* name) { return name && std::strlen(name) > 2 && name[0] != ' ' ? 1 : 0; }

int CheckEmailAddress(const char* address, int* kind) {
  // kind 1 is a bad length, character or start; kind 2 is no '@', a second '@', or no dot after
  // it.
  if (kind) *kind = 0;
  size_t len = std::strlen(address);
  if (len < 6 || std::strchr(address, ' ') || std::strchr(address, ',') || std::strstr(address, "@_") ||
      address[0] == '@' || address[0] == '.') {
    if (kind) *kind = 1;
    return 0;
  }
  const char* at = std::strchr(address, '@');
  if (!at || std::strchr(at + 1, '@') || !std::strchr(at + 1, '.')) {
    if (kind) *kind = 2;
    return 0;
  }
  return 1;
}

namespace {

bool KeptByBoth(unsigned char c) {
  return c == '!' || c == '&' || c == '\'' || c == '*' || c == '+' || c == '-' || c == '.' || c == '/' ||
         (c >= '0' && c <= '9') || c == '=' || c == '?' || (c >= 'A' && c <= 'Z') || c == '^' || c == '_' ||
         (c >= 'a' && c <= 'z') || c == '{' || c == '}' || c == '~';
}

int FilterInPlace(char* text, bool server) {
  int removed = 0;
  char* w = text;
  for (char* r = text; *r; ++r) {
    unsigned char c = static_cast<unsigned char>(*r);
    // Only ASCII below 127 is kept, with ':' only for servers and '@' only for addresses; the
    // return is 1 when anything was dropped.
    bool keep = c < 127 && (KeptByBoth(c) || (server ? c == ':' : c == '@'));
    if (keep) {
      *w++ = *r;
    } else {
      removed = 1;
    }
  }
  *w = '\0';
  return removed;
}

}  // namespace

int FilterEmailChars(char* text) { return FilterInPlace(text, false); }
int FilterServerChars(char* text) { return FilterInPlace(text, true); }

// Returns the last character looked at: the one kept, or the first character of the string when
// all of it was stripped, or 0 for an empty string.
char TrimClosingParens(char* text) {
  size_t n = std::strlen(text);
  char last = 0;
  while (n > 0) {
    last = text[n - 1];
    if (last != ')' && last != ' ') break;
    text[--n] = '\0';
  }
  return last;
}

int ParseForwardLine(const char* line, char* address, size_t address_size, char* name, size_t name_size) {
  char copy[1025];
  SafeStrCpy(copy, line, sizeof copy);
  TrimClosingParens(copy);
  if (!std::strchr(copy, '@')) return 0;
  char* split = std::strrchr(copy, '(');
  if (!split) split = std::strrchr(copy, ' ');
  if (!split) {
    SafeStrCpy(address, copy, address_size);
    SafeStrCpy(name, copy, name_size);
    return 1;
  }
  *split = '\0';
  char* rest = split + 1;
  TrimClosingParens(copy);
  while (*rest == ' ' || *rest == '(') ++rest;
  TrimClosingParens(rest);
  SafeStrCpy(address, copy, address_size);
  // An empty name falls back to the address.
  SafeStrCpy(name, *rest ? rest : copy, name_size);
  return 1;
}

std::string StripLineBreaks(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

}  // namespace tarvix::internet
