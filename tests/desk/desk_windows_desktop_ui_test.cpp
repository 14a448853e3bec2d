// The fax desk's list windows and small dialogs on a real desktop: Xvfb at 1366 x 768 (a
// common laptop screen), openbox as the window manager. The parent starts them and runs
// the cases below in a child on that display. Without an X server it is skipped.
//
// The cases: the OutBox with 50 realistic events opens maximised with every column on
// the screen, the recipients and fax numbers whole and no empty strip at the right; the
// user's widths come back as they were left; the Send Queue fills its window; the ReSend
// dialog shows its labels without a literal "&"; the FaxBook window opens maximised with
// its columns across the whole window. Long texts keep the short columns whole; so does
// an OutBox first opened while empty, and the InBox shows its Received and Remote ID whole.
// Pictures go to TARVIX_SCREENSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>
#include <cstdlib>

#include "desk/faxbook.h"
#include "desk/ui/event_log_dlgs.h"
#include "desk/ui/faxbook_entries_dlg.h"
#include "platform/ui/qt_prompter.h"
#include "shell/app_state.h"
#include "shell/registry.h"
#include "shell/timetext.h"
#include "support/byte_files.h"
#include "support/desktop_session.h"
#include "support/faxbook_fake_view.h"
#include "support/list_columns.h"
#include "support/modal_driver.h"
#include "support/scheduler_fixture.h"
#include "support/window_settle.h"

using namespace tarvix;

namespace {

// Only the presence of this variable matters, never its value; the parent passes its name to
// RunChildCasesOnDisplay so the child process sees it set and runs the desktop cases instead of
// starting another display.
constexpr const char kChildVariable[] = "TARVIX_DESK_DESKTOP_CHILD";

// The parent test skips itself when this is true, so the child never recurses; both fixtures skip
// themselves when it is false, so their cases run only on the parent's display.
bool InChild() {
  return std::getenv(kChildVariable) != nullptr;
}

// Does nothing unless TARVIX_SCREENSHOT_DIR is set. The predicate never turns true, so PumpUntil
// spends its whole 400 ms letting pending paints finish. grabWindow(0) then grabs the whole
// screen, not just one dialog, and saves it as <name>.png in that directory.
void Picture(const char* name) {
  if (const char* dir = std::getenv("TARVIX_SCREENSHOT_DIR")) {
    PumpUntil([] { return false; }, 400);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString("%1/%2.png").arg(dir, name));
  }
}

// Waits until the window manager has framed and placed the window.

const char* const kNames[] = {"Meridian Logistics GmbH",  "Anna Schmidt",           "Blue Lake Dental Practice",
                              "City Hall Building Permits", "Dr. Priya Raghunathan", "Evergreen Realty Group",
                              "Fischer & Partner Steuerberatung", "Greenway Legal LLP", "Ivy Accounting",
                              "J. Okafor"};
// PutSends picks kNumbers[(n * 3) % 10]; 3 and 10 share no factor, so each run of ten sends still
// uses every number, but paired with other names than index n. For example, n = 1 gives "Anna
// Schmidt" with "555 0100".
const char* const kNumbers[] = {"+49 40 3861 2200", "030 1234 567",     "+1 (212) 555-0119", "555 0100",
                                "+44 20 7946 0958", "+1 415 555 2671",  "0049 89 2180 6611", "+61 2 9374 4000",
                                "(03) 5550 1234",   "+27 21 555 0101"};

