// The internet fax service's windows: "Internet Fax Setup" (285) over the account values of
// internet/faxservice_account.h, and "Wait for Retrieve Internet Send Results" (312), the
// modeless wait dialog of the OutBox's results fetch.
#pragma once

#include <functional>
#include <string>

#include "internet/faxservice_account.h"
#include "internet/faxservice_results.h"
#include "platform/ui/port_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace tarvix {

// The sign-up page of the service, opened by 1294.
inline constexpr const char* kFaxAccountSignUpPage = "https://signup.faxservice.example/";
// The service's own installer, run from the program folder by 1295.
inline constexpr const char* kFaxApiInstaller = "CTIAPI.exe";

class CInternetFaxAccountDlg : public PortDialog {
  Q_OBJECT

 public:
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;
  enum { IDD = 285 };
  enum {
    IDC_GET_ACCOUNT = 1294,
    IDC_INSTALL_API = 1295,
    IDC_COUNTRY_CODE = 1297,
    IDC_AREA_CODE = 1299,
    IDC_INTERNATIONAL = 1301,
    IDC_LONG_DISTANCE = 1303,
    IDC_USER_NAME = 1305,
    IDC_PIN = 1307,
    IDC_DEFER = 1308,
    IDC_APPLY = 1309,
    IDC_CANCEL = 1310,
  };

  // fields: the values shown; programDir: where the installer lies; tips: WantToolTip.
  CInternetFaxAccountDlg(FaxAccountFields fields, std::string programDir, bool tips, QWidget* parent = nullptr);
  // The program's settings.
  CInternetFaxAccountDlg();

  // The values as applied (after DoModal gave kResultOk).
  const FaxAccountFields& Fields() const { return fields_; }

 protected:
  bool OnInitDialog() override;

 private:
  void Apply();
  void RunFaxApiInstaller();

  FaxAccountFields fields_;
  std::string programDir_;
  bool tips_;
  QLineEdit* country_;
  QLineEdit* area_;
  QLineEdit* international_;
  QLineEdit* longDistance_;
  QLineEdit* user_;
  QLineEdit* pin_;
  QCheckBox* defer_;
};

class CRetrieveResultsWaitDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 312 };
  enum { IDC_TEXT = 1583, IDC_STOP = 1584 };
  static constexpr const char* kText =
      "Retrieving Internet Send Results.\n\nThis may take a while. We are logging into ZodovovOza to retrieve them."
      "\n\nIf you click [Stop] before completion, you can come back and retrieve the remaining events later.";

  // state: the words shared with the worker; outboxReady: IsReadyForCommandEo.
  CRetrieveResultsWaitDlg(RetrieveResultsState* state, std::function<bool()> outboxReady, QWidget* parent = nullptr);

  void Stop();
  // Escape: ends the dialog only when the OutBox is ready and [Stop] was clicked.
  void reject() override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;
  void OnDestroy() override;

 private:
  RetrieveResultsState* state_;
  std::function<bool()> outboxReady_;
};

}  // namespace tarvix
