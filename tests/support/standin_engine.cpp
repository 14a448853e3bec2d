#include "standin_engine.h"

#include "shell/channel.h"
#include "shell/utils.h"

namespace tarvix {

using namespace tarvix;

void StandInEngine::Start(uint8_t activity) {
  // Joining any earlier thread first lets Start be called twice: assigning a new thread over a
  // joinable std::thread would call std::terminate.
  Stop();
  // Cleared only after the join and before the new thread starts, otherwise the new Loop would see
  // the old stop request and exit at once.
  stop_.store(false);
  activity_ = activity;
  thread_ = std::thread([this] { Loop(); });
}

void StandInEngine::Stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void StandInEngine::SetDefaultOutcome(Outcome outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  default_ = outcome;
}

void StandInEngine::Script(std::initializer_list<Outcome> outcomes) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.insert(script_.end(), outcomes.begin(), outcomes.end());
}

void StandInEngine::Hold(bool hold) {
  hold_.store(hold);
}
void StandInEngine::Release() {
  release_.store(true);
}

void StandInEngine::DeliverReceived(const FaxEvent& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.push_back(record);
}

std::vector<FaxEvent> StandInEngine::Jobs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_;
}

size_t StandInEngine::JobCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.size();
}

bool StandInEngine::WaitForFinished(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for with a predicate returns the predicate's final value, so false means the timeout
  // passed with fewer than n jobs finished.
  return cv_.wait_for(lock, timeout, [&] { return finished_ >= n; });
}

bool StandInEngine::WaitForReceivedTaken(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, timeout, [&] { return received_taken_ >= n; });
}

StandInEngine::Outcome StandInEngine::NextOutcome() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Scripted outcomes are used once each, front first; when none are left, every further job gets
  // the default.
  if (script_.empty()) return default_;
  Outcome o = script_.front();
  script_.pop_front();
  return o;
}

void StandInEngine::Loop() {
  EngineStarted.store(1);
  while (!stop_.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The modem is (re)initialised at once.
    RequestFlagsClear(kRequestInitSend | kRequestInitReceive | kRequestResetClose);
    // The idle activity is shown only while no job is in progress, so it never overwrites
    // kActivitySending mid-job.
    if (EngineBusy.load() == 0) ModemActivity.store(activity_);

    // SendDone is set to 1 at the end of a job, so the same request is not taken again until
    // SendDone is cleared.
    if ((ModemRequestFlags.load() & kRequestJob) && SendDone.load() == 0) {
      EngineBusy.store(1);
      ModemActivity.store(kActivitySending);
      // jobs_ gets the copy exactly as handed over, before State, Flags or errors are changed
      // below.
      FaxEvent session = ModemRequest;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(session);
      }
      session.Flags &= ~kEventRetry;
      session.State = 200;
      PublishSessionStatus(session);
      if (hold_.load()) {
        holding_.store(true);
        // The hold also ends on stop_ or g_StopFlag, so Stop() and a global stop never wait on a
        // held job.
        while (!release_.load() && !stop_.load() && !g_StopFlag.load())
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        holding_.store(false);
      }
      switch (NextOutcome()) {
        case Outcome::kFinish:
          session.State = 101;
          session.PagesTransferred = session.Pages;
          break;
        case Outcome::kFail:
          session.State = 103;
          // An error already in the request is kept. NumberOfErrors wraps at 65535 through the
          // uint16_t cast.
          if (session.EventError == 0) session.EventError = 2001;
          session.NumberOfErrors = static_cast<uint16_t>(session.NumberOfErrors + 1);
          break;
        case Outcome::kRetry:
          session.State = 7;
          if (session.EventError == 0) session.EventError = 2024;
          session.Flags |= kEventRetry;
          break;
      }
      // The result goes back into ModemRequest before the flags change. finished_ is counted only
      // after SendDone, so WaitForFinished returns after every channel word is updated.
      ModemRequest = session;
      PublishSessionStatus(session);
      RequestFlagsClear(kRequestJob);
      RequestFlagsSet(kRequestInitReceive);
      EngineBusy.store(0);
      SendDone.store(1);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++finished_;
      }
      cv_.notify_all();
    }

    // The lock is dropped before ReceivedReady is set.
    if (ReceivedReady.load() == 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!received_.empty()) {
        ReceivedEvent = received_.front();
        received_.pop_front();
        ++received_taken_;
        lock.unlock();
        ReceivedReady.store(1);
        cv_.notify_all();
      }
    }
  }
  // On exit the channel shows an idle, stopped engine.
  ModemActivity.store(kActivityIdle);
  EngineStarted.store(0);
}

}  // namespace tarvix
