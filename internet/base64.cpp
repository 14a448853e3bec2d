/*
 * Converts bytes to and from Base64 text. EncodeInto writes the groups of four characters for both
 * encoders, and each encoder sizes the output before calling it, because EncodeInto itself writes
 * without a bound. The decoder reads groups of four, maps each character back through Value, and
 * stops at the end of the text, a NUL, a line break, or a group padded with '='.
 */
#include "internet/base64.h"

namespace tarvix::internet {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives -1 for any character outside the alphabet, '=' and blanks included; the decoder treats
// that as a fault unless it is an allowed padding position.
int Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

void EncodeInto(const uint8_t* p, size_t length, char* out) {
  size_t o = 0;
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  // A tail of 1 or 2 bytes gives two or three data characters, padded with '=' to four. For
  // example, the single byte 0x4D gives 19 ('T'), then 16 ('Q'), then "==", so "TQ==".
  size_t rest = length - i;
  if (rest > 0) {
    uint32_t v = uint32_t(p[i]) << 16;
    if (rest == 2) v |= uint32_t(p[i + 1]) << 8;
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
}

}  // namespace

std::string Base64Encode(const void* data, size_t length) {
  // (length + 2) / 3 rounds up, so 5 bytes take 4 * 2 = 8 characters.
  std::string out(4 * ((length + 2) / 3), '\0');
  EncodeInto(static_cast<const uint8_t*>(data), length, out.data());
  return out;
}

int Base64EncodeBounded(const void* data, size_t length, char* buffer, size_t size, size_t* out_length) {
  size_t need = 4 * ((length + 2) / 3);
  if (size < need) return -2;
  EncodeInto(static_cast<const uint8_t*>(data), length, buffer);
  if (size > need) buffer[need] = '\0';
  if (out_length) *out_length = need;
  return 0;
}

int Base64Decode(std::string_view text, uint8_t* out, size_t size, size_t* written) {
  *written = 0;
  size_t i = 0;
  if (text.size() >= 2 && text[0] == '+' && text[1] == ' ') i = 2;
  size_t n = 0;
  while (i < text.size()) {
    char c0 = text[i];
    if (c0 == '\0' || c0 == '\r' || c0 == '\n') break;
    if (i + 4 > text.size()) {
      *written = n;
      return -1;  // a group cut short
    }
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // '=' is accepted only in the third or fourth place. Once one has been seen, a later
      // character that is not '=' fails through the pad check below.
      if (c == '=' && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0 || (v[k] = Value(c)) < 0) {
        *written = n;
        return -1;
      }
    }
    uint32_t bits = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
    uint8_t bytes[3] = {uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
    int count = 3 - pad;
    if (n + count > size) {
      *written = n;
      return -2;
    }
    for (int k = 0; k < count; ++k) out[n++] = bytes[k];
    i += 4;
    // Data after a padded group is never read, so "TQ==TQ==" decodes to one byte.
    if (pad > 0) break;
  }
  *written = n;
  return 0;
}

}  // namespace tarvix::internet
