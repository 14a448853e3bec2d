// The main dialog's commands, driven by id: each opens its window (hidden main dialog
// where that is the rule), the Help menu's pages and boxes, Delete all sends, the tray
// menu, the dial pad and the speed dials through the Send Fax dialog into the queue,
// and the owner-drawn menus in both looks.
// TARVIX_SCREENSHOT_DIR=<folder> saves the main dialog with each menu open there.
#include <dirent.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "desk/event_log.h"
#include "desk/ui/send_fax_dlg.h"
#include "platform/ui/buttons.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/menu_font_helpers.h"
#include "platform/ui/resources.h"
#include "shell/error_log.h"
#include "shell/app_state.h"
#include "shell/button_menu.h"
#include "shell/eventfile.h"
#include "shell/faxevent.h"
#include "shell/main_commands.h"
#include "shell/registry.h"
#include "shell/ui/button_menu.h"
#include "shell/ui/main_dialog.h"
#include "support/brel_start_fixture.h"
#include "support/fake_opener.h"
#include "support/fax_pages.h"
#include "support/modal_driver.h"
#include "support/send_fax_fixture.h"

using namespace tarvix;

namespace {

// Runs the action once a window of that class is shown (some windows show themselves
// while they initialise, before their modal loop starts).
void WhenShown(std::function<void(QDialog*)> action, const char* className) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, action, className] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QDialog*>(w);
      if (dialog == nullptr || !dialog->isVisible() || !InheritsClass(dialog, className)) continue;
      timer->stop();
      timer->deleteLater();
      action(dialog);
      return;
    }
  });
  timer->start();
}

// Closes a modal dialog as its close box does, again until it has gone (a list window
// closes once its loading is through).
void EndModal(QDialog* d) {
  QPointer<QDialog> dialog(d);
  auto* timer = new QTimer;
  timer->setInterval(50);
  QObject::connect(timer, &QTimer::timeout, [timer, dialog] {
    if (dialog == nullptr || !dialog->isVisible()) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    dialog->close();
  });
  timer->start();
  d->close();
}

class MainCommandsTest : public BrelStartTest {
 protected:
  void SetUp() override {
    BrelStartTest::SetUp();
    folder_ = MakeProgramFolderWithSender();
    RegWriteInt(kSectionConfigure, "InstallingTheProgram", 0);
    opener_ = std::make_unique<FakeOpener>(dir_.Sub("opener"));
  }
  void TearDown() override {
    opener_.reset();
    SetContextMenuChooser(nullptr);
    CImageButton::SetMenuChooser(nullptr);
    SessionLogClose();
    BrelStartTest::TearDown();
  }
  // Runs the main dialog; drive runs once it is up, then brel exits.
  void Run(const std::function<void(CMainDlg&)>& drive) {
    CMainDlg dialog;
    QTimer::singleShot(0, [&] {
      drive(dialog);
      PostWindowCommand(dialog.Handle(), ID_FILE_EXIT, 0);
    });
    dialog.DoModal();
  }
  // The fax numbers waiting anywhere in the queue: drop files and both queue files.
  std::vector<std::string> QueuedNumbers() {
    std::vector<std::string> numbers;
    if (DIR* d = opendir(g_Paths.QueueDir)) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        FaxEvent ev{};
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".snd") == 0 &&
            ReadDropFile((std::string(g_Paths.QueueDir) + "/" + n).c_str(), &ev) == 1)
          numbers.push_back(std::string(ev.Recipient) + "|" + ev.FaxNumber);
      }
      closedir(d);
    }
    for (const char* file : {g_Paths.FutureSendQueue, g_Paths.SendNowQueue}) {
      FaxEvent ev{};
      for (uint32_t i = 0; ReadEventRecordAt(file, i, &ev) == 1; ++i)
        if ((ev.Flags & kEventDead) == 0) numbers.push_back(std::string(ev.Recipient) + "|" + ev.FaxNumber);
    }
    return numbers;
  }
  std::string folder_;
  std::unique_ptr<FakeOpener> opener_;
};

