// Base64 with the standard alphabet and "=" padding, for AUTH, NTLM, the Message-Id
// and the attachments of a mail.
//
//   std::string text = internet::Base64Encode(data, length);
//   uint8_t block[256]; size_t n = 0;
//   int rc = internet::Base64Decode(text, block, sizeof block, &n);   // 0, -1 bad, -2 too long
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvix::internet {

std::string Base64Encode(const void* data, size_t length);
inline std::string Base64Encode(std::string_view text) { return Base64Encode(text.data(), text.size()); }

// Encodes into a caller's buffer: 0, or -2 (nothing written) when the buffer holds fewer
// than 4 * ceil(length / 3) characters. The text is terminated when room is left.
int Base64EncodeBounded(const void* data, size_t length, char* buffer, size_t size, size_t* out_length);

// Decodes at most size bytes into out; *written gets the bytes decoded. A leading "+ "
// (a continuation prefix) is skipped; decoding stops at the end, a NUL, a CR or LF, and
// after a group ending in "=". Returns 0, -1 at a character outside the alphabet (what
// came before it stays decoded), or -2 when the output would pass size.
int Base64Decode(std::string_view text, uint8_t* out, size_t size, size_t* written);

}  // namespace tarvix::internet
