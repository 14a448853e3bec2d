// The OutBox, InBox and Send Queue windows, the details dialog, the event error help and
// the Event Monitor driven by control id over logs written by the program's own writers.
// A send logged by the scheduler's OutBox writer while the window is open arrives in its
// list through the window port with the pending-word handshake.
// TARVIX_SHOT_DIR=<folder> also saves pictures of the windows with their data.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "desk/event_monitor.h"
#include "desk/ui/event_errors_dlg.h"
#include "desk/ui/event_log_dlgs.h"
#include "desk/ui/event_monitor_dlg.h"
#include "faxengine/engine_state.h"
#include "faxengine/modem_io.h"
#include "platform/ui/qt_prompter.h"
#include "shell/app_state.h"
#include "shell/faxevent.h"
#include "shell/registry.h"
#include "shell/timetext.h"
#include "support/list_columns.h"
#include "support/list_window.h"
#include "support/modal_driver.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;

namespace {

void Shot(QWidget* w, const char* name) {
  if (const char* dir = std::getenv("TARVIX_SHOT_DIR")) {
    PumpUntil([] { return false; }, 300);
    w->grab().save(QString("%1/%2.png").arg(dir, name));
  }
}

// The text poppler reads from a PDF.
std::string RunPdfToText(const std::string& pdf) {
  const std::string out = pdf + ".txt";
  const std::string command = "pdftotext -layout '" + pdf + "' '" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(out);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class EventLogUiTest : public ListWindowTest {
 protected:
  // A finished send, logged by the OutBox writer the scheduler calls.
  static void LogSend(int n, const char* recipient, uint16_t error) {
    FaxEvent e = MakeSend(n % 5 == 0 ? kEventByEmail : kEventByModem, StrFormat("+1 212 555 %04d", 100 + n).c_str(),
                          recipient);
    e.EventNumber = 1000 + n;
    e.State = error == 0 ? kStateDone : kStateReceiveFailed;
    e.EventError = error;
    e.LastModemResult = error == 0 ? (n % 5 == 0 ? 0 : 101) : 7;
    e.TransferMode = static_cast<uint8_t>(n % 3 == 0);
    e.Pages = 1 + n % 4;
    e.PagesTransferred = error == 0 ? e.Pages : 0;
    e.CoverPageUse = static_cast<uint8_t>(n % 2);
    e.QueuedDate = e.ScheduledDate = e.ConcludedDate = PackDosDate(2026, 12, 1 + n % 11);
    e.QueuedTime = e.ScheduledTime = PackDosTime(8 + n % 9, (n * 7) % 60, 0);
    e.ConcludedTime = PackDosTime(9 + n % 9, (n * 11) % 60, 0);
    e.ConnectedMinutes = static_cast<uint8_t>(n % 4);
    e.ConnectedSeconds = static_cast<uint8_t>((n * 13) % 60);
    SafeStrCpy(e.Subject, StrFormat("Order %d", 4400 + n).c_str(), sizeof e.Subject);
    SafeStrCpy(e.From, "Harbour Trading Ltd", sizeof e.From);
    SafeStrCpy(e.DestinationFile, StrFormat("%s/%08d.dcx", g_Paths.FaxOutDir, n).c_str(), sizeof e.DestinationFile);
    ASSERT_EQ(LogOutBoxEvent(e), 1);
  }
};

const char* const kRecipients[] = {"Harbour Supplies", "Anna Schmidt",     "Blue Lake Dental", "City Hall Permits",
                                   "Dr. Rao",          "Evergreen Realty", "Fischer GmbH",     "Greenway Legal",
                                   "Greenway Legal",    "Ivy Accounting",   "J. Okafor",        "Kestrel Aviation",
                                   "Lindqvist AB",     "Metro Clinic",     "Northwind Foods",  "Orchid Florist",
                                   "Pine & Sons",      "Quay Logistics",   "Riverside School", "Summit Bank"};

// Answers the question boxes that come up one after the other with the buttons of
// answers (their slots), and keeps each box's text. A box left over from an earlier walk
// is not answered once finished is set.
struct Answering {
  std::vector<int> answers;
  size_t next = 0;
  bool finished = false;
  std::vector<std::string> asked;
};
void AnswerBoxes(const std::shared_ptr<Answering>& state) {
  WhenModal(
      [state](QDialog* dialog) {
        if (state->finished) return;
        auto* box = static_cast<QMessageBox*>(dialog);
        state->asked.push_back(box->text().toStdString());
        const int slot = state->answers[state->next++];
        auto* button = box->findChild<QAbstractButton*>(QString("promptButton%1").arg(slot));
        if (state->next < state->answers.size()) AnswerBoxes(state);
        if (button != nullptr) button->click();
        else box->reject();
      },
      "QMessageBox");
}

}  // namespace

TEST_F(EventLogUiTest, OutBoxListsTheLogSortsShowsDetailsAndErrorHelpAndTakesALiveSend) {
  for (int n = 0; n < 20; ++n) LogSend(n, kRecipients[n], n == 7 ? 2021 : (n == 12 ? 1 : 0));
  prompter_.Script({kPromptNo});  // not now to the deferred results
  COutBoxDlg outbox;
  bool checked = false;
  WhenLoaded(&outbox, [&](CEventLogDlg*) {
    auto* list = outbox.Ctl<QTreeView>(COutBoxDlg::IDC_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 20);
    ASSERT_EQ(prompter_.Count(), 1u);
    EXPECT_EQ(prompter_.Last().text.substr(0, 108),
              "You have sent faxes using ZodovovOza via the Internet and have not retrieved all of the results "
              "yet.\n\nIf you");
    EXPECT_EQ(outbox.windowTitle().toStdString(), "Tarvix for Windows Events Log OutBox - 20 Events");
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString().toStdString(), ">Recipient");
    EXPECT_EQ(list->model()->headerData(3, Qt::Horizontal).toString().toStdString(), "Queued");
    EXPECT_EQ(Column(list, 0).front(), "Anna Schmidt");
    EXPECT_GE(list->columnWidth(1), 66) << "66 pixels of the dialog font, or wider with a larger font";
    // No widths stored yet: the short columns (dates, Connection, Error, Mode) as wide as
    // their header and longest text; Recipient, Fax Number and Subject at least their
    // defaults at the list's font (80, 66, 63 pixels of the 8-point dialog font, about five
    // pixels a character) and the rest of the window, so the list fills the window and runs
    // off it only when that much does not fit.
    const double scale = std::max(1.0, QFontMetricsF(list->font()).averageCharWidth() / 5.0);
    const int defaults[] = {80, 66, 63};
    int total = 0, least = 0;
    for (int i = 0; i < 9; ++i) {
      const int content = std::max(list->header()->sectionSizeHint(i),
                                   static_cast<QAbstractItemView*>(list)->sizeHintForColumn(i));
      const int at_font = i < 3 ? static_cast<int>(defaults[i] * scale + 0.5) : content;
      least += at_font;
      total += list->columnWidth(i);
      if (i < 3) {
        EXPECT_GE(list->columnWidth(i), at_font) << "column " << i;
      } else {
        EXPECT_EQ(list->columnWidth(i), content) << "column " << i << ": whole, and no wider";
      }
    }
    EXPECT_EQ(total, std::max(least, list->viewport()->width())) << "at least " << least;
    Shot(&outbox, "outbox");

    // A click on the Error header sorts by it (ascending: 0000 first, 2021 last).
    list->header()->sectionClicked(7);
    ASSERT_TRUE(PumpUntil([&] { return Column(list, 7).back() == "2021"; }));
    EXPECT_EQ(list->model()->headerData(7, Qt::Horizontal).toString().toStdString(), ">Error");
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString().toStdString(), "Recipient");
    EXPECT_EQ(Column(list, 0).back(), "Greenway Legal");

    // Details of the last row (the failed send); Page Up steps to the row before.
    list->selectionModel()->select(list->model()->index(19, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    bool detailsSeen = false;
    WhenModal(
        [&](QDialog* d) {
          EXPECT_EQ(d->windowTitle().toStdString(), "Tarvix for Windows Events Log OutBox Event Details [20/20]");
          EXPECT_EQ(FindCtl<QLineEdit>(d, 1594)->text().toStdString(), "Greenway Legal");
          EXPECT_EQ(FindCtl<QLineEdit>(d, 1611)->text().toStdString(), "Error");
          EXPECT_EQ(FindCtl<QLineEdit>(d, 1612)->text().toStdString(), "BUSY");
          EXPECT_EQ(FindCtl<QLineEdit>(d, 1614)->text().toStdString(), "2021");
          Shot(d, "details");
          // Print: eldetail.txt holds the full report, printed in one page (to a PDF here).
          const std::string pdf = std::string(g_Paths.TmpFilesDir) + "/details.pdf";
          EventLogRunners runners;
          runners.choose_printer = [pdf](QWidget*) { return pdf; };
          SetEventLogRunners(runners);
          FindCtl<QPushButton>(d, CEventDetailsDlg::IDC_PRINT)->click();
          PumpUntil([&] { return access(pdf.c_str(), F_OK) == 0; }, 5000);
          std::ifstream report(std::string(g_Paths.TmpFilesDir) + "/eldetail.txt", std::ios::binary);
          std::stringstream text;
          text << report.rdbuf();
          EXPECT_EQ(text.str().substr(0, 88),
                    "           Event Type : Send via FaxModem\r\n                 From : Harbour Trading Ltd\r\n");
          const std::string printed = RunPdfToText(pdf);
          EXPECT_NE(printed.find("Event Type : Send via FaxModem"), std::string::npos) << printed;
          EXPECT_NE(printed.find("Event Error : 2021"), std::string::npos) << printed;
          SetEventLogRunners({});
          QKeyEvent up(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
          QApplication::sendEvent(d, &up);
          EXPECT_EQ(d->windowTitle().toStdString(), "Tarvix for Windows Events Log OutBox Event Details [19/20]");
          EXPECT_EQ(FindCtl<QLineEdit>(d, 1614)->text().toStdString(), "Deferred") << "the deferred send";
          detailsSeen = true;
          FindCtl<QPushButton>(d, CEventDetailsDlg::IDC_CLOSE)->click();
        },
        "tarvix::CEventDetailsDlg");
    PostWindowCommand(outbox.Handle(), ID_EO_DETAILS);
    ASSERT_TRUE(PumpUntil([&] { return detailsSeen && outbox.findChildren<CEventDetailsDlg*>().isEmpty(); }));
    EXPECT_TRUE(list->selectionModel()->isRowSelected(18, QModelIndex())) << "the step moved the selection";

    // The error help of the selected failed send.
    list->selectionModel()->select(list->model()->index(19, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    bool helpSeen = false;
    WhenModal(
        [&](QDialog* d) {
          const QString text = FindCtl<QPlainTextEdit>(d, CEventErrorsDlg::IDC_TEXT)->toPlainText();
          EXPECT_TRUE(text.startsWith("Meaning of Event Error Number: 2021\n\nSend, Failure To Train (Snd_FTT)."))
              << text.toStdString();
          EXPECT_EQ(d->windowTitle().toStdString(), "Event Errors");
          Shot(d, "error_help");
          helpSeen = true;
          FindCtl<QPushButton>(d, CEventErrorsDlg::IDC_CLOSE)->click();
        },
        "tarvix::CEventErrorsDlg");
    PostWindowCommand(outbox.Handle(), ID_EO_ERROR);
    ASSERT_TRUE(PumpUntil([&] { return helpSeen && outbox.findChildren<CEventErrorsDlg*>().isEmpty(); }));

    // A send finished while the window is open: the writer posts it and waits for the window.
    std::thread writer([] { LogSend(20, "Zephyr Tours", 0); });
    ASSERT_TRUE(PumpUntil([&] { return list->model()->rowCount() == 21; }));
    writer.join();
    EXPECT_EQ(Column(list, 0).back(), "Zephyr Tours") << "appended, not sorted in";
    EXPECT_EQ(WindowWords(ShellWindow::kOutBox).pending.load(), 0);
    EXPECT_EQ(OutBoxLogBusy.load(), 0);

    // Escape does not close the window; File > Close does.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&outbox, &esc);
    EXPECT_TRUE(outbox.isVisible());
    checked = true;
    PostWindowCommand(outbox.Handle(), ID_EO_CLOSE);
  });
  outbox.DoModal();
  EXPECT_TRUE(checked);
  EXPECT_EQ(WindowWords(ShellWindow::kOutBox).open.load(), 0);
  EXPECT_EQ(RegReadInt(kSectionConfigure, "ListCtrlSortByEo", -1), 7) << "the layout is kept";

  // A send logged with the window closed does not wait for anybody.
  LogSend(21, "After Close", 0);
  EXPECT_EQ(ReadLive(g_Paths.OutBoxLog).size(), 22u);
}

// A long log opened for the first time (no widths stored) fits its columns to the texts
// wherever in the log the widest one lies: a wide Subject in the first row and the same
// Subject in the last of 2,500 rows give the same widths. A send logged while the window
// is open with a wider Recipient, far below the rows in view, gets room at the next fit.
TEST_F(EventLogUiTest, FirstOpenFitsColumnsToTheWidestTextAnywhereInALongLog) {
  constexpr int kRecords = 2500;
  const auto record = [](int i, const char* subject) {
    FaxEvent e = NewFaxEvent();
    e.EventNumber = i + 1;
    e.EventType = kEventTypeSend;
    e.Flags = kEventByModem;
    e.State = kStateDone;
    e.LastModemResult = 101;
    e.QueuedDate = e.ScheduledDate = e.ConcludedDate = PackDosDate(2026, 12, 1 + i % 28);
    e.QueuedTime = e.ScheduledTime = e.ConcludedTime = PackDosTime(8 + i % 10, i % 60, 0);
    // Recipients in file order, so that the list (sorted by Recipient) keeps it.
    SafeStrCpy(e.Recipient, StrFormat("Recipient %05d", i).c_str(), sizeof e.Recipient);
    SafeStrCpy(e.FaxNumber, StrFormat("555 %04d", i).c_str(), sizeof e.FaxNumber);
    SafeStrCpy(e.Subject, subject, sizeof e.Subject);
    return e;
  };
  const auto write_log = [&](int wide_at) {
    std::vector<uint8_t> bytes(kRecords * kFaxEventSize);
    for (int i = 0; i < kRecords; ++i) {
      const FaxEvent e =
          record(i, i == wide_at ? "Quarterly statement of the accounts department, second and corrected copy"
                                 : StrFormat("Order %d", i % 100).c_str());
      EncodeFaxEvent(e, bytes.data() + static_cast<size_t>(i) * kFaxEventSize);
    }
    std::ofstream out(g_Paths.OutBoxLog, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  // Opens the window on the log, widens it (so that it has width to spare) and gives the
  // fitted widths; the window ends without saving its layout.
  const auto fitted_widths = [&](int wide_at) {
    std::vector<int> widths;
    COutBoxDlg outbox;
    WhenLoaded(&outbox, [&](CEventLogDlg*) {
      auto* list = outbox.Ctl<QTreeView>(COutBoxDlg::IDC_LIST);
      ASSERT_NE(list, nullptr);
      ASSERT_EQ(list->model()->rowCount(), kRecords);
      EXPECT_EQ(list->model()->index(wide_at, 2).data().toString().left(9), "Quarterly");
      outbox.showNormal();
      outbox.resize(2400, 500);
      PumpUntil([&] { return list->viewport()->width() > 2000; });
      PumpUntil([] { return false; }, 200);  // the fit follows the resize
      for (int i = 0; i < list->model()->columnCount(); ++i) widths.push_back(list->columnWidth(i));
      outbox.EndDialog(0);
    });
    outbox.DoModal();
    return widths;
  };
  write_log(0);
  const std::vector<int> wide_first = fitted_widths(0);
  write_log(kRecords - 1);
  const std::vector<int> wide_last = fitted_widths(kRecords - 1);
  ASSERT_EQ(wide_first.size(), 9u);
  EXPECT_EQ(wide_last, wide_first);
  EXPECT_EQ(RegReadInt(kSectionConfigure, "ColumnWidthListCtrlSubjectEo", -1), -1) << "no width was stored";

  write_log(0);
  COutBoxDlg outbox;
  WhenLoaded(&outbox, [&](CEventLogDlg*) {
    auto* list = outbox.Ctl<QTreeView>(COutBoxDlg::IDC_LIST);
    ASSERT_NE(list, nullptr);
    outbox.showNormal();
    outbox.resize(2400, 500);
    PumpUntil([&] { return list->viewport()->width() > 2000; });
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(list->columnWidth(0), wide_first[0]);
    std::thread writer([&] {
      FaxEvent wider = record(kRecords, "Order 1");
      SafeStrCpy(wider.Recipient,
                 "Harbour Trading Ltd, Accounts Department, attention of the Head of Purchasing, Second Floor",
                 sizeof wider.Recipient);
      LogOutBoxEvent(wider);
    });
    const bool added = PumpUntil([&] { return list->model()->rowCount() == kRecords + 1; });
    writer.join();
    ASSERT_TRUE(added);
    EXPECT_FALSE(list->viewport()->rect().intersects(list->visualRect(list->model()->index(kRecords, 0))))
        << "the new row is out of view";
    outbox.resize(2300, 500);
    PumpUntil([&] { return list->viewport()->width() < 2300; });
    outbox.resize(2400, 500);
    PumpUntil([&] { return list->viewport()->width() > 2300; });
    PumpUntil([] { return false; }, 200);
    EXPECT_GT(list->columnWidth(0), wide_first[0]) << "the wider Recipient below the view was measured";
    outbox.EndDialog(0);
  });
  outbox.DoModal();
}

TEST_F(EventLogUiTest, ViewMenusMoveBetweenTheThreeListWindows) {
  LogSend(1, "Anna Schmidt", 0);
  FaxEvent rx = NewFaxEvent();
  rx.EventType = kEventTypeReceive;
  SafeStrCpy(rx.RemoteId, "+49 30 1234567", sizeof rx.RemoteId);
  SafeStrCpy(rx.Subject, "Signed contract", sizeof rx.Subject);
  rx.QueuedDate = rx.ConcludedDate = PackDosDate(2026, 12, 11);
  rx.QueuedTime = PackDosTime(14, 2, 0);
  rx.ConcludedTime = PackDosTime(14, 4, 0);
  rx.Pages = 3;
  rx.LastModemResult = 101;
  rx.State = kStateDone;
  ASSERT_EQ(LogInBoxEvent(rx), 1);
  SafeStrCpy(rx.RemoteId, "OFFICE FAX", sizeof rx.RemoteId);
  rx.Flags |= kEventRead;
  rx.EventError = 1018;
  ASSERT_EQ(LogInBoxEvent(rx), 1);

  // The OutBox's View > InBox closes it and names the InBox.
  WhenLogWindowLoaded([](CEventLogDlg* w) {
    PostWindowCommand(w->Handle(), ID_EO_VIEW_INBOX);
  });
  EXPECT_EQ(RunLogWindow(ID_FAXBOX_OUTBOX), static_cast<int>(ID_FAXBOX_INBOX));

  // The InBox with its read state; Set Read Yes on the unread fax; View > Send Queue.
  bool inboxChecked = false;
  WhenLogWindowLoaded([&](CEventLogDlg* w) {
    auto* list = w->Ctl<QTreeView>(CInBoxDlg::IDC_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"2026-12-11 14:02", "2026-12-11 14:02"}));
    EXPECT_EQ(Column(list, 9), (std::vector<std::string>{"No", "Yes"}));
    EXPECT_EQ(Column(list, 3)[0], "12/11/2026 02:02pm");
    Shot(w, "inbox");
    // The entry details of the last row; Page Up steps to the first, a second Page Up
    // finds no row before it and closes the details.
    list->selectionModel()->select(list->model()->index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    std::vector<std::string> remoteIds;
    bool detailsClosed = false;
    WhenModal(
        [&](QDialog* d) {
          auto remote = [&] { return FindCtl<QLabel>(d, 1547)->text().toStdString(); };
          EXPECT_EQ(d->windowTitle().toStdString().substr(d->windowTitle().size() - 5), "[2/2]");
          remoteIds.push_back(remote());
          Shot(d, "inbox_details");
          QKeyEvent up(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
          QApplication::sendEvent(d, &up);
          EXPECT_EQ(d->windowTitle().toStdString().substr(d->windowTitle().size() - 5), "[1/2]");
          remoteIds.push_back(remote());
          QApplication::sendEvent(d, &up);
          detailsClosed = true;
        },
        "tarvix::CInBoxEntryDetailsDlg");
    PostWindowCommand(w->Handle(), ID_EI_DETAILS);
    ASSERT_TRUE(PumpUntil([&] { return detailsClosed && w->findChildren<CInBoxEntryDetailsDlg*>().isEmpty(); }));
    std::sort(remoteIds.begin(), remoteIds.end());
    EXPECT_EQ(remoteIds, (std::vector<std::string>{"+49 30 1234567", "OFFICE FAX"})) << "each row's record";
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    PostWindowCommand(w->Handle(), ID_EI_READ_YES);
    ASSERT_TRUE(PumpUntil([&] { return Column(list, 9)[0] == "Yes"; }));
    inboxChecked = true;
    PostWindowCommand(w->Handle(), ID_EI_VIEW_SEND_QUEUE);
  });
  EXPECT_EQ(RunLogWindow(ID_FAXBOX_INBOX), static_cast<int>(ID_FAXBOX_SEND_QUEUE));
  EXPECT_TRUE(inboxChecked);
  EXPECT_EQ(ReadAll(g_Paths.InBoxLog)[0].Flags & kEventRead, kEventRead);

  // The Send Queue over the queues the scheduler filled; View > OutBox.
  g_Settings.Modem1ComPort = 0;  // nothing is taken
  StartScheduler();
  uint16_t t = 0, d = 0;
  DosDateTimeFromNow(&t, &d, 0);
  const char* names[] = {"Quay Logistics", "Metro Clinic", "Summit Bank"};
  for (int n = 0; n < 3; ++n) {
    FaxEvent e = MakeSend(kEventByModem, StrFormat("555 01%02d", n).c_str(), names[n]);
    e.QueuedDate = d;
    e.QueuedTime = t;
    e.ScheduledDate = n == 0 ? static_cast<uint16_t>(d + 1) : d;
    e.ScheduledTime = n == 0 ? PackDosTime(9, 30, 0) : t;
    SafeStrCpy(e.Subject, "Quarterly report", sizeof e.Subject);
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, e), 1);
  }
  g_DropScanTick = 99;
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.FutureSendQueue).size() + ReadLive(g_Paths.SendNowQueue).size() == 3 && CountFiles(g_Paths.QueueDir, ".snd") == 0; }));
  bool queueChecked = false;
  WhenLogWindowLoaded([&](CEventLogDlg* w) {
    auto* list = w->Ctl<QTreeView>(CSendQueueDlg::IDC_LIST);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return list->model()->rowCount() == 3; }))
        << "rows " << list->model()->rowCount() << ": " << ::testing::PrintToString(Column(list, 0))
        << "; sendfut.q " << ReadLive(g_Paths.FutureSendQueue).size() << ", sendnow.q "
        << ReadLive(g_Paths.SendNowQueue).size();
    EXPECT_EQ(w->windowTitle().toStdString().substr(0, 29), "Tarvix for Windows Send Queue");
    Shot(w, "send_queue");
    queueChecked = true;
    PostWindowCommand(w->Handle(), ID_SQ_VIEW_OUTBOX);
  });
  EXPECT_EQ(RunLogWindow(ID_FAXBOX_SEND_QUEUE), static_cast<int>(ID_FAXBOX_OUTBOX));
  EXPECT_TRUE(queueChecked);
  StopScheduler();
}

