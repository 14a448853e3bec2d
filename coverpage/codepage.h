// Single- and double-byte code pages of RTF text, to and from UTF-8.
//
//   CodePageDecoder dec;                       // one per reader: keeps its converters
//   dec.Decode(1252, bytes, &utf8);            // Windows-1252 from a table of our own
//   dec.Decode(932, bytes, &utf8);             // others through iconv; a byte that does not
//                                              // convert gives U+FFFD and decoding goes on
//   int cp = CodePageOfCharset(charset, 1252); // \fcharset to code page (ANSI: the document's)
//   EncodeCp1252(cp) -> byte, or -1 when the character has none
// Code page kSymbolCodePage stands for the symbol charset: byte b <-> U+F000 + b.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tarvix::coverpage {

inline constexpr int kSymbolCodePage = -2;

int CodePageOfCharset(int charset, int documentCodePage);

// Appends the UTF-8 form of a code point (U+FFFD for a surrogate or one past U+10FFFF).
void AppendUtf8(uint32_t cp, std::string* out);
// Decodes one UTF-8 character at *pos (advancing it); U+FFFD for a malformed sequence.
uint32_t NextUtf8(std::string_view s, size_t* pos);
bool IsValidUtf8(std::string_view s);

// The Windows-1252 byte of a code point, or -1.
int EncodeCp1252(uint32_t cp);
uint32_t DecodeCp1252(uint8_t b);

class CodePageDecoder {
 public:
  CodePageDecoder() = default;
  ~CodePageDecoder();
  CodePageDecoder(const CodePageDecoder&) = delete;
  CodePageDecoder& operator=(const CodePageDecoder&) = delete;

  void Decode(int codePage, std::string_view bytes, std::string* out);

 private:
  void* Converter(int codePage);
  std::map<int, void*> converters_;
};

}  // namespace tarvix::coverpage
