// The column widths of the OutBox, InBox and Send Queue windows as a user meets them: a
// window first opened while its list is empty (a new user's first day), closed, and opened
// again once records came; a record logged into an open empty window; a width dragged
// through the header, kept while the window is resized and after it is closed and opened
// again; the InBox's Received and Remote ID whole beside long subjects. Every window is
// driven through its own commands and the header's mouse events at a laptop's width.
// TARVIX_SHOT_DIR=<folder> also saves pictures of the windows with their data.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTreeView>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desk/ui/event_log_dlgs.h"
#include "shell/app_state.h"
#include "shell/eventfile.h"
#include "shell/timetext.h"
#include "support/list_columns.h"
#include "support/list_window.h"
#include "support/modal_driver.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;

namespace {

// Waits until everything posted so far (a fit the last resize or row asked for) has run.
void Settle() {
  for (int round = 0; round < 2; ++round) {
    bool reached = false;
    QMetaObject::invokeMethod(qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    PumpUntil([&] { return reached; });
  }
}

void Shot(QWidget* w, const std::string& name) {
  if (const char* dir = std::getenv("TARVIX_SHOT_DIR")) {
    Settle();
    w->grab().save(QString("%1/%2.png").arg(dir, QString::fromStdString(name)));
  }
}

const char* const kNames[] = {"Meridian Logistics GmbH", "Anna Schmidt", "Blue Lake Dental Practice",
                              "City Hall Building Permits", "Dr. Priya Raghunathan", "Evergreen Realty Group",
                              "Fischer & Partner Steuerberatung", "Greenway Legal LLP"};
const char* const kNumbers[] = {"+49 40 3861 2200", "030 1234 567", "+1 (212) 555-0119", "555 0100",
                                "+44 20 7946 0958", "+1 415 555 2671", "0049 89 2180 6611", "+61 2 9374 4000"};
const char* const kRemoteIds[] = {"+49 40 3861 2200", "MERIDIAN HQ FAX 2", "030 1234 567", "BLUE LAKE DENTAL",
                                  "+1 212 555 0119", "FISCHER PARTNER HH"};
const char* const kSubjects[] = {"Purchase order 77104", "Signed lease agreement for the warehouse at Harbour Road",
                                 "Invoice 2026-1184, second reminder", "Delivery note",
                                 "Quarterly statement of the accounts department, corrected copy"};

// count records of the window's kind, as the program's writers leave them: sends that
// ended in every way a line can answer, receives from named and numbered machines, sends
// waiting for tomorrow; afternoon times, so the dates read "pm".
void PutRecords(LogKind kind, int count) {
  for (int n = 0; n < count; ++n) {
    FaxEvent e = NewFaxEvent();
    e.EventNumber = 3000 + n;
    e.TransferMode = static_cast<uint8_t>(n % 3 == 0);  // "Coarse 100x200" and "Fine 200x200"
    e.QueuedDate = e.ScheduledDate = e.ConcludedDate = PackDosDate(2026, 11, 5 + n % 20);
    e.QueuedTime = e.ScheduledTime = PackDosTime(12 + n % 11, (n * 7) % 60, 0);
    e.ConcludedTime = PackDosTime(12 + n % 11, (n * 7 + 3) % 60, 0);
    e.Pages = 1 + n % 4;
    SafeStrCpy(e.Subject, kSubjects[n % 5], sizeof e.Subject);
    if (kind == LogKind::kInBox) {
      e.EventType = kEventTypeReceive;
      SafeStrCpy(e.RemoteId, kRemoteIds[n % 6], sizeof e.RemoteId);
      e.State = n % 7 == 3 ? kStateReceiveFailed : kStateDone;
      e.EventError = n % 7 == 3 ? 1018 : 0;
      e.LastModemResult = n % 7 == 3 ? 3 : 101;  // "NO CARRIER", "FCON (FAX CONNECT)"
      e.ConnectedMinutes = static_cast<uint8_t>(n % 4);
      e.ConnectedSeconds = static_cast<uint8_t>((n * 13) % 60);
      if (n % 2 == 0) e.Flags |= kEventRead;
      ASSERT_EQ(LogInBoxEvent(e), 1);
      continue;
    }
    e.EventType = kEventTypeSend;
    e.Flags = n % 6 == 0 ? kEventByEmail : kEventByModem;
    SafeStrCpy(e.Recipient, kNames[n % 8], sizeof e.Recipient);
    SafeStrCpy(e.FaxNumber, kNumbers[(n * 3) % 8], sizeof e.FaxNumber);
    if (kind == LogKind::kSendQueue) {
      e.ScheduledDate = PackDosDate(2099, 1, 2);
      ASSERT_EQ(AppendEventRecord(g_Paths.FutureSendQueue, e), 1);
      continue;
    }
    const int way = n % 5;  // done, no dial tone, busy, done by e-mail, no carrier
    e.State = way == 0 || way == 3 ? kStateDone : kStateReceiveFailed;
    e.EventError = e.State == kStateDone ? 0 : 2021;
    e.LastModemResult = static_cast<uint8_t>(way == 0 ? 101 : way == 1 ? 6 : way == 2 ? 7 : way == 3 ? 0 : 3);
    e.PagesTransferred = e.State == kStateDone ? e.Pages : 0;
    ASSERT_EQ(LogOutBoxEvent(e), 1);
  }
}

// What the test knows of each window: the columns of short or fixed-form texts, which must
// show their texts whole, and among them the dates.
struct Window {
  LogKind kind;
  const char* name;
  uint32_t close;
  std::vector<int> short_columns;
  std::vector<int> date_columns;
};
const Window kOutBox{LogKind::kOutBox, "OutBox", ID_EO_CLOSE, {3, 4, 5, 6, 7, 8}, {3, 4, 5}};
const Window kInBox{LogKind::kInBox, "InBox", ID_EI_CLOSE, {0, 1, 3, 4, 5, 6, 7, 8, 9}, {0, 3, 4}};
const Window kSendQueue{LogKind::kSendQueue, "Send Queue", ID_SQ_CLOSE, {3, 4, 5}, {3, 4}};

std::unique_ptr<CEventLogDlg> MakeWindow(LogKind kind) {
  if (kind == LogKind::kInBox) return std::make_unique<CInBoxDlg>();
  if (kind == LogKind::kSendQueue) return std::make_unique<CSendQueueDlg>();
  return std::make_unique<COutBoxDlg>();
}

// Gives the window the width of a laptop's screen (it opens maximised on whatever screen
// the test has) and waits for the fit that follows.
void ResizeTo(CEventLogDlg* w, int width) {
  w->showNormal();
  w->resize(width, 700);
  PumpUntil([&] {
    return w->width() == width && w->List()->viewport()->width() > width - 80 &&
           w->List()->viewport()->width() < width;
  });
  Settle();
}

std::vector<int> Widths(QTreeView* list) {
  std::vector<int> widths;
  for (int i = 0; i < list->model()->columnCount(); ++i) widths.push_back(list->columnWidth(i));
  return widths;
}

int Sum(const std::vector<int>& widths) {
  int sum = 0;
  for (int w : widths) sum += w;
  return sum;
}

// Every short column of the window shows its header and its longest text whole.
void ExpectShortColumnsWhole(const Window& window, QTreeView* list, const std::string& when, int except = -1) {
  for (int c : window.short_columns) {
    if (c == except) continue;
    EXPECT_GE(list->columnWidth(c), NeededWidth(list, c))
        << window.name << ", " << when << ": column \""
        << list->model()->headerData(c, Qt::Horizontal).toString().toStdString() << "\" cut";
  }
}

class ListWindowColumnsTest : public ListWindowTest {
 protected:
  // Opens the window, runs check once its rows are listed at 1366 pixels wide, and closes it
  // with File > Close, which keeps its layout.
  void Run(const Window& window, const std::function<void(CEventLogDlg*, QTreeView*)>& check) {
    std::unique_ptr<CEventLogDlg> dialog = MakeWindow(window.kind);
    bool ran = false;
    WhenLoaded(dialog.get(), [&](CEventLogDlg* w) {
      ResizeTo(w, 1366);
      check(w, w->List());
      ran = true;
      PostWindowCommand(w->Handle(), window.close);
    });
    dialog->DoModal();
    EXPECT_TRUE(ran) << window.name;
  }
};

}  // namespace

// A new user opens each list window while it is empty and closes it; records come; the
// next open shows the dates, connections, errors and modes whole. A date column of the
// empty list is already as wide as the dates that come.
TEST_F(ListWindowColumnsTest, EmptyFirstOpenThenRecordsShowsTheShortColumnsWhole) {
  for (const Window& window : {kOutBox, kInBox, kSendQueue}) {
    std::vector<int> empty;
    Run(window, [&](CEventLogDlg*, QTreeView* list) {
      EXPECT_EQ(list->model()->rowCount(), 0) << window.name;
      empty = Widths(list);
    });
    PutRecords(window.kind, 40);
    Run(window, [&](CEventLogDlg* w, QTreeView* list) {
      ASSERT_EQ(list->model()->rowCount(), 40) << window.name;
      ExpectShortColumnsWhole(window, list, "opened again with records");
      for (int c : window.date_columns)
        EXPECT_GE(empty[static_cast<size_t>(c)], static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c))
            << window.name << ": the empty list's date column " << c << " is too narrow for its dates";
      Shot(w, std::string("columns_") + window.name);
    });
  }
}

