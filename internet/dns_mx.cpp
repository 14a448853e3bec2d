/*
 * Builds DNS queries, parses their answers, and finds the mail exchangers of a domain over UDP.
 * GetMXforName takes a dotted quad as it stands. Otherwise it asks Query for MX records, fills
 * each exchanger's address from the additional A records or a further A query, and sorts the
 * exchangers by preference. When there is no MX answer it falls back to the domain's own A
 * records. Query opens at most one UDP socket per address family and sends the same question,
 * tagged with a random id, to every configured server. It then reads until ParseDnsAnswer accepts
 * an answer from a server it asked, the deadline passes, or the receive is interrupted. The
 * servers, port, tries, wait and cancel token come from the setters and are shared by every
 * lookup.
 */
#include "internet/dns_mx.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>
#include <sstream>

#include "internet/address_tools.h"
#include "internet/winsock_errors.h"

namespace tarvix::internet {

namespace {

// While decoding, the name carries a trailing dot, so the check allows kMaxName + 1 characters.
constexpr size_t kMaxName = 253;
constexpr int kMaxJumps = 16;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// Compares ASCII case-insensitively and ignores one trailing dot on either side, so "Mail.Test."
// equals "mail.test".
bool SameName(const std::string& a, const std::string& b) {
  std::string x = a, y = b;
  if (!x.empty() && x.back() == '.') x.pop_back();
  if (!y.empty() && y.back() == '.') y.pop_back();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(x[i])) != std::tolower(static_cast<unsigned char>(y[i]))) return false;
  }
  return true;
}

// The generator is seeded once per thread; the id is the low 16 bits of each draw.
uint16_t RandomId() {
  static thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<uint16_t>(gen());
}

}  // namespace