// Every command that opens a window opens it, modally, and the main dialog comes back.
TEST_F(MainCommandsTest, CommandsOpenTheirWindows) {
  struct Case {
    std::uint32_t id;
    const char* window;
    bool hidesMain;
  } cases[] = {
      {ID_VIEW_FAX, "CFaxViewerDlg", true},
      {ID_TOOLS_CONFIGURE, "CConfigureDlg", true},
      {ID_TOOLS_FAXBOOKS, "CFaxBookEntriesDlg", true},
      {ID_TOOLS_CREATE_FAX, "CCreatingFaxHelpDlg", false},
      {ID_TOOLS_SEND_FAX, "CSendFaxDlg", true},
      {ID_TOOLS_BROADCAST_FAX, "CSendFaxDlg", true},
      {ID_TOOLS_EVENT_MONITOR, "CEventMonitorDlg", true},
      {ID_FAXBOX_INBOX, "CInBoxDlg", true},
      {ID_FAXBOX_OUTBOX, "COutBoxDlg", true},
      {ID_FAXBOX_SEND_QUEUE, "CSendQueueDlg", true},
      {ID_HELP_ABOUT, "CAboutDlg", false},
      {ID_SPEEDDIAL_CONFIGURE, "CSpeedDialDlg", false},
  };
  std::vector<std::string> opened;
  Run([&](CMainDlg& dialog) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.window);
      bool seen = false, mainHidden = false;
      WhenShown(
          [&](QDialog* d) {
            seen = true;
            mainHidden = dialog.isHidden();
            opened.push_back(d->metaObject()->className());
            EndModal(d);
          },
          c.window);
      PostWindowCommand(dialog.Handle(), c.id, 0);
      EXPECT_TRUE(PumpUntil([&] { return seen && dialog.isVisible() && DialogStackTop() == &dialog; }));
      EXPECT_TRUE(PumpUntil([&] { return dialog.isVisible(); }, 5000)) << "the main dialog is shown again";
      EXPECT_EQ(mainHidden, c.hidesMain);
    }
  });
  EXPECT_EQ(opened.size(), std::size(cases));
}

// Closing the InBox with the selector at 1 opens the OutBox and resets the selector,
// so the chain ends after the next window.
TEST_F(MainCommandsTest, LogWindowSelectorChainsOneWindow) {
  std::vector<std::string> windows;
  Run([&](CMainDlg& dialog) {
    std::function<void(QDialog*)> record = [&](QDialog* d) {
      windows.push_back(d->metaObject()->className());
      if (windows.size() == 1) {
        LogWindowSelector = 1;  // the InBox's View menu chose the OutBox
        WhenShown(record, "COutBoxDlg");
      }
      EndModal(d);
    };
    WhenShown(record, "CInBoxDlg");
    PostWindowCommand(dialog.Handle(), ID_FAXBOX_INBOX, 0);
    EXPECT_TRUE(PumpUntil([&] { return windows.size() == 2 && dialog.isVisible(); }));
    EXPECT_EQ(LogWindowSelector.load(), 0);
  });
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], "tarvix::CInBoxDlg");
  EXPECT_EQ(windows[1], "tarvix::COutBoxDlg");
}

