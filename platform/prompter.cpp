/*
 * Keeps the installed prompter and the stopped state in two process-wide atomics. Prompt first
 * checks the stopped state: once EndPrompts has run, it only writes the box to stderr and returns
 * the closed answer. Otherwise it hands the request to the installed prompter. With no prompter
 * installed, it falls back to stderr and the default button.
 */
#include "platform/prompter.h"

#include <atomic>
#include <cstdio>

namespace tarvix {

namespace {
// Acquire and release ordering lets a thread that loads the pointer see the prompter as it was
// when it was installed.
std::atomic<Prompter*> g_prompter{nullptr};
std::atomic<bool> g_ended{false};
}

Prompter* CurrentPrompter() {
  return g_prompter.load(std::memory_order_acquire);
}

Prompter* SetCurrentPrompter(Prompter* p) {
  return g_prompter.exchange(p, std::memory_order_acq_rel);
}

int DefaultPromptAnswer(const PromptRequest& request) {
  // A non-zero default is returned as given, without checking it against the buttons.
  if (request.default_answer != 0) return request.default_answer;
  switch (request.buttons) {
    case PromptButtons::kOk:
    case PromptButtons::kOkCancel:
      return kPromptOk;
    case PromptButtons::kYesNo:
    case PromptButtons::kYesNoCancel:
      return kPromptYes;
    case PromptButtons::kRetryCancel:
      return kPromptRetry;
    case PromptButtons::kAbortRetryIgnore:
      return kPromptAbort;
    case PromptButtons::kCustom:
      // Example: texts {"", "Send", "Skip", ""} give slot 2; with all four texts empty the answer
      // is 0.
      for (int slot = 1; slot <= 4; ++slot)
        if (!request.button_texts[slot - 1].empty()) return slot;
      return kPromptClosed;
  }
  // Reached only for a value outside the enum.
  return kPromptOk;
}

int ClosedPromptAnswer(const PromptRequest& request) {
  if (request.buttons == PromptButtons::kCustom) return kPromptClosed;
  // kYesNo and kAbortRetryIgnore also answer Cancel here, although neither shows that button.
  return request.buttons == PromptButtons::kOk ? kPromptOk : kPromptCancel;
}

void EndPrompts() {
  g_ended.store(true);
}

bool PromptsEnded() {
  return g_ended.load();
}

void ResumePrompts() {
  g_ended.store(false);
}

int Prompt(const PromptRequest& request) {
  if (PromptsEnded()) {
    fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
    return ClosedPromptAnswer(request);
  }
  // The prompter's answer is returned unchanged and nothing is written to stderr.
  if (Prompter* p = CurrentPrompter()) return p->Ask(request);
  int answer = DefaultPromptAnswer(request);
  fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
  return answer;
}

int Prompt(PromptOwner owner, const std::string& caption, const std::string& text, PromptButtons buttons,
           PromptIcon icon, int default_answer) {
  // button_texts stays empty, so a kCustom box made through this overload defaults to 0.
  PromptRequest r;
  r.owner = owner;
  r.caption = caption;
  r.text = text;
  r.buttons = buttons;
  r.icon = icon;
  r.default_answer = default_answer;
  return Prompt(r);
}

}  // namespace tarvix
