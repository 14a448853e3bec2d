#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/ui/dialog_stack.h"
#include "platform/ui/message_dialog.h"
#include "platform/ui/port_dialog.h"
#include "platform/window_port.h"
#include "support/modal_driver.h"

namespace {

class ProbeDialog : public PortDialog {
 public:
  ProbeDialog() : PortDialog(900) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeCtl<QPushButton>(1001, "One"));
    layout->addWidget(MakeCtl<QLineEdit>(1002));
  }
  std::vector<std::pair<std::uint32_t, std::int64_t>> seen;
  std::vector<std::uint8_t> lastBlock;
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
  EXPECT_EQ(dialog.Ctl<QLineEdit>(1001), nullptr);  // wrong type
  EXPECT_EQ(dialog.Ctl(1003), nullptr);
  EXPECT_EQ(CtlId(dialog.Ctl(1002)), 1002);
}

// Commands posted from worker threads arrive on the GUI thread in order, with
// their blocks; once the dialog has closed the handle refuses posts.
TEST(PortDialog, WorkerPostsReachTheDialogAndFailAfterClose) {
  ProbeDialog dialog;
  WindowHandle handle = 0;
  std::atomic<int> accepted{0};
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
  for (int i = 0; i < 50; ++i) EXPECT_EQ(dialog.seen[i].second, i);
  EXPECT_TRUE(dialog.guiThreadOnly);
  EXPECT_EQ(dialog.lastBlock.size(), 0u);
  EXPECT_EQ(dialog.Handle(), 0);
  EXPECT_EQ(PostWindowCommand(handle, 32904, 1), 0);
  EXPECT_FALSE(IsWindowPortOpen(handle));
}

TEST(PortDialog, CommandsQueuedBeforeCloseAreDropped) {
  ProbeDialog dialog;
  QTimer::singleShot(0, [&] {
    PostWindowCommand(dialog.Handle(), 5, 0);
    dialog.EndDialog(3);  // the queued command must not run after the close
  });
  EXPECT_EQ(dialog.DoModal(), 3);
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog.seen.empty());
}

// The stack grows as dialogs open and loses the entry of whichever one closes.
TEST(DialogStack, RemovesTheClosedDialogWhereverItStands) {
  DialogStackClear();
  QWidget a, b, c;
  ASSERT_TRUE(DialogStackPush(&a, 11));
  ASSERT_TRUE(DialogStackPush(&b, 12));
  ASSERT_TRUE(DialogStackPush(&c, 13));
  EXPECT_EQ(DialogStackTop(), &c);
  DialogStackRemove(&b);  // not the top one
  EXPECT_EQ(g_DialogStack.count, 2);
  EXPECT_EQ(g_DialogStack.window[1], &a);
  EXPECT_EQ(g_DialogStack.window[2], &c);
  EXPECT_EQ(DialogStackTopHandle(), 13);
  DialogStackRemove(&c);
  EXPECT_EQ(DialogStackTop(), &a);
  DialogStackRemove(&b);  // not on the stack: nothing changes
  EXPECT_EQ(g_DialogStack.count, 1);
  DialogStackClear();
  EXPECT_EQ(DialogStackTop(), nullptr);
}

