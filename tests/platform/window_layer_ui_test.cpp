/*
 * Qt tests for the dialog layer: controls found by numeric id, commands posted to a dialog's
 * window handle from any thread, the global dialog stack, screen tips, message dialogs and the
 * text viewer. Most tests pass WhenModal a callback that acts on the running dialog, and DoModal
 * then returns the result that callback leads to. A dialog ends either by a button click or by
 * posting command 99, which makes ProbeDialog call EndDialog(7). The stack is one global table,
 * g_DialogStack, so each stack test clears it before and after use.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/ui/dialog_stack.h"
#include "platform/ui/message_dialog.h"
#include "platform/ui/port_dialog.h"
#include "platform/window_port.h"
#include "support/modal_driver.h"

using namespace tarvix;

namespace {

class ProbeDialog : public PortDialog {
 public:
  ProbeDialog() : PortDialog(900) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeCtl<QPushButton>(1001, "One"));
    layout->addWidget(MakeCtl<QLineEdit>(1002));
  }
  // Each command's id and param, in the order the commands were handled.
  std::vector<std::pair<std::uint32_t, std::int64_t>> seen;
  // Block of the most recent command. A command posted without a block leaves it empty.
  std::vector<std::uint8_t> lastBlock;
  // Cleared when a command is handled on any thread other than the application's.
  bool guiThreadOnly = true;

 protected:
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override {
    if (QThread::currentThread() != qApp->thread()) guiThreadOnly = false;
    seen.emplace_back(id, param);
    lastBlock = block;
    if (id == 99) EndDialog(7);
    return true;
  }
};

TEST(PortDialog, ControlsAreFoundByTheirIds) {
  ProbeDialog dialog;
  ASSERT_NE(dialog.Ctl<QPushButton>(1001), nullptr);
  EXPECT_EQ(dialog.Ctl<QPushButton>(1001)->text(), "One");
  EXPECT_NE(dialog.Ctl<QLineEdit>(1002), nullptr);
  // Ctl<T> gives null when the control with that id exists but is not a T.
  EXPECT_EQ(dialog.Ctl<QLineEdit>(1001), nullptr);  // wrong type
  EXPECT_EQ(dialog.Ctl(1003), nullptr);
  // CtlId returns the id the control was made with.
  EXPECT_EQ(CtlId(dialog.Ctl(1002)), 1002);
}

// Commands posted from worker threads arrive on the GUI thread in order, with
// their blocks; once the dialog has closed the handle refuses posts.
TEST(PortDialog, WorkerPostsReachTheDialogAndFailAfterClose) {
  ProbeDialog dialog;
  WindowHandle handle = 0;
  std::atomic<int> accepted{0};
  // A zero-delay timer runs once DoModal's event loop is running, so Handle() is valid here. The
  // worker is joined inside this callback, so all 51 posts are queued before the GUI thread
  // handles any of them.
  QTimer::singleShot(0, [&] {
    handle = dialog.Handle();
    std::thread worker([&] {
      for (int i = 0; i < 50; ++i) {
        std::uint8_t block[3] = {1, 2, static_cast<std::uint8_t>(i)};
        accepted += PostWindowCommand(handle, 32904, i, block, sizeof block);
      }
      accepted += PostWindowCommand(handle, 99, 0);
    });
    worker.join();
  });
  EXPECT_EQ(dialog.DoModal(), 7);
  EXPECT_EQ(accepted.load(), 51);
  ASSERT_EQ(dialog.seen.size(), 51u);
  // Params 0 to 49 in sequence show that queue order was kept.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(dialog.seen[i].second, i);
  EXPECT_TRUE(dialog.guiThreadOnly);
  EXPECT_EQ(dialog.lastBlock.size(), 0u);
  // Once DoModal returns, the dialog has no handle, and the old handle refuses posts with 0.
  EXPECT_EQ(dialog.Handle(), 0);
  EXPECT_EQ(PostWindowCommand(handle, 32904, 1), 0);
  EXPECT_FALSE(IsWindowPortOpen(handle));
}

TEST(PortDialog, CommandsQueuedBeforeCloseAreDropped) {
  ProbeDialog dialog;
  QTimer::singleShot(0, [&] {
    PostWindowCommand(dialog.Handle(), 5, 0);
    // The post and the close happen in the same callback, so command 5 is still queued when the
    // dialog ends.
    dialog.EndDialog(3);  // the queued command must not run after the close
  });
  EXPECT_EQ(dialog.DoModal(), 3);
  // Flushing pending events after DoModal shows that the command was dropped, not merely handled
  // late.
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog.seen.empty());
}

// The stack grows as dialogs open and loses the entry of whichever one closes.
// A modal dialog may hide and come back (into the tray, or while a picker runs in
// its place): hiding does not end it, and the result it ends with later is kept.
TEST(PortDialog, HiddenModalDialogKeepsRunningUntilItEnds) {
  ProbeDialog dialog;
  bool stillOpenWhileHidden = false, modalAgain = false;
  int endedAfterHide = -1;
  // After hide and a processed event round, the dialog must still report open while invisible. It
  // is shown again after 20 ms, must be the active modal widget 20 ms after that, and is then
  // ended through command 99.
  WhenModal([&](QDialog* d) {
    d->hide();
    QCoreApplication::processEvents();
    stillOpenWhileHidden = dialog.IsOpen() && !d->isVisible();
    QTimer::singleShot(20, [&, d] {
      d->show();
      QTimer::singleShot(20, [&, d] {
        modalAgain = QApplication::activeModalWidget() == d;
        // Set just before the closing post, so 0 proves the dialog ran until after it had been
        // hidden and shown again.
        endedAfterHide = 0;
        PostWindowCommand(dialog.Handle(), 99, 0);
      });
    });
  });
  EXPECT_EQ(dialog.DoModal(), 7);
  EXPECT_TRUE(stillOpenWhileHidden);
  EXPECT_TRUE(modalAgain);
  EXPECT_EQ(endedAfterHide, 0);
  EXPECT_FALSE(dialog.IsOpen());
}

// A dialog minimised by the user stays open too.
TEST(PortDialog, MinimisedModalDialogKeepsRunning) {
  ProbeDialog dialog;
  bool open = false;
  WhenModal([&](QDialog* d) {
    // Minimised, then checked after 20 ms. It is restored and a control given focus before command
    // 99 ends it.
    d->showMinimized();
    QTimer::singleShot(20, [&, d] {
      open = dialog.IsOpen();
      d->showNormal();
      FindCtl<QPushButton>(d, 1001)->setFocus();
      PostWindowCommand(dialog.Handle(), 99, 0);
    });
  });
  EXPECT_EQ(dialog.DoModal(), 7);
  EXPECT_TRUE(open);
}

TEST(DialogStack, RemovesTheClosedDialogWhereverItStands) {
  // The stack is global and shared by all tests, so it is emptied first.
  DialogStackClear();
  QWidget a, b, c;
  ASSERT_TRUE(DialogStackPush(&a, 11));
  ASSERT_TRUE(DialogStackPush(&b, 12));
  ASSERT_TRUE(DialogStackPush(&c, 13));
  EXPECT_EQ(DialogStackTop(), &c);
  DialogStackRemove(&b);  // not the top one
  EXPECT_EQ(g_DialogStack.count, 2);
  // Entries start at index 1. Removing b from the middle moves c down into slot 2, leaving no gap.
  EXPECT_EQ(g_DialogStack.window[1], &a);
  EXPECT_EQ(g_DialogStack.window[2], &c);
  // The handle reported is the one pushed with the top window, 13 for c.
  EXPECT_EQ(DialogStackTopHandle(), 13);
  DialogStackRemove(&c);
  EXPECT_EQ(DialogStackTop(), &a);
  // b was already removed, so count stays at 1.
  DialogStackRemove(&b);  // not on the stack: nothing changes
  EXPECT_EQ(g_DialogStack.count, 1);
  DialogStackClear();
  EXPECT_EQ(DialogStackTop(), nullptr);
}

TEST(DialogStack, TableIsBounded) {
  DialogStackClear();
  QWidget w;
  int pushed = 0;
  // The same widget may be pushed many times. Of 600 pushes only kSize - 1 succeed, and later ones
  // return false.
  for (int i = 0; i < 600; ++i) pushed += DialogStackPush(&w, i + 1) ? 1 : 0;
  EXPECT_EQ(pushed, DialogStackTable::kSize - 1);
  EXPECT_EQ(g_DialogStack.count, DialogStackTable::kSize - 1);
  DialogStackClear();
}

TEST(DialogStack, ModalDialogIsOnTheStackWhileOpen) {
  DialogStackClear();
  ProbeDialog dialog;
  int countWhileOpen = -1;
  QWidget* topWhileOpen = nullptr;
  QTimer::singleShot(0, [&] {
    // While the modal loop runs, the dialog is the only entry and the top. After DoModal it is
    // gone and count is 0.
    countWhileOpen = g_DialogStack.count;
    topWhileOpen = DialogStackTop();
    dialog.EndDialog(1);
  });
  dialog.DoModal();
  EXPECT_EQ(countWhileOpen, 1);
  EXPECT_EQ(topWhileOpen, &dialog);
  EXPECT_EQ(g_DialogStack.count, 0);
}

// The tray's left click: everything hides while the top dialog shows, and comes
// back (the first one forward) when it does not; a blocker stops it.
TEST(DialogStack, ShowAllDialogsTogglesTheWholeStack) {
  DialogStackClear();
  QWidget a, b;
  a.resize(200, 100);
  b.resize(200, 100);
  DialogStackPush(&a, 1);
  DialogStackPush(&b, 2);
  a.show();
  b.show();
  // With the top dialog shown, the first call hides every dialog and the second shows them all
  // again. A blocker returning true makes the third call do nothing.
  ShowAllDialogs();
  EXPECT_FALSE(a.isVisible());
  EXPECT_FALSE(b.isVisible());
  ShowAllDialogs();
  EXPECT_TRUE(a.isVisible());
  EXPECT_TRUE(b.isVisible());
  SetShowAllDialogsBlocker([] { return true; });
  ShowAllDialogs();
  EXPECT_TRUE(a.isVisible());
  SetShowAllDialogsBlocker(nullptr);
  DialogStackClear();
}

TEST(ScreenTips, FollowTheSettingAndWrap) {
  ProbeDialog dialog;
  const QString longTip =
      "Global Phone Number. Can be used to send a fax. To send a fax using this number, select the [Send "
      "Fax] "
      "button.";
  // A tip added while tips are disabled reads back empty. Once enabled, it comes back with
  // newlines such that every line fits in 300 px of the button's font, and the line breaks are the
  // only change. Tips stay up for 30000 ms, and disabling clears the tooltip again.
  dialog.Tips().Add(1001, longTip);
  EXPECT_TRUE(dialog.Tips().TipOf(1001).isEmpty());
  dialog.Tips().SetEnabled(true);
  const QString shown = dialog.Tips().TipOf(1001);
  EXPECT_EQ(QString(shown).replace('\n', ' '), longTip);
  QFontMetrics metrics(dialog.Ctl(1001)->font());
  for (const QString& line : shown.split('\n'))
    EXPECT_LE(metrics.horizontalAdvance(line), 300) << line.toStdString();
  EXPECT_EQ(dialog.Ctl(1001)->toolTipDuration(), 30000);
  dialog.Tips().SetEnabled(false);
  EXPECT_TRUE(dialog.Ctl(1001)->toolTip().isEmpty());
}

// ---------------------------------------------------------------- message dialog

MessageDialogRequest Request(std::initializer_list<const char*> captions, bool hideEdit, std::string text) {
  MessageDialogRequest request;
  int n = 0;
  for (const char* c : captions) request.buttons[n++] = c;
  request.hideEdit = hideEdit;
  request.title = "Tarvix for Windows";
  request.text = std::move(text);
  return request;
}

TEST(MessageDialog, ButtonNGivesN) {
  for (int n = 1; n <= 4; ++n) {
    // Buttons 1257 to 1260 belong to slots 1 to 4. Clicking the n-th gives n from both DoModal and
    // Result.
    WhenModal([n](QDialog* d) { FindCtl<QPushButton>(d, 1256 + n)->click(); });
    CMessageDlg dialog(Request({"&Yes", "&No", "&Retry", "&Cancel"}, true, "Question " + std::to_string(n) + "?"));
    EXPECT_EQ(dialog.DoModal(), n);
    EXPECT_EQ(dialog.Result(), n);
  }
}

TEST(MessageDialog, OnlyButtonFourShownAndCloseBoxGivesZero) {
  bool layoutOk = false;
  WhenModal([&](QDialog* d) {
    layoutOk = FindCtl<QPushButton>(d, 1257)->isHidden() && FindCtl<QPushButton>(d, 1259)->isHidden() &&
               FindCtl<QPushButton>(d, 1260)->isVisible() && FindCtl<QLineEdit>(d, 1256)->isHidden() &&
               d->windowTitle() == "Tarvix for Windows";
    FindCtl<QPushButton>(d, 1260)->click();
  });
  EXPECT_EQ(ShowMessageDialog(Request({"", "", "", "&Yes"}, true, "Text")), 4);
  EXPECT_TRUE(layoutOk);

  // Closing through the window's close box gives 0.
  WhenModal([](QDialog* d) { d->close(); });
  EXPECT_EQ(ShowMessageDialog(Request({"", "", "", "&Yes"}, true, "Text")), 0);
}

TEST(MessageDialog, EscapeDoesNotClose) {
  bool stillOpenAfterEscape = false;
  WhenModal([&](QDialog* d) {
    // Escape is sent and processed, and the dialog must still be visible. It is then ended by
    // button 1257 with result 1.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(d, &press);
    QCoreApplication::processEvents();
    stillOpenAfterEscape = d->isVisible();
    FindCtl<QPushButton>(d, 1257)->click();
  });
  EXPECT_EQ(ShowMessageDialog(Request({"&Apply"}, false, "x")), 1);
  EXPECT_TRUE(stillOpenAfterEscape);
}

TEST(MessageDialog, EditTextRoundTripAndBounds) {
  MessageDialogRequest request = Request({"&Apply"}, false, std::string(700, 'x'));
  request.editText = "Old";
  // An editSize of 10 allows 9 characters, so "A much longer name" comes back as "A much lo". The
  // 700-character text shows in label 1255 cut to 511.
  request.editSize = 10;  // the caller's field: 9 bytes and the terminator
  std::string name;
  QString shownText, shownEdit;
  WhenModal([&](QDialog* d) {
    shownText = FindCtl<QLabel>(d, 1255)->text();
    shownEdit = FindCtl<QLineEdit>(d, 1256)->text();
    FindCtl<QLineEdit>(d, 1256)->setText("A much longer name");
    FindCtl<QPushButton>(d, 1257)->click();
  });
  EXPECT_EQ(ShowMessageDialog(request, &name), 1);
  EXPECT_EQ(shownText.size(), 511);  // the text is cut to 511 characters
  EXPECT_EQ(shownEdit, "Old");
  EXPECT_EQ(name, "A much lo");  // bounded by the caller's buffer
}

// A message shown while another is open works on its own block: the outer one
// keeps its text, buttons and result.
TEST(MessageDialog, NestedCallDoesNotDisturbTheOpenOne) {
  int inner = -1;
  QString outerTextAfter, outerButtonAfter;
  WhenModal([&](QDialog* outer) {
    // Registered for the inner dialog before it opens. It clicks 1258, the second slot, so inner
    // gets 2.
    WhenModal([](QDialog* d) { FindCtl<QPushButton>(d, 1258)->click(); }, "CMessageDlg");
    // The nested ShowMessageDialog runs from a timer inside the outer dialog's loop. Afterwards
    // the outer label and button must still hold their own text, and a click on the outer button
    // gives 1.
    QTimer::singleShot(0, [&, outer] {
      inner = ShowMessageDialog(Request({"", "&Inner"}, true, "inner text"));
      outerTextAfter = FindCtl<QLabel>(outer, 1255)->text();
      outerButtonAfter = FindCtl<QPushButton>(outer, 1257)->text();
      FindCtl<QPushButton>(outer, 1257)->click();
    });
  });
  EXPECT_EQ(ShowMessageDialog(Request({"&Outer"}, true, "outer text")), 1);
  EXPECT_EQ(inner, 2);
  EXPECT_EQ(outerTextAfter, "outer text");
  EXPECT_EQ(outerButtonAfter, "&Outer");
}

// A question with an edit line opens with the focus in the edit line, so a name with
// a space is typed whole, and Enter applies it (the first button).
TEST(MessageDialog, EditLineHasTheFocusAndEnterApplies) {
  MessageDialogRequest request = Request({"&Apply"}, false, "Enter your [Email From] name:");
  request.editSize = 81;
  QString focusName;
  WhenModal([&](QDialog* d) {
    QWidget* focus = d->focusWidget();
    focusName = focus != nullptr ? focus->objectName() : QString();
    // With no focus widget the dialog is closed, so the test fails on its checks instead of
    // waiting forever.
    if (focus == nullptr) {
      d->close();
      return;
    }
    // A name containing a space is typed into the focused edit line, and Return applies the first
    // button, giving 1 and the typed name.
    TypeInto(focus, "Ann Example");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(focus, &enter);
  });
  std::string name;
  EXPECT_EQ(ShowMessageDialog(request, &name), 1);
  // Controls are named "ctl" followed by their id.
  EXPECT_EQ(focusName, "ctl1256");
  EXPECT_EQ(name, "Ann Example");
}

// Without an edit line the focus is on the first button shown.
TEST(MessageDialog, WithoutEditLineTheFirstButtonHasTheFocus) {
  QString focusName;
  WhenModal([&](QDialog* d) {
    focusName = d->focusWidget() != nullptr ? d->focusWidget()->objectName() : QString();
    FindCtl<QPushButton>(d, 1258)->click();
  });
  // Slot 1 is empty and so hidden, which puts the focus on 1258, the first button shown.
  EXPECT_EQ(ShowMessageDialog(Request({"", "&Yes", "&No"}, true, "Go on?")), 2);
  EXPECT_EQ(focusName, "ctl1258");
}

// Dialogs of every size open centred on the desktop, although centring happens
// before they are first shown.
TEST(DialogStack, DialogsOpenCentredOnTheDesktop) {
  // One minimum size is smaller than a new window's default size and one is larger, so centring
  // must use the final size.
  struct Case {
    QSize content;
    const char* why;
  } cases[] = {
      {QSize(120, 60), "smaller than a fresh window's default size"},
      {QSize(900, 700), "larger than it"},
  };
  for (const Case& c : cases) {
    ProbeDialog dialog;
    dialog.setMinimumSize(c.content);
    QRect shown;
    WhenModal([&](QDialog* d) {
      // The frame is read 20 ms after the dialog runs, once it has been placed. Its centre must
      // lie within 2 px of the primary screen's available area.
      QTimer::singleShot(20, [&, d] {
        shown = d->frameGeometry();
        PostWindowCommand(dialog.Handle(), 99, 0);
      });
    });
    // Centring is asked for before DoModal first shows the dialog.
    CentreOnDesktop(&dialog);
    dialog.DoModal();
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(shown.center().x() - desk.center().x()), 2) << c.why;
    EXPECT_LE(std::abs(shown.center().y() - desk.center().y()), 2) << c.why;
  }
}

TEST(TextView, ShowsTextWithCaretAtStart) {
  bool ok = false;
  WhenModal([&](QDialog* d) {
    // Edit 1288 must be read-only and hold the text with the caret at 0 and no selection. Button
    // 1289 ends the dialog.
    auto* edit = FindCtl<QPlainTextEdit>(d, 1288);
    ok = d->windowTitle() == "Event Details" && edit->toPlainText() == "line one\nline two\n" &&
         edit->textCursor().position() == 0 && !edit->textCursor().hasSelection() && edit->isReadOnly();
    FindCtl<QPushButton>(d, 1289)->click();
  });
  CTextViewDlg dialog("Event Details", "line one\nline two\n");
  dialog.DoModal();
  EXPECT_TRUE(ok);
}

}  // namespace