TEST_F(EventLogUiTest, EventMonitorShowsNoEventYetThenTheSessionAndAsksBeforeAnsweringWithoutAPort) {
  g_Settings.Modem1Usage = 1;
  g_Settings.Modem1ComPort = 0;
  g_Settings.Modem1Rings = 2;
  g_Settings.Modem1TypeOfRingToAnswer = 2;
  MonitorSnapshot snap;
  bool active = false;
  SetMonitorSource([&] {
    MonitorSnapshot s = snap;
    s.busy = active ? 1 : 0;
    return s;
  });
  CEventMonitorDlg monitor;
  bool checked = false;
  QTimer::singleShot(0, &monitor, [&] {
    auto text = [&](int id) { return monitor.Ctl<QLabel>(id)->text().toStdString(); };
    EXPECT_EQ(text(CEventMonitorDlg::IDC_STATUS), "No Event Yet");
    EXPECT_EQ(text(CEventMonitorDlg::IDC_USAGE), "Modem1 Usage Mode: Send Only");
    EXPECT_EQ(text(CEventMonitorDlg::IDC_ANSWER), "We are configured to not answer the phone");
    EXPECT_EQ(text(CEventMonitorDlg::IDC_PORT), "N/A0, dte-dce 2400baud");
    EXPECT_FALSE(monitor.Ctl<QPushButton>(CEventMonitorDlg::IDC_ABORT)->isEnabled());
    // A send under way.
    snap.record = NewFaxEvent();
    snap.record.State = kStateSendingFax;
    snap.record.Pages = 4;
    snap.record.PagesTransferred = 1;
    SafeStrCpy(snap.record.Recipient, "Kestrel Aviation", sizeof snap.record.Recipient);
    SafeStrCpy(snap.record.FaxNumber, "+1 907 555 0142", sizeof snap.record.FaxNumber);
    SafeStrCpy(snap.record.RemoteId, "KESTREL OPS", sizeof snap.record.RemoteId);
    snap.modem_class = 1;
    snap.port_speed = 19200;
    snap.page_total = 2200;
    snap.page_sent = 700;
    snap.last_response = 1;
    snap.activity = 2;
    active = true;
    PostWindowCommand(monitor.Handle(), ID_MONITOR_REFRESH);
    ASSERT_TRUE(PumpUntil([&] { return text(CEventMonitorDlg::IDC_STATUS) == "Sending Fax..."; }));
    EXPECT_EQ(text(CEventMonitorDlg::IDC_PAGE_INFO), "Sending Page 2 of 4 Pages");
    EXPECT_EQ(text(CEventMonitorDlg::IDC_PAGE_SIZE), "3.50 of 11.00 inches sent");
    EXPECT_EQ(text(CEventMonitorDlg::IDC_RECIPIENT), "Kestrel Aviation");
    EXPECT_EQ(text(CEventMonitorDlg::IDC_RESPONSE), "CONNECT");
    ResetEventMonitorButtons(1);
    ASSERT_TRUE(PumpUntil([&] { return monitor.Ctl<QPushButton>(CEventMonitorDlg::IDC_ABORT)->isEnabled(); }));
    const std::string log = "OUT: ATDT9075550142\rIN: CONNECT\r";
    PostWindowCommand(monitor.Handle(), ID_MONITOR_APPEND_LOG, 0, log.data(), log.size());
    ASSERT_TRUE(PumpUntil([&] { return monitor.LogText().contains("IN: CONNECT"); }));
    Shot(&monitor, "event_monitor");
    // Pause, then Answer Now without a port asks about Configure.
    monitor.Ctl<QPushButton>(CEventMonitorDlg::IDC_PAUSE)->click();
    ASSERT_TRUE(PumpUntil([&] {
      return monitor.Ctl<QPushButton>(CEventMonitorDlg::IDC_PAUSE)->text() == "Continue Event";
    }));
    EXPECT_EQ(EnginePauseFlag.load(), 1);
    prompter_.Script({kPromptNo});
    PostWindowCommand(monitor.Handle(), CEventMonitorDlg::IDC_ANSWER_NOW);
    ASSERT_TRUE(PumpUntil([&] { return prompter_.Count() == 1; }));
    EXPECT_EQ(prompter_.Last().text,
              "This modem is set to N/A.\n\nDo you want to go to SetUp/Configure and re-configure the modem now?");
    EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows Event Monitor");
    EXPECT_EQ(g_Settings.Modem1Usage.load(), 1) << "nothing changed";
    checked = true;
    monitor.Ctl<QPushButton>(CEventMonitorDlg::IDC_CLOSE)->click();
  });
  monitor.DoModal();
  EXPECT_TRUE(checked);
  EXPECT_EQ(g_MonitorOpen.load(), 0);
  EXPECT_NE(std::string(g_ModemLogText).find("IN: CONNECT"), std::string::npos) << "the last lines are kept";
  g_ModemLogText[0] = 0;
  EXPECT_EQ(EnginePauseFlag.load(), 0) << "closing the monitor lets the paused event go on";
  SetMonitorSource(nullptr);
}

