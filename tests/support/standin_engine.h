// A stand-in for the fax engine thread in tests: it takes the jobs the scheduler hands
// over through the channel words, finishes, fails or marks them for a retry as told,
// and hands back received faxes, exactly over the interface the real engine uses.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/faxevent.h"

namespace tarvix {

class StandInEngine {
 public:
  enum class Outcome {
    kFinish,  // state 101, no error
    kFail,    // state 103 with event error 2001
    kRetry,   // state 7 (busy), event error 2024, retry flag 0x2000
  };

  StandInEngine() = default;
  ~StandInEngine() { Stop(); }
  StandInEngine(const StandInEngine&) = delete;
  StandInEngine& operator=(const StandInEngine&) = delete;

  // Starts the engine thread; activity is the ModemActivity it shows while idle.
  void Start(uint8_t activity = 1);
  void Stop();

  void SetDefaultOutcome(Outcome outcome);
  // Outcomes for the next jobs, in order; after them the default.
  void Script(std::initializer_list<Outcome> outcomes);
  // While held, a taken job is not finished until Release() or the global stop flag.
  void Hold(bool hold);
  void Release();

  // A received fax handed back as soon as ReceivedReady is clear.
  void DeliverReceived(const FaxEvent& record);

  std::vector<FaxEvent> Jobs() const;  // the jobs taken, in order (as handed over)
  size_t JobCount() const;
  // Waits (on the monotonic clock) until at least n jobs were finished.
  bool WaitForFinished(size_t n, std::chrono::milliseconds timeout) const;
  bool WaitForReceivedTaken(size_t n, std::chrono::milliseconds timeout) const;
  // True while a taken job is held.
  bool HoldingJob() const { return holding_.load(); }

 private:
  void Loop();
  Outcome NextOutcome();

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hold_{false};
  std::atomic<bool> release_{false};
  std::atomic<bool> holding_{false};
  uint8_t activity_ = 1;
  Outcome default_ = Outcome::kFinish;
  std::deque<Outcome> script_;
  std::deque<FaxEvent> received_;
  std::vector<FaxEvent> jobs_;
  size_t finished_ = 0;
  size_t received_taken_ = 0;
};

}  // namespace tarvix
