// The fax viewer opened from the InBox window through the program's own view runner (the
// one brel installs): Ctrl+PgDn and Ctrl+PgUp in the viewer step through the faxes of the
// list, the list's selection follows, and a step past the last event closes the viewer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeView>
#include <map>

#include "desk/ui/event_log_dlgs.h"
#include "faximage/ui/faxviewerdlg.h"
#include "faximage/viewer_browse.h"
#include "shell/app_state.h"
#include "shell/timetext.h"
#include "shell/ui/app.h"
#include "support/fax_pages.h"
#include "support/modal_driver.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;

namespace {

void CtrlKey(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
  QApplication::sendEvent(w, &press);
}

class ViewerStepTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    ResetWindowWords();
    SetWindowNotifier(&port_);
    // The window layer as brel installs it (its runners among it); message boxes stay
    // with the recording prompter.
    InstallWindowLayerServices(true);
    SetCurrentPrompter(&prompter_);
  }
  void TearDown() override {
    SetEventLogRunners({});
    g_ViewerEventBrowse.browseOn = 0;
    SetMessagePumpHook(nullptr);
    SetWindowNotifier(nullptr);
    SchedulerFixture::TearDown();
  }

  // A received fax with `pages` pages, logged by the InBox writer; its remote id names it.
  void LogReceived(int n, int pages) {
    const std::string path = StrFormat("%s/%08d.dcx", g_Paths.FaxInDir, n);
    std::vector<std::vector<uint8_t>> content;
    for (int p = 0; p < pages; ++p) content.push_back(PatternPage(400, n + 3 * p));
    ASSERT_TRUE(WriteDcxFile(path, content));
    FaxEvent rx = NewFaxEvent();
    rx.EventType = kEventTypeReceive;
    rx.State = kStateDone;
    rx.Pages = static_cast<uint16_t>(pages);
    rx.QueuedDate = rx.ConcludedDate = PackDosDate(2026, 12, 1 + n);
    rx.QueuedTime = rx.ConcludedTime = PackDosTime(9, n, 0);
    SafeStrCpy(rx.RemoteId, StrFormat("FAX %d", n).c_str(), sizeof rx.RemoteId);
    SafeStrCpy(rx.DestinationFile, path.c_str(), sizeof rx.DestinationFile);
    ASSERT_EQ(LogInBoxEvent(rx), 1);
    files_[StrFormat("FAX %d", n)] = path;
    pages_[path] = static_cast<uint32_t>(pages);
  }

  // The fax file of a list row (found by the remote id among its texts).
  std::string FileOfRow(QTreeView* list, int row) {
    for (int c = 0; c < list->model()->columnCount(); ++c) {
      auto it = files_.find(list->model()->index(row, c).data().toString().toStdString());
      if (it != files_.end()) return it->second;
    }
    return {};
  }

  PortWindowNotifier port_;
  std::map<std::string, std::string> files_;
  std::map<std::string, uint32_t> pages_;
};

TEST_F(ViewerStepTest, NextAndPreviousInTheViewerStepThroughTheInBoxFaxes) {
  LogReceived(1, 1);
  LogReceived(2, 2);
  LogReceived(3, 3);
  ASSERT_TRUE(GetEventLogRunners().view_fax) << "brel's window layer installs the view runner";

  CInBoxDlg inbox;
  std::vector<std::string> shown;
  std::vector<uint32_t> pages;
  std::vector<int> selected;
  std::vector<std::string> order;  // the faxes in the list's order (the order the viewer steps in)
  bool closedPastTheEnd = false;
  QTreeView* list = nullptr;
  auto selectedRow = [&] {
    for (int r = 0; r < list->model()->rowCount(); ++r)
      if (list->selectionModel()->isRowSelected(r, QModelIndex())) return r;
    return -1;
  };
  QTimer::singleShot(0, &inbox, [&] {
    list = inbox.Ctl<QTreeView>(CInBoxDlg::IDC_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return list->model()->rowCount() == 3; }));
    for (int r = 0; r < 3; ++r) order.push_back(FileOfRow(list, r));
    WhenModal(
        [&](QDialog* d) {
          auto* v = qobject_cast<CFaxViewerDlg*>(d);
          ASSERT_NE(v, nullptr);
          auto record = [&] {
            shown.push_back(CFaxViewerDlg::CurrentPath());
            pages.push_back(v->FileOpen() ? v->PageCount() : 0);
            selected.push_back(selectedRow());
          };
          ASSERT_TRUE(PumpUntil([&] { return v->FileOpen(); }));
          record();
          CtrlKey(v, Qt::Key_PageDown);
          record();
          CtrlKey(v, Qt::Key_PageDown);
          record();
          CtrlKey(v, Qt::Key_PageUp);
          record();
          CtrlKey(v, Qt::Key_PageDown);
          CtrlKey(v, Qt::Key_PageDown);  // past the last event: the viewer closes
          closedPastTheEnd = PumpUntil([&] { return !v->isVisible(); }, 5000);
          if (!closedPastTheEnd) v->EndDialog(1);
        },
        "CFaxViewerDlg");
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    PostWindowCommand(inbox.Handle(), ID_EI_VIEW_FAX);
    PumpUntil([&] { return closedPastTheEnd || ::testing::Test::HasFailure(); }, 30000);
    PostWindowCommand(inbox.Handle(), ID_EI_CLOSE);
  });
  inbox.DoModal();

  ASSERT_EQ(shown.size(), 4u);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(order.size(), 3u);
  const std::vector<std::string> want = {order[0], order[1], order[2], order[1]};
  std::vector<uint32_t> wantPages;
  for (const std::string& f : want) wantPages.push_back(pages_[f]);
  EXPECT_EQ(shown[0], want[0]);
  EXPECT_EQ(shown[1], want[1]) << "Ctrl+PgDn shows the next event's fax";
  EXPECT_EQ(shown[2], want[2]);
  EXPECT_EQ(shown[3], want[1]) << "Ctrl+PgUp goes back one";
  EXPECT_EQ(pages, wantPages);
  EXPECT_EQ(selected, (std::vector<int>{0, 1, 2, 1})) << "the list's selection follows the viewer";
  EXPECT_TRUE(closedPastTheEnd);
  EXPECT_EQ(g_ViewerEventBrowse.browseOn.load(), 0) << "browsing ends with the viewer";
}

}  // namespace
