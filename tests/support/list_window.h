// Window tests of the list windows (OutBox, InBox, Send Queue): their fixture, and a check
// run on a window once its rows are listed.
//
//   class MyTest : public ListWindowTest {};
//   CInBoxDlg inbox;
//   WhenLoaded(&inbox, [&](CEventLogDlg* w) { ...; w->EndDialog(0); });
//   inbox.DoModal();
//   WhenLogWindowLoaded(check);           the window the main window's FaxBox menu opens
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "desk/ui/event_log_dlgs.h"
#include "shell/app_state.h"
#include "shell/scheduler_notifier.h"
#include "support/scheduler_fixture.h"

namespace tarvix {

// The scheduler's fixture with the log writers reaching the windows through their ports and
// the busy-word waits pumping the window's events; dates "12/28/2026 11:58pm", no question
// before a delete, no other part's windows.
class ListWindowTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    ResetWindowWords();
    SetWindowNotifier(&port_);
    SetMessagePumpHook(&PumpWindowEvents);
    g_Settings.DateFormat = 1;
    g_Settings.TimeFormat = 1;
    g_Settings.PromptBeforeDelete = 0;
    SetEventLogRunners({});
  }
  void TearDown() override {
    SetMessagePumpHook(nullptr);
    SetWindowNotifier(nullptr);
    SchedulerFixture::TearDown();
  }
  static void PumpWindowEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

  PortWindowNotifier port_;
};

// Runs check on the list window once it is open with its rows listed. A window's load may
// wait for its busy word (the scheduler holds the queue's for a moment at each pass), pumping
// the queue meanwhile; a check begun inside that wait would hold the load up beneath it for
// as long as the check runs, so the check is put off until the load has returned.
inline void WhenLoaded(std::function<CEventLogDlg*()> window, std::function<void(CEventLogDlg*)> check) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, window, check] {
    CEventLogDlg* w = window();
    if (w == nullptr || !w->isVisible() || w->Core().Words().open.load() != 1 || w->Loading()) return;
    timer->stop();
    timer->deleteLater();
    check(w);
  });
  timer->start();
}
inline void WhenLoaded(CEventLogDlg* window, std::function<void(CEventLogDlg*)> check) {
  WhenLoaded([window = QPointer<CEventLogDlg>(window)] { return window.data(); }, std::move(check));
}

// The same for the list window the main window opens (the one whose rows are listed).
inline void WhenLogWindowLoaded(std::function<void(CEventLogDlg*)> check) {
  WhenLoaded(
      [] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<CEventLogDlg*>(w); d != nullptr && d->Core().Words().open.load() == 1) return d;
        return static_cast<CEventLogDlg*>(nullptr);
      },
      std::move(check));
}

}  // namespace tarvix