// Delete in the three list windows, driven as a user does: every row selected, the
// Delete command, and the real question boxes answered by their buttons one after the
// other. Each case: the answers given in turn, the rows (by position at the start) the
// walk asks about, and the rows left in the list and live in the files.
TEST_F(EventLogUiTest, DeleteAsksAboutEachSelectedRowOnceAndDeletesWhatTheAnswersSay) {
  struct Case {
    const char* why;
    std::vector<int> answers;  // 2 Yes/All, 3 No, 4 Yes (the box's button slots)
    std::vector<int> asked;    // rows asked about, by their position at the start
    std::vector<int> kept;
  } cases[] = {
      {"No on the first, Yes/All on the second: the other three go too", {3, 2}, {0, 1}, {0}},
      {"Yes, then Yes/All: all five go", {4, 2}, {0, 1}, {}},
      {"a row answered No is not asked about again, nor taken by a later Yes/All", {3, 4, 3, 2}, {0, 1, 2, 3}, {0, 2}},
      {"No to the first four, Yes to the last", {3, 3, 3, 3, 4}, {0, 1, 2, 3, 4}, {0, 1, 2, 3}},
  };
  struct Window {
    LogKind kind;
    uint32_t command;
  } windows[] = {{LogKind::kSendQueue, ID_SQ_DELETE}, {LogKind::kOutBox, ID_EO_DELETE}, {LogKind::kInBox, ID_EI_DELETE}};
  const char* const names[] = {"Anna Schmidt", "Blue Lake Dental", "City Hall Permits", "Dr. Rao", "Evergreen Realty"};
  QtPrompter boxes;
  ScopedPrompter real(&boxes);
  g_Settings.PromptBeforeDelete = 1;
  g_Settings.IncomingFaxCompletedDialogBox = 0;  // the received faxes are logged here, not received
  for (const Window& w : windows) {
    for (const Case& c : cases) {
      SCOPED_TRACE(StrFormat("window %d: %s", static_cast<int>(w.kind), c.why));
      ::unlink(g_Paths.FutureSendQueue);
      ::unlink(g_Paths.SendNowQueue);
      ::unlink(g_Paths.OutBoxLog);
      ::unlink(g_Paths.InBoxLog);
      for (int n = 0; n < 5; ++n) {
        FaxEvent e = MakeSend(kEventByModem, StrFormat("+1 212 555 %04d", 100 + n).c_str(), names[n]);
        e.EventNumber = 300 + n;
        e.QueuedDate = e.ScheduledDate = e.ConcludedDate = PackDosDate(2099, 1, 1 + n);
        e.QueuedTime = e.ScheduledTime = e.ConcludedTime = PackDosTime(9, 0, 0);
        if (w.kind == LogKind::kSendQueue) {
          // Waiting for later and due now, mixed, as a real queue is.
          ASSERT_EQ(AppendEventRecord(n % 2 == 0 ? g_Paths.FutureSendQueue : g_Paths.SendNowQueue, e), 1);
        } else if (w.kind == LogKind::kOutBox) {
          e.State = kStateDone;
          ASSERT_EQ(LogOutBoxEvent(e), 1);
        } else {
          e.EventType = kEventTypeReceive;
          e.State = kStateDone;
          ASSERT_EQ(LogInBoxEvent(e), 1);
        }
      }
      std::unique_ptr<CEventLogDlg> window;
      if (w.kind == LogKind::kSendQueue) window = std::make_unique<CSendQueueDlg>();
      else if (w.kind == LogKind::kOutBox) window = std::make_unique<COutBoxDlg>();
      else window = std::make_unique<CInBoxDlg>();
      std::vector<std::string> firstColumn, asked, left;
      WhenLoaded(window.get(), [&](CEventLogDlg*) {
        QTreeView* list = window->List();
        ASSERT_EQ(list->model()->rowCount(), 5);
        firstColumn = Column(list, 0);
        list->selectAll();
        auto answering = std::make_shared<Answering>();
        answering->answers = c.answers;
        AnswerBoxes(answering);
        PostWindowCommand(window->Handle(), w.command);
        PumpUntil([&] {
          return answering->next == c.answers.size() &&
                 qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) == nullptr;
        });
        answering->finished = true;
        asked = answering->asked;
        // A question beyond those answered would be a fault: it is named and closed.
        if (auto* extra = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          ADD_FAILURE() << "unexpected box: " << extra->text().toStdString();
          extra->reject();
        }
        PumpUntil([] { return false; }, 100);
        left = Column(list, 0);
        PostWindowCommand(window->Handle(), w.kind == LogKind::kSendQueue ? ID_SQ_CLOSE
                                            : w.kind == LogKind::kOutBox ? ID_EO_CLOSE
                                                                         : ID_EI_CLOSE);
      });
      window->DoModal();
      ASSERT_EQ(firstColumn.size(), 5u);
      std::vector<std::string> wantAsked, wantLeft;
      for (int r : c.asked) wantAsked.push_back(firstColumn[static_cast<size_t>(r)]);
      for (int r : c.kept) wantLeft.push_back(firstColumn[static_cast<size_t>(r)]);
      EXPECT_EQ(asked.size(), wantAsked.size());
      for (size_t i = 0; i < std::min(asked.size(), wantAsked.size()); ++i)
        EXPECT_NE(asked[i].find("\n" + wantAsked[i] + "\n"), std::string::npos) << asked[i];
      EXPECT_EQ(left, wantLeft) << "the list";
      // What the files hold live is what the list shows: nothing left to be sent unseen.
      if (w.kind == LogKind::kSendQueue) {
        std::vector<std::string> live;
        for (const char* path : {g_Paths.FutureSendQueue, g_Paths.SendNowQueue})
          for (const FaxEvent& e : ReadLive(path)) live.push_back(e.Recipient);
        std::sort(live.begin(), live.end());
        EXPECT_EQ(live, wantLeft) << "sendfut.q and sendnow.q";
      } else {
        EXPECT_EQ(ReadLive(w.kind == LogKind::kOutBox ? g_Paths.OutBoxLog : g_Paths.InBoxLog).size(), wantLeft.size());
      }
    }
  }
}