// Logs count sends to the OutBox with varied recipients, numbers, states and modes. An ASSERT_EQ
// failing here returns only from this helper, not from the calling test, which then goes on with
// fewer events.
void PutSends(int count) {
  for (int n = 0; n < count; ++n) {
    FaxEvent e{};
    e.Signature = kFaxEventSignature;
    // The patterns overlap on purpose. n = 6 is a successful email with modem result 0, n = 4 and
    // n = 13 fail with error 2021 and result 7, and every third send gets the other transfer mode.
    e.Flags = n % 6 == 0 ? kEventByEmail : kEventByModem;
    e.EventNumber = 5000 + n;
    e.State = n % 9 == 4 ? kStateReceiveFailed : kStateDone;
    e.EventError = n % 9 == 4 ? 2021 : 0;
    e.LastModemResult = n % 9 == 4 ? 7 : (n % 6 == 0 ? 0 : 101);
    e.TransferMode = static_cast<uint8_t>(n % 3 == 0);
    SafeStrCpy(e.Recipient, kNames[n % 10], sizeof e.Recipient);
    SafeStrCpy(e.FaxNumber, kNumbers[(n * 3) % 10], sizeof e.FaxNumber);
    SafeStrCpy(e.Subject, StrFormat("Purchase order %d", 77100 + n).c_str(), sizeof e.Subject);
    // Day 1 + n % 28 stays valid in any month. Hours run 8 to 17, and the concluded time is two
    // minutes past the queued one.
    e.QueuedDate = e.ScheduledDate = e.ConcludedDate = PackDosDate(2026, 11, 1 + n % 28);
    e.QueuedTime = e.ScheduledTime = PackDosTime(8 + n % 10, (n * 7) % 60, 0);
    e.ConcludedTime = PackDosTime(8 + n % 10, (n * 7 + 2) % 60, 0);
    e.Pages = 1 + n % 4;
    // Failed sends transfer no pages, so the pages column shows both cases.
    e.PagesTransferred = e.EventError == 0 ? e.Pages : 0;
    ASSERT_EQ(LogOutBoxEvent(e), 1);
  }
}

// Adds the widths of the first columns columns. The cases compare this sum with the viewport
// width, so equality means the columns exactly fill the visible area: no overflow and no strip
// left empty.
int Sum(QTreeView* list, int columns) {
  int total = 0;
  for (int i = 0; i < columns; ++i) total += list->columnWidth(i);
  return total;
}

// Measures only the text advance, in the list's font, of each row's display text in column. It
// includes no cell padding, so a column at least this wide is only a lower bound for "whole". It
// returns 0 for an empty model.
int Widest(QTreeView* list, int column) {
  const QFontMetrics m(list->font());
  int widest = 0;
  for (int r = 0; r < list->model()->rowCount(); ++r)
    widest = std::max(widest, m.horizontalAdvance(list->model()->index(r, column).data().toString()));
  return widest;
}

}  // namespace

// The driver test. It starts a 1366x768 24-bit server, skips when none can start, then requires a
// window manager. The filter "DeskOnTheDesktop*.*" matches both DeskOnTheDesktop and
// DeskOnTheDesktopFaxBook, and a non-zero child result fails this test.
TEST(DeskDesktop, ListWindowsAndDialogsOnA1366By768Desktop) {
  if (InChild()) GTEST_SKIP() << "this is the child";
  DesktopSession desktop;
  desktop.SetScreen("1366x768x24");
  std::string why;
  if (!desktop.StartServer(&why)) GTEST_SKIP() << "no X server: " << why;
  ASSERT_TRUE(desktop.StartWindowManager(&why)) << why;
  EXPECT_EQ(RunChildCasesOnDisplay(desktop.Display(), "DeskOnTheDesktop*.*", kChildVariable), 0)
      << "the cases on " << desktop.Display() << " failed (see above)";
  // Stopped only after the child has finished using the display.
  desktop.Stop();
}

// Base fixture for the OutBox, InBox, Send Queue and dialog cases. They all skip outside the
// child, so the scheduler state is set up only in the child.
class DeskOnTheDesktop : public SchedulerFixture {
 protected:
  void SetUp() override {
    if (!InChild()) GTEST_SKIP() << "runs on the desktop the parent starts";
    SchedulerFixture::SetUp();
    // port_ is a member, so TearDown must unregister it before the fixture is destroyed, or the
    // pointer would be left dangling.
    SetWindowNotifier(&port_);
    // Fixed formats so every case measures the same date and time texts.
    g_Settings.DateFormat = 1;
    g_Settings.TimeFormat = 1;
    SetEventLogRunners({});
  }
  // gtest still calls TearDown after a GTEST_SKIP in SetUp. The guard keeps the parent from
  // tearing down a base fixture it never set up.
  void TearDown() override {
    if (!InChild()) return;
    SetWindowNotifier(nullptr);
    SchedulerFixture::TearDown();
  }
  PortWindowNotifier port_;
};

