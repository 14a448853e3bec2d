/*
 * Shows prompts as QMessageBox dialogs and maps the clicked button back to a prompt answer. Ask
 * writes the prompt to stderr and answers with the default when unattended or without an
 * application. On the GUI thread it calls ShowBox directly; from any other thread it blocks until
 * ShowBox has run on the GUI thread through a helper object that lives there. Each running box is
 * kept in a GUI-thread list so CloseOpenBoxes and EndAllBoxes can end them all.
 */
#include "platform/ui/qt_prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <vector>

#include "platform/ui/dialog_stack.h"

namespace tarvix {

QtPrompter::QtPrompter() : gui_(new QObject) {
  // Moving the helper object to the GUI thread makes Ask's queued call run there.
  if (qApp != nullptr) gui_->moveToThread(qApp->thread());
}

QtPrompter::~QtPrompter() {
  // deleteLater lets the helper be destroyed through its own thread's event loop.
  gui_->deleteLater();
}

namespace {

QMessageBox::Icon ToIcon(PromptIcon icon) {
  switch (icon) {
    case PromptIcon::kError:
      return QMessageBox::Critical;
    case PromptIcon::kWarning:
      return QMessageBox::Warning;
    case PromptIcon::kInformation:
      return QMessageBox::Information;
    case PromptIcon::kQuestion:
      return QMessageBox::Question;
    default:
      return QMessageBox::NoIcon;
  }
}

struct Choice {
  QMessageBox::StandardButton button;
  int answer;
};

std::vector<Choice> ChoicesOf(PromptButtons buttons) {
  switch (buttons) {
    case PromptButtons::kOkCancel:
      return {{QMessageBox::Ok, kPromptOk}, {QMessageBox::Cancel, kPromptCancel}};
    case PromptButtons::kYesNo:
      return {{QMessageBox::Yes, kPromptYes}, {QMessageBox::No, kPromptNo}};
    case PromptButtons::kYesNoCancel:
      return {
          {QMessageBox::Yes, kPromptYes}, {QMessageBox::No, kPromptNo}, {QMessageBox::Cancel, kPromptCancel}};
    case PromptButtons::kRetryCancel:
      return {{QMessageBox::Retry, kPromptRetry}, {QMessageBox::Cancel, kPromptCancel}};
    case PromptButtons::kAbortRetryIgnore:
      return {{QMessageBox::Abort, kPromptAbort},
              {QMessageBox::Retry, kPromptRetry},
              {QMessageBox::Ignore, kPromptIgnore}};
    default:
      // Any other button set falls back to a single Ok button answering kPromptOk.
      return {{QMessageBox::Ok, kPromptOk}};
  }
}

std::vector<QMessageBox*> g_OpenBoxes;  // GUI thread only

// Keeps a box in the list of open boxes while it runs.
class OpenBox {
 public:
  explicit OpenBox(QMessageBox* box) : box_(box) { g_OpenBoxes.push_back(box); }
  ~OpenBox() { std::erase(g_OpenBoxes, box_); }
  OpenBox(const OpenBox&) = delete;
  OpenBox& operator=(const OpenBox&) = delete;

 private:
  QMessageBox* box_;
};

}  // namespace

void QtPrompter::EndAllBoxes() {
  EndPrompts();
  CloseOpenBoxes();
}

void QtPrompter::CloseOpenBoxes() {
  // Iterates a copy, so the list may change while the boxes end.
  const std::vector<QMessageBox*> open = g_OpenBoxes;
  for (QMessageBox* box : open) box->done(0);
}

bool QtPrompter::Ending() {
  return PromptsEnded();
}

int QtPrompter::ShowBox(const PromptRequest& request) {
  if (PromptsEnded()) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return ClosedPromptAnswer(request);  // as a box closed unanswered
  }
  QWidget* owner = static_cast<QWidget*>(const_cast<void*>(request.owner));
  if (owner == nullptr) owner = DialogStackTop();
  // A hidden owner is dropped, so the box never attaches to a window that is not on screen.
  if (owner != nullptr && !owner->isVisible()) owner = nullptr;
  QMessageBox box(owner);
  box.setObjectName(QStringLiteral("promptBox"));
  box.setWindowTitle(QString::fromStdString(request.caption));
  box.setText(QString::fromStdString(request.text));
  box.setIcon(ToIcon(request.icon));
  // The default answer also picks the default button, so Enter gives the same answer that
  // unattended mode would.
  const int fallback = DefaultPromptAnswer(request);
  std::vector<std::pair<QAbstractButton*, int>> answers;
  if (request.buttons == PromptButtons::kCustom) {
    for (int slot = 0; slot < 4; ++slot) {
      const std::string& text = request.button_texts[static_cast<std::size_t>(slot)];
      if (text.empty()) continue;
      // Every custom button gets AcceptRole; answers are told apart by button pointer, not by
      // role.
      QPushButton* b = box.addButton(QString::fromStdString(text), QMessageBox::AcceptRole);
      // Custom answers follow the slot, so empty captions leave gaps: captions in slots 0 and 2
      // answer 1 and 3.
      b->setObjectName(QStringLiteral("promptButton%1").arg(slot + 1));
      answers.emplace_back(b, slot + 1);
    }
  } else {
    for (const Choice& c : ChoicesOf(request.buttons)) {
      QAbstractButton* b = box.addButton(c.button);
      b->setObjectName(QStringLiteral("promptButton%1").arg(c.answer));
      answers.emplace_back(b, c.answer);
    }
  }
  for (auto& [button, answer] : answers) {
    if (answer == fallback) {
      if (auto* push = qobject_cast<QPushButton*>(button)) box.setDefaultButton(push);
    }
  }
  {
    // The inner scope erases the box from g_OpenBoxes as soon as exec returns, before the box
    // itself is destroyed.
    OpenBox tracked(&box);
    box.exec();
  }
  QAbstractButton* clicked = box.clickedButton();
  for (auto& [button, answer] : answers)
    if (button == clicked) return answer;
  // When no button was clicked, for example after closing by the title bar or CloseOpenBoxes,
  // custom boxes answer kPromptClosed. A box with a single button answers that button, and any
  // other box answers kPromptCancel.
  if (request.buttons == PromptButtons::kCustom) return kPromptClosed;
  return answers.size() == 1 ? answers.front().second : kPromptCancel;
}

int QtPrompter::Ask(const PromptRequest& request) {
  if (unattended_ || qApp == nullptr) {
    std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
    return DefaultPromptAnswer(request);
  }
  if (QThread::currentThread() == qApp->thread()) return ShowBox(request);
  // Starts at the default answer, which the blocking call then overwrites with the box's answer.
  int answer = DefaultPromptAnswer(request);
  QMetaObject::invokeMethod(
      gui_, [&answer, &request] { answer = ShowBox(request); }, Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace tarvix
