/*
 * Builds the base64 NTLM messages for SMTP authentication with the ntlm library. Without a
 * challenge it builds the request; with one it decodes the server's challenge, checks its
 * signature and type 2, copies it into the library's struct, and builds the response. Both
 * messages are written field by field in little-endian order, followed by the used part of the
 * library's buffer.
 */
#include "internet/ntlm_auth.h"

#include <ntlm.h>

#include <cstring>
#include <vector>

#include "internet/base64.h"
#include "platform/byte_order.h"

namespace tarvix::internet {

namespace {

// 8 ident + 4 type + 8 domain header + 4 flags + 8 challenge + 8 reserved + 8 emptyString = 48
// bytes.
constexpr size_t kChallengeHeader = 48;  // ident .. emptyString
// 8 ident + 4 type + six 8-byte string headers + 4 flags = 64 bytes.
constexpr size_t kResponseHeader = 64;   // ident .. flags

// Each string header takes 8 bytes on the wire: 2 for len, 2 for maxlen, 4 for offset.
void PutStr(std::vector<uint8_t>& v, const tSmbStrHeader& h) {
  AppendLe16(v, h.len);
  AppendLe16(v, h.maxlen);
  AppendLe32(v, h.offset);
}
tSmbStrHeader GetStr(const uint8_t* p) {
  tSmbStrHeader h;
  h.len = GetLe16(p);
  h.maxlen = GetLe16(p + 2);
  h.offset = GetLe32(p + 4);
  return h;
}

// The wire bytes: the header fields already in wire, then the used part of the buffer.
template <typename Message>
std::string FinishMessage(std::vector<uint8_t>& wire, const Message& m) {
  // bufIndex is capped at the buffer's size, so a large index never reads past it.
  uint32_t used = std::min<uint32_t>(m.bufIndex, sizeof m.buffer);
  wire.insert(wire.end(), m.buffer, m.buffer + used);
  return Base64Encode(wire.data(), wire.size());
}

}  // namespace

bool BuildNtlmAuthMessage(const std::string& user, const std::string& password, const std::string& challenge,
                          std::string* out) {
  out->clear();
  if (challenge.empty()) {
    tSmbNtlmAuthRequest request;
    std::memset(&request, 0, sizeof request);
    buildSmbNtlmAuthRequest(&request, user.c_str(), nullptr);
    std::vector<uint8_t> wire(request.ident, request.ident + 8);
    AppendLe32(wire, request.msgType);
    AppendLe32(wire, request.flags);
    PutStr(wire, request.user);
    PutStr(wire, request.domain);
    *out = FinishMessage(wire, request);
    return true;
  }
  std::vector<uint8_t> bytes(kChallengeHeader + NTLM_MSG_BUFSIZE, 0);
  size_t n = 0;
  // A decode result of -2 ends with false.
  if (Base64Decode(challenge, bytes.data(), bytes.size(), &n) == -2) return false;
  // Fewer than 48 bytes, a wrong signature or a message type other than 2 ends with false.
  if (n < kChallengeHeader || std::memcmp(bytes.data(), "NTLMSSP\0", 8) != 0 || GetLe32(bytes.data() + 8) != 2) {
    return false;
  }
  tSmbNtlmAuthChallenge ch;
  std::memset(&ch, 0, sizeof ch);
  std::memcpy(ch.ident, bytes.data(), 8);
  ch.msgType = GetLe32(bytes.data() + 8);
  ch.uDomain = GetStr(bytes.data() + 12);
  ch.flags = GetLe32(bytes.data() + 20);
  std::memcpy(ch.challengeData, bytes.data() + 24, 8);
  std::memcpy(ch.reserved, bytes.data() + 32, 8);
  ch.emptyString = GetStr(bytes.data() + 40);
  size_t rest = n - kChallengeHeader;
  // Everything after the 48-byte header goes into the library's buffer, with bufIndex set to its
  // length.
  std::memcpy(ch.buffer, bytes.data() + kChallengeHeader, rest);
  ch.bufIndex = static_cast<uint32>(rest);
  // The domain named by the challenge must lie inside what was received.
  if (ch.uDomain.len > 0 && (ch.uDomain.offset < kChallengeHeader || ch.uDomain.offset + ch.uDomain.len > n)) {
    ch.uDomain.len = ch.uDomain.maxlen = 0;
    ch.uDomain.offset = 0;
  }
  tSmbNtlmAuthResponse response;
  std::memset(&response, 0, sizeof response);
  buildSmbNtlmAuthResponse(&ch, &response, user.c_str(), password.c_str());
  std::vector<uint8_t> wire(response.ident, response.ident + 8);
  AppendLe32(wire, response.msgType);
  PutStr(wire, response.lmResponse);
  PutStr(wire, response.ntResponse);
  PutStr(wire, response.uDomain);
  PutStr(wire, response.uUser);
  PutStr(wire, response.uWks);
  PutStr(wire, response.sessionKey);
  AppendLe32(wire, response.flags);
  *out = FinishMessage(wire, response);
  if (wire.size() < kResponseHeader) return false;
  // Clears the struct that held the computed responses once the wire text has been built.
  std::memset(&response, 0, sizeof response);
  return true;
}

}  // namespace tarvix::internet