TEST_F(DeskOnTheDesktop, OutBoxWithFiftyEventsFitsTheScreenAndKeepsTheUsersWidths) {
  // Confirms the child really runs on the parent's 1366-pixel display before any width is judged
  // against it.
  ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().width(), 1366);
  PutSends(50);
  prompter_.Script({kPromptNo, kPromptNo, kPromptNo});
  // scrollMax starts at -1 and firstSum at 0, so if the callback never ran, the later checks fail
  // instead of passing on default values.
  int firstSum = 0, viewport = 0, widestName = 0, widestNumber = 0, scrollMax = -1;
  std::vector<int> left;
  bool maximised = false;
  {
    COutBoxDlg outbox;
    // The zero-delay timer fires once DoModal's event loop is running. The lambda measures inside
    // that loop and ends it by posting the close command, and the results are checked after
    // DoModal returns.
    QTimer::singleShot(0, &outbox, [&] {
      auto* list = outbox.Ctl<QTreeView>(COutBoxDlg::IDC_LIST);
      SettleFrame(&outbox);
      // Waits up to 5000 ms for all 50 rows, then pumps another 300 ms so that column fitting
      // after the rows arrive has finished before anything is measured.
      PumpUntil([&] { return list->model()->rowCount() == 50; }, 5000);
      PumpUntil([] { return false; }, 300);
      maximised = outbox.isMaximized();
      firstSum = Sum(list, 9);
      viewport = list->viewport()->width();
      widestName = Widest(list, 0);
      widestNumber = Widest(list, 1);
      scrollMax = list->horizontalScrollBar()->maximum();
      for (int i = 0; i < 9; ++i) left.push_back(list->columnWidth(i));
      EXPECT_GE(left[0], widestName) << "whole recipients";
      EXPECT_GE(left[1], widestNumber) << "whole fax numbers";
      // Column 8 holds the mode texts, the widest of the short columns.
      EXPECT_GE(left[8], Widest(list, 8)) << "whole modes";
      Picture("outbox_50_events_1366x768");
      // The user narrows Subject: that width is kept from now on.
      list->header()->resizeSection(2, 90);
      left[2] = list->columnWidth(2);
      PostWindowCommand(outbox.Handle(), ID_EO_CLOSE);
    });
    // Blocks until the posted ID_EO_CLOSE ends the dialog. The dialog is destroyed at the end of
    // this scope, so the widths checked later must outlive the object.
    outbox.DoModal();
  }
  EXPECT_TRUE(maximised);
  // A viewport over 1200 pixels on a 1366-pixel screen also shows the list itself grew with the
  // maximised window.
  EXPECT_GT(viewport, 1200);
  EXPECT_EQ(firstSum, viewport) << "every column on the screen and no empty strip right of the last";
  EXPECT_EQ(scrollMax, 0) << "no sideways scrolling";
  // Opened again: the widths as the user left them, not fitted anew.
  std::vector<int> again;
  {
    COutBoxDlg outbox;
    QTimer::singleShot(0, &outbox, [&] {
      auto* list = outbox.Ctl<QTreeView>(COutBoxDlg::IDC_LIST);
      SettleFrame(&outbox);
      // Read right after the frame settles, without waiting for rows, so these are the restored
      // widths and not new ones fitted to the contents.
      for (int i = 0; i < 9; ++i) again.push_back(list->columnWidth(i));
      PostWindowCommand(outbox.Handle(), ID_EO_CLOSE);
    });
    outbox.DoModal();
  }
  ASSERT_EQ(again.size(), left.size());
  // A one-pixel tolerance allows for rounding when widths are saved and restored.
  for (size_t i = 0; i < left.size(); ++i) EXPECT_NEAR(again[i], left[i], 1) << "column " << i;
}

