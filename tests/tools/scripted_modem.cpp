/*
 * Runs a fake modem on the master side of a pty in one background thread. Each round, the thread
 * moves queued unsolicited bytes and due replies into an output buffer. It then polls the master
 * for at most 10 ms, writes what it can, reads bytes and cuts them into commands. onCommand
 * matches each command against the rules and queues a Pending entry with its due time and action.
 * Other threads reach the modem only through mu_-guarded queues and atomic flags, and they wait on
 * cv_.
 */
#include "tools/scripted_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tools/pty_util.h"

namespace tarvix::testtools {

using Clock = std::chrono::steady_clock;
// The time between a hang-up request and the master being closed, giving the other side time to
// read the last reply.
constexpr int kHangUpGraceMs = 300;

ScriptedModem::ScriptedModem() = default;
ScriptedModem::~ScriptedModem() {
  stop();
}

void ScriptedModem::addRule(Rule rule) {
  rules_.push_back(std::move(rule));
}

std::string ScriptedModem::lines(const std::vector<std::string>& ls) {
  std::string out;
  // Frames each line with CRLF on both sides: {"0","OK"} becomes "\r\n0\r\n\r\nOK\r\n".
  for (const auto& l : ls) out += "\r\n" + l + "\r\n";
  return out;
}

std::string ScriptedModem::numeric(const std::vector<int>& codes) {
  std::string out;
  for (int c : codes) out += std::to_string(c) + "\r";
  return out;
}

bool ScriptedModem::start(std::string* error) {
  // A second start while the thread runs returns true and keeps the same pty.
  if (thread_.joinable()) return true;
  PtyMaster pty;
  if (!pty.open(error)) return false;
  // The local PtyMaster closes its own descriptor when start returns, so this duplicate is what
  // keeps the master open.
  fd_ = ::fcntl(pty.fd(), F_DUPFD_CLOEXEC, 0);  // not inherited by a program the test starts
  ptyPath_ = pty.slavePath();
  start_ = Clock::now();
  // Both flags are reset before the thread starts, so an earlier stop cannot make the new loop
  // exit at once.
  stop_.store(false);
  closed_.store(false);
  thread_ = std::thread([this] { run(); });
  return true;
}

void ScriptedModem::stop() {
  if (thread_.joinable()) {
    stop_.store(true);
    // The thread is joined before fd_ is closed so run never uses a closed descriptor. After a
    // hang-up, run has already closed fd_ and set it to -1.
    thread_.join();
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ScriptedModem::send(std::string bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  // run writes these bytes on its next round and logs them as one Modem entry.
  unsolicited_ += bytes;
}

void ScriptedModem::setReading(bool reading) {
  reading_.store(reading);
}
void ScriptedModem::hangUp() {
  hangUpNow_.store(true);
}

std::vector<std::string> ScriptedModem::commands() const {
  std::lock_guard<std::mutex> lock(mu_);
  return commands_;
}

bool ScriptedModem::waitForCommand(std::string_view needle, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] {
    return std::any_of(commands_.begin(), commands_.end(),
                       [&](const std::string& c) { return c.find(needle) != std::string::npos; });
  });
}

std::vector<DialogueEntry> ScriptedModem::dialogue() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dialogue_;
}

void ScriptedModem::log(DialogueEntry::Source src, const std::string& text) {
  DialogueEntry e;
  e.ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
  e.source = src;
  e.text = text;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dialogue_.push_back(std::move(e));
  }
  cv_.notify_all();
}

void ScriptedModem::onCommand(const std::string& cmd, Clock::time_point now) {
  // Runs on the modem thread. commands_ keeps the escaped text, while rule matching uses the raw
  // bytes.
  std::string shown = escapeBytes(cmd);
  log(DialogueEntry::Source::Dte, shown);
  {
    std::lock_guard<std::mutex> lock(mu_);
    commands_.push_back(shown);
  }
  cv_.notify_all();
  if (echo_) {
    std::lock_guard<std::mutex> lock(mu_);
    // The echo is queued for now, ahead of any rule reply that is also due now, so it goes out
    // first.
    pending_.push_back({now, cmd + "\r", Action::Reply});
  }
  for (auto& r : rules_) {
    // A rule with uses 0 is exhausted. A negative count never runs out, and a positive count drops
    // by one on each match.
    if (r.uses == 0) continue;
    bool match;
    // A trailing '*' compares only the text before it: "ATD*" matches "ATD123", and "*" alone
    // matches any command.
    if (!r.expect.empty() && r.expect.back() == '*')
      match = cmd.compare(0, r.expect.size() - 1, r.expect, 0, r.expect.size() - 1) == 0;
    else
      match = cmd == r.expect;
    if (!match) continue;
    if (r.uses > 0) --r.uses;
    std::lock_guard<std::mutex> lock(mu_);
    pending_.push_back({now + std::chrono::milliseconds(r.delayMs), r.reply, r.action});
    // Only the first matching rule acts; returning here also skips the default reply.
    return;
  }
  if (!defaultReply_.empty()) {
    std::lock_guard<std::mutex> lock(mu_);
    pending_.push_back({now, defaultReply_, Action::Reply});
  }
}

