// tarvix-virtual-line: runs the virtual fax line by hand, for trying a program against it.
//
//   tarvix-virtual-line [--receive FILE.tif] [--send FILE.tif] [--ident TEXT] [--ecm]
//                       [--busy NUMBER] [--no-dialtone NUMBER] [--no-answer NUMBER]
//                       [--far-modem] [--log FILE] [--spandsp-log]
//
// Prints the pty path(s) to point a serial port at, then reads commands on standard input:
//   ring [N [MS]]   an incoming call: N rings (default 4), MS apart (default 2000)
//   hangup          the far end hangs up
//   log             print the dialogue so far
//   quit            stop (also end of input)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/virtual_fax_line.h"

namespace tarvix {

using namespace tarvix::testtools;

}  // namespace tarvix

using namespace tarvix;

int main(int argc, char** argv) {
  VirtualFaxLineOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--receive")
      o.fax.receiveTiff = next();
    else if (a == "--send")
      o.fax.sendTiff = next();
    else if (a == "--ident")
      o.fax.ident = next();
    else if (a == "--ecm")
      o.fax.ecm = true;
    else if (a == "--busy")
      o.outcomes[next()] = DialOutcome::Busy;
    else if (a == "--no-dialtone")
      o.outcomes[next()] = DialOutcome::NoDialtone;
    else if (a == "--no-answer")
      o.outcomes[next()] = DialOutcome::NoAnswer;
    else if (a == "--far-modem")
      o.farEnd = FarEnd::Modem;
    else if (a == "--log")
      o.logFile = next();
    else if (a == "--spandsp-log")
      o.spandspLog = true;
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  VirtualFaxLine line(o);
  std::string error;
  if (!line.start(&error)) {
    std::fprintf(stderr, "cannot start the line: %s\n", error.c_str());
    return 1;
  }
  std::printf("modem: %s\n", line.ptyPath().c_str());
  if (o.farEnd == FarEnd::Modem) std::printf("far modem: %s\n", line.secondPtyPath().c_str());
  std::fflush(stdout);
  std::string input;
  while (std::getline(std::cin, input)) {
    std::istringstream words(input);
    std::string cmd;
    words >> cmd;
    if (cmd == "ring") {
      IncomingCall call;
      words >> call.rings >> call.ringIntervalMs;
      line.incomingCall(call);
    } else if (cmd == "hangup") {
      line.farHangUp();
    } else if (cmd == "log") {
      std::fputs(line.dialogueText().c_str(), stdout);
    } else if (cmd == "quit") {
      break;
    } else if (!cmd.empty()) {
      std::printf("commands: ring [N [MS]], hangup, log, quit\n");
    }
    std::fflush(stdout);
  }
  line.stop();
  FarFaxResult far = line.farResult();
  if (far.calls > 0)
    std::printf("far fax: %d call(s), last %s, pages received %d, sent %d\n", far.calls,
                far.finished ? far.completionText.c_str() : "unfinished", far.pagesReceived, far.pagesSent);
  return 0;
}
