// The scripted modem: a pty whose far end answers from a script, for the answers no real modem
// gives on demand (ERROR to a class, silence, garbage, numeric result codes, a dropped line) and for
// a far end that stops reading or sends XOFF.
//
//   ScriptedModem modem;
//   modem.addRule({"AT+FCLASS=?", ScriptedModem::lines({"0,1,2,2.0", "OK"})});
//   modem.addRule({"AT+FCLASS=2.0", ScriptedModem::lines({"ERROR"})});
//   modem.addRule({"ATD*", "", 0, ScriptedModem::Action::HangUp});   // the line drops on a dial
//   modem.addRule({"AT*", ScriptedModem::lines({"OK"})});            // everything else: OK
//   modem.start();  ... open modem.ptyPath() as the serial port ...
//
// Commands are the bytes up to a CR (LF ignored), or any bytes followed by 200 ms of silence (so that
// "+++" counts as a command). Each command is matched against the rules in order: `expect` matches
// the whole command exactly, or - when it ends in '*' - any command starting with the text before the
// '*'. The first rule that matches (and has uses left) acts; a command no rule matches gets
// `defaultReply` (empty: silence). Replies are written byte for byte; lines() builds "\r\nX\r\n"
// answers as a modem in verbose mode sends them, numeric() builds "X\r" as with ATV0.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/virtual_fax_line.h"  // DialogueEntry, formatDialogue

namespace tarvix::testtools {

class ScriptedModem {
 public:
  enum class Action {
    Reply,        // write `reply` after `delayMs`
    HangUp,       // write `reply` (if any) after `delayMs`, then close the pty: the port sees a hang-up
    StopReading,  // write `reply`, then stop reading the pty (the writer on the other side blocks)
    Xoff,         // write `reply`, then XOFF (0x13): a port with XON/XOFF output stops writing
  };
  struct Rule {
    std::string expect;
    std::string reply;
    int delayMs = 0;
    Action action = Action::Reply;
    int uses = -1;  // how many commands it answers; -1 unlimited
  };

  ScriptedModem();
  ~ScriptedModem();  // stops

  void addRule(Rule rule);
  void setDefaultReply(std::string reply) { defaultReply_ = std::move(reply); }
  void setEcho(bool echo) { echo_ = echo; }  // echo each command back (as ATE1) before the reply

  bool start(std::string* error = nullptr);
  void stop();
  const std::string& ptyPath() const { return ptyPath_; }

  // Unsolicited actions, any time after start().
  void send(std::string bytes);  // e.g. lines({"RING"}) or garbage
  void sendXoff() { send(std::string(1, '\x13')); }
  void sendXon() { send(std::string(1, '\x11')); }
  void setReading(bool reading);  // false: stop taking bytes from the pty
  void hangUp();                  // close the pty (after the same 300 ms grace as Action::HangUp)

  // Commands received so far (without CR), in order; bytes outside 0x20..0x7E as <XX>.
  std::vector<std::string> commands() const;
  // Waits until a received command contains `needle`; true when it came.
  bool waitForCommand(std::string_view needle, std::chrono::milliseconds timeout) const;
  // Everything both ways with times, as the virtual line logs it (station 0).
  std::vector<DialogueEntry> dialogue() const;
  std::string dialogueText() const { return formatDialogue(dialogue()); }
  // Total bytes taken from the pty.
  size_t bytesRead() const { return bytesRead_.load(); }
  bool hungUp() const { return closed_.load(); }

  static std::string lines(const std::vector<std::string>& ls);  // "\r\nA\r\n\r\nB\r\n"
  static std::string numeric(const std::vector<int>& codes);     // "0\r1\r"

 private:
  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
    Action action;
  };
  void run();
  void onCommand(const std::string& cmd, std::chrono::steady_clock::time_point now);
  void log(DialogueEntry::Source src, const std::string& text);

  std::vector<Rule> rules_;
  std::string defaultReply_;
  bool echo_ = false;
  std::string ptyPath_;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> reading_{true};
  std::atomic<bool> hangUpNow_{false};
  std::atomic<bool> closed_{false};
  std::atomic<size_t> bytesRead_{0};
  std::chrono::steady_clock::time_point start_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> commands_;
  std::vector<DialogueEntry> dialogue_;
  std::vector<Pending> pending_;  // guarded by mu_
  std::string unsolicited_;       // guarded by mu_
};

}  // namespace tarvix::testtools
