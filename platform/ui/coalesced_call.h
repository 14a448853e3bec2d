// One call for the asks that come at once: the first ask posts the call behind the events
// already waiting, and every ask made before it runs is that same call. A window that
// fits its columns to each resize and each change of rows does it once, after the last.
//
//   CoalescedCall fit_{this, [this] { FitColumnsToWindow(); }};
//   ...
//   fit_.Ask();  // on a resize, on rows added
#pragma once

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <utility>

namespace tarvix {

class CoalescedCall {
 public:
  // context: the object the call belongs to; a call posted and not yet run is dropped
  // with it. The CoalescedCall is a member of it.
  CoalescedCall(QObject* context, std::function<void()> call) : context_(context), call_(std::move(call)) {}
  CoalescedCall(const CoalescedCall&) = delete;
  CoalescedCall& operator=(const CoalescedCall&) = delete;

  void Ask() {
    if (queued_) return;
    queued_ = true;
    QMetaObject::invokeMethod(
        context_,
        [this] {
          queued_ = false;
          call_();
        },
        Qt::QueuedConnection);
  }
  bool Queued() const { return queued_; }

 private:
  QObject* context_;
  std::function<void()> call_;
  bool queued_ = false;
};

}  // namespace tarvix
