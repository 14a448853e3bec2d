// Base of every dialog of the programs.
//
// Controls keep their numeric ids: a control is a child widget whose objectName is
// "ctl<id>" (SetCtlId), found again with Ctl<T>(id). While the dialog is open it
// has a window handle on the window port: commands posted to that handle from any
// thread arrive in OnCommand on the GUI thread; after the dialog closed they are
// refused. Opening pushes the dialog on g_DialogStack and closing removes it.
//
//   class CAboutDlg : public PortDialog { bool OnInitDialog() override; };
//   CAboutDlg dlg;  int result = dlg.DoModal();
#pragma once

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/window_port.h"

class QEventLoop;

namespace tarvix {

// Gives a control its id (objectName "ctl<id>").
void SetCtlId(QWidget* control, int id);
// The id of a control, or -1.
int CtlId(const QWidget* control);
// Finds the control with this id among the descendants of parent.
QWidget* FindCtl(const QWidget* parent, int id);
template <class T>
T* FindCtl(const QWidget* parent, int id) {
  return qobject_cast<T*>(FindCtl(parent, id));
}

// Screen tips of one dialog: one text per control id, shown while enabled (the
// program's WantToolTip setting), 100 ms after the mouse rests, for 30 s, wrapped
// to a maximum width.
class ScreenTips {
 public:
  explicit ScreenTips(QWidget* dialog, int maxWidth = 300) : dialog_(dialog), maxWidth_(maxWidth) {}
  void Add(int id, const QString& text);
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }
  int MaxWidth() const { return maxWidth_; }
  // The wrapped text as shown (empty while off).
  QString TipOf(int id) const;

 private:
  QWidget* dialog_;
  int maxWidth_;
  bool enabled_ = false;
  std::vector<std::pair<int, QString>> tips_;
};
// Wraps a tip text at word boundaries so that no line is wider than maxWidth pixels.
QString WrapTipText(const QString& text, const QFont& font, int maxWidth);
// Makes tips appear 100 ms after the mouse rests (application-wide style hint).
void InstallScreenTipTiming();

class PortDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PortDialog(int resourceId, QWidget* parent = nullptr);
  ~PortDialog() override;

  int ResourceId() const { return resourceId_; }
  // 0 while the dialog is not open.
  WindowHandle Handle() const { return handle_; }
  bool IsOpen() const { return handle_ != 0; }

  // Runs the dialog modally: opens it (handle, dialog stack), calls OnInitDialog,
  // then shows it and waits until it ends. Returns the code given to EndDialog.
  // Hiding or minimising the dialog does not end it: it may hide and be shown
  // again while its caller still waits.
  int DoModal();
  // Opens the dialog without a modal loop (a window that lives beside the others).
  bool Create();
  // Ends the dialog with a result; it leaves the dialog stack and its handle closes.
  void EndDialog(int result);

  template <class T>
  T* Ctl(int id) const {
    return FindCtl<T>(this, id);
  }
  QWidget* Ctl(int id) const { return FindCtl(this, id); }

  ScreenTips& Tips() { return tips_; }

 signals:
  // Emitted after OnCommand handled a command (tests wait on it).
  void commandHandled(unsigned id);

 protected:
  // Called once the dialog is open and before it shows; false gives up (the
  // dialog must then have called EndDialog).
  virtual bool OnInitDialog() { return true; }
  // A command posted to the window or sent by a control; true when handled.
  virtual bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block);
  // Called as the dialog closes (the counterpart of WM_DESTROY).
  virtual void OnDestroy() {}

  // Creates a control of type T with an id as a child of parent (default: the dialog).
  template <class T, class... Args>
  T* MakeCtl(int id, Args&&... args) {
    T* control = new T(std::forward<Args>(args)...);
    control->setParent(this);
    SetCtlId(control, id);
    return control;
  }

  bool event(QEvent* e) override;
  void done(int result) override;
  void reject() override;

 private:
  class Receiver;
  void OpenWindow();
  void CloseWindow();

  int resourceId_;
  WindowHandle handle_ = 0;
  Receiver* receiver_ = nullptr;
  QEventLoop* loop_ = nullptr;
  bool ended_ = false;
  bool inExec_ = false;
  int endResult_ = 0;
  ScreenTips tips_;
};

}  // namespace tarvix