// The Help menu: the help set's page and sections, the ReadMe and the support form go to
// the desktop's opener; the telephone box is shown; a ReadMe the desktop cannot open is
// reported with its path.
TEST_F(MainCommandsTest, HelpMenuOpensPagesAndShowsBoxes) {
  Run([&](CMainDlg& dialog) {
    std::size_t count = 0;
    for (std::uint32_t id :
         {ID_HELP_HELP, ID_HELP_README, ID_HELP_TUTORIAL, ID_HELP_WEBSITE, ID_HELP_FAQ, ID_HELP_EMAIL}) {
      // One at a time: the opener's start is waited for while the dialog pumps.
      PostWindowCommand(dialog.Handle(), id, 0);
      ++count;
      EXPECT_TRUE(PumpUntil([&] { return opener_->Opened().size() == count; }, 10000)) << id;
    }
    PostWindowCommand(dialog.Handle(), ID_HELP_PHONE, 0);
    EXPECT_TRUE(PumpUntil([&] { return prompter_.Count() == 1; }, 5000));
    opener_->SetExit(3);
    PostWindowCommand(dialog.Handle(), ID_HELP_README, 0);
    EXPECT_TRUE(PumpUntil([&] { return prompter_.Count() == 2; }, 10000));
  });
  const std::vector<std::string> opened = opener_->Opened();
  ASSERT_GE(opened.size(), 6u);
  const std::string help = "file://" + folder_ + "/help/brelhelp.htm";
  EXPECT_EQ(opened[0], help);
  EXPECT_EQ(opened[1], "file://" + folder_ + "/readme.txt");
  EXPECT_EQ(opened[2], help + "#tutorial");
  EXPECT_EQ(opened[3], help + "#website");
  EXPECT_EQ(opened[4], help + "#faq");
  EXPECT_NE(opened[5].find("email_ts.htm"), std::string::npos) << opened[5];
  std::ifstream form(folder_ + "/email_ts.htm");
  const std::string page((std::istreambuf_iterator<char>(form)), std::istreambuf_iterator<char>());
  EXPECT_NE(page.find("I need tech-support..."), std::string::npos);
  ASSERT_EQ(prompter_.Count(), 2u);
  EXPECT_EQ(prompter_.Requests()[0].icon, PromptIcon::kInformation);
  EXPECT_EQ(prompter_.Requests()[0].caption, "Tarvix for Windows");
  EXPECT_EQ(prompter_.Requests()[0].text.rfind("Telephone support for Tarvix for Windows", 0), 0u);
  EXPECT_EQ(prompter_.Requests()[1].icon, PromptIcon::kError);
  EXPECT_EQ(prompter_.Requests()[1].text, "Unable to open:\n" + folder_ +
                                              "/readme.txt\n\nUse another Editor, Word Processor, or Email "
                                              "Program to open it.");
}

// Delete all sends asks first (No the default); No keeps the queue, Yes empties it.
TEST_F(MainCommandsTest, DeleteAllSendsAsksThenEmptiesTheQueue) {
  std::size_t keptAfterNo = 0, leftAfterYes = 99;
  bool dropLeft = true;
  Run([&](CMainDlg& dialog) {
    for (const char* number : {"5550101", "5550102"}) {
      FaxEvent ev = NewFaxEvent();
      ev.EventType = kEventTypeSend;
      ev.Flags = kEventByModem;
      SafeStrCpy(ev.FaxNumber, number, sizeof ev.FaxNumber);
      ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, ev), 1);
    }
    prompter_.Script({kPromptNo});
    PostWindowCommand(dialog.Handle(), ID_DELETE_ALL_SENDS, 0);
    EXPECT_TRUE(PumpUntil([&] { return prompter_.Count() == 1; }, 5000));
    keptAfterNo = QueuedNumbers().size();
    prompter_.Script({kPromptYes});
    PostWindowCommand(dialog.Handle(), ID_DELETE_ALL_SENDS, 0);
    EXPECT_TRUE(PumpUntil([&] { return prompter_.Count() == 2; }, 5000));
    QCoreApplication::processEvents();
    leftAfterYes = QueuedNumbers().size();
    dropLeft = false;
    for (const auto& entry : std::filesystem::directory_iterator(g_Paths.QueueDir))
      if (entry.path().extension() == ".snd") dropLeft = true;
  });
  EXPECT_EQ(keptAfterNo, 2u);
  EXPECT_EQ(leftAfterYes, 0u);
  EXPECT_FALSE(dropLeft);
  ASSERT_EQ(prompter_.Count(), 2u);
  const PromptRequest ask = prompter_.Requests()[0];
  EXPECT_EQ(ask.text,
            "Caution! This function will delete all of the sends from the Send Queues.\n\nDo you want to "
            "delete all of the sends from the Send Queues?");
  EXPECT_EQ(ask.buttons, PromptButtons::kYesNo);
  EXPECT_EQ(ask.icon, PromptIcon::kQuestion);
  EXPECT_EQ(DefaultPromptAnswer(ask), kPromptNo);
}

