// "Advanced Fax Modem Settings" (273): the send page (274) and the receive page (275).
// Every control stores its setting at once; modem changes raise the engine's request
// bits (0x10 from the send page, 0x08 from the receive page). The model list comes from
// setup/modem_models.h, the same table brelset shows.
//
//   CFaxSettingsDlg dlg;  dlg.DoModal();       // reopens on the tab used last in this run
#pragma once

#include "platform/ui/port_dialog.h"
#include "shell/ui/configure_dlg.h"

class QGroupBox;
class QTabWidget;

namespace tarvix {

// What differs between the two pages: control ids, setting names, request bit.
struct FaxPageIds {
  int idd;
  int model, init, rtsCts, xonXoff, classList, speed, autoDetect;
  const char* modelIdx;     // Modem1SndModemNameIdx ...
  const char* initString;   // Modem1SndExtInitString ...
  const char* flow;         // Modem1SndFlowControl ...
  const char* classOverride;
  const char* safeLine;
  const char* safePort;
  uint8_t requestBit;
};
extern const FaxPageIds kSendPageIds;
extern const FaxPageIds kReceivePageIds;

class CFaxPageBase : public ConfigurePage {
  Q_OBJECT
 public:
  CFaxPageBase(const FaxPageIds& ids, QWidget* parent);
  const FaxPageIds& Ids() const { return ids_; }
  // The model list's selection changed (a user's choice).
  void ChooseModel(int index);
  void OnFlowClicked();

 protected:
  // Builds the common group into the page's layout.
  QGroupBox* BuildModemGroup();
  void InitCommon();
  void RaiseRequest();
  void OnInitStringChanged();
  void OnAutoDetect();

  const FaxPageIds& ids_;
  int stringFlow_ = 1;
  int radioFlow_ = 1;
};

class CSendPageDlg : public CFaxPageBase {
  Q_OBJECT
 public:
  enum {
    IDD = 274,
    IDC_INIT = 1113,
    IDC_MODEL = 1114,
    IDC_AUTO_DETECT = 1115,
    IDC_CLASS = 1117,
    IDC_SPEED = 1119,
    IDC_PREFIX = 1121,
    IDC_SUFFIX = 1123,
    IDC_RETRIES = 1125,
    IDC_SECONDS = 1127,
    IDC_WHEN = 1129,
    IDC_RTSCTS = 1131,
    IDC_XONXOFF = 1132,
    IDC_TONE = 1134,
    IDC_PULSE = 1135,
    IDC_DIAL_TONE = 1137,
    IDC_IGNORE_BUSY = 1138,
    IDC_WHITE = 1139,
  };
  explicit CSendPageDlg(QWidget* parent);
  // The dial-tone rule (box 1137).
  void DialToneRule();
};

class CReceivePageDlg : public CFaxPageBase {
  Q_OBJECT
 public:
  enum {
    IDD = 275,
    IDC_INIT = 1141,
    IDC_MODEL = 1142,
    IDC_AUTO_DETECT = 1143,
    IDC_CLASS = 1145,
    IDC_SPEED = 1147,
    IDC_RINGS = 1149,
    IDC_RTSCTS = 1151,
    IDC_XONXOFF = 1152,
    IDC_AUTO_PRINT = 1154,
    IDC_PRINTER_SETUP = 1155,
    IDC_FWD_EMAIL = 1157,
    IDC_FWD_EMAIL_SETUP = 1158,
    IDC_FWD_FAX = 1159,
    IDC_FWD_FAX_SETUP = 1160,
    IDC_ALL_RINGS = 1162,
    IDC_REGULAR_RINGS = 1163,
    IDC_DISTINCTIVE_RINGS = 1164,
  };
  explicit CReceivePageDlg(QWidget* parent);
  ~CReceivePageDlg() override;

 private:
  void OnForwardEmail();
  void OnForwardFax();
};

class CFaxSettingsDlg : public NoEscapeDialog {
  Q_OBJECT
 public:
  enum { IDD = 273, IDC_TABS = 1084, IDC_CLOSE = 1085 };
  CFaxSettingsDlg();
  ~CFaxSettingsDlg() override;
  CSendPageDlg* SendPage() const { return send_; }
  CReceivePageDlg* ReceivePage() const { return receive_; }
  void SelectTab(int index);

 protected:
  bool OnInitDialog() override;

 private:
  QTabWidget* tabs_;
  CSendPageDlg* send_;
  CReceivePageDlg* receive_;
};

extern CFaxSettingsDlg* g_FaxSettingsDlg;
// The tab shown last, for the whole run.
extern int g_FaxSettingsTab;

}  // namespace tarvix