TEST(DialogStack, TableIsBounded) {
  DialogStackClear();
  QWidget w;
  int pushed = 0;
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

void PrepareBlock(std::initializer_list<const char*> captions, int hideEdit) {
  ClearMessageDialogBlock();
  int n = 0;
  for (const char* c : captions) std::snprintf(g_MessageDlgBlock.button[n++], 32, "%s", c);
  g_MessageDlgBlock.hideEdit = hideEdit;
  std::snprintf(g_MessageDlgTitle, sizeof g_MessageDlgTitle, "Tarvix for Windows");
}

TEST(MessageDialog, ButtonNGivesN) {
  for (int n = 1; n <= 4; ++n) {
    PrepareBlock({"&Yes", "&No", "&Retry", "&Cancel"}, 1);
    WhenModal([n](QDialog* d) { FindCtl<QPushButton>(d, 1256 + n)->click(); });
    EXPECT_EQ(ShowMessageDialog(nullptr, 0, "Question %d?", n), n);
    EXPECT_EQ(g_MessageDlgBlock.result, n);
  }
}

TEST(MessageDialog, OnlyButtonFourShownAndCloseBoxGivesZero) {
  PrepareBlock({"", "", "", "&Yes"}, 1);
  bool layoutOk = false;
  WhenModal([&](QDialog* d) {
    layoutOk = FindCtl<QPushButton>(d, 1257)->isHidden() && FindCtl<QPushButton>(d, 1259)->isHidden() &&
               FindCtl<QPushButton>(d, 1260)->isVisible() && FindCtl<QLineEdit>(d, 1256)->isHidden() &&
               d->windowTitle() == "Tarvix for Windows";
    FindCtl<QPushButton>(d, 1260)->click();
  });
  EXPECT_EQ(ShowMessageDialog(nullptr, 0, "Text"), 4);
  EXPECT_TRUE(layoutOk);

  PrepareBlock({"", "", "", "&Yes"}, 1);
  WhenModal([](QDialog* d) { d->close(); });
  EXPECT_EQ(ShowMessageDialog(nullptr, 0, "Text"), 0);
}

TEST(MessageDialog, EscapeDoesNotClose) {
  PrepareBlock({"&Apply"}, 0);
  bool stillOpenAfterEscape = false;
  WhenModal([&](QDialog* d) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(d, &press);
    QCoreApplication::processEvents();
    stillOpenAfterEscape = d->isVisible();
    FindCtl<QPushButton>(d, 1257)->click();
  });
  EXPECT_EQ(ShowMessageDialog(nullptr, 0, "x"), 1);
  EXPECT_TRUE(stillOpenAfterEscape);
}

TEST(MessageDialog, EditTextRoundTripAndBounds) {
  PrepareBlock({"&Apply"}, 0);
  char name[10] = "Old";
  QString shownText, shownEdit;
  WhenModal([&](QDialog* d) {
    shownText = FindCtl<QLabel>(d, 1255)->text();
    shownEdit = FindCtl<QLineEdit>(d, 1256)->text();
    FindCtl<QLineEdit>(d, 1256)->setText("A much longer name");
    FindCtl<QPushButton>(d, 1257)->click();
  });
  std::string longText(700, 'x');
  EXPECT_EQ(ShowMessageDialog(name, sizeof name, "%s", longText.c_str()), 1);
  EXPECT_EQ(shownText.size(), 511);  // the text is cut to 511 characters
  EXPECT_EQ(shownEdit, "Old");
  EXPECT_STREQ(name, "A much lo");  // bounded by the caller's buffer
}

// A message shown while another is open works on its own block: the outer one
// keeps its text, buttons and result.
TEST(MessageDialog, NestedCallDoesNotDisturbTheOpenOne) {
  PrepareBlock({"&Outer"}, 1);
  int inner = -1;
  QString outerTextAfter, outerButtonAfter;
  WhenModal([&](QDialog* outer) {
    PrepareBlock({"", "&Inner"}, 1);
    WhenModal([](QDialog* d) { FindCtl<QPushButton>(d, 1258)->click(); }, "CMessageDlg");
    QTimer::singleShot(0, [&, outer] {
      inner = ShowMessageDialog(nullptr, 0, "inner text");
      outerTextAfter = FindCtl<QLabel>(outer, 1255)->text();
      outerButtonAfter = FindCtl<QPushButton>(outer, 1257)->text();
      FindCtl<QPushButton>(outer, 1257)->click();
    });
  });
  EXPECT_EQ(ShowMessageDialog(nullptr, 0, "outer text"), 1);
  EXPECT_EQ(inner, 2);
  EXPECT_EQ(outerTextAfter, "outer text");
  EXPECT_EQ(outerButtonAfter, "&Outer");
}

TEST(TextView, ShowsTextWithCaretAtStart) {
  g_TextViewTitle = "Event Details";
  g_TextViewText = "line one\nline two\n";
  bool ok = false;
  WhenModal([&](QDialog* d) {
    auto* edit = FindCtl<QPlainTextEdit>(d, 1288);
    ok = d->windowTitle() == "Event Details" && edit->toPlainText() == "line one\nline two\n" &&
         edit->textCursor().position() == 0 && !edit->textCursor().hasSelection() && edit->isReadOnly();
    FindCtl<QPushButton>(d, 1289)->click();
  });
  CTextViewDlg dialog;
  dialog.DoModal();
  EXPECT_TRUE(ok);
}

}  // namespace