// A speed dial's drop-down "Send Fax To..." and the dial pad's number with Send Fax
// both reach the queue through the Send Fax dialog, which starts with their numbers.
TEST_F(MainCommandsTest, DialPadAndSpeedDialSendThroughSendFax) {
  ASSERT_TRUE(WriteDcxFile(folder_ + "/sample.dcx", {PatternPage(1100, 1)}));
  RegWriteString(kSectionConfigure, "SpeedDialRecipient3", "Bob Smith");
  RegWriteString(kSectionConfigure, "SpeedDialFaxNum3", "5550100");
  RegWriteString(kSectionConfigure, "GlobalPhoneNumber", "");
  static int s_chosen = 0;
  CImageButton::SetMenuChooser([](QMenu* menu, QPoint) {
    for (QAction* a : menu->actions())
      if (a->text() == "Send Fax To...") s_chosen = MenuCommandId(a);
    return s_chosen;
  });
  std::vector<std::pair<QString, QString>> started;
  int sends = 0;
  std::function<void(QDialog*)> send = [&](QDialog* d) {
    auto* dlg = static_cast<CSendFaxDlg*>(d);
    WhenReady(dlg, [&, dlg] {
      started.emplace_back(dlg->Ctl<QLineEdit>(1040)->text(), dlg->Ctl<QLineEdit>(1045)->text());
      if (dlg->Ctl<QLineEdit>(1040)->text().isEmpty()) TypeInto(dlg->Ctl<QLineEdit>(1040), "Front Desk");
      dlg->Ctl<QPushButton>(1063)->click();
      ++sends;
    });
  };
  Run([&](CMainDlg& dialog) {
    // Speed dial 3: its button selects the entry and drops down menu 172.
    WhenModal(send, "CSendFaxDlg");
    dialog.Ctl<QPushButton>(1020)->click();
    EXPECT_TRUE(PumpUntil([&] { return sends == 1 && dialog.isVisible() && dialog.isEnabled(); }));
    EXPECT_EQ(dialog.SelectedSpeedDial(), 2);
    EXPECT_EQ(s_chosen, static_cast<int>(ID_SPEEDDIAL_SEND));
    // The dial pad, then Send Fax.
    for (int id : {1009, 1009, 1009, 1015, 1005}) dialog.Ctl<QPushButton>(id)->click();
    EXPECT_TRUE(PumpUntil([&] { return dialog.Ctl<QLineEdit>(1003)->text() == "55501"; }, 5000));
    WhenModal(send, "CSendFaxDlg");
    dialog.Ctl<QPushButton>(1004)->click();
    EXPECT_TRUE(PumpUntil([&] { return sends == 2 && dialog.isVisible() && dialog.isEnabled(); }));
  });
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].first, "Bob Smith");
  EXPECT_EQ(started[0].second, "5550100");
  EXPECT_EQ(started[1].first, "") << "the global number goes without a recipient";
  EXPECT_EQ(started[1].second, "55501");
  std::vector<std::string> queued = QueuedNumbers();
  std::sort(queued.begin(), queued.end());
  EXPECT_EQ(queued, (std::vector<std::string>{"Bob Smith|5550100", "Front Desk|55501"}));
}

// The tray's right click shows menu 159 only while no dialog is open; the left click
// shows the windows.
TEST_F(MainCommandsTest, TrayMenuOnlyWithoutAnOpenDialog) {
  static std::vector<QString> s_shown;
  static bool s_ownerDrawn = false;
  SetContextMenuChooser([](QMenu* menu) {
    for (QAction* a : menu->actions()) s_shown.push_back(a->text());
    s_ownerDrawn = menu->style() == ButtonMenuStyle();
    return 0;
  });
  s_shown.clear();
  int withDialog = -1;
  std::size_t shownWithDialog = 99;
  Run([&](CMainDlg& dialog) {
    EXPECT_EQ(dialog.OnTrayClick(true), 0);
    bool done = false;
    WhenModal(
        [&](QDialog* d) {
          const std::size_t before = s_shown.size();
          withDialog = dialog.OnTrayClick(true);
          shownWithDialog = s_shown.size() - before;
          EndModal(d);
          done = true;
        },
        "CAboutDlg");
    PostWindowCommand(dialog.Handle(), ID_HELP_ABOUT, 0);
    EXPECT_TRUE(PumpUntil([&] { return done; }));
    dialog.hide();
    dialog.OnTrayClick(false);
    EXPECT_TRUE(dialog.isVisible()) << "the left button shows the program";
  });
  EXPECT_EQ(s_shown, (std::vector<QString>{"E&xit Tarvix for Windows"}));
  EXPECT_TRUE(s_ownerDrawn);
  EXPECT_EQ(withDialog, 0);
  EXPECT_EQ(shownWithDialog, 0u);
}

