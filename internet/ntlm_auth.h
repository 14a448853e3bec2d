// NTLM messages of "AUTH MSN", built by libntlm and carried in base64.
//
//   std::string type1, type3;
//   BuildNtlmAuthMessage(user, password, "", &type1);          // base64 of the type 1 message
//   BuildNtlmAuthMessage(user, password, challenge64, &type3);  // after the server's challenge
//
// The challenge is decoded into a zeroed block of the library's size and must carry
// "NTLMSSP\0" and message type 2; anything else gives false and no type 3 message.
#pragma once

#include <string>

namespace tarvix::internet {

bool BuildNtlmAuthMessage(const std::string& user, const std::string& password, const std::string& challenge,
                          std::string* out);

}  // namespace tarvix::internet
