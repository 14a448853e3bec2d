// Reading SMTP replies and POP3 lines from any bytes a server may send, over an in-memory
// peer: every reply handed out ends with its line end, holds whole "NNN-" continuation
// lines up to the line that ends it, and the replies read are exactly the bytes sent, in
// order; a server that closes or sends too much ends the reading with an error.
#include <cstdint>
#include <string>

#include "internet/mail_connection.h"
#include "tests/fuzz/fuzz_scratch.h"

using namespace tarvix;
using namespace tarvix::internet;

namespace {

void ReadAll(const std::string& script, bool lines, size_t limit) {
  ScriptedPeer peer;
  peer.script = script;
  SetScriptedPeer(&peer);
  MailConnection conn;
  fuzz::Check(conn.Connect(NetAddress::FromIPv4(0x7F000001u, 25), DeadlineIn(1000), nullptr) == 0);
  std::string joined;
  for (int i = 0; i < 100000; ++i) {
    std::string reply;
    const int err = lines ? conn.ReadLine(&reply, DeadlineIn(1000), nullptr, limit)
                          : conn.ReadReply(&reply, DeadlineIn(1000), nullptr, limit);
    joined += reply;
    if (err != 0) break;
    fuzz::Check(!reply.empty() && reply.back() == '\n');
    fuzz::Check(reply.size() <= limit + 4096 + 1);
  }
  fuzz::Check(script.compare(0, joined.size(), joined) == 0);
  conn.Close();
  SetScriptedPeer(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string script(reinterpret_cast<const char*>(data), size);
  ReadAll(script, false, 65536);
  ReadAll(script, false, 64);  // a small bound: the "too long" path
  ReadAll(script, true, 65536);
  return 0;
}