// The tray menu's Exit ends the program.
TEST_F(MainCommandsTest, TrayExitEndsTheProgram) {
  SetContextMenuChooser([](QMenu* menu) { return MenuCommandId(menu->actions().value(0)); });
  CMainDlg dialog;
  QTimer::singleShot(0, [&] { dialog.OnTrayClick(true); });
  dialog.DoModal();
  EXPECT_EQ(g_StopFlag.load(), 1);
  EXPECT_EQ(RegReadInt(kSectionHandles, "TransHandle", -1), 0);
}

QColor Lightened(const QColor& c, double x) {
  const MenuRgb m = Lighten({c.red(), c.green(), c.blue()}, x);
  return QColor(m.r, m.g, m.b);
}

// Draws the main dialog with a popup over it where the popup stands, on a canvas that
// holds both.
QImage WithPopup(QWidget* dialog, QMenu* menu) {
  const QImage window = dialog->grab().toImage();
  const QImage popup = menu->grab().toImage();
  const QPoint at = menu->pos() - dialog->mapToGlobal(QPoint(0, 0));
  const QRect all = QRect(QPoint(0, 0), window.size()).united(QRect(at, popup.size()));
  QImage shot(all.size(), QImage::Format_RGB32);
  shot.fill(QColor(58, 110, 165));  // the desktop behind
  QPainter p(&shot);
  p.drawImage(-all.topLeft(), window);
  p.drawImage(at - all.topLeft(), popup);
  return shot;
}

void SaveShot(const QImage& image, const QString& name) {
  const char* dir = getenv("TARVIX_SCREENSHOT_DIR");
  if (dir != nullptr && *dir != '\0') image.save(QString("%1/%2.png").arg(dir, name));
}