// A record logged while the window is open on its empty list gets its columns fitted.
TEST_F(ListWindowColumnsTest, ARecordLoggedIntoAnOpenEmptyWindowIsShownWhole) {
  for (const Window& window : {kOutBox, kInBox}) {
    Run(window, [&](CEventLogDlg*, QTreeView* list) {
      ASSERT_EQ(list->model()->rowCount(), 0) << window.name;
      std::thread writer([&] { PutRecords(window.kind, 2); });  // "NO DIALTONE", "Coarse 100x200"
      const bool listed = PumpUntil([&] { return list->model()->rowCount() == 2; });
      writer.join();
      ASSERT_TRUE(listed) << window.name;
      Settle();
      ExpectShortColumnsWhole(window, list, "a record logged while open");
    });
  }
}

// A column the user drags keeps its width when the window is resized and when it is closed
// and opened again, on a full list as on an empty one. On the full list the user has seen
// and left the other widths as they are, and they come back too; the empty list's other
// columns are fitted again, to the window and to the records that came.
TEST_F(ListWindowColumnsTest, ADraggedWidthIsKeptThroughResizeCloseAndReopen) {
  struct Case {
    Window window;
    bool records_first;
    int column;
    int dx;
    const char* why;
  };
  const std::vector<Case> cases = {
      {kOutBox, true, 1, 60, "a full OutBox, Fax Number widened"},
      {kInBox, false, 1, 40, "an empty InBox, Remote ID widened"},
      {kSendQueue, false, 0, 40, "an empty Send Queue, Recipient widened"},
  };  // one case a window: each has its own log and widths
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.records_first) PutRecords(c.window.kind, 40);
    int dragged = 0;
    std::vector<int> left;
    Run(c.window, [&](CEventLogDlg* w, QTreeView* list) {
      const int before = list->columnWidth(c.column);
      DragColumnEdge(list, c.column, c.dx);
      dragged = list->columnWidth(c.column);
      ASSERT_EQ(dragged, before + c.dx) << "the header took the drag";
      const std::vector<int> after_drag = Widths(list);
      ResizeTo(w, 1240);
      EXPECT_EQ(list->columnWidth(c.column), dragged) << "kept when the window is resized";
      if (c.records_first) {
        EXPECT_EQ(Widths(list), after_drag) << "the user's layout stays as he left it";
      } else {
        EXPECT_EQ(Sum(Widths(list)), list->viewport()->width()) << "the other columns still share the window";
      }
      left = Widths(list);
    });
    if (!c.records_first) PutRecords(c.window.kind, 40);
    Run(c.window, [&](CEventLogDlg*, QTreeView* list) {
      ASSERT_EQ(list->model()->rowCount(), 40);
      EXPECT_NEAR(list->columnWidth(c.column), dragged, 1) << "the dragged width came back";
      if (c.records_first) {
        const std::vector<int> again = Widths(list);
        for (size_t i = 0; i < again.size(); ++i) EXPECT_NEAR(again[i], left[i], 1) << "column " << i;
      }
      ExpectShortColumnsWhole(c.window, list, c.why, c.column);
    });
  }
}

// The InBox's Received column ("2026-11-05 12:00" and the row's image) and its Remote ID
// are whole however long the subjects are, on a laptop's screen and on smaller ones;
// Subject takes what is left of the window.
TEST_F(ListWindowColumnsTest, InBoxShowsReceivedAndRemoteIdWholeBesideLongSubjects) {
  PutRecords(LogKind::kInBox, 40);
  Run(kInBox, [&](CEventLogDlg* w, QTreeView* list) {
    ASSERT_EQ(list->model()->rowCount(), 40);
    for (int width : {1366, 1180, 1024}) {
      ResizeTo(w, width);
      EXPECT_GE(list->columnWidth(0), NeededWidth(list, 0)) << width << ": Received cut";
      EXPECT_GE(list->columnWidth(1), NeededWidth(list, 1)) << width << ": Remote ID cut";
      EXPECT_GE(Sum(Widths(list)), list->viewport()->width()) << width << ": Subject takes the rest of the window";
      if (width == 1366) Shot(w, "columns_inbox_long_subjects");
    }
  });
}
