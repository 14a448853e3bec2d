// Prompter: the one way the program shows a message box and gets the user's answer.
//
//   int answer = Prompt(owner, "Caption", "Text", PromptButtons::kYesNo, PromptIcon::kQuestion);
//   if (answer == kPromptYes) ...
//
// The window layer installs a prompter that shows a real box on the GUI thread (worker
// threads block until it is answered); tests install RecordingPrompter (prompter_fake.h),
// which records caption, text and buttons and answers from a script. With no prompter
// installed, Prompt() writes the box to stderr and answers with the box's default button.
// Once the program stops (EndPrompts) no box is asked any more, whatever the prompter.
// Answers use the classic message box numbers (1 OK, 2 Cancel, 6 Yes, 7 No ...); a box
// with button texts of its own (kCustom) answers with the slot number 1 to 4, 0 = closed.
// Plain C++, safe from any thread.
#pragma once

#include <array>
#include <string>

namespace tarvix {

enum class PromptButtons { kOk, kOkCancel, kYesNo, kYesNoCancel, kRetryCancel, kAbortRetryIgnore, kCustom };
enum class PromptIcon { kNone, kError, kWarning, kInformation, kQuestion };

constexpr int kPromptClosed = 0;
constexpr int kPromptOk = 1;
constexpr int kPromptCancel = 2;
constexpr int kPromptAbort = 3;
constexpr int kPromptRetry = 4;
constexpr int kPromptIgnore = 5;
constexpr int kPromptYes = 6;
constexpr int kPromptNo = 7;

// Opaque owner window (the window layer knows what it points to); null = no owner.
using PromptOwner = const void*;

struct PromptRequest {
  PromptOwner owner = nullptr;
  std::string caption;
  std::string text;
  PromptButtons buttons = PromptButtons::kOk;
  PromptIcon icon = PromptIcon::kNone;
  // Answer of the default button (kPromptOk, kPromptNo, ... or slot 1-4 for kCustom);
  // 0 = the first button.
  int default_answer = 0;
  // kCustom only: texts of slots 1 to 4; an empty text shows no button.
  std::array<std::string, 4> button_texts;
};

class Prompter {
 public:
  virtual ~Prompter() = default;
  // Shows the box and returns the answer. Called from any thread.
  virtual int Ask(const PromptRequest& request) = 0;
};

// The installed prompter (null when none). Installing does not take ownership.
Prompter* CurrentPrompter();
// Installs p (null removes it) and returns the one it replaces.
Prompter* SetCurrentPrompter(Prompter* p);

// The answers a box can give, first button first; the default answer of a request.
int DefaultPromptAnswer(const PromptRequest& request);

// The answer of a box closed unanswered: its only button, else Cancel (0 for a box with
// button texts of its own).
int ClosedPromptAnswer(const PromptRequest& request);

// The program is stopping: from now on Prompt() asks no prompter; it writes the box to
// stderr and answers as a box closed unanswered. A question a worker raises after the stop
// (a receive logged at exit, say) holds nothing up.
void EndPrompts();
bool PromptsEnded();
// Boxes are asked again: a new run of the program's parts in the same process (tests).
void ResumePrompts();

int Prompt(const PromptRequest& request);
int Prompt(PromptOwner owner, const std::string& caption, const std::string& text,
           PromptButtons buttons = PromptButtons::kOk, PromptIcon icon = PromptIcon::kNone,
           int default_answer = 0);

// Installs a prompter for the life of the object and puts the previous one back after.
class ScopedPrompter {
 public:
  explicit ScopedPrompter(Prompter* p) : previous_(SetCurrentPrompter(p)) {}
  ~ScopedPrompter() { SetCurrentPrompter(previous_); }
  ScopedPrompter(const ScopedPrompter&) = delete;
  ScopedPrompter& operator=(const ScopedPrompter&) = delete;

 private:
  Prompter* previous_;
};

}  // namespace tarvix
