// The help on Linux behind the error messages that speak of Windows: the modem error
// choice (dialog 294) and the Event Errors dialog (278) carry a link, by control id, to
// the section of errors.htm that explains the error on this system; the page itself
// comes with the help set and has every section the links name.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "desk/ui/event_errors_dlg.h"
#include "platform/ui/shell_open.h"
#include "shell/error_help.h"
#include "shell/settings.h"
#include "shell/ui/small_dialogs.h"
#include "support/fake_opener.h"
#include "support/modal_driver.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

class ErrorHelpUiTest : public TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    folder_ = MakeProgramFolder();
    opener_ = std::make_unique<FakeOpener>(dir_.Sub("opener"));
  }
  void TearDown() override {
    opener_.reset();
    TempStoreTest::TearDown();
  }
  std::string folder_;
  std::unique_ptr<FakeOpener> opener_;
};

std::string Source(const char* path) {
  const char* root = std::getenv("TARVIX_SOURCE_DIR");
  std::ifstream in(std::string(root != nullptr ? root : "..") + "/" + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(ErrorHelp, AnchorsOfModemAndEventErrors) {
  const struct {
    const char* text;
    const char* anchor;
  } cases[] = {
      {"Windows Open Modem function returned:\r\nError Code 2:\r\nThe system cannot find the UART", "open-missing"},
      {"Error Code 20:\r\n", "open-missing"},
      {"Error Code 5:\r\nAccess is denied:", "open-denied"},
      {"Error Code 32:\r\nSharing Violation:", "open-busy"},
      {"Error Code 21:\r\nThe device is not ready.", "open-not-ready"},
      {"Error Code 31:\r\nUnspecified Modem1 Error.", "open-not-ready"},
      {"Modem1 did not respond to the initialization string", "no-modem"},
      {"Error Code :", "no-modem"},
  };
  for (const auto& c : cases) EXPECT_EQ(ModemErrorHelpAnchor(c.text), c.anchor) << c.text;
  EXPECT_EQ(EventErrorHelpAnchor(2020), "line");
  EXPECT_EQ(EventErrorHelpAnchor(2021), "");
  EXPECT_EQ(ErrorHelpAddress("/h", "line"), "/h/errors.htm#line");
  EXPECT_EQ(ErrorHelpAddress("/h", ""), "/h/errors.htm");
  // The page has every section named, and is in the help set written at start.
  const std::string page = Source("resources/help/errors.htm");
  for (const char* id : {"open-missing", "open-denied", "open-busy", "open-not-ready", "no-modem", "line"})
    EXPECT_NE(page.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
  EXPECT_NE(page.find("dialout"), std::string::npos);
  EXPECT_NE(Source("resources/resources.qrc").find("help/errors.htm"), std::string::npos);
}

TEST_F(ErrorHelpUiTest, ModemErrorChoiceLinksToTheLinuxMeaning) {
  ChoiceRequest request;
  request.title = "Tarvix for Windows - Open COM-Port<1> on Modem1 Error";
  request.text = "While Tarvix for Windows was trying to open Modem1 on <COM1> an error occurred as follows:\r\n"
                 "Windows Open Modem function returned:\r\nError Code 5:\r\nAccess is denied:\r\n";
  CChoiceDlg dlg(request);
  QString link;
  QTimer::singleShot(0, &dlg, [&] {
    auto* help = dlg.Ctl<QLabel>(CChoiceDlg::IDC_HELP_LINK);
    ASSERT_NE(help, nullptr);
    link = help->text();
    emit help->linkActivated("errors");
    dlg.Ctl<QWidget>(CChoiceDlg::IDC_CHOICE1 + 2)->setFocus();
    dlg.EndDialog(3);
  });
  dlg.DoModal();
  EXPECT_TRUE(link.contains("What this error means on Linux"));
  const std::vector<std::string> opened = opener_->Opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "file://" + std::string(g_Paths.HelpDir) + "/errors.htm#open-denied");
  EXPECT_EQ(prompter_.Count(), 0u);
}

TEST_F(ErrorHelpUiTest, EventErrorsDialogLinksToTheLinuxMeaning) {
  CEventErrorsDlg dlg(2020);
  QTimer::singleShot(0, &dlg, [&] {
    auto* help = dlg.Ctl<QLabel>(CEventErrorsDlg::IDC_HELP_LINK);
    ASSERT_NE(help, nullptr);
    emit help->linkActivated("errors");
    dlg.EndDialog(1);
  });
  dlg.DoModal();
  const std::vector<std::string> opened = opener_->Opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "file://" + std::string(g_Paths.HelpDir) + "/errors.htm#line");
}

// No browser opens the page (the opener fails): both windows' links say so, with the
// page, as Help's pages and "Read Q and A" do.
TEST_F(ErrorHelpUiTest, LinkThatNoBrowserOpensSaysSo) {
  opener_->SetExit(3);
  const std::string unable = "Unable to open:\n" + std::string(g_Paths.HelpDir) +
                             "/errors.htm\nin your Web Browser.\n\nError [3]\n\nTry using your Web Browser and "
                             "load it from there.";
  {
    ChoiceRequest request;
    request.title = "Tarvix for Windows - Open COM-Port<1> on Modem1 Error";
    request.text = "Windows Open Modem function returned:\r\nError Code 32:\r\nSharing Violation:\r\n";
    CChoiceDlg dlg(request);
    QTimer::singleShot(0, &dlg, [&] {
      emit dlg.Ctl<QLabel>(CChoiceDlg::IDC_HELP_LINK)->linkActivated("errors");
      dlg.EndDialog(3);
    });
    dlg.DoModal();
  }
  ASSERT_EQ(prompter_.Count(), 1u) << "the modem error's link";
  EXPECT_EQ(prompter_.Last().text, unable);
  EXPECT_EQ(prompter_.Last().icon, PromptIcon::kError);
  EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows");
  {
    CEventErrorsDlg dlg(2020);
    QTimer::singleShot(0, &dlg, [&] {
      emit dlg.Ctl<QLabel>(CEventErrorsDlg::IDC_HELP_LINK)->linkActivated("errors");
      dlg.EndDialog(1);
    });
    dlg.DoModal();
  }
  ASSERT_EQ(prompter_.Count(), 2u) << "the event error's link";
  EXPECT_EQ(prompter_.Last().text, unable);
  // The page itself was tried at its section and then as a file.
  const std::vector<std::string> opened = opener_->Opened();
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[0], "file://" + std::string(g_Paths.HelpDir) + "/errors.htm#open-busy");
  EXPECT_EQ(opened[1], std::string(g_Paths.HelpDir) + "/errors.htm");
}