bool BuildDnsQuery(uint16_t id, const std::string& name_in, uint16_t qtype, std::vector<uint8_t>* out) {
  std::string name = name_in;
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (!IsValidDomainName(name)) return false;
  // The header holds the id high byte first, the flag bytes 0x01 0x00 (recursion desired), a
  // question count of 1, and zero for the three record counts.
  out->assign({static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0});
  size_t start = 0;
  // Each label is written as a length byte followed by its characters, and a zero byte ends the
  // name. For example, "mx.test" becomes 2 'm' 'x' 4 't' 'e' 's' 't' 0.
  while (start <= name.size()) {
    size_t dot = name.find('.', start);
    size_t end = dot == std::string::npos ? name.size() : dot;
    out->push_back(static_cast<uint8_t>(end - start));
    out->insert(out->end(), name.begin() + start, name.begin() + end);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  out->push_back(0);
  out->push_back(static_cast<uint8_t>(qtype >> 8));
  out->push_back(static_cast<uint8_t>(qtype));
  // The class is 1 (IN), which the answer parser requires the question to repeat.
  out->push_back(0);
  out->push_back(1);
  return true;
}

bool DecodeDnsName(const uint8_t* msg, size_t length, size_t* offset, std::string* name) {
  name->clear();
  size_t pos = *offset;
  // extent_end marks where the name ends inside its record. That is after the zero byte, or after
  // the two bytes of the first pointer, because later jumps land elsewhere in the message.
  size_t extent_end = 0;
  bool jumped = false;
  int jumps = 0;
  for (;;) {
    if (pos >= length) return false;
    uint8_t b = msg[pos];
    if (b == 0) {
      if (!jumped) extent_end = pos + 1;
      break;
    }
    if ((b & 0xC0) == 0xC0) {
      if (pos + 1 >= length) return false;
      // The offset is 14 bits: the low 6 bits of b and the next byte. For example, C0 0C points to
      // offset 12, where the question name begins.
      size_t target = (size_t(b & 0x3F) << 8) | msg[pos + 1];
      if (target >= pos || ++jumps > kMaxJumps) return false;  // only backwards, and not for ever
      if (!jumped) extent_end = pos + 2;
      jumped = true;
      pos = target;
      continue;
    }
    if (b & 0xC0) return false;  // the reserved label kinds
    if (pos + 1 + b > length) return false;
    for (size_t i = 0; i < b; ++i) {
      unsigned char c = msg[pos + 1 + i];
      // Blanks, controls, non-ASCII bytes and '.' are refused inside a label, so the dotted text
      // splits back into exactly the labels the message carried.
      if (c <= 0x20 || c == '.' || c >= 0x7F) return false;
      name->push_back(static_cast<char>(c));
    }
    name->push_back('.');
    if (name->size() > kMaxName + 1) return false;
    pos += 1 + b;
  }
  if (!name->empty()) name->pop_back();
  *offset = extent_end;
  return true;
}

DnsParse ParseDnsAnswer(const uint8_t* msg, size_t length, uint16_t id, const std::string& qname, uint16_t qtype,
                        DnsAnswer* out) {
  *out = DnsAnswer{};
  // 12 bytes is the fixed header: id, flags, and four counts of 16 bits each.
  if (length < 12) return DnsParse::Malformed;
  if (Be16(msg) != id) return DnsParse::NotOurs;
  uint16_t flags = Be16(msg + 2);
  if (!(flags & 0x8000)) return DnsParse::NotOurs;  // a query, not an answer
  uint16_t qd = Be16(msg + 4), an = Be16(msg + 6), ns = Be16(msg + 8), ar = Be16(msg + 10);
  size_t pos = 12;
  // Our query carries exactly one question, so any other count cannot be its answer.
  if (qd != 1) return DnsParse::NotOurs;
  std::string name;
  if (!DecodeDnsName(msg, length, &pos, &name)) return DnsParse::Malformed;
  if (pos + 4 > length) return DnsParse::Malformed;
  // The question must come back with the same name (compared by SameName), the same type, and
  // class IN.
  if (!SameName(name, qname) || Be16(msg + pos) != qtype || Be16(msg + pos + 2) != 1) return DnsParse::NotOurs;
  pos += 4;
  out->rcode = flags & 0x0F;
  // The RCODE is checked only after the question matched, so an error from an unrelated packet
  // never ends the lookup.
  if (out->rcode == 3) return DnsParse::NameError;
  if (out->rcode != 0) return DnsParse::ServerError;
  if (flags & 0x0200) return DnsParse::Malformed;  // truncated: what is there may be cut
  // Reads one resource record at pos. It decodes the owner, takes the type and the rdata length at
  // offsets 0 and 8 of the 10-byte fixed part (class and TTL are skipped), and hands out both the
  // rdata pointer and its offset. pos ends past the rdata.
  auto read_record = [&](std::string* owner, uint16_t* type, const uint8_t** rdata, uint16_t* rdlength,
                         size_t* rdata_pos) {
    if (!DecodeDnsName(msg, length, &pos, owner)) return false;
    if (pos + 10 > length) return false;
    *type = Be16(msg + pos);
    *rdlength = Be16(msg + pos + 8);
    pos += 10;
    if (pos + *rdlength > length) return false;
    *rdata = msg + pos;
    *rdata_pos = pos;
    pos += *rdlength;
    return true;
  };
  // The records run as answer, authority, additional, and i picks the section. The sum is taken in
  // 32 bits so three counts of 65535 cannot wrap.
  for (uint32_t i = 0; i < uint32_t(an) + ns + ar; ++i) {
    std::string owner;
    uint16_t type = 0, rdlength = 0;
    const uint8_t* rdata = nullptr;
    size_t rdata_pos = 0;
    if (!read_record(&owner, &type, &rdata, &rdlength, &rdata_pos)) return DnsParse::Malformed;
    if (i < an) {
      // Once kMaxMxResults entries are held, the remaining answers are still read, which keeps pos
      // moving to the later sections, but are dropped.
      if (out->mx.size() >= kMaxMxResults) continue;
      if (type == kDnsTypeMx && qtype == kDnsTypeMx) {
        if (rdlength < 3) return DnsParse::Malformed;
        MxEntry e;
        e.preference = Be16(rdata);
        size_t name_pos = rdata_pos + 2;
        // The first try bounds the name by the end of the record's rdata.
        if (!DecodeDnsName(msg, rdata_pos + rdlength, &name_pos, &e.name)) {
          // A name may point back before its record, but must start inside it.
          name_pos = rdata_pos + 2;
          if (!DecodeDnsName(msg, length, &name_pos, &e.name) || name_pos > rdata_pos + rdlength) {
            return DnsParse::Malformed;
          }
        }
        if (e.name.empty()) return DnsParse::Malformed;
        out->mx.push_back(e);
      } else if (type == kDnsTypeA && rdlength == 4) {
        MxEntry e;
        e.address = Be32(rdata);
        e.name = owner;
        out->mx.push_back(e);
      }
    } else if (i < uint32_t(an) + ns) {
      // Only the authority section's SOA is examined, and only to note whether its primary name
      // decodes and is non-empty.
      if (type == kDnsTypeSoa) {
        size_t p = rdata_pos;
        std::string mname;
        if (!DecodeDnsName(msg, length, &p, &mname) || mname.empty()) out->soa_without_name = true;
      }
    } else if (type == kDnsTypeA && rdlength == 4) {
      out->additional_a.emplace_back(owner, Be32(rdata));
    }
  }
  return DnsParse::Ok;
}

// Only "nameserver" lines count, split at blanks, and at most kMaxMxResults servers are kept. Each
// address gets port_ as it is parsed; Query writes the current port_ again before sending.
bool DnsClient::LoadServers(const std::string& resolv_conf) {
  servers_.clear();
  std::ifstream f(resolv_conf);
  std::string line;
  while (std::getline(f, line) && servers_.size() < kMaxMxResults) {
    std::istringstream words(line);
    std::string key, value;
    words >> key >> value;
    NetAddress a;
    if (key == "nameserver" && NetAddress::FromText(value, port_, &a)) servers_.push_back(a);
  }
  return !servers_.empty();
}

bool DnsClient::SetServersFromText(const std::string& text) {
  servers_.clear();
  std::string t = text;
  for (char& c : t) {
    if (c == ',' || c == '[' || c == ']') c = ' ';
  }
  std::istringstream words(t);
  std::string w;
  while (words >> w && servers_.size() < kMaxMxResults) {
    NetAddress a;
    if (NetAddress::FromText(w, port_, &a)) servers_.push_back(a);
  }
  return !servers_.empty();
}

std::string DnsClient::ServerListText() const {
  std::string t;
  for (const NetAddress& a : servers_) t += a.ToString() + " ";
  return t;
}

int DnsClient::Query(const std::string& name, uint16_t qtype, MailReport& report, DnsAnswer* answer) {
  if (servers_.empty()) return 1;
  UdpSocket sock4, sock6;
  bool any = false;
  // A socket that fails to open is logged and its servers are skipped. -1 is returned only when no
  // server's family got a socket.
  for (const NetAddress& s : servers_) {
    UdpSocket& sock = s.family() == AF_INET ? sock4 : sock6;
    if (!sock.IsOpen()) {
      int err = sock.Open(s.family());
      if (err) {
        report.Write(kMailLogReport, "OpenDatagramSocket: socket() failed %s", WinsockErrorText(err).c_str());
        continue;
      }
    }
    any = true;
  }
  if (!any) return -1;
  for (int t = 0; t < tries_; ++t) {
    // Each try takes a new id and query, so a late reply to an earlier try fails the id check and
    // is ignored as NotOurs.
    uint16_t id = RandomId();
    std::vector<uint8_t> query;
    if (!BuildDnsQuery(id, name, qtype, &query)) return 1;
    std::vector<NetAddress> asked;
    for (NetAddress s : servers_) {
      reinterpret_cast<sockaddr_in*>(&s.storage)->sin_port = htons(port_);  // same offset for IPv6
      UdpSocket& sock = s.family() == AF_INET ? sock4 : sock6;
      if (!sock.IsOpen()) continue;
      if (sock.SendTo(query.data(), query.size(), s) != 0) {
        report.Write(kMailLogReport, "RequestDNS--sendto()==SOCKET_ERROR");
        continue;
      }
      asked.push_back(s);
    }
    // 1 when no server could be sent to during this try.
    if (asked.empty()) return 1;
    // A broken answer is noted and the wait goes on: the real answer may follow it.
    Deadline deadline = DeadlineIn(wait_ms_);
    for (;;) {
      uint8_t buf[1500];
      size_t got = 0;
      NetAddress from;
      int err = 1;
      for (UdpSocket* sock : {&sock4, &sock6}) {
        if (!sock->IsOpen()) continue;
        // Wait on the socket of the first family asked; the other only gets a glance.
        bool first = sock == (asked[0].family() == AF_INET ? &sock4 : &sock6);
        err = sock->RecvFrom(buf, sizeof buf, first ? deadline : DeadlineIn(0), cancel_, &got, &from);
        if (err == 0) break;
      }
      // An interrupted receive ends the whole lookup at once, without further tries.
      if (err == kWsaInterrupted) return 1;
      if (err == kWsaTimedOut) break;
      if (err != 0) {
        if (err == kWsaMessageTooLong) continue;  // a datagram larger than any answer we take
        report.Write(kMailLogReport, "recvfrom: %s", WinsockErrorText(err).c_str());
        // Other receive errors are logged, and the wait goes on until the deadline is spent.
        if (MsLeft(deadline) == 0) break;
        continue;
      }
      // The sender must match a server asked, by host and by port; otherwise who stays at
      // asked.size().
      size_t who = asked.size();
      for (size_t i = 0; i < asked.size(); ++i) {
        if (asked[i].SameHost(from) && asked[i].port() == from.port()) who = i;
      }
      if (who == asked.size()) {
        report.Write(kMailLogReport, "DNS answer from %s ignored: we did not ask it", from.ToString().c_str());
        continue;
      }
      // ParseDnsAnswer resets *answer each time, so a later accepted answer replaces whatever a
      // refused one left there.
      DnsParse p = ParseDnsAnswer(buf, got, id, name, qtype, answer);
      if (p == DnsParse::NotOurs) {
        report.Write(kMailLogReport, "DNS answer from %s ignored: not the answer to our question", from.ToString().c_str());
        continue;
      }
      if (p == DnsParse::NameError) return 2;
      if (p == DnsParse::Ok) return 0;
      report.Write(kMailLogReport, "DNS answer from %s refused: %s", from.ToString().c_str(),
                   p == DnsParse::Malformed ? "malformed" : "server error");
    }
  }
  // Reached once every try has timed out.
  return 1;
}

// Returns the first non-zero address among the A answers, in record order.
uint32_t DnsClient::GetHostByName(const std::string& name, MailReport& report) {
  DnsAnswer answer;
  int r = Query(name, kDnsTypeA, report, &answer);
  if (r == -1) {
    report.Write(kMailLogReport, "My_GetHostByName==OpenDatagramSocket())==INVALID_SOCKET");
    return 0;
  }
  if (r == 0) {
    for (const MxEntry& e : answer.mx) {
      if (e.address) return e.address;
    }
  }
  // 1 is logged as DNS unavailable. A name error, or an answer without any address, is logged as
  // IP unavailable.
  if (r == 1) {
    report.Write(kMailLogReport, "My_GetHostByName==DNS unavailable");
  } else {
    report.Write(kMailLogReport, "My_GetHostByName==IP unavailable");
  }
  return 0;
}

int DnsClient::GetMXforName(const std::string& domain_in, MailReport& report, std::vector<MxEntry>* out) {
  out->clear();
  std::string domain = domain_in;
  while (!domain.empty() && (domain[0] == '[' || domain[0] == ' ')) domain.erase(0, 1);
  if (!domain.empty() && domain.back() == ']') domain.pop_back();
  uint32_t literal = ParseDottedQuad(domain.c_str());
  // A literal address is returned as the single entry, preference 0, with no query sent.
  if (literal != 0) {
    out->push_back(MxEntry{0, literal, domain});
    return 0;
  }
  if (!IsValidDomainName(domain)) {
    report.Write(kMailLogReport, "GetMXforName()---Domain name not valid[%s]", StripLineBreaks(domain).c_str());
    return 2;
  }
  DnsAnswer answer;
  int r = Query(domain, kDnsTypeMx, report, &answer);
  if (r == -1) return -1;
  if (r == 2) return 2;
  // An MX query without an answer (1), or with no MX records, falls through to the A query below.
  if (r == 0 && !answer.mx.empty()) {
    for (MxEntry& e : answer.mx) {
      for (const auto& [owner, address] : answer.additional_a) {
        // An exchanger takes the address of the first additional A record whose owner matches its
        // name.
        if (e.address == 0 && SameName(owner, e.name)) e.address = address;
      }
    }
    for (MxEntry& e : answer.mx) {
      // An exchanger still without an address costs a full A query of its own, which may take up
      // to tries × wait.
      if (e.address == 0) e.address = GetHostByName(e.name, report);
    }
    // stable_sort keeps the answer's order among equal preferences.
    std::stable_sort(answer.mx.begin(), answer.mx.end(),
                     [](const MxEntry& a, const MxEntry& b) { return a.preference < b.preference; });
    for (const MxEntry& e : answer.mx) {
      if (e.address != 0) out->push_back(e);
    }
    // 3 when exchangers were named but none of them got an address.
    return out->empty() ? 3 : 0;
  }
  // No exchanger named: the domain's own address, asked of the same servers.
  DnsAnswer host;
  int h = Query(domain, kDnsTypeA, report, &host);
  if (h == 2) return 2;
  if (h != 0) {
    report.Write(kMailLogReport, "GetMXforName()---Get Host by Name Error");
    return 1;
  }
  report.Write(kMailLogReport, "GetMXforName()---Host Entry Name[%s]", domain.c_str());
  for (const MxEntry& e : host.mx) {
    // Each A answer becomes an entry with preference 0 and the domain as its name, at most
    // kMaxMxResults of them.
    if (e.address != 0 && out->size() < kMaxMxResults) out->push_back(MxEntry{0, e.address, domain});
  }
  return out->empty() ? 3 : 0;
}

}  // namespace tarvix::internet
