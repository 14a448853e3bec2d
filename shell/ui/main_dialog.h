// brel's main dialog (321): its start-up sequence, menu, dial pad, speed dials,
// receive button and tray icon, the instance hand-over, and the shut-down.
#pragma once

#include <QColor>
#include <QPointer>
#include <string>
#include <vector>

#include "platform/clock_change.h"
#include "platform/instance.h"
#include "platform/ui/colours.h"
#include "platform/ui/port_dialog.h"

class QAction;
class QSocketNotifier;
class QLineEdit;
class QMenuBar;
class QSystemTrayIcon;

namespace tarvix {

class CImageButton;
class CShadedButton;

// Registers the menus of brel (168 main, 159 tray, 172 speed dial).
void RegisterBrelMenus();

class CMainDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 321 };
  CMainDlg();
  ~CMainDlg() override;

  // The close handling (WM_CLOSE): the full shut-down once, when initialised.
  void OnClose();
  // The end of the desktop session; logOff as the session manager says.
  void OnEndSession(bool logOff);
  // Ends the dialog only while closing is allowed.
  void OnCancel();
  // A close asked for from outside (a signal): carried out now, or once the
  // start-up is through, with no further start-up question asked.
  void RequestClose();

  QSystemTrayIcon* Tray() const { return tray_; }
  QMenuBar* MenuBar() const { return menuBar_; }
  // The steps of the last start-up, in the order they ran (for the session's
  // diagnostics and the tests).
  const std::vector<std::string>& StartupSteps() const { return steps_; }
  int SelectedSpeedDial() const { return selectedSpeedDial_; }
  // For the Configure dialog: the tray icon, top-most, the receive button's text from
  // Modem1Usage, and the screen tips brought into line with on (command 32787).
  void ShowTrayIcon(bool on);
  void SetTopMostWindow(bool on);
  void RefreshReceiveButton() { UpdateReceiveButton(true); }
  void SyncScreenTips(bool on);
  // The tray icon's clicks: the left button shows the program's windows; the right
  // button runs the tray menu (159) only while no dialog is open. The command chosen,
  // or 0.
  int OnTrayClick(bool rightButton);

 private slots:
  // The desktop's tray host started, ended or changed.
  void OnTrayHostChanged();

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;
  void OnDestroy() override;
  void reject() override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  bool GiveUp();
  bool InitialiseSteps();
  void Step(const char* name) { steps_.emplace_back(name); }
  void BuildControls();
  void BuildMenuBar();
  void SetupButtons();
  // 1: this instance goes on; 0: it handed over or may not run.
  int SingleInstanceCheck();
  void StartInstanceServer();
  void AddTrayIcon();
  void RemoveTrayIcon();
  bool TrayIconShown() const;
  void UpdateMinimiseShowCmd();
  void WatchTrayHost();
  void UpdateReceiveButton(bool setCheck);
  void OnReceiveButton();
  void SetScreenTips(bool on);
  void AppendDialKey(char key);
  void OnInstanceActivate(std::int64_t connection);
  void SetCaption(const QString& caption);

  std::vector<std::string> steps_;
  InstanceLock lock_;
  InstanceServer server_;
  ClockChangeWatcher clockWatcher_;
  QSocketNotifier* clockNotifier_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  bool trayWatched_ = false;
  QMenuBar* menuBar_ = nullptr;
  QAction* tipsAction_ = nullptr;
  QAction* sessionLogAction_ = nullptr;
  QLineEdit* phone_ = nullptr;
  CImageButton* receive_ = nullptr;
  bool receiveShownReady_ = false;  // what the receive button shows now
  CShadedButton* sendFax_ = nullptr;
  std::vector<CShadedButton*> dialPad_;
  std::vector<CImageButton*> speedDial_;
  int selectedSpeedDial_ = 0;
  bool tipsOn_ = false;
  bool tipsAdded_ = false;
  bool initialising_ = false;
  bool closePending_ = false;
  bool logChain_ = false;       // a list window named the next one
  bool logChainShown_ = false;  // the main dialog was shown when the chain began
};
extern CMainDlg* g_MainDlg;

}  // namespace tarvix