// Texts as long as a real office's: the short columns (dates, Connection, Error, Mode)
// stay whole and no wider than their texts, and the long texts share the rest.
TEST_F(DeskOnTheDesktop, OutBoxWithLongTextsKeepsTheShortColumnsWhole) {
  const char* const longNames[] = {"Fischer & Partner Steuerberatung mbB, Niederlassung Hamburg-Altona",
                                   "Blue Lake Dental Practice - Dr. Margaret O'Sullivan-Whitfield",
                                   "City of Springfield, Department of Building Permits and Inspections"};
  const char* const longNumbers[] = {"accounts.payable@fischer-partner-steuerberatung.de", "+1 (212) 555-0119 ext. 4471",
                                     "0049 40 3861 2200 1"};
  // There are 30 sends, all on a single rotation of three long names and numbers: every third goes
  // by email, and n % 7 == 3 fails.
  for (int n = 0; n < 30; ++n) {
    FaxEvent e{};
    e.Signature = kFaxEventSignature;
    e.Flags = n % 3 == 0 ? kEventByEmail : kEventByModem;
    e.EventNumber = 6000 + n;
    e.State = n % 7 == 3 ? kStateReceiveFailed : kStateDone;
    e.EventError = n % 7 == 3 ? 2021 : 0;
    e.LastModemResult = n % 7 == 3 ? 7 : (n % 3 == 0 ? 0 : 101);
    e.TransferMode = static_cast<uint8_t>(n % 2);  // "Coarse 100x200" and "Fine 200x200"
    SafeStrCpy(e.Recipient, longNames[n % 3], sizeof e.Recipient);
    SafeStrCpy(e.FaxNumber, longNumbers[n % 3], sizeof e.FaxNumber);
    SafeStrCpy(e.Subject,
               StrFormat("Signed lease agreement for the warehouse at Harbour Road %d, second draft with annex B", n)
                   .c_str(),
               sizeof e.Subject);
    e.QueuedDate = e.ScheduledDate = e.ConcludedDate = PackDosDate(2026, 12, 1 + n % 28);
    e.QueuedTime = e.ScheduledTime = PackDosTime(13 + n % 10, (n * 7) % 60, 0);
    e.ConcludedTime = PackDosTime(13 + n % 10, (n * 7 + 3) % 60, 0);
    e.Pages = 2;
    ASSERT_EQ(LogOutBoxEvent(e), 1);
  }
  prompter_.Script({kPromptNo, kPromptNo});
  std::vector<int> widths, needed;
  int viewport = 0, scrollMax = -1, widestMode = 0;
  COutBoxDlg outbox;
  QTimer::singleShot(0, &outbox, [&] {
    auto* list = outbox.Ctl<QTreeView>(COutBoxDlg::IDC_LIST);
    SettleFrame(&outbox);
    PumpUntil([&] { return list->model()->rowCount() == 30; }, 5000);
    PumpUntil([] { return false; }, 300);
    for (int i = 0; i < 9; ++i) {
      widths.push_back(list->columnWidth(i));
      // The width a column needs to show both its header and its widest cell: the larger of the
      // header's size hint and the view's content hint for that column.
      needed.push_back(std::max(list->header()->sectionSizeHint(i),
                                static_cast<QAbstractItemView*>(list)->sizeHintForColumn(i)));
    }
    viewport = list->viewport()->width();
    scrollMax = list->horizontalScrollBar()->maximum();
    widestMode = Widest(list, 8);
    Picture("outbox_long_texts_1366x768");
    PostWindowCommand(outbox.Handle(), ID_EO_CLOSE);
  });
  outbox.DoModal();
  ASSERT_EQ(widths.size(), 9u);
  // Columns 3 to 8 must match their needed width exactly. Only recipient, number and subject (0 to
  // 2) may grow or shrink to share the rest of the viewport.
  for (int i = 3; i < 9; ++i) EXPECT_EQ(widths[i], needed[i]) << "column " << i << " whole, and no wider";
  // Strictly greater, because the cell padding comes on top of the bare text advance that Widest
  // measures.
  EXPECT_GT(widths[8], widestMode) << "\"Coarse 100x200\" whole";
  int sum = 0;
  for (int w : widths) sum += w;
  EXPECT_EQ(sum, viewport) << "every column on the screen, no empty strip";
  EXPECT_EQ(scrollMax, 0);
}

// The Send Queue reads pending sends from g_Paths.FutureSendQueue, so these three records are
// appended straight to that file before the dialog opens.
TEST_F(DeskOnTheDesktop, SendQueueFillsItsWindow) {
  uint16_t t = 0, d = 0;
  DosDateTimeFromNow(&t, &d, 0);
  const char* names[] = {"Quay Logistics", "Metro Clinic", "Summit Bank"};
  for (int n = 0; n < 3; ++n) {
    FaxEvent e = MakeSend(kEventByModem, kNumbers[n], names[n]);
    e.EventNumber = 7000 + n;
    e.QueuedDate = d;
    e.QueuedTime = t;
    e.ScheduledDate = static_cast<uint16_t>(d + 1);
    e.ScheduledTime = PackDosTime(9, 30, 0);
    SafeStrCpy(e.Subject, "Quarterly report", sizeof e.Subject);
    ASSERT_EQ(AppendEventRecord(g_Paths.FutureSendQueue, e), 1);
  }
  int sum = -1, viewport = 0, rows = 0;
  CSendQueueDlg queue;
  QTimer::singleShot(0, &queue, [&] {
    auto* list = queue.Ctl<QTreeView>(CSendQueueDlg::IDC_LIST);
    SettleFrame(&queue);
    PumpUntil([&] { return list->model()->rowCount() == 3; }, 5000);
    rows = list->model()->rowCount();
    // The Send Queue has six columns. Their sum equal to the viewport means the last one, Mode, is
    // stretched to the right edge.
    sum = Sum(list, 6);
    viewport = list->viewport()->width();
    Picture("send_queue_1366x768");
    PostWindowCommand(queue.Handle(), ID_SQ_CLOSE);
  });
  queue.DoModal();
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(sum, viewport) << "no blank area right of the Mode column";
}