// Re-Schedule from the Send Queue window: a time or a date that does not exist is refused
// with a message while the dialog stays open; the event keeps its schedule until a real
// one is given.
TEST_F(EventLogUiTest, ReScheduleRefusesATimeOrDateThatDoesNotExist) {
  FaxEvent e = MakeSend(kEventByModem, "+1 212 555 0101", "Quay Logistics");
  e.EventNumber = 410;
  e.ScheduledDate = e.QueuedDate = PackDosDate(2099, 3, 4);
  e.ScheduledTime = e.QueuedTime = PackDosTime(9, 0, 0);
  ASSERT_EQ(AppendEventRecord(g_Paths.FutureSendQueue, e), 1);
  struct Try {
    const char* time;
    const char* date;
    const char* refusal;  // the start of the message; empty: taken
  } tries[] = {
      {"25:99:99xm", "12/31/2098", "The time \"25:99:99xm\" does not exist."},
      {"02:30:00pm", "13/45/2026", "The date \"13/45/2026\" does not exist."},
      {"13:35:00pm", "13/13/2026", "The time \"13:35:00pm\" does not exist."},
      {"02:30:00pm", "02/30/2098", "The date \"02/30/2098\" does not exist."},
      {"02:30:00pm", "12/31/2098", ""},
  };
  CSendQueueDlg queue;
  std::vector<std::string> refusals, stillOpen;
  std::string scheduled;
  WhenLoaded(&queue, [&](CEventLogDlg*) {
    QTreeView* list = queue.List();
    ASSERT_EQ(list->model()->rowCount(), 1);
    list->selectAll();
    WhenModal(
        [&](QDialog* d) {
          auto* time = FindCtl<QLineEdit>(d, CReScheduleDlg::IDC_TIME);
          auto* date = FindCtl<QLineEdit>(d, CReScheduleDlg::IDC_DATE);
          for (const Try& t : tries) {
            prompter_.Clear();
            time->selectAll();
            TypeInto(time, t.time);
            date->selectAll();
            TypeInto(date, t.date);
            FindCtl<QPushButton>(d, CReScheduleDlg::IDC_OK)->click();
            refusals.push_back(prompter_.Count() == 0 ? std::string() : prompter_.Last().text);
            if (prompter_.Count() != 0) {
              EXPECT_EQ(prompter_.Last().caption, "Re-Schedule Send");
            }
            if (d->isVisible()) stillOpen.push_back(t.time + std::string(" ") + t.date);
          }
        },
        "CReScheduleDlg");
    PostWindowCommand(queue.Handle(), ID_SQ_RESCHEDULE);
    PumpUntil([&] { return refusals.size() == std::size(tries) && !queue.findChild<CReScheduleDlg*>(); });
    PumpUntil([] { return false; }, 50);
    scheduled = Column(list, 4).at(0);
    PostWindowCommand(queue.Handle(), ID_SQ_CLOSE);
  });
  queue.DoModal();
  ASSERT_EQ(refusals.size(), std::size(tries));
  for (size_t i = 0; i < refusals.size(); ++i)
    EXPECT_EQ(refusals[i].substr(0, std::strlen(tries[i].refusal)), tries[i].refusal) << tries[i].time << " " << tries[i].date;
  EXPECT_EQ(stillOpen.size(), std::size(tries) - 1) << "open after each refusal, closed once taken";
  EXPECT_EQ(scheduled, "12/31/2098 02:30pm");
  const std::vector<FaxEvent> live = ReadLive(g_Paths.FutureSendQueue);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].ScheduledDate, PackDosDate(2098, 12, 31));
  EXPECT_EQ(live[0].ScheduledTime, PackDosTime(14, 30, 0));
}

