// The text cursor blinks while the user works and stands still after a while without
// input, as desktops do: a window left open with a line edit focused then wakes the
// program for nothing. The cursor stays shown while it stands; the next key, mouse
// button or wheel turn brings the blinking back at the desktop's own rate.
//
//   InstallCursorBlinkTimeout(qApp)          once, after the application is made
//   CursorBlinkTimeout::kDefaultTimeoutMs    the quiet time before the blinking stops
#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

namespace tarvix {

class CursorBlinkTimeout : public QObject {
 public:
  static constexpr int kDefaultTimeoutMs = 10000;
  // Watches the application's input (an event filter on app) from now on.
  explicit CursorBlinkTimeout(QObject* app, int timeout_ms = kDefaultTimeoutMs);
  ~CursorBlinkTimeout() override;
  bool Blinking() const { return blinking_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void SetBlinking(bool on);
  const int timeout_ms_;
  const int flash_ms_;  // the desktop's flash time, restored on input
  bool blinking_ = true;
  QElapsedTimer since_input_;
  QBasicTimer timer_;
};

// The one watcher of the program (parented to app).
CursorBlinkTimeout* InstallCursorBlinkTimeout(QObject* app);

}  // namespace tarvix
