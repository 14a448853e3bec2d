// "Email Fax Setup" (286, menu 160) and "SMTP Setup" (287): every setting the mail engine
// uses to send a fax as e-mail. Edits change the settings in memory (a few are written at
// once); Apply validates and saves the [Forward to] list, then writes every e-mail
// setting to the store. SMTP Setup keeps its values in memory; they reach the store with
// the Email Fax Setup's Apply.
//
//   CEmailFaxSetupDlg dlg;  if (dlg.DoModal() == 1) ...   // 1 after a successful Apply
//   ShowLastEmailError(owner);                            // the "Last Error" report
#pragma once

#include <string>

#include "platform/ui/port_dialog.h"

class QMenuBar;
class QAction;

namespace tarvix {

class CEmailFaxSetupDlg : public PortDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 286,
    IDC_FROM_NAME = 1312,
    IDC_FROM_ADDRESS = 1314,
    IDC_SMTP_ONLY = 1316,
    IDC_MX_ONLY = 1317,
    IDC_MX_AND_SMTP = 1318,
    IDC_SERVER = 1320,
    IDC_SMTP_SETUP = 1321,
    IDC_GET_ACCOUNT = 1322,
    IDC_USE_ACCOUNT = 1323,
    IDC_DEBUG_LOG = 1324,
    IDC_VIEW_LOG = 1325,
    IDC_LAST_ERROR = 1326,
    IDC_FORMAT = 1328,
    IDC_SUBJECT_BYTES = 1330,
    IDC_USE_THIS_SUBJECT = 1331,
    IDC_USE_SENDFAX_SUBJECT = 1332,
    IDC_SUBJECT = 1333,
    IDC_MESSAGE_BYTES = 1335,
    IDC_MESSAGE_FILE = 1336,
    IDC_MERGE_FIELDS = 1337,
    IDC_BROWSE_MESSAGE = 1338,
    IDC_VIEW_MESSAGE = 1339,
    IDC_EDIT_MESSAGE = 1340,
    IDC_TEXT_EDITOR = 1342,
    IDC_BROWSE_TEXT_EDITOR = 1343,
    IDC_HTML_EDITOR = 1345,
    IDC_BROWSE_HTML_EDITOR = 1346,
    IDC_FORWARD_LIST = 1348,
    IDC_APPLY = 1349,
    ID_FILE_NEW_MESSAGE = 32807,
    ID_FILE_SELECT_MESSAGE = 32808,
    ID_TOOLS_EDIT_MESSAGE = 32809,
    ID_TOOLS_MERGE_FIELDS = 32810,
    ID_REFRESH_SIZE = 32973,
  };
  // The mail provider's sign-up page and submission server (1322, 1323).
  static constexpr const char* kProviderSignUpPage = "https://accounts.google.com/signup";
  static constexpr const char* kProviderServer = "smtp.gmail.com:587";

  CEmailFaxSetupDlg();
  ~CEmailFaxSetupDlg() override;
  // True while one is open.
  static bool IsOpen();
  QMenuBar* MenuBar() const { return menuBar_; }
  // The Options menu item checked now (32811-32823).
  int CheckedPauseItem() const;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;
  void OnDestroy() override;

 private:
  void BuildMenu();
  void Apply();
  void OnDebugLogBox();
  void OnViewLog();
  void OnEditMergeFields();
  void OnSelectMessage();
  void OnNewMessage();
  void OnViewMessage();
  void OnEditMessage();
  void OnBrowseEditor(bool html);
  void OnSmtpSetup();
  void SelectionQuestion();
  void RefreshMessageSize();
  void SetPause(int id);
  std::string Text(int id) const;

  QMenuBar* menuBar_ = nullptr;
  std::vector<QAction*> pauseItems_;
};

class CSmtpSetupDlg : public PortDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 287,
    IDC_SMTP_HOST = 1351,
    IDC_SMTP_PORT = 1353,
    IDC_HELO = 1355,
    IDC_HELO_DOMAIN = 1356,
    IDC_POP3_HOST = 1358,
    IDC_POP3_PORT = 1360,
    IDC_USER = 1362,
    IDC_PASSWORD = 1364,
    IDC_NO_AUTH = 1366,
    IDC_POP3_AUTH = 1367,
    IDC_AUTH_LOGIN = 1368,
    IDC_POP3_SECONDS = 1370,
    IDC_EHLO_AND_HELO = 1371,
    IDC_SLOW_DELAY = 1373,
    IDC_HELP = 1374,
    IDC_APPLY = 1375,
    IDC_CANCEL = 1376,
    IDC_TLS_VERIFY = 1377,
  };
  CSmtpSetupDlg();

 protected:
  bool OnInitDialog() override;

 private:
  void OnPortChanged(int hostId, int portId);
  void OnHeloBox(bool internal);
  void OnRequirement();
  void OnTlsVerify();
  void Apply();

  std::string domainCopy_;
  bool filling_ = false;
};

// The report of the last failed e-mail send, shown in the desktop's editor; offers to
// send it to support.
void ShowLastEmailError(QWidget* owner);
// The main window's SMTP authentication notice (command 33011).
void RunSmtpAuthNotice(QWidget* owner);
// The support address of the "Last Error" mail.
inline constexpr const char* kSupportMailAddress = "support@tarvix.example";

}  // namespace tarvix