void ScriptedModem::run() {
  std::string line;
  std::string out;
  // Time of the last read chunk, used by the 200 ms silence rule.
  Clock::time_point lastByte{};
  Clock::time_point hangUpAt{};
  // Set when poll reports that nobody holds the slave; the next round sleeps 10 ms instead of
  // polling.
  bool hup = false;
  while (!stop_.load()) {
    auto now = Clock::now();
    // Due replies, in order.
    {
      std::lock_guard<std::mutex> lock(mu_);
      out += unsolicited_;
      if (!unsolicited_.empty()) {
        DialogueEntry e;
        e.ms = std::chrono::duration<double, std::milli>(now - start_).count();
        e.source = DialogueEntry::Source::Modem;
        e.text = escapeBytes(unsolicited_);
        dialogue_.push_back(std::move(e));
      }
      unsolicited_.clear();
    }
    std::vector<Pending> due;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // stable_partition keeps queue order among the due entries, not due-time order, so replies
      // come out in the order the commands arrived.
      auto it = std::stable_partition(pending_.begin(), pending_.end(),
                                      [&](const Pending& p) { return p.due <= now; });
      due.assign(pending_.begin(), it);
      pending_.erase(pending_.begin(), it);
    }
    for (auto& p : due) {
      if (!p.bytes.empty()) {
        out += p.bytes;
        log(DialogueEntry::Source::Modem, escapeBytes(p.bytes));
      }
      switch (p.action) {
        case Action::Reply:
          break;
        case Action::HangUp:
          // The reply bytes are already in out, so they are written during the grace period before
          // the close.
          hangUpNow_.store(true);
          break;
        case Action::StopReading:
          reading_.store(false);
          log(DialogueEntry::Source::Line, "stops reading");
          break;
        case Action::Xoff:
          // The XOFF follows the reply bytes in out, so the reader gets the reply first.
          out += '\x13';
          log(DialogueEntry::Source::Line, "XOFF");
          break;
      }
    }
    // The default time point means no hang-up is scheduled yet, so hangUpAt is set only once.
    if (hangUpNow_.load() && hangUpAt == Clock::time_point{}) {
      // A hang-up flushes what the other side has not read yet: give the last reply time to be
      // read before the line drops.
      hangUpAt = Clock::now() + std::chrono::milliseconds(kHangUpGraceMs);
    }
    if (hangUpNow_.load() && Clock::now() >= hangUpAt) {
      // Give what was written a moment to reach the reader, then drop the line.
      if (!out.empty() && !hup) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 50) > 0 && (p.revents & POLLOUT) && !(p.revents & POLLHUP)) {
          ssize_t n = ::write(fd_, out.data(), out.size());
          if (n > 0) out.erase(0, static_cast<size_t>(n));
          continue;
        }
      }
      log(DialogueEntry::Source::Line, "hang up (pty closed)");
      closed_.store(true);
      ::close(fd_);
      fd_ = -1;
      return;
    }

    // With no events asked for, poll still waits up to 10 ms and still reports HUP and ERR.
    pollfd p{fd_, 0, 0};
    if (reading_.load()) p.events |= POLLIN;
    if (!out.empty()) p.events |= POLLOUT;
    int r = hup ? 0 : ::poll(&p, 1, 10);
    if (hup) {
      // Nobody has the slave open; look again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      hup = false;
      continue;
    }
    now = Clock::now();
    // Replies queued while nobody listens are dropped, not kept for a later reader.
    if (r > 0 && (p.revents & (POLLHUP | POLLERR))) {
      // Nobody has the slave open: what the modem says now is lost, as on a closed port.
      hup = true;
      out.clear();
    } else if (r > 0 && (p.revents & POLLOUT) && !out.empty()) {
      ssize_t n = ::write(fd_, out.data(), out.size());
      if (n > 0) out.erase(0, static_cast<size_t>(n));
    }
    if (r > 0 && (p.revents & POLLIN)) {
      char buf[1024];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        bytesRead_.fetch_add(static_cast<size_t>(n));
        lastByte = now;
        // A CR ends a command and LF is dropped, so an empty line never becomes a command. A run
        // over 4096 bytes is passed on at that point.
        for (ssize_t i = 0; i < n; ++i) {
          char c = buf[i];
          if (c == '\r') {
            if (!line.empty()) onCommand(line, now);
            line.clear();
          } else if (c == '\n') {
            continue;
          } else {
            line.push_back(c);
            if (line.size() > 4096) {
              onCommand(line, now);
              line.clear();
            }
          }
        }
      }
    }
    // A partial line with no CR counts once no byte has come for 200 ms, so "+++" becomes a
    // command about 200 ms after its last byte.
    if (!line.empty() && now - lastByte >= std::chrono::milliseconds(200)) {
      onCommand(line, now);
      line.clear();
    }
  }
}

}  // namespace tarvix::testtools
