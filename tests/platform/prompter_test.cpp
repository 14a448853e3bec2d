/*
 * Tests how Prompt reaches the current prompter. ScopedPrompter installs one for its scope and
 * puts the previous one back on exit; nullptr means none is installed, and Prompt then answers by
 * itself without asking. RecordingPrompter stores every request and answers from a scripted list.
 * The worker test shows that the installed prompter is seen from another thread as well.
 */
#include "platform/prompter.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/prompter_fake.h"

using namespace tarvix;

namespace {

TEST(Prompter, WithoutAPrompterTheDefaultButtonAnswers) {
  // With no prompter, a nonzero default_answer is the answer; otherwise the first button of the
  // set answers. YesNo with 0 gives Yes, RetryCancel with 0 gives Retry.
  ScopedPrompter none(nullptr);
  struct Case {
    PromptButtons buttons;
    int default_answer;
    int expected;
  } cases[] = {
      {PromptButtons::kOk, 0, kPromptOk},
      {PromptButtons::kYesNo, 0, kPromptYes},
      {PromptButtons::kYesNo, kPromptNo, kPromptNo},
      {PromptButtons::kRetryCancel, 0, kPromptRetry},
      {PromptButtons::kOkCancel, kPromptCancel, kPromptCancel},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Prompt(nullptr, "Cap", "Text", c.buttons, PromptIcon::kNone, c.default_answer), c.expected);
  PromptRequest custom;
  custom.buttons = PromptButtons::kCustom;
  // Slot i of button_texts answers i + 1, so the first labelled slot, index 2, "&No", gives 3 as
  // the default. With no label at all the prompt counts as closed.
  custom.button_texts = {"", "", "&No", "&Yes"};
  EXPECT_EQ(Prompt(custom), 3);
  custom.button_texts = {"", "", "", ""};
  EXPECT_EQ(Prompt(custom), kPromptClosed);
}

TEST(Prompter, RecordingFakeRecordsAndAnswersFromItsScript) {
  RecordingPrompter fake;
  ScopedPrompter use(&fake);
  fake.Script({kPromptNo});
  int owner_tag = 0;
  EXPECT_EQ(Prompt(&owner_tag, "Caption", "Delete it?", PromptButtons::kYesNo, PromptIcon::kQuestion),
            kPromptNo);
  // The script held one answer. Once it is used up, the fake answers Yes here, what a YesNo prompt
  // defaults to.
  EXPECT_EQ(Prompt(nullptr, "C2", "Again?", PromptButtons::kYesNo), kPromptYes);  // script used up
  ASSERT_EQ(fake.Count(), 2u);
  PromptRequest first = fake.Requests()[0];
  EXPECT_EQ(first.owner, &owner_tag);
  EXPECT_EQ(first.caption, "Caption");
  EXPECT_EQ(first.text, "Delete it?");
  EXPECT_EQ(first.buttons, PromptButtons::kYesNo);
  EXPECT_EQ(first.icon, PromptIcon::kQuestion);
  EXPECT_EQ(fake.Last().caption, "C2");
}

TEST(Prompter, ScopedPrompterPutsThePreviousOneBack) {
  RecordingPrompter outer, inner;
  ScopedPrompter a(&outer);
  {
    ScopedPrompter b(&inner);
    EXPECT_EQ(CurrentPrompter(), &inner);
  }
  EXPECT_EQ(CurrentPrompter(), &outer);
}

TEST(Prompter, WorkerThreadsReachTheInstalledPrompter) {
  RecordingPrompter fake;
  ScopedPrompter use(&fake);
  // The worker's call lands in the same fake: the installed prompter is not per thread.
  std::thread t([] { Prompt(nullptr, "Worker", "From a thread"); });
  t.join();
  ASSERT_EQ(fake.Count(), 1u);
  EXPECT_EQ(fake.Last().caption, "Worker");
}

}  // namespace