// Send Again of one event with its Fax# emptied is refused as Send Fax refuses it; with a
// number the event is queued to it.
TEST_F(EventLogUiTest, ReSendRefusesAnEmptyFaxNumber) {
  LogSend(1, "Anna Schmidt", 0);
  COutBoxDlg outbox;
  std::vector<std::string> said;
  bool refusedOpen = false;
  WhenLoaded(&outbox, [&](CEventLogDlg*) {
    QTreeView* list = outbox.List();
    ASSERT_EQ(list->model()->rowCount(), 1);
    list->selectAll();
    WhenModal(
        [&](QDialog* d) {
          auto* fax = FindCtl<QLineEdit>(d, CReSendDlg::IDC_FAX);
          EXPECT_EQ(fax->text().toStdString(), "+1 212 555 0101");
          for (const char* number : {"", "   ", "+1 212 555 0199"}) {
            prompter_.Clear();
            fax->clear();
            TypeInto(fax, number);
            FindCtl<QPushButton>(d, CReSendDlg::IDC_OK)->click();
            said.push_back(prompter_.Count() == 0 ? std::string() : prompter_.Last().text);
            if (number[0] != '+') refusedOpen = d->isVisible();
          }
        },
        "CReSendDlg");
    PostWindowCommand(outbox.Handle(), ID_EO_RESEND);
    PumpUntil([&] { return said.size() == 3 && !outbox.findChild<CReSendDlg*>(); });
    PostWindowCommand(outbox.Handle(), ID_EO_CLOSE);
  });
  outbox.DoModal();
  EXPECT_EQ(said, (std::vector<std::string>{"An Event must include a Fax Number.", "An Event must include a Fax Number.", ""}));
  EXPECT_TRUE(refusedOpen);
  std::vector<FaxEvent> queued = ReadLive(g_Paths.SendNowQueue);
  for (const FaxEvent& f : ReadLive(g_Paths.FutureSendQueue)) queued.push_back(f);
  ASSERT_EQ(queued.size(), 1u) << "queued once, to the number given";
  EXPECT_STREQ(queued[0].FaxNumber, "+1 212 555 0199");
}
