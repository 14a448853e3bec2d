// The first-run pages: the sender's name and fax ID (202), the modem's port (203) and
// its initialisation string from the modem model table (204).
//
// Each page is a modal dialog for one question: kIdOk when confirmed or when Back was
// pressed (session.wizardBack 1), kIdCancel on Exit. In the installation
// (session.getModemKind 0) the pages write brel's settings; in GetModem mode they only
// answer through their accessors. With session.quickInstall the port and string pages
// search by themselves (through the Modem Tester) and confirm themselves.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/port_dialog.h"
#include "setup/setup_session.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace tarvix {

// The frame the three pages share: the side picture, the title, the user name line and
// the button row.
class CWizardPage : public PortDialog {
  Q_OBJECT

 public:
  CWizardPage(int idd, SetupSession& session, const QString& heading, int userNameId, QWidget* parent);

 protected:
  bool OnInitDialog() override;
  // Adds a button of the bottom row that sends its id to OnCommand.
  QPushButton* AddButton(int id, const QString& text);
  void Back();
  QVBoxLayout* Body() const { return body_; }

  SetupSession& s_;

 private:
  QVBoxLayout* body_;
  QHBoxLayout* buttons_;
  int userNameId_;
};

class CFromNameDlg : public CWizardPage {
  Q_OBJECT

 public:
  enum { IDD = 202 };
  enum { IDC_FROM_NAME = 1014, IDC_FAX_ID = 1017, IDC_HELP = 1018, IDC_NEXT = 1019, IDC_BACK = 1020,
         IDC_EXIT = 1021, IDC_USER_NAME = 1022 };
  explicit CFromNameDlg(SetupSession& session, QWidget* parent = nullptr);

  const std::string& FromName() const { return fromName_; }
  const std::string& FaxId() const { return faxId_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;

 private:
  void FilterTypedId();
  std::string fromName_, faxId_;
  bool filtering_ = false;
};

class CComPortDlg : public CWizardPage {
  Q_OBJECT

 public:
  enum { IDD = 203 };
  enum { IDC_PORT = 1024, IDC_HELP = 1026, IDC_NEXT = 1027, IDC_BACK = 1028, IDC_EXIT = 1029,
         IDC_USER_NAME = 1030, ID_FIND_MODEMS = 1023,
         IDC_DEVICE = 1650, IDC_DEVICE_USE = 1652 };  // the modem's device, typed or picked
  explicit CComPortDlg(SetupSession& session, QWidget* parent = nullptr);

  // The chosen port after Next (0 = N/A); the report of the last search.
  unsigned Port() const { return port_; }
  const std::string& Report() const { return report_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;

 private:
  void OnDeviceChosen(const std::string& path);
  void ShowDevice(unsigned port);

  unsigned port_ = 0;
  std::string report_;
  // A device chosen here whose Ports value is written when the page is confirmed.
  unsigned pendingPort_ = 0;
  std::string pendingPath_;
};

class CInitStringDlg : public CWizardPage {
  Q_OBJECT

 public:
  enum { IDD = 204 };
  enum { IDC_INIT_STRING = 1034, IDC_MODEL = 1035, IDC_RTS_CTS = 1037, IDC_XON_XOFF = 1038, IDC_CLASS = 1039,
         IDC_FIND_RESULT = 1040, IDC_WAIT_DIAL_TONE = 1041, IDC_NO_DIAL_TONE = 1042, IDC_HELP = 1045,
         IDC_FINISH = 1046, IDC_BACK = 1047, IDC_EXIT = 1048, IDC_USER_NAME = 1049, ID_FIND_STRING = 1043 };
  explicit CInitStringDlg(SetupSession& session, QWidget* parent = nullptr);

  // The answer after Finish.
  int ModelIndex() const { return modelIndex_; }
  int32_t Flow() const { return flow_; }
  int16_t ClassOverride() const { return classOverride_; }
  const std::string& InitString() const { return initString_; }
  bool WaitForDialTone() const { return waitDialTone_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyModemModel();
  void ApplyDialTone();
  void FindString();
  bool Finish();

  QLineEdit* string_ = nullptr;
  QComboBox* model_ = nullptr;
  QComboBox* class_ = nullptr;
  QLabel* result_ = nullptr;
  int lastModelFlow_ = 1;
  std::string lastModelString_;
  int lastSelection_ = 0;
  int modelIndex_ = 0;
  int32_t flow_ = 1;
  int16_t classOverride_ = 0;
  std::string initString_;
  bool waitDialTone_ = true;
};

// The help text of the initialisation string page.
extern const char* const kInitStringHelpText;

}  // namespace tarvix
