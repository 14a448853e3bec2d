/*
 * Converts POSIX errno values and getaddrinfo results into Windows Sockets error numbers, and
 * gives each known number its text. The mail code can therefore report every network failure in a
 * single numbering, whichever call failed. 0 maps to 0 in both directions, and unlisted inputs
 * fall back to fixed codes, so the result always comes from a known set.
 */
#include "internet/winsock_errors.h"

#include <netdb.h>

#include <cerrno>
#include <cstdio>

namespace tarvix::internet {

// Several errno values share one code: EACCES and EPERM both give 10013, and EPIPE gives 10054
// like ECONNRESET.
int WinsockCodeFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return 10004;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
#if EAGAIN != EWOULDBLOCK
    case EWOULDBLOCK:
#endif
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK:
    case EBADF: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // Any errno not listed is reported as 10022, invalid argument.
    default: return 10022;
  }
}

int WinsockCodeFromResolver(int gai_code) {
  switch (gai_code) {
    case 0: return 0;
    case EAI_NONAME: return 11001;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
    case EAI_MEMORY: return 10055;
    case EAI_FAMILY: return 10047;
    // EAI_SYSTEM means the cause is in errno, so it is read here immediately, before another call
    // can overwrite it.
    case EAI_SYSTEM: return WinsockCodeFromErrno(errno);
    // Unknown resolver codes count as the non-recoverable 11003.
    default: return 11003;
  }
}

namespace {

struct ErrorRow {
  int code;
  const char* text;
};

// Lookup is a linear search by code, so the row order does not matter, but a duplicated code would
// make its later row unreachable.
const ErrorRow kRows[] = {
    {10004, "Interrupted Function Call -- A blocking operation was interrupted or cancelled."},
    {10013, "Permission Denied -- An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "Bad Address -- The system detected an invalid pointer address in a call."},
    {10022, "Invalid Argument -- Some invalid argument was supplied."},
    {10024, "Too Many Open Files -- Too many open sockets."},
    {10035, "Resource Temporarily Unavailable -- The operation could not be completed at once."},
    {10036, "Operation Now in Progress -- A blocking operation is currently executing."},
    {10037, "Operation Already in Progress -- An operation was attempted on a socket that already had one in progress."},
    {10038, "Socket Operation on Non-Socket -- An operation was attempted on something that is not a socket."},
    {10039, "Destination Address Required -- A required address was omitted from an operation on a socket."},
    {10040, "Message Too Long -- A message sent on a datagram socket was larger than the internal buffer."},
    {10041, "Protocol Wrong Type for Socket -- A protocol was specified that does not support the socket type."},
    {10042, "Bad Protocol Option -- An unknown, invalid or unsupported option or level was specified."},
    {10043, "Protocol Not Supported -- The requested protocol has not been configured into the system."},
    {10044, "Socket Type Not Supported -- The support for the specified socket type does not exist."},
    {10045, "Operation Not Supported -- The attempted operation is not supported for the type of object referenced."},
    {10046, "Protocol Family Not Supported -- The protocol family has not been configured into the system."},
    {10047, "Address Family Not Supported by Protocol Family -- An address incompatible with the requested protocol was used."},
    {10048, "Address Already in Use -- Only one usage of each socket address is normally permitted."},
    {10049, "Cannot Assign Requested Address -- The requested address is not valid in its context."},
    {10050, "Network is Down -- A socket operation encountered a dead network."},
    {10051, "Network is Unreachable -- A socket operation was attempted to an unreachable network."},
    {10052, "Network Dropped Connection on Reset -- The connection was broken while the operation was in progress."},
    {10053, "Most likely a virus detector such as McAfee or Norton set up a block in your Registry."},
    {10054, "Connection Reset by Peer -- An existing connection was forcibly closed by the remote host."},
    {10055, "No Buffer Space Available -- The system lacked sufficient buffer space or a queue was full."},
    {10056, "Socket is Already Connected -- A connect request was made on an already connected socket."},
    {10057, "Socket is Not Connected -- The socket is not connected."},
    {10058, "Cannot Send After Socket Shutdown -- The socket had already been shut down."},
    {10060, "Connection Timed Out -- The remote host failed to respond within the timeout period."},
    {10061, "Connection Refused on this Port -- The target machine actively refused the attempt to connect to it on this port."},
    {10064, "Host is Down -- The destination host is down."},
    {10065, "No Route to Host -- A socket operation was attempted to an unreachable host."},
    {10067, "Too Many Processes -- Too many processes are using the network at once."},
    {10091, "Network Subsystem is Unavailable -- The network system is not ready."},
    {10092, "winsock.dll Version Out of Range -- The requested version of the network system is not supported."},
    {10093, "Successful WSAStartup Not Yet Performed -- The network system has not been started."},
    {10101, "Graceful Shutdown in Progress -- The remote party has initiated a graceful shutdown."},
    {10109, "Class Type Not Found -- The specified class was not found."},
    {11001, "Host Not Found -- No network host matching the hostname or address was found. [or] Authoritative host not found. Be sure that you are connected to the Internet."},
    {11002, "Non-Authoritative Host Not Found -- A temporary error occurred while resolving the host name; try again later."},
    {11003, "This is a Non-Recoverable Error -- A non-recoverable error occurred during a database lookup."},
    {11004, "Valid Name, No Data Record of Requested Type -- The requested name is valid but no data of the requested type was found."},
};

}  // namespace

// Gives the row text for a known code, for example 10061 gives the connection-refused text. Any
// other code, including 0, gives text such as "Unknown Error 12345." in a 48-byte buffer, which is
// ample for any int.
std::string WinsockErrorText(int code) {
  for (const ErrorRow& row : kRows) {
    if (row.code == code) return row.text;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "Unknown Error %i.", code);
  return buf;
}

}  // namespace tarvix::internet