// A new user's first day: the OutBox opened while empty and closed; opened again over fifty
// sends, its dates, connections, errors and modes are whole.
TEST_F(DeskOnTheDesktop, OutBoxFirstOpenedEmptyShowsItsSendsWholeTheNextTime) {
  // Both passes share the fixture's state. The first opens the OutBox with nothing logged, and the
  // second adds 50 sends and opens it again, so the second open follows an empty first one.
  // PutSends(0) writes nothing.
  for (const int sends : {0, 50}) {
    PutSends(sends);
    std::vector<int> widths, needed;
    int rows = -1, viewport = 0;
    COutBoxDlg outbox;
    QTimer::singleShot(0, &outbox, [&] {
      auto* list = outbox.Ctl<QTreeView>(COutBoxDlg::IDC_LIST);
      SettleFrame(&outbox);
      // Rows are read right after SettleFrame, so the check against sends also shows that the rows
      // are already loaded when the frame settles.
      rows = list->model()->rowCount();
      for (int i = 0; i < 9; ++i) {
        widths.push_back(list->columnWidth(i));
        needed.push_back(NeededWidth(list, i));
      }
      viewport = list->viewport()->width();
      Picture(sends == 0 ? "outbox_empty_1366x768" : "outbox_after_an_empty_first_open_1366x768");
      PostWindowCommand(outbox.Handle(), ID_EO_CLOSE);
    });
    outbox.DoModal();
    ASSERT_EQ(rows, sends);
    ASSERT_EQ(widths.size(), 9u);
    // At least the needed width here, not exactly: after the empty first open, this case only
    // requires that no short column is cut.
    for (int i = 3; i < 9; ++i) EXPECT_GE(widths[i], needed[i]) << sends << " sends: column " << i << " cut";
    int sum = 0;
    for (int w : widths) sum += w;
    EXPECT_EQ(sum, viewport) << sends << " sends: every column on the screen, no empty strip";
  }
}

