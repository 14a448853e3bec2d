// brel's small dialogs: the splash window, the modem problem choice, the message
// window, the About box and the speed-dial entry editor. The program's message
// dialog and text view are in the window layer (platform/ui/message_dialog.h).
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/ui/port_dialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tarvix {

// ---------------------------------------------------------------- splash (279)

class CSplashWnd : public QWidget {
  Q_OBJECT
 public:
  enum { IDD = 279, IDB_SPLASH = 204, kTimerMs = 4500 };
  CSplashWnd();
  // Starts the 4.5 s timer (unless it runs), shows the window and pumps 100 ms.
  void ShowSplash();
  void HideSplash();
  bool TimerRunning() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QTimer timer_;
  QImage picture_;
};
extern CSplashWnd* g_Splash;
// Hides the splash window when there is one.
void HideSplash();

// ---------------------------------------------------------------- choice (294)

// What the modem problem choice shows: its title, its text and, where not empty, the
// captions that replace the three buttons' own.
struct ChoiceRequest {
  std::string title;
  std::string text;
  std::string caption[3];
  // When set and it turns true while the dialog is open, the question was taken back:
  // the dialog closes without a choice (Choice() stays 0).
  std::function<bool()> withdrawn;
};

class CChoiceDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 294, IDC_TEXT = 1457, IDC_CHOICE1 = 1458, IDC_HELP_LINK = 1461 };
  explicit CChoiceDlg(ChoiceRequest request, QWidget* parent = nullptr);
  // 1 to 3 for the button pressed; 0 before.
  int Choice() const { return choice_; }

 protected:
  bool OnInitDialog() override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  ChoiceRequest request_;
  int choice_ = 0;
};

// ---------------------------------------------------------------- message window (337)

class CMessageWindowDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 337, IDC_TEXT = 1791, IDC_OK = 1792 };
  CMessageWindowDlg(const QString& title, const QString& text, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
};

// ---------------------------------------------------------------- About (267)

class CAboutDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 267, IDC_VERSION = 1658, IDC_OK = 1 };
  explicit CAboutDlg(QWidget* parent = nullptr);
  // "Version: <version> - Linux Type: <major>.<minor>.<build>\n<system text>"
  static QString VersionText();

 protected:
  bool OnInitDialog() override;
};

// ---------------------------------------------------------------- speed dial (266)

class CSpeedDialDlg : public PortDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 266,
    IDC_RECIPIENT_LABEL = 1030,
    IDC_RECIPIENT = 1031,
    IDC_FAXNUM_LABEL = 1032,
    IDC_FAXNUM = 1033,
    IDC_VOICE_LABEL = 1034,
    IDC_VOICE = 1035,
    IDC_FROM_FAXBOOK = 1036,
    IDC_OK = 1037,
    IDC_CANCEL = 1038,
  };
  // entry: 0-based index of the speed-dial entry (0 to 5).
  explicit CSpeedDialDlg(int entry, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;

 private:
  void OnFromFaxBook();
  void OnOk();
  int entry_;
};

}  // namespace tarvix
