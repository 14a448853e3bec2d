// The Configure dialog (320) and its pages: "Info / Help" (271), "General" (272) and
// "Fax Settings" (270, the modem page), the event sounds dialog (276), and the two small
// dialogs of the General page: "Date Format" (282) and "Select Paint Program" (283).
//
// Every control writes its setting into memory and the store the moment it changes;
// "&Close" only closes. Escape never closes these dialogs; the close box does.
//
//   CConfigureDlg dlg;  dlg.DoModal();
//
// Changes of the modem's use raise the engine's request bits bit by bit
// (RequestModemBits); StopModemForChange / RestartModemAfterChange close the modem
// around a run of the setup program (and the GetModem exchange of the fax settings).
#pragma once

#include <QWidget>
#include <string>

#include "platform/ui/port_dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace tarvix {

class CConfigureDlg;

// A dialog that Escape does not close: only the close box (or EndDialog) ends it.
class NoEscapeDialog : public PortDialog {
  Q_OBJECT
 public:
  using PortDialog::PortDialog;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  bool closing_ = false;
};

// One page of the Configure dialog: a child window with ids and tips of its own.
class ConfigurePage : public QWidget {
  Q_OBJECT
 public:
  ConfigurePage(int resourceId, QWidget* parent);
  int ResourceId() const { return resourceId_; }
  ScreenTips& Tips() { return tips_; }
  bool Ready() const { return ready_; }
  template <class T>
  T* Ctl(int id) const {
    return FindCtl<T>(this, id);
  }

 protected:
  template <class T, class... Args>
  T* MakeCtl(int id, Args&&... args) {
    T* control = new T(std::forward<Args>(args)...);
    control->setParent(this);
    SetCtlId(control, id);
    return control;
  }
  bool ready_ = false;

 private:
  int resourceId_;
  ScreenTips tips_;
};

class CScreenTipsPageDlg : public ConfigurePage {
  Q_OBJECT
 public:
  enum { IDD = 271, IDC_USE_TIPS = 1188, IDC_TEXT1 = 1187, IDC_TEXT2 = 1189 };
  explicit CScreenTipsPageDlg(QWidget* parent);
};

class CGeneralPageDlg : public ConfigurePage {
  Q_OBJECT
 public:
  enum {
    IDD = 272,
    IDC_AUTOSTART = 1190,
    IDC_NT_SERVICE = 1191,
    IDC_TRAY = 1192,
    IDC_HIDE_IN_TRAY = 1193,
    IDC_TOPMOST = 1194,
    IDC_PROMPT_DELETE = 1195,
    IDC_INCOMING_BOX = 1196,
    IDC_SOUND_VERBAL = 1198,
    IDC_SOUND_OKERR = 1199,
    IDC_SOUND_NONE = 1200,
    IDC_LOG_NONE = 1202,
    IDC_LOG_APPEND = 1203,
    IDC_LOG_NEW = 1204,
    IDC_DEL_LOGS = 1205,
    IDC_STOP_ON_ERROR = 1206,
    IDC_PAINT_PROGRAM = 1207,
    IDC_DATE_FORMAT = 1208,
  };
  explicit CGeneralPageDlg(QWidget* parent);

 private:
  void Init();
  void OnAutoStart();
  void OnSound();
  void OnLog();
};

class CModemPageDlg : public ConfigurePage {
  Q_OBJECT
 public:
  enum {
    IDD = 270,
    IDC_OK_TO_SEND = 1087,
    IDC_COM_LIST = 1088,
    IDC_AUTO_DETECT = 1089,
    IDC_TEST_MODEM = 1090,
    IDC_SEND = 1091,
    IDC_RECEIVE = 1092,
    IDC_FAX_ID_LABEL = 1093,
    IDC_FAX_ID = 1094,
    IDC_EXIT_LABEL = 1095,
    IDC_EXIT_STRING = 1096,
    IDC_SPEAKER_LABEL = 1097,
    IDC_SPEAKER = 1098,
    IDC_INTERNET = 1100,
    IDC_INTERNET_SETUP = 1101,
    IDC_EMAIL = 1102,
    IDC_EMAIL_SETUP = 1103,
    IDC_FILE_TYPE_LABEL = 1104,
    IDC_FILE_TYPE = 1105,
    IDC_PRINT_BLANK = 1106,
    IDC_NAME_LABEL = 1107,
    IDC_NAME = 1108,
    IDC_SOUNDS = 1109,
    IDC_ADVANCED = 1110,
    IDC_DEBUG = 1111,
    IDC_DEVICE = 1650,        // the modem's device: the serial devices present, or a typed path
    IDC_DEVICE_LABEL = 1651,
    IDC_DEVICE_USE = 1652,    // takes the typed device
    ID_OPEN_COM_LIST = 32964,
  };
  CModemPageDlg(CConfigureDlg* configure, QWidget* parent);