// The menu bar holds every command with its text, the popups are owner-drawn in the
// look in force, items are as high as the look measures them, and the flat look's
// image strip and the classic look's background are where they belong.
TEST_F(MainCommandsTest, MenusAreOwnerDrawnInBothLooks) {
  std::size_t count = 0;
  const MenuEntry* entries = MainMenuEntries(kMainMenuId, &count);
  Run([&](CMainDlg& dialog) {
    QMenuBar* bar = dialog.MenuBar();
    // Every command of the menu's entries is an action with its id and text.
    std::map<int, QString> texts;
    for (QAction* top : bar->actions())
      for (QAction* a : top->menu()->actions())
        if (!a->isSeparator()) texts[MenuCommandId(a)] = a->text();
    for (std::size_t i = 0; i < count; ++i) {
      if (entries[i].level == 1 && entries[i].id != 0 && entries[i].id != ID_HELP_SCREENTIPS) {
        EXPECT_EQ(texts[static_cast<int>(entries[i].id)].toStdString(), entries[i].text);
      }
    }
    EXPECT_EQ(texts[ID_HELP_SCREENTIPS].toStdString(),
              "Show ScreenTips for Beginners - Enabled - Select to turn Screen&Tips OFF");
    // The Help menu's contact rows show what each leads to in their right column.
    for (int id : {ID_HELP_TUTORIAL, ID_HELP_WEBSITE, ID_HELP_FAQ, ID_HELP_EMAIL, ID_HELP_PHONE})
      EXPECT_FALSE(texts[id].section('\t', 1).trimmed().isEmpty()) << texts[id].toStdString();
    EXPECT_EQ(g_MenuLookOther, 1) << "the speed-dial buttons set the flat look";

    for (int look : {1, 0}) {
      SetMenuLookSwitches(look);
      const bool flat = look == 1;
      EXPECT_EQ(MenuFlatNow(), flat);
      const char* lookName = flat ? "flat" : "classic";
      for (QAction* top : bar->actions()) {
        QMenu* menu = top->menu();
        SCOPED_TRACE(top->text().toStdString() + " " + lookName);
        EXPECT_EQ(menu->style(), ButtonMenuStyle());
        bar->setActiveAction(top);
        ASSERT_TRUE(PumpUntil([&] { return menu->isVisible(); }, 5000));
        // The second command item is hot, as under the mouse.
        QAction* hot = nullptr;
        int commands = 0;
        // View's Session Log greyed, as when no log is open.
        QAction* greyed = nullptr;
        for (QAction* a : menu->actions()) {
          if (MenuCommandId(a) == static_cast<int>(ID_VIEW_SESSION_LOG)) {
            greyed = a;
            a->setEnabled(false);
          }
        }
        for (QAction* a : menu->actions())
          if (!a->isSeparator() && a->isEnabled() && ++commands == 2) hot = a;
        if (hot == nullptr) hot = menu->actions().value(0);
        menu->setActiveAction(hot);
        QCoreApplication::processEvents();
        const QImage picture = menu->grab().toImage();
        if (greyed != nullptr) {
          // Its image is the embossed glyph: drawn in the shadow colour, no other colour.
          const QRect r = menu->actionGeometry(greyed);
          const QRgb shadow = menu->palette().color(QPalette::Dark).rgb();
          int shadowPixels = 0;
          for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x < r.left() + 22; ++x)
              if (picture.pixel(x, y) == shadow) ++shadowPixels;
          EXPECT_GT(shadowPixels, 10) << "the greyed item's glyph";
        }
        for (QAction* a : menu->actions()) {
          const QRect r = menu->actionGeometry(a);
          const MenuItemSize s = MeasureMenuItem(flat, a->isSeparator(), 0, 16, 16, MenuSystemHeight(menu->font()));
          EXPECT_EQ(r.height(), s.height) << a->text().toStdString();
          if (a == hot || a->isSeparator()) continue;
          // An unselected item: the strip (flat) or the menu colour (classic) at its left.
          const QColor expected =
              flat ? Lightened(menu->palette().color(QPalette::Button), 0.25) : menu->palette().color(QPalette::Window);
          const QColor seen = picture.pixelColor(r.left() + 1, r.top() + 1);
          EXPECT_EQ(seen.rgb(), expected.rgb()) << a->text().toStdString();
        }
        if (hot != nullptr && !hot->isSeparator() && hot->isEnabled()) {
          // The hot item: a pale box framed in the highlight colour (flat), the highlight
          // itself beside the image (classic).
          const QRect r = menu->actionGeometry(hot);
          const QColor highlight = menu->palette().color(QPalette::Highlight);
          const QColor inside = picture.pixelColor(r.right() - 2, r.top() + r.height() / 2);
          if (flat) {
            EXPECT_EQ(picture.pixelColor(r.right(), r.top() + r.height() / 2).rgb(), highlight.rgb());
            EXPECT_EQ(inside.rgb(), Lightened(highlight, 0.85).rgb());
          } else {
            EXPECT_EQ(inside.rgb(), highlight.rgb()) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                                     << " in " << picture.width() << " dpr " << picture.devicePixelRatio();
          }
        }
        SaveShot(WithPopup(&dialog, menu),
                 QString("main_menu_%1_%2").arg(lookName, top->text().remove('&').toLower()));
        menu->hide();
        if (greyed != nullptr) greyed->setEnabled(true);
        bar->setActiveAction(nullptr);
        QCoreApplication::processEvents();
      }
      // The speed-dial drop-down and the tray menu in this look.
      auto* speed = static_cast<CImageButton*>(dialog.Ctl<QPushButton>(1018));
      QMenu* drop = speed->DropDownMenu();
      ASSERT_NE(drop, nullptr);
      EXPECT_EQ(drop->style(), ButtonMenuStyle());
      drop->popup(speed->mapToGlobal(speed->rect().bottomLeft()));
      PumpUntil([&] { return drop->isVisible(); }, 5000);
      drop->setActiveAction(drop->actions().value(0));
      QCoreApplication::processEvents();
      SaveShot(WithPopup(&dialog, drop), QString("speed_dial_menu_%1").arg(lookName));
      drop->hide();
      QMenu* tray = LoadMenuResource(kTrayMenuId, &dialog);
      tray->popup(dialog.mapToGlobal(QPoint(dialog.width() - 200, dialog.height() - 60)));
      PumpUntil([&] { return tray->isVisible(); }, 5000);
      tray->setActiveAction(tray->actions().value(0));
      QCoreApplication::processEvents();
      SaveShot(WithPopup(&dialog, tray), QString("tray_menu_%1").arg(lookName));
      tray->hide();
      delete tray;
    }
    SetMenuLookSwitches(1);
  });
}

}  // namespace
