/*
 * Drives QtPrompter's real message boxes. WhenModal is given a callback for the box that opens;
 * the callback reads the box and clicks a button found by its object name, promptButtonN, where N
 * is the answer code. Ask returns the code of the button clicked. From a worker thread the box is
 * shown on the GUI thread while the test pumps events until the answer arrives. Unattended mode
 * answers without a box. EndAllBoxes ends the open box and every later one for the rest of the
 * process, which is why that test comes last.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <thread>

#include "platform/ui/qt_prompter.h"
#include "support/modal_driver.h"

using namespace tarvix;

namespace {

// Lookup is by object name, so an answer the box has no button for gives nullptr.
QAbstractButton* BoxButton(QDialog* box, int answer) {
  return box->findChild<QAbstractButton*>(QString("promptButton%1").arg(answer));
}

TEST(QtPrompter, AnswersByTheButtonPressed) {
  struct Case {
    PromptButtons buttons;
    int press;
  } cases[] = {{PromptButtons::kYesNo, kPromptNo},
               {PromptButtons::kYesNo, kPromptYes},
               {PromptButtons::kOk, kPromptOk},
               {PromptButtons::kRetryCancel, kPromptCancel},
               {PromptButtons::kAbortRetryIgnore, kPromptIgnore}};
  QtPrompter prompter;
  for (const Case& c : cases) {
    QString caption, text;
    WhenModal([&](QDialog* box) {
      caption = box->windowTitle();
      text = static_cast<QMessageBox*>(box)->text();
      // Caption and text are copied out before the click, since the click ends the box and Ask
      // returns after it.
      BoxButton(box, c.press)->click();
    });
    PromptRequest request;
    request.caption = "Tarvix for Windows";
    request.text = "Do you want to go to [Configure] now?";
    request.buttons = c.buttons;
    // The same prompter serves all five cases, so each Ask must leave nothing behind for the next
    // one.
    EXPECT_EQ(prompter.Ask(request), c.press);
    EXPECT_EQ(caption, "Tarvix for Windows");
    EXPECT_EQ(text, "Do you want to go to [Configure] now?");
  }
}

TEST(QtPrompter, CustomButtonsAnswerWithTheirSlot) {
  QtPrompter prompter;
  PromptRequest request;
  request.caption = "c";
  request.text = "t";
  request.buttons = PromptButtons::kCustom;
  request.button_texts = {"", "&Retry", "", "&Skip"};
  WhenModal([](QDialog* box) {
    // An empty text gives that slot no button: slot index 0 would be answer 1. "&Skip" at index 3
    // answers 4.
    EXPECT_EQ(BoxButton(box, 1), nullptr);
    BoxButton(box, 4)->click();
  });
  EXPECT_EQ(prompter.Ask(request), 4);
}

// A worker thread's box is shown on the GUI thread while the worker waits.
TEST(QtPrompter, WorkerThreadWaitsForTheGuiAnswer) {
  QtPrompter prompter;
  int answer = -1;
  bool shownOnGui = false;
  WhenModal([&](QDialog* box) {
    // The thread check is recorded here and asserted after the join, once the worker is done.
    shownOnGui = QThread::currentThread() == qApp->thread();
    BoxButton(box, kPromptYes)->click();
  });
  std::thread worker([&] {
    PromptRequest request;
    request.caption = "c";
    request.text = "from a worker";
    request.buttons = PromptButtons::kYesNo;
    answer = prompter.Ask(request);
  });
  // The worker's Ask waits for the GUI thread to show the box. Only pumping events here lets it
  // appear, so a plain join first would never return.
  PumpUntil([&] { return answer != -1; });
  worker.join();
  EXPECT_EQ(answer, kPromptYes);
  EXPECT_TRUE(shownOnGui);
}

TEST(QtPrompter, UnattendedAnswersTheDefaultAtOnce) {
  QtPrompter prompter;
  // Unattended mode returns default_answer without showing anything, so no WhenModal callback is
  // needed.
  prompter.SetUnattended(true);
  PromptRequest request;
  request.buttons = PromptButtons::kYesNo;
  request.default_answer = kPromptNo;
  EXPECT_EQ(prompter.Ask(request), kPromptNo);
}

// A stop request (the program's SIGTERM handling) ends the open box at once, unanswered,
// and no box opens after it. Last in this file: the stop is for the rest of the process.
TEST(QtPrompter, StopEndsTheOpenBoxAndNoneOpensAfter) {
  QtPrompter prompter;
  int answer = -1;
  // The stop comes from inside the open box, ending it before any button is pressed.
  WhenModal([&](QDialog*) { QtPrompter::EndAllBoxes(); });
  std::thread worker([&] {
    PromptRequest request;
    request.caption = "Tarvix for Windows";
    request.text = "Can not Create:\n/ro/sessions/brel_log.txt";
    request.buttons = PromptButtons::kYesNo;
    request.default_answer = kPromptYes;
    answer = prompter.Ask(request);
  });
  PumpUntil([&] { return answer != -1; });
  worker.join();
  EXPECT_EQ(answer, kPromptCancel) << "closed unanswered, not the default Yes";
  EXPECT_TRUE(QtPrompter::Ending());
  bool shown = false;
  QTimer guard;  // closes a box that should not have opened, so the test cannot hang
  QObject::connect(&guard, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      shown = true;
      modal->close();
    }
  });
  guard.start(50);
  PromptRequest later;
  later.buttons = PromptButtons::kYesNo;
  later.default_answer = kPromptYes;
  // After the stop, a YesNo request gets kPromptCancel at once, not its default Yes, and the guard
  // finds no modal box to close.
  EXPECT_EQ(prompter.Ask(later), kPromptCancel);
  EXPECT_FALSE(shown);
  PromptRequest ok;
  // A request with only an OK button answers kPromptOk after the stop, not kPromptCancel.
  EXPECT_EQ(prompter.Ask(ok), kPromptOk);
}

}  // namespace
