// The cover page editor on a real desktop: an X server (Xvfb) with a window manager
// (openbox). The parent starts them and runs the cases below in a child process of this
// program on that display; without an X server it is skipped with the reason.
//
// The cases: the editor opens maximised with a formatted cover page on a sheet of paper in
// the middle of the desk, its two toolbars and the status bar; its menus, the About box and
// the Paragraph dialog open over it. Pictures of each go to TARVIX_SCREENSHOT_DIR for review.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <cstdlib>

#include "coverpage/rtf_writer.h"
#include "coverpage/ui/daskin_application.h"
#include "coverpage/ui/daskin_frame.h"
#include "coverpage/ui/daskin_view.h"
#include "coverpage/ui/rtf_text_document.h"
#include "platform/prompter_fake.h"
#include "support/byte_files.h"
#include "support/daskin_fixture.h"
#include "support/desktop_session.h"
#include "support/modal_driver.h"
#include "support/window_settle.h"

using namespace tarvix;

namespace {

constexpr const char kChildVariable[] = "TARVIX_DASKIN_DESKTOP_CHILD";

bool InChild() {
  return std::getenv(kChildVariable) != nullptr;
}

// Saves the whole screen as name.png in the review folder, when one is given.
void Picture(const char* name) {
  PumpUntil([] { return false; }, 250);
  if (const char* dir = std::getenv("TARVIX_SCREENSHOT_DIR")) {
    QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("%1/%2.png").arg(dir, name));
  }
}

}  // namespace

TEST(DaskinDesktop, EditorOnADesktopWithAWindowManager) {
  if (InChild()) GTEST_SKIP() << "this is the child";
  DesktopSession desktop;
  std::string why;
  if (!desktop.StartServer(&why)) GTEST_SKIP() << "no X server: " << why;
  ASSERT_TRUE(desktop.StartDesktop(&why)) << why;
  EXPECT_EQ(RunChildCasesOnDisplay(desktop.Display(), "DaskinOnTheDesktop.*", kChildVariable), 0)
      << "the cases on " << desktop.Display() << " failed (see above)";
  desktop.Stop();
}

class DaskinOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InChild()) GTEST_SKIP() << "runs on the desktop the parent starts";
    previous_ = SetCurrentPrompter(&prompter_);
    page_ = prog_.Page("cover.cvr");
    ASSERT_EQ(coverpage::WriteCoverPageFile(page_, DaskinSampleCoverPage()), coverpage::RtfWriteError::None);
    prog_.WriteRecord(prog_.Record(coverpage::kDaskinModeEdit, page_));
    app_ = std::make_unique<CDaskinApp>();
    ASSERT_TRUE(app_->InitInstance({QStringLiteral("Daskin"), QString::fromStdString(page_)}, prog_.folders));
    Frame()->showMaximized();
    ASSERT_TRUE(PumpUntil([&] {
      return Frame()->windowHandle() != nullptr && Frame()->windowHandle()->isExposed() && Frame()->isMaximized();
    }, 10000));
    SettleFrame(Frame());
  }
  void TearDown() override {
    if (!InChild()) return;
    app_.reset();
    SetCurrentPrompter(previous_);
  }
  CDaskinFrm* Frame() { return app_->Frame(); }

  ScratchDir dir_{"daskindesk"};
  DaskinProgramFolder prog_{dir_ / ""};
  std::string page_;
  RecordingPrompter prompter_;
  Prompter* previous_ = nullptr;
  std::unique_ptr<CDaskinApp> app_;
};

TEST_F(DaskinOnTheDesktop, MaximisedEditorShowsThePageOnItsSheet) {
  const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_GE(Frame()->frameGeometry().width(), desk.width() - 2) << "maximised";
  auto* bar = Frame()->findChild<QToolBar*>(QStringLiteral("ctl%1").arg(CDaskinFrm::AFX_IDW_TOOLBAR));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(Frame()->statusBar()->isVisible());
  QTextEdit* sheet = Frame()->View()->Edit();
  EXPECT_EQ(sheet->width(), kPageWidthPixels) << "a sheet of Letter paper";
  const QPoint centre = sheet->mapTo(Frame(), sheet->rect().center());
  EXPECT_LE(std::abs(centre.x() - Frame()->View()->mapTo(Frame(), Frame()->View()->rect().center()).x()), 12)
      << "the sheet lies in the middle of the desk";
  // The cursor in the first line of the address block, as a user would start.
  QTextCursor c = sheet->document()->find(QStringLiteral("Quarterly"));
  sheet->setTextCursor(c);
  Frame()->statusBar()->showMessage(QStringLiteral("Ready"));
  Picture("daskin_editor");

  // The Format menu, opened from the menu bar.
  QMenu* format = nullptr;
  for (QAction* a : Frame()->menuBar()->actions()) {
    if (a->text() == QStringLiteral("F&ormat")) format = a->menu();
  }
  ASSERT_NE(format, nullptr);
  Frame()->menuBar()->setActiveAction(format->menuAction());
  ASSERT_TRUE(PumpUntil([&] { return format->isVisible(); }, 5000));
  format->setActiveAction(Frame()->Action(kCmdBold));
  Picture("daskin_format_menu");
  format->hide();
  PumpUntil([&] { return !format->isVisible(); }, 2000);
}

TEST_F(DaskinOnTheDesktop, DialogsOpenOverTheEditor) {
  const char* names[] = {"daskin_about", "daskin_paragraph"};
  int shown = 0;
  for (int id : {static_cast<int>(kIdAppAbout), static_cast<int>(kCmdParagraph)}) {
    const char* name = names[shown];
    bool seen = false;
    WhenModal([&](QDialog* d) {
      SettleFrame(d);
      seen = true;
      EXPECT_TRUE(Frame()->frameGeometry().contains(d->frameGeometry().center())) << name;
      // The editor's own About box, not brel's of the same class name.
      if (shown == 0) EXPECT_EQ(d->windowTitle().toStdString(), "About Tarvix Cover Page Editor");
      Picture(name);
      d->reject();
    });
    Frame()->OnCommand(id);
    EXPECT_TRUE(seen) << name;
    ++shown;
  }
}
