// Two fax desk windows driven by control id: the Event Monitor's page information for a
// send with a cover page (the count is of the fax's own pages; the cover page shows on its
// own line while it goes out), and the Fax On Demand list, whose entries keep their dial
// strings in one column whatever the length of the names.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <cstdlib>

#include "desk/event_monitor.h"
#include "desk/fod_book.h"
#include "desk/ui/event_errors_dlg.h"
#include "desk/ui/event_monitor_dlg.h"
#include "shell/app_state.h"
#include "support/modal_driver.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;

namespace {

void PumpGui() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class MonitorAndFodUiTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    SetWindowNotifier(&port_);
    SetMessagePumpHook(&PumpGui);
  }
  void TearDown() override {
    SetMessagePumpHook(nullptr);
    SetWindowNotifier(nullptr);
    SchedulerFixture::TearDown();
  }
  PortWindowNotifier port_;
};

}  // namespace

TEST_F(MonitorAndFodUiTest, PageInformationOfACoverPageAndOnePage) {
  g_Settings.Modem1Usage = 1;
  MonitorSnapshot snap;
  SetMonitorSource([&] { return snap; });
  CEventMonitorDlg monitor;
  struct Step {
    int32_t state;
    uint8_t cover_sent;
    uint32_t transferred;
    bool busy;
    const char* page_info;
    const char* status;
  } steps[] = {
      {200, 0, 0, true, "Fax has 1 Pages to Send", "Dialing..."},
      {202, 0, 0, true, "Sending Cover Page", "Sending Cover Page..."},
      {203, 1, 0, true, "Sending Page 1 of 1 Pages", "Sending Fax..."},
      // Two pages reached the far machine: the cover page and the fax's one page.
      {101, 1, 1, false, "1 Pages of 1 Pages Sent", "Last Event, Successfully Completed"},
  };
  std::vector<std::string> info, status;
  QTimer::singleShot(0, &monitor, [&] {
    for (const Step& s : steps) {
      snap.record = NewFaxEvent();
      snap.record.Flags = kEventByModem;
      snap.record.State = s.state;
      snap.record.Pages = 1;
      snap.record.CoverPageUse = 1;
      snap.record.CoverPageSent = s.cover_sent;
      snap.record.PagesTransferred = s.transferred;
      SafeStrCpy(snap.record.Recipient, "Harbour Supplies", sizeof snap.record.Recipient);
      snap.busy = s.busy ? 1 : 0;
      PostWindowCommand(monitor.Handle(), ID_MONITOR_REFRESH);
      PumpUntil([&] { return monitor.Ctl<QLabel>(CEventMonitorDlg::IDC_PAGE_INFO)->text() == s.page_info; }, 3000);
      info.push_back(monitor.Ctl<QLabel>(CEventMonitorDlg::IDC_PAGE_INFO)->text().toStdString());
      status.push_back(monitor.Ctl<QLabel>(CEventMonitorDlg::IDC_STATUS)->text().toStdString());
    }
    monitor.Ctl<QPushButton>(CEventMonitorDlg::IDC_CLOSE)->click();
  });
  monitor.DoModal();
  SetMonitorSource(nullptr);
  ASSERT_EQ(info.size(), std::size(steps));
  for (size_t i = 0; i < info.size(); ++i) {
    EXPECT_EQ(info[i], steps[i].page_info) << "step " << i;
    EXPECT_EQ(status[i], steps[i].status) << "step " << i;
  }
}

TEST_F(MonitorAndFodUiTest, FaxOnDemandListLinesUpItsDialStrings) {
  const std::string book = std::string(g_Paths.ThisProgramDir) + "/fod.fbk";
  ASSERT_TRUE(AppendFodEntry(book, MakeFodEntry("Weather", "1-222-333-4444,,,,,5,6,,,,,R")));
  ASSERT_TRUE(AppendFodEntry(book, MakeFodEntry("Zo\xC3\xAB's Menus", "555 0100,,,,,2,,,,,R")));
  ASSERT_TRUE(AppendFodEntry(book, MakeFodEntry("County Tax Forms Office", "1-800-555-0199,,,,,1,4,,,,,R")));
  CFaxOnDemandDlg dlg(book, false);
  std::vector<int> columns;
  std::string name, number, rewritten;
  QTimer::singleShot(0, &dlg, [&] {
    auto* list = dlg.Ctl<QListWidget>(CFaxOnDemandDlg::IDC_LIST);
    for (int i = 0; i < list->count(); ++i) {
      const QString text = list->item(i)->text();
      EXPECT_FALSE(text.contains('\t')) << "no raw TAB on screen: " << text.toStdString();
      columns.push_back(static_cast<int>(text.indexOf(QRegularExpression("[0-9]"))));
    }
    if (const char* dir = std::getenv("TARVIX_SHOT_DIR")) dlg.grab().save(QString("%1/fax_on_demand.png").arg(dir));
    // Picking an entry fills the two edits from the entry itself.
    list->setCurrentRow(1);
    PumpUntil([&] { return !dlg.Ctl<QLineEdit>(CFaxOnDemandDlg::IDC_NUMBER)->text().isEmpty(); }, 3000);
    name = dlg.Ctl<QLineEdit>(CFaxOnDemandDlg::IDC_NAME)->text().toStdString();
    number = dlg.Ctl<QLineEdit>(CFaxOnDemandDlg::IDC_NUMBER)->text().toStdString();
    // Removing the first entry rewrites the book with the entries' own texts.
    list->setCurrentRow(0);
    dlg.Ctl<QPushButton>(CFaxOnDemandDlg::IDC_REMOVE)->click();
    PumpUntil([&] { return list->count() == 2; }, 3000);
    dlg.Ctl<QPushButton>(CFaxOnDemandDlg::IDC_CANCEL)->click();
  });
  dlg.DoModal();
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0], 32);
  EXPECT_EQ(columns[1], 32) << "eleven characters in twelve bytes pad like any other name";
  EXPECT_EQ(columns[2], 32);
  EXPECT_EQ(name, "Zo\xC3\xAB's Menus");
  EXPECT_EQ(number, "555 0100,,,,,2,,,,,R");
  const std::vector<std::string> left = ReadFodBook(book);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0], "Zo\xC3\xAB's Menus\t555 0100,,,,,2,,,,,R");
  EXPECT_EQ(left[1], "County Tax Forms Office\t1-800-555-0199,,,,,1,4,,,,,R");
}
