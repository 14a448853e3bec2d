// The DNS client of direct delivery: the machine's DNS servers from resolv.conf, our own
// UDP queries of type MX and A, the answer parser with compressed names, and the mail
// exchangers of a domain in ascending preference.
//
//   internet::DnsClient dns;
//   dns.SetServersFromText("127.0.0.53");            // or LoadServers(resolv_conf_path)
//   std::vector<internet::MxEntry> mx;
//   int r = dns.GetMXforName("fax.test", report, &mx);   // 0, 1, 2, 3 or -1 as below
//
// Every answer is checked before it is believed: it must come from the server asked,
// carry the random query id and repeat the question; names are bounded (labels 1-63,
// 253 characters) and compression pointers must point backwards, 16 jumps at most.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "internet/mail_log.h"
#include "internet/net_socket.h"

namespace tarvix::internet {

inline constexpr size_t kMaxMxResults = 10;
inline constexpr uint16_t kDnsTypeA = 1;
inline constexpr uint16_t kDnsTypeSoa = 6;
inline constexpr uint16_t kDnsTypeMx = 15;

struct MxEntry {
  int preference = 0;
  uint32_t address = 0;  // IPv4, host order; 0 = not known
  std::string name;      // the exchanger's name
};

// A parsed answer.
struct DnsAnswer {
  int rcode = 0;
  std::vector<MxEntry> mx;                  // MX answers (name and preference) or A answers (address)
  std::vector<std::pair<std::string, uint32_t>> additional_a;  // owner name, address
  bool soa_without_name = false;
};

enum class DnsParse {
  Ok,            // answers (possibly none) read
  NameError,     // RCODE 3: the domain does not exist
  Malformed,     // too short, a bad name, a pointer forward or in a loop, a record past the end
  NotOurs,       // another id or another question: not the answer to our query
  ServerError,   // another non-zero RCODE
};

// Encodes a query (recursion desired, one question). False for a name that does not fit.
bool BuildDnsQuery(uint16_t id, const std::string& name, uint16_t qtype, std::vector<uint8_t>* out);
// Decodes a name at *offset: labels of 1-63, at most 253 characters, pointers only
// backwards and at most 16. *offset moves past the name's extent in the record.
bool DecodeDnsName(const uint8_t* msg, size_t length, size_t* offset, std::string* name);
// Parses an answer to the query (id, name, qtype).
DnsParse ParseDnsAnswer(const uint8_t* msg, size_t length, uint16_t id, const std::string& qname, uint16_t qtype,
                        DnsAnswer* out);

class DnsClient {
 public:
  // Reads "nameserver" lines; false when none was found.
  bool LoadServers(const std::string& resolv_conf);
  // Addresses separated by blanks, commas or brackets; false when none parses.
  bool SetServersFromText(const std::string& text);
  void SetPort(uint16_t port) { port_ = port; }
  void SetWait(int tries, int wait_ms) {
    tries_ = tries;
    wait_ms_ = wait_ms;
  }
  void SetCancel(const CancelToken* cancel) { cancel_ = cancel; }
  const std::vector<NetAddress>& servers() const { return servers_; }
  std::string ServerListText() const;

  // 0 found (out in ascending preference, addresses filled), 1 no answer and the
  // system's look-up failed, 2 the domain does not exist, 3 no address found, -1 no socket.
  int GetMXforName(const std::string& domain, MailReport& report, std::vector<MxEntry>* out);
  // The IPv4 address of a name by a query of type A; 0 when none.
  uint32_t GetHostByName(const std::string& name, MailReport& report);

 private:
  // Sends the query to every server and waits for a believable answer.
  // 0 answer in *answer, 1 no answer, 2 name error, -1 no socket.
  int Query(const std::string& name, uint16_t qtype, MailReport& report, DnsAnswer* answer);

  std::vector<NetAddress> servers_;
  uint16_t port_ = 53;
  int tries_ = 2;
  int wait_ms_ = 7000;
  const CancelToken* cancel_ = nullptr;
};

}  // namespace tarvix::internet
