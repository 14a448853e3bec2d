/*
 * Gives dialogs numeric control ids stored in object names, wrapped screen tips, and a window-port
 * handle through which commands from any thread arrive as posted events. OpenWindow registers a
 * Receiver and pushes the dialog on the dialog stack; CloseWindow undoes both, drops queued
 * commands and calls OnDestroy. DoModal and Create both open the window and run OnInitDialog
 * first. DoModal then runs its own event loop that only done exits, while a Create window closes
 * inside done.
 */
#include "platform/ui/port_dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QProxyStyle>
#include <QStringList>

#include "platform/ui/dialog_stack.h"

namespace tarvix {

namespace {

// A single registered event type lets event() tell port commands apart from Qt's own events.
const QEvent::Type kPortEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class PortEvent : public QEvent {
 public:
  explicit PortEvent(PortCommand c) : QEvent(kPortEventType), command(std::move(c)) {}
  PortCommand command;
};

class TipTimingStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Both tip timing hints answer 100 ms; every other hint comes from the wrapped style.
    if (hint == SH_ToolTip_WakeUpDelay || hint == SH_ToolTip_FallAsleepDelay) return 100;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

// ---------------------------------------------------------------- control ids

void SetCtlId(QWidget* control, int id) {
  if (control != nullptr) control->setObjectName(QStringLiteral("ctl%1").arg(id));
}

int CtlId(const QWidget* control) {
  if (control == nullptr) return -1;
  const QString name = control->objectName();
  if (!name.startsWith(QLatin1String("ctl"))) return -1;
  bool ok = false;
  // For "ctl1255", mid(3) is "1255" and the id is 1255; a name such as "ctlx" fails toInt and
  // gives -1.
  int id = name.mid(3).toInt(&ok);
  return ok ? id : -1;
}

QWidget* FindCtl(const QWidget* parent, int id) {
  if (parent == nullptr) return nullptr;
  return parent->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id));
}

// ---------------------------------------------------------------- screen tips

QString WrapTipText(const QString& text, const QFont& font, int maxWidth) {
  QFontMetrics metrics(font);
  QStringList lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QString line;
    for (const QString& word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      // A word wider than maxWidth on its own still gets a line of its own, because an empty line
      // always takes the next word.
      if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > maxWidth) {
        lines << line;
        line = word;
      } else {
        line = candidate;
      }
    }
    // An empty paragraph still adds an empty line, so the text's blank lines survive.
    lines << line;
  }
  return lines.join(QLatin1Char('\n'));
}

void InstallScreenTipTiming() {
  static bool installed = false;
  // The static flag makes later calls do nothing; without a QApplication nothing is installed, and
  // a later call may still install.
  if (installed || qApp == nullptr) return;
  installed = true;
  QApplication::setStyle(new TipTimingStyle(QApplication::style()->name()));
}

void ScreenTips::Add(int id, const QString& text) {
  tips_.emplace_back(id, text);
  // Re-applies every tip while enabled, so a tip added later shows at once.
  if (enabled_) SetEnabled(true);
}

void ScreenTips::SetEnabled(bool on) {
  enabled_ = on;
  for (const auto& [id, text] : tips_) {
    QWidget* control = FindCtl(dialog_, id);
    if (control == nullptr) continue;
    if (on) {
      control->setToolTip(WrapTipText(text, control->font(), maxWidth_));
      control->setToolTipDuration(30000);
    } else {
      control->setToolTip(QString());
    }
  }
}

QString ScreenTips::TipOf(int id) const {
  QWidget* control = FindCtl(dialog_, id);
  return control != nullptr ? control->toolTip() : QString();
}

// ---------------------------------------------------------------- PortDialog

class PortDialog::Receiver : public PortReceiver {
 public:
  explicit Receiver(PortDialog* dialog) : dialog_(dialog) {}
  void Enqueue(PortCommand command) override {
    // postEvent is safe from any thread; the table lock of the port keeps the
    // dialog alive until this returns.
    QCoreApplication::postEvent(dialog_, new PortEvent(std::move(command)));
  }

 private:
  PortDialog* dialog_;
};

PortDialog::PortDialog(int resourceId, QWidget* parent)
    : QDialog(parent), resourceId_(resourceId), tips_(this) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

PortDialog::~PortDialog() {
  // A dialog destroyed while still open still leaves the window port and the dialog stack here.
  CloseWindow();
}

void PortDialog::OpenWindow() {
  if (handle_ != 0) return;
  // Resets the end state so the same dialog object can run again after an earlier run ended.
  ended_ = false;
  endResult_ = 0;
  receiver_ = new Receiver(this);
  handle_ = RegisterWindowPort(receiver_);
  DialogStackPush(this, handle_);
}

void PortDialog::CloseWindow() {
  if (handle_ == 0) return;
  UnregisterWindowPort(handle_);
  handle_ = 0;
  delete receiver_;
  receiver_ = nullptr;
  // Commands that were queued before the close are dropped with the window.
  QCoreApplication::removePostedEvents(this, kPortEventType);
  DialogStackRemove(this);
  OnDestroy();
}

bool PortDialog::Create() {
  OpenWindow();
  // OnInitDialog may call EndDialog, and with nothing visible and no loop running, EndDialog only
  // records the result, which is returned here without the dialog ever showing.
  if (!OnInitDialog() || ended_) {
    CloseWindow();
    return false;
  }
  show();
  return true;
}

int PortDialog::DoModal() {
  OpenWindow();
  if (!OnInitDialog() || ended_) {
    CloseWindow();
    return endResult_;
  }
  // The modal loop is our own, not QDialog::exec(): exec() also ends when the dialog
  // is hidden, and a dialog of this program hides and comes back (minimised into the
  // tray, or while a picker runs in its place). Only done() ends this loop.
  const bool wasShowModal = testAttribute(Qt::WA_ShowModal);
  setAttribute(Qt::WA_ShowModal, true);
  setResult(0);
  QEventLoop loop;
  loop_ = &loop;
  inExec_ = true;
  show();
  // If the dialog already ended during show(), the loop is not entered, since nothing would be
  // left to end it.
  if (!ended_) loop.exec(QEventLoop::DialogExec);
  inExec_ = false;
  loop_ = nullptr;
  setAttribute(Qt::WA_ShowModal, wasShowModal);
  CloseWindow();
  return endResult_;
}

void PortDialog::EndDialog(int result) {
  ended_ = true;
  endResult_ = result;
  // Calling done only when shown or inside the loop stops an ending during OnInitDialog from
  // closing the window early; DoModal or Create close it afterwards.
  if (isVisible() || inExec_) done(result);
}

void PortDialog::done(int result) {
  ended_ = true;
  endResult_ = result;
  QDialog::done(result);
  if (loop_ != nullptr) loop_->exit(result);
  if (!inExec_) CloseWindow();  // a window without a modal loop closes here
}

void PortDialog::reject() {
  EndDialog(0);
}

bool PortDialog::OnCommand(std::uint32_t, std::int64_t, const std::vector<std::uint8_t>&) {
  return false;
}

bool PortDialog::event(QEvent* e) {
  if (e->type() == kPortEventType) {
    // Events delivered after the handle closed are still consumed but no longer handled.
    if (handle_ != 0) {
      const PortCommand& command = static_cast<PortEvent*>(e)->command;
      OnCommand(command.id, command.param, command.block);
      emit commandHandled(command.id);
    }
    return true;
  }
  return QDialog::event(e);
}

}  // namespace tarvix