  // UpdateModemUsage: recomputes Modem1Usage from the boxes (writePort: store the port first).
  void UpdateModemUsage(bool writePort);
  // The boxes' click handlers (also run for the clicks the modem stop and restart make).
  void ClickOkToSend();
  void ClickSend();
  void ClickReceive();
  void ClickEmail();

 private:
  void Init();
  void OnComChanged(int index);
  void OnDeviceChosen(const QString& path);
  // The device in use chosen again: the engine opens and initialises it again, in the use
  // the modem had when its device went away (when it did).
  void TakeUpDeviceAgain();
  void ShowPortDevice();
  void OpenComList();
  void OnAutoDetect();
  void OnTestModem();
  void OnInternet();
  void OnInternetSetup();
  void OnEmailSetup();

  CConfigureDlg* configure_;
  int lastCom_ = 0;
};

class CConfigureDlg : public NoEscapeDialog {
  Q_OBJECT
 public:
  enum { IDD = 320, IDC_ICONS = 1659, IDC_PAGE_PLACE = 1660, IDC_CLOSE = 1661 };
  CConfigureDlg();
  ~CConfigureDlg() override;

  CModemPageDlg* ModemPage() const { return modem_; }
  CGeneralPageDlg* GeneralPage() const { return general_; }
  CScreenTipsPageDlg* TipsPage() const { return tipsPage_; }
  // The row shown now (0, 1, 2).
  int CurrentPage() const { return current_; }
  void ShowPage(int row);
  // SetConfigureScreenTips: every page's tips and the main window's.
  void SetConfigureScreenTips(bool on);

 protected:
  bool OnInitDialog() override;

 private:
  QListWidget* icons_;
  CScreenTipsPageDlg* tipsPage_;
  CGeneralPageDlg* general_;
  CModemPageDlg* modem_;
  QWidget* pages_[3];
  int current_ = -1;
};

// The open Configure dialog (null when none).
extern CConfigureDlg* g_ConfigureDlg;

// Around a run of the setup program: StopModemForChange asks (when the modem is in use),
// unchecks the send and receive boxes of the modem page (which asks the engine to close
// the port) and waits, pumping, until the port is closed; 0 when the user cancelled.
// RestartModemAfterChange checks the remembered boxes again.
int StopModemForChange(QWidget* owner);
void RestartModemAfterChange();

class CSoundsPageDlg : public NoEscapeDialog {
  Q_OBJECT
 public:
  enum { IDD = 276, IDC_DONE = 1186 };
  struct Row {
    const char* setting;
    int label, edit, browse, useDefault, test;
    const char* title;
    int builtInSound;
  };
  static const Row kRows[4];
  CSoundsPageDlg();

 private:
  void Browse(const Row& row);
  void UseDefault(const Row& row);
  void Test(const Row& row);
};

class CDateFormatDlg : public PortDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 282,
    IDC_MDY = 1261,
    IDC_DMY = 1262,
    IDC_YMD = 1263,
    IDC_12H = 1264,
    IDC_24H = 1265,
    IDC_APPLY = 1,
    IDC_CANCEL = 2,
  };
  CDateFormatDlg(int dateFormat, int timeFormat);
  int DateFormat() const { return date_; }
  int TimeFormat() const { return time_; }

 protected:
  bool OnInitDialog() override;

 private:
  int date_, time_;
};

class CPaintProgramDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 283, IDC_TEXT = 1268, IDC_PATH = 1269, IDC_BROWSE = 1270, IDC_APPLY = 1, IDC_CANCEL = 2 };
  static constexpr const char* kText =
      "The bitmap (*.bmp) editor program that you select here will be used by the [Zoom/Edit] and [Edit Cover "
      "Page Logo] functions. If you leave this blank, then MS-Paint will be used.";
  explicit CPaintProgramDlg(std::string program);
  const std::string& Program() const { return program_; }

 protected:
  bool OnInitDialog() override;

 private:
  std::string program_;
};

class CCreatingFaxHelpDlg : public PortDialog {
  Q_OBJECT
 public:
  enum { IDD = 335, IDC_TEXT = 1785, IDC_CLOSE = 1786 };
  CCreatingFaxHelpDlg();
  static QString HelpText();

 protected:
  bool OnInitDialog() override;
};

}  // namespace tarvix
