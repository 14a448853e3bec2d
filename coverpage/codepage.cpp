/*
 * Converts legacy code-page text to UTF-8 and reads and writes UTF-8 by hand. CodePageOfCharset
 * turns a charset number into a code page. Decode handles the symbol page and Windows-1252 itself
 * and sends other pages to iconv. CodePageDecoder opens one iconv converter per code page on first
 * use and keeps it until it is destroyed. U+FFFD stands for anything that cannot be encoded or
 * decoded.
 */
#include "coverpage/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace tarvix::coverpage {

namespace {

// 0x80..0x9F of Windows-1252; the five unassigned bytes map to the C1 controls, as Windows does.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Named pages return a literal. Any other page is written as "CP" plus its number into buf, so
// 1251 gives "CP1251", and that result lives only as long as buf.
const char* IconvName(int codePage, char* buf, size_t size) {
  switch (codePage) {
    case 10000: return "MACINTOSH";
    case 936: return "GBK";
    case 950: return "BIG5";
    case 949: return "CP949";
    case 932: return "CP932";
    case 20127: return "ASCII";
    case 65001: return "UTF-8";
    default: snprintf(buf, size, "CP%d", codePage); return buf;
  }
}

}  // namespace

int CodePageOfCharset(int charset, int documentCodePage) {
  switch (charset) {
    // Charsets 0, 1 and -1, and any number not listed below, fall back to the document's code
    // page.
    case 0: case 1: case -1: return documentCodePage;
    case 2: return kSymbolCodePage;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return documentCodePage;
  }
}

void AppendUtf8(uint32_t cp, std::string* out) {
  // Values above 0x10FFFF and surrogates become U+FFFD first. For example, 0xE9 takes the two-byte
  // branch and gives C3 A9.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | cp >> 6));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | cp >> 12));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | cp >> 18));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The caller must keep *pos below s.size(). A bad lead byte, a cut-off sequence or a bad
// continuation byte advances only one byte, so the next call starts again at the following byte.
uint32_t NextUtf8(std::string_view s, size_t* pos) {
  size_t i = *pos;
  uint8_t b = static_cast<uint8_t>(s[i]);
  int len = 0;
  uint32_t cp = 0;
  if (b < 0x80) {
    *pos = i + 1;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2, cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, cp = b & 0x07;
  } else {
    *pos = i + 1;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    *pos = i + 1;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    uint8_t c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      *pos = i + 1;
      return 0xFFFD;
    }
    cp = cp << 6 | (c & 0x3F);
  }
  // Indexed by length, kMin holds the smallest value that needs that many bytes. C0 80 decodes to
  // 0, which is below 0x80, so it is overlong and yields U+FFFD.
  static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  *pos = i + len;
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    uint32_t cp = NextUtf8(s, &i);
    // NextUtf8 returns U+FFFD both for errors and for an encoded U+FFFD, so only the exact bytes
    // EF BF BD count as valid.
    if (cp == 0xFFFD && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

uint32_t DecodeCp1252(uint8_t b) {
  // Only 0x80..0x9F differ from Latin-1; every other byte is its own code point.
  if (b >= 0x80 && b < 0xA0) return kCp1252High[b - 0x80];
  return b;
}

int EncodeCp1252(uint32_t cp) {
  // This returns -1 when the code point has no Windows-1252 byte.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == cp) return 0x80 + i;
  }
  return -1;
}

CodePageDecoder::~CodePageDecoder() {
  for (auto& [cp, cd] : converters_) {
    if (cd != reinterpret_cast<void*>(-1)) iconv_close(static_cast<iconv_t>(cd));
  }
}

void* CodePageDecoder::Converter(int codePage) {
  auto it = converters_.find(codePage);
  if (it != converters_.end()) return it->second;
  char buf[32];
  iconv_t cd = iconv_open("UTF-8", IconvName(codePage, buf, sizeof buf));
  void* v = reinterpret_cast<void*>(cd);
  // A failed open, (iconv_t)-1, is cached too, so a page iconv lacks is not retried on each call.
  // The destructor skips such entries.
  converters_[codePage] = v;
  return v;
}

void CodePageDecoder::Decode(int codePage, std::string_view bytes, std::string* out) {
  if (codePage == kSymbolCodePage) {
    for (char c : bytes) {
      uint8_t b = static_cast<uint8_t>(c);
      // Bytes from 0x20 up map into the private-use area at U+F000 plus the byte; control bytes
      // pass through unchanged.
      AppendUtf8(b < 0x20 ? b : 0xF000 + b, out);
    }
    return;
  }
  if (codePage == 1252 || codePage <= 0) {
    for (char c : bytes) AppendUtf8(DecodeCp1252(static_cast<uint8_t>(c)), out);
    return;
  }
  void* v = Converter(codePage);
  if (v == reinterpret_cast<void*>(-1)) {
    for (char c : bytes) AppendUtf8(DecodeCp1252(static_cast<uint8_t>(c)), out);
    return;
  }
  iconv_t cd = static_cast<iconv_t>(v);
  // This resets any shift state left by an earlier Decode on the same cached converter.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char chunk[256];
  while (inLeft > 0) {
    char* o = chunk;
    size_t oLeft = sizeof chunk;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out->append(chunk, static_cast<size_t>(o - chunk));
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means chunk filled up, and its output is already appended, so the loop goes
      // round again.
      if (errno == E2BIG) continue;
      // An invalid or cut-off sequence: one replacement character for its first byte.
      AppendUtf8(0xFFFD, out);
      ++in;
      --inLeft;
      // The state is reset so that conversion restarts cleanly at the byte after the skipped one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // Some converters hold back a character that a following mark could join; let it out.
  char* o = chunk;
  size_t oLeft = sizeof chunk;
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  out->append(chunk, static_cast<size_t>(o - chunk));
}

}  // namespace tarvix::coverpage
