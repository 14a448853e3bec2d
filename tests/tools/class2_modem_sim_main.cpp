// tarvix-class2-modem: runs the Class 2 / 2.0 modem simulator by hand, for trying a program
// against it.
//
//   tarvix-class2-modem [--receive FILE.tif] [--send FILE.tif] [--ident TEXT] [--classes LIST]
//                       [--busy NUMBER] [--no-dialtone NUMBER] [--no-answer NUMBER]
//                       [--drain BYTES_PER_S] [--real-time] [--log FILE] [--spandsp-log]
//
// Prints the pty path to point a program at, then reads commands on standard input:
//   ring [N [MS]]   an incoming call from the far fax: N rings (default 4), MS apart (default 2000)
//   log             print the dialogue so far
//   quit            stop (also end of input)
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/class2_modem_sim.h"

using namespace tarvix::testtools;

int main(int argc, char** argv) {
  Class2ModemOptions o;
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
      o.far.receiveTiff = next();
    else if (a == "--send")
      o.far.sendTiff = next();
    else if (a == "--ident")
      o.far.ident = next();
    else if (a == "--classes")
      o.fclassReply = next();
    else if (a == "--busy")
      o.outcomes[next()] = Class2DialOutcome::Busy;
    else if (a == "--no-dialtone")
      o.outcomes[next()] = Class2DialOutcome::NoDialtone;
    else if (a == "--no-answer")
      o.outcomes[next()] = Class2DialOutcome::NoAnswer;
    else if (a == "--drain")
      o.drainBytesPerSecond = std::atoi(next().c_str());
    else if (a == "--real-time")
      o.realTimeLine = true;
    else if (a == "--log")
      o.logFile = next();
    else if (a == "--spandsp-log")
      o.spandspLog = true;
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  Class2ModemSim modem(o);
  std::string error;
  if (!modem.start(&error)) {
    std::fprintf(stderr, "cannot start the modem: %s\n", error.c_str());
    return 1;
  }
  std::printf("modem: %s\n", modem.ptyPath().c_str());
  std::fflush(stdout);
  std::string input;
  while (std::getline(std::cin, input)) {
    std::istringstream words(input);
    std::string cmd;
    words >> cmd;
    if (cmd == "ring") {
      IncomingCall call;
      words >> call.rings >> call.ringIntervalMs;
      modem.incomingCall(call);
    } else if (cmd == "log") {
      std::fputs(modem.dialogueText().c_str(), stdout);
    } else if (cmd == "quit") {
      break;
    } else if (!cmd.empty()) {
      std::printf("commands: ring [N [MS]], log, quit\n");
    }
    std::fflush(stdout);
  }
  modem.stop();
  FarFaxResult far = modem.farResult();
  if (far.calls > 0)
    std::printf("far fax: %d call(s), last %s, pages received %d, sent %d\n", far.calls,
                far.finished ? far.completionText.c_str() : "unfinished", far.pagesReceived, far.pagesSent);
  return 0;
}