// The InBox over a month of receives: Received and Remote ID whole beside the subjects,
// which take what is left of the screen.
TEST_F(DeskOnTheDesktop, InBoxShowsReceivedAndRemoteIdWhole) {
  const char* const remoteIds[] = {"+49 40 3861 2200", "MERIDIAN HQ FAX 2", "030 1234 567", "BLUE LAKE DENTAL",
                                   "+1 212 555 0119"};
  const char* const subjects[] = {"Signed lease agreement for the warehouse at Harbour Road 14",
                                  "Invoice 2026-1184, second reminder", "Delivery note 55120",
                                  "Quarterly statement of the accounts department, corrected copy"};
  for (int n = 0; n < 40; ++n) {
    // Starts from NewFaxEvent and overrides only what the InBox columns show.
    FaxEvent e = NewFaxEvent();
    e.EventType = kEventTypeReceive;
    e.EventNumber = 8000 + n;
    SafeStrCpy(e.RemoteId, remoteIds[n % 5], sizeof e.RemoteId);
    SafeStrCpy(e.Subject, subjects[n % 4], sizeof e.Subject);
    e.QueuedDate = e.ConcludedDate = PackDosDate(2026, 11, 1 + n % 28);
    e.QueuedTime = PackDosTime(7 + n % 12, (n * 7) % 60, 0);
    e.ConcludedTime = PackDosTime(7 + n % 12, (n * 7 + 2) % 60, 0);
    e.ConnectedMinutes = static_cast<uint8_t>(1 + n % 3);
    e.Pages = 1 + n % 5;
    e.State = n % 9 == 4 ? kStateReceiveFailed : kStateDone;
    e.EventError = n % 9 == 4 ? 1018 : 0;
    e.LastModemResult = n % 9 == 4 ? 3 : 101;
    e.TransferMode = static_cast<uint8_t>(n % 3 == 0);
    // Three events in four are marked read; n = 0, 4, 8, … stay unread.
    if (n % 4 != 0) e.Flags |= kEventRead;
    ASSERT_EQ(LogInBoxEvent(e), 1);
  }
  std::vector<int> widths, needed;
  int viewport = 0, scrollMax = -1;
  CInBoxDlg inbox;
  QTimer::singleShot(0, &inbox, [&] {
    auto* list = inbox.Ctl<QTreeView>(CInBoxDlg::IDC_LIST);
    SettleFrame(&inbox);
    for (int i = 0; i < 10; ++i) {
      widths.push_back(list->columnWidth(i));
      needed.push_back(NeededWidth(list, i));
    }
    viewport = list->viewport()->width();
    scrollMax = list->horizontalScrollBar()->maximum();
    Picture("inbox_1366x768");
    PostWindowCommand(inbox.Handle(), ID_EI_CLOSE);
  });
  inbox.DoModal();
  ASSERT_EQ(widths.size(), 10u);
  // Column 2 is left out: it is the Subject column, which takes whatever width remains and may be
  // cut.
  for (int i : {0, 1, 3, 4, 5, 6, 7, 8, 9}) EXPECT_GE(widths[i], needed[i]) << "column " << i << " cut";
  int sum = 0;
  for (int w : widths) sum += w;
  EXPECT_EQ(sum, viewport) << "Subject takes what is left, no empty strip";
  EXPECT_EQ(scrollMax, 0);
}

// In Qt, a QLabel shows its "&" as a mnemonic only when it has a buddy; without one the ampersand
// appears literally. So each label with "&" must have a buddy, and exactly three such labels are
// expected in the ReSend dialog.
TEST_F(DeskOnTheDesktop, ReSendAndReScheduleLabelsNameTheirFields) {
  ReSendRequest request;
  request.selected_count = 1;
  request.fax_number = "+49 40 3861 2200";
  CReSendDlg resend(request);
  QTimer::singleShot(0, &resend, [&] {
    SettleFrame(&resend);
    const QList<QLabel*> labels = resend.findChildren<QLabel*>();
    int withBuddy = 0;
    for (QLabel* l : labels) {
      if (l->text().contains('&')) {
        EXPECT_NE(l->buddy(), nullptr) << l->text().toStdString() << " would show a literal &";
        if (l->buddy() != nullptr) ++withBuddy;
      }
    }
    EXPECT_EQ(withBuddy, 3);
    // The fax label's mnemonic must lead to the fax number field itself, not just to some field.
    EXPECT_EQ(resend.Ctl<QLabel>(CReSendDlg::IDC_FAX_LABEL)->buddy(), resend.Ctl<QLineEdit>(CReSendDlg::IDC_FAX));
    Picture("resend_dialog");
    resend.EndDialog(2);
  });
  resend.DoModal();
  CReScheduleDlg reschedule;
  QTimer::singleShot(0, &reschedule, [&] {
    SettleFrame(&reschedule);
    for (QLabel* l : reschedule.findChildren<QLabel*>()) {
      if (l->text().contains('&')) {
        EXPECT_NE(l->buddy(), nullptr) << l->text().toStdString();
      }
    }
    // At least one label exists, so the loop above did not pass vacuously over an empty list.
    EXPECT_NE(reschedule.findChild<QLabel*>(), nullptr);
    Picture("reschedule_dialog");
    reschedule.EndDialog(2);
  });
  reschedule.DoModal();
}

