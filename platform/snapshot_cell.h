// A value that one thread changes and any thread reads whole: readers take an immutable copy,
// writers publish a new one. Nobody ever sees a half-written value.
//
//   SnapshotCell<Texts> cell(std::make_shared<const Texts>());
//   std::shared_ptr<const Texts> now = cell.Get();   // any thread; hold it while you use it
//   cell.Change([](Texts& t) { ... });              // copies, changes the copy, publishes it
//   cell.Set(std::make_shared<const Texts>(...));   // publishes a whole new value
//
// Two busy words, each taken by compare-exchange: one guards the pointer for the few
// instructions of a copy or a swap; the other lets one writer at a time copy and change, so
// that two writers never lose each other's change. Readers never wait for a writer's copy.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace tarvix {

template <class T>
class SnapshotCell {
 public:
  explicit SnapshotCell(std::shared_ptr<const T> initial) : value_(std::move(initial)) {}
  SnapshotCell(const SnapshotCell&) = delete;
  SnapshotCell& operator=(const SnapshotCell&) = delete;

  std::shared_ptr<const T> Get() const {
    Hold hold(pointer_busy_);
    return value_;
  }

  void Set(std::shared_ptr<const T> next) {
    Hold writer(writer_busy_);
    Publish(std::move(next));
  }

  // change(T&) works on a private copy of the current value; the copy is then published.
  template <class Fn>
  void Change(Fn&& change) {
    Hold writer(writer_busy_);
    auto next = std::make_shared<T>(*Get());
    change(*next);
    Publish(std::move(next));
  }

 private:
  class Hold {
   public:
    explicit Hold(std::atomic<int>& word) : word_(word) {
      int expected = 0;
      while (
          !word_.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        expected = 0;
        std::this_thread::yield();
      }
    }
    ~Hold() { word_.store(0, std::memory_order_release); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    std::atomic<int>& word_;
  };

  void Publish(std::shared_ptr<const T> next) {
    {
      Hold hold(pointer_busy_);
      value_.swap(next);
    }
    // The old value is released here, outside the pointer word (its last reader may free it).
  }

  mutable std::atomic<int> pointer_busy_{0};
  std::atomic<int> writer_busy_{0};
  std::shared_ptr<const T> value_;
};

}  // namespace tarvix
