// The Modem Tester window (206) with its About box (207) and the text input dialog (208).
//
// In its normal mode the user picks a port (or the modem's device by its path), sends
// commands, tests one or all modems and mails the log to support; in find-modems mode (1)
// and find-string mode (2) the first-run pages run it without the user: it runs its one
// search and closes, leaving what it found in the session's engine (ModemFinderState,
// ModemIdText, FlowProbeResults).
//
//   session.testerMode = 1;
//   CModemTesterDlg(session).DoModal();
//   session.testerMode = 0;
#pragma once

#include <cstdint>
#include <string>

#include "platform/owned_fd.h"
#include "platform/ui/port_dialog.h"
#include "setup/setup_session.h"
#include "setup/tester_ports.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QTextEdit;

namespace tarvix {

class CModemTesterDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 206 };
  enum {
    IDC_PORT_LIST = 1051,
    IDC_FIND_ALL = 1052,
    IDC_TEST_SELECTED = 1053,
    IDC_TEST_ALL = 1054,
    IDC_SEND = 1055,
    IDC_COMMAND = 1056,
    IDC_ABORT = 1057,
    IDC_LOG = 1058,
    IDC_HELP_TEXT = 1059,
    IDC_DEVICE = 1650,      // the modem's device: the serial devices present, or a typed path
    IDC_DEVICE_USE = 1652,  // takes the device typed into 1650
  };
  enum {
    ID_COPY_ALL = 32771,
    ID_COPY_SELECTED = 32772,
    ID_ABOUT = 32773,
    ID_OPEN_HELP = 32774,
    ID_CLOSE_HELP = 32775,
    ID_SUPPORT_MAIL = 32776,
    ID_EXIT = 32777,
    ID_FIND_STRING_RUN = 32778,
    ID_FIND_MODEMS_RUN = 32779,
  };
  static constexpr int kCopyLimit = 57344;

  explicit CModemTesterDlg(SetupSession& session, QWidget* parent = nullptr);
  ~CModemTesterDlg() override;

  // The log as written (CR LF line ends), and the log file (empty when none).
  const std::string& LogText() const { return logText_; }
  const std::string& LogFilePath() const { return logPath_; }
  // True while a run is active.
  bool Running() const { return running_; }
  // The page the support form was written to by the last Send/Email (empty: none).
  const std::string& SupportFormPath() const { return supportPath_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;
  void OnDestroy() override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void AppendLog(const std::string& text);
  void BeginRun(bool alsoAbort = false);
  void EndRun();
  void EnableTesterControls(bool on);
  int SelectModemPort();
  // Find All Modems / Fax Test All Modems; false when an abort left ports untried.
  bool RunSearch(bool full);
  void FillPortTexts();
  void ShowDevice(unsigned port);
  void OnDeviceChosen(const std::string& typed);
  void SupportMail();
  void OpenHelp();
  void CloseHelp();

  SetupSession& s_;
  ModemTester& engine_;
  QMenuBar* menu_ = nullptr;
  QMenu* editMenu_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QAction* actions_[7] = {};  // 32771..32777
  QComboBox* ports_ = nullptr;
  QComboBox* device_ = nullptr;
  TesterPorts portList_;
  QLineEdit* command_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QTextEdit* help_ = nullptr;
  QStackedLayout* stack_ = nullptr;
  bool closing_ = false;
  bool running_ = false;
  std::string logText_;
  std::string logPath_;
  OwnedFd logFile_;  // the log file, 0600
  std::string supportPath_;
};

class CTesterAboutDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 207, IDC_VERSION = 1050 };
  explicit CTesterAboutDlg(QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
};

// Asks for one text; Next gives kIdOk with Text(), Cancel kIdCancel.
class CTextInputDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 208, IDC_PROMPT = 1060, IDC_TEXT = 1061, IDC_CANCEL = 1062, IDC_NEXT = 1063 };
  CTextInputDlg(const QString& caption, const QString& prompt, QWidget* parent = nullptr);
  const std::string& Text() const { return text_; }

 protected:
  bool OnInitDialog() override;

 private:
  std::string text_;
};

// Writes the support form page and its picture into folder and opens it in the browser.
// 1 when the browser was started.
int ShowTesterSupportForm(const std::string& folder, const std::string& platformDescription,
                          const std::string& subject, const std::string& shortMessage, const std::string& body);

}  // namespace tarvix
