// Socket error codes as the mail engine reports them: the Winsock numbers (10004 and
// up, 11001 to 11004 for the resolver) and their texts, mapped from errno and from
// getaddrinfo's codes, so the logs and reports read the same on every platform.
//
//   int code = WinsockCodeFromErrno(errno);      // ECONNREFUSED -> 10061
//   std::string text = WinsockErrorText(code);   // "Connection Refused on this Port -- ..."
#pragma once

#include <string>

namespace tarvix::internet {

inline constexpr int kWsaInterrupted = 10004;    // also a cancelled operation
inline constexpr int kWsaInvalidArgument = 10022;
inline constexpr int kWsaWouldBlock = 10035;
inline constexpr int kWsaMessageTooLong = 10040;
inline constexpr int kWsaAddressFamily = 10047;
inline constexpr int kWsaNetUnreachable = 10051;
inline constexpr int kWsaConnAborted = 10053;
inline constexpr int kWsaConnReset = 10054;
inline constexpr int kWsaNotConnected = 10057;
inline constexpr int kWsaShutdown = 10058;
inline constexpr int kWsaTimedOut = 10060;
inline constexpr int kWsaConnRefused = 10061;
inline constexpr int kWsaHostUnreachable = 10065;
inline constexpr int kWsaHostNotFound = 11001;
inline constexpr int kWsaTryAgain = 11002;
inline constexpr int kWsaNoRecovery = 11003;
inline constexpr int kWsaNoData = 11004;

// The Winsock number of an errno value (0 stays 0; an unknown errno gives 10000 + errno
// only when that is not one of the numbers above, else 10022).
int WinsockCodeFromErrno(int err);
// The Winsock number of a getaddrinfo result (EAI_SYSTEM reads errno).
int WinsockCodeFromResolver(int gai_code);
// "Title -- explanation", or "Unknown Error %i." for a number without a row.
std::string WinsockErrorText(int code);

}  // namespace tarvix::internet
