// The prompter that shows real message boxes. Installed by a program at start-up;
// boxes asked for on a worker thread are shown on the GUI thread while the worker
// waits for the answer. A box without an owner is owned by the top dialog of
// g_DialogStack. In service mode (no display) the prompter answers every box with
// its default button at once and writes it to stderr. Once the program stops
// (EndAllBoxes) no box stays open and none opens.
#pragma once

#include <QObject>

#include "platform/prompter.h"

namespace tarvix {

class QtPrompter : public Prompter {
 public:
  QtPrompter();
  ~QtPrompter() override;
  int Ask(const PromptRequest& request) override;
  void SetUnattended(bool on) { unattended_ = on; }

  // Shows one box on the GUI thread and returns its answer.
  static int ShowBox(const PromptRequest& request);

  // The program is stopping: every box still open ends at once (unanswered, as closed),
  // and boxes asked for from now on are not shown (EndPrompts: answered as closed, written
  // to stderr). Call on the GUI thread.
  static void EndAllBoxes();
  static bool Ending();
  // Every box open now ends unanswered (as closed); later boxes still show. GUI thread.
  static void CloseOpenBoxes();

 private:
  QObject* gui_;
  bool unattended_ = false;
};

}  // namespace tarvix