// A time that does not exist: the refusal comes up over the Re-Schedule dialog, which
// stays open with the time selected for typing again.
TEST_F(DeskOnTheDesktop, ReScheduleRefusalComesUpOverTheDialog) {
  // Installs the real Qt prompter for this case, so the refusal is an actual QMessageBox that can
  // be found and photographed instead of a scripted answer.
  QtPrompter boxes;
  ScopedPrompter real(&boxes);
  CReScheduleDlg reschedule;
  std::string text;
  bool stayed = false;
  QTimer::singleShot(0, &reschedule, [&] {
    SettleFrame(&reschedule);
    auto* time = reschedule.Ctl<QLineEdit>(CReScheduleDlg::IDC_TIME);
    time->setText("25:99:99xm");
    // Registered before the click because the message box runs its own modal loop inside click().
    // The handler records the box's text and accepts it, which lets click() return.
    WhenModal(
        [&](QDialog* box) {
          SettleFrame(box);
          text = static_cast<QMessageBox*>(box)->text().toStdString();
          Picture("reschedule_refusal");
          box->accept();
        },
        "QMessageBox");
    reschedule.Ctl<QPushButton>(CReScheduleDlg::IDC_OK)->click();
    // Checked after click() has returned: the dialog must still be shown, with the bad time
    // selected so the user can type over it.
    stayed = reschedule.isVisible() && time->hasSelectedText();
    reschedule.EndDialog(2);
  });
  reschedule.DoModal();
  // The prefix is 37 characters: 9 for "The time ", 12 for the quoted value, 16 for " does not
  // exist." The box may add more text after it.
  EXPECT_EQ(text.substr(0, 37), "The time \"25:99:99xm\" does not exist.");
  EXPECT_TRUE(stayed);
}

// Same child-only rule as DeskOnTheDesktop, over a fax book folder fixture built on "office.fbk".
class DeskOnTheDesktopFaxBook : public FaxBookFolderTest {
 protected:
  DeskOnTheDesktopFaxBook() : FaxBookFolderTest("office.fbk") {}
  void SetUp() override {
    if (!InChild()) GTEST_SKIP() << "runs on the desktop the parent starts";
    FaxBookFolderTest::SetUp();
  }
  void TearDown() override {
    // Skipped in the parent for the same reason as in DeskOnTheDesktop::TearDown.
    if (InChild()) FaxBookFolderTest::TearDown();
  }
};

TEST_F(DeskOnTheDesktopFaxBook, FaxBookWindowOpensMaximised) {
  std::vector<FaxBookRecord> entries;
  for (int n = 0; n < 10; ++n) entries.push_back(MakeEntry(kNames[n], kNumbers[n], "Accounts", 0, n));
  // The fax book file is written before the dialog is built, so the dialog loads these ten
  // entries.
  WriteAll(s_.path, EncodeFaxBook(entries));
  CFaxBookEntriesDlg dlg(s_, 0, 1);
  bool maximised = false;
  QRect frame;
  std::vector<int> widths;
  int viewport = 0;
  QTimer::singleShot(0, &dlg, [&] {
    SettleFrame(&dlg);
    // Waits up to 5000 ms for all ten entries before taking the frame geometry.
    PumpUntil([&] { return dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST)->topLevelItemCount() == 10; }, 5000);
    maximised = dlg.isMaximized();
    frame = dlg.frameGeometry();
    auto* list = dlg.Ctl<QTreeWidget>(CFaxBookEntriesDlg::IDC_LIST);
    PumpUntil([] { return false; }, 300);
    for (int i = 0; i < kFaxBookFields; ++i) widths.push_back(list->columnWidth(i));
    viewport = list->viewport()->width();
    Picture("faxbook_window");
    PostWindowCommand(dlg.Handle(), CFaxBookEntriesDlg::ID_CLOSE);
  });
  dlg.DoModal();
  EXPECT_TRUE(maximised);
  // The columns share the maximised window's width: every column wider than its default,
  // none left narrow beside an empty last column, no empty space right of the last.
  int sum = 0;
  for (int w : widths) sum += w;
  EXPECT_EQ(sum, viewport);
  const int defaults[] = {164, 148, 113, 75, 75, 75, 66, 61};
  // Also confirms that kFaxBookFields is 8, the number of listed widths.
  ASSERT_EQ(widths.size(), std::size(defaults));
  for (size_t i = 0; i < widths.size(); ++i) EXPECT_GT(widths[i], defaults[i]) << "column " << i;
  // With the last value of 61, the last column must stay under 122 pixels, so the spare width is
  // spread over all columns.
  EXPECT_LT(widths.back(), 2 * defaults[7]) << "the last column does not take the spare width alone";
  const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
  // Compared with availableGeometry, the screen minus what the window manager reserves, with a
  // two-pixel tolerance for the frame.
  EXPECT_GE(frame.width(), desk.width() - 2) << "frame " << frame.width() << "x" << frame.height();
  EXPECT_GE(frame.height(), desk.height() - 2);
}
