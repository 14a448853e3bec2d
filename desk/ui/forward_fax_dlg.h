// The Forward Fax dialog (317): a received fax of the InBox sent on to another recipient.
// The event building is desk/forward.h (QueueHandForward).
//
//   CForwardFaxDlg dlg(inbox_event);
//   dlg.DoModal();   // closes after "Send Fax to Single Recipient" whatever the outcome
#pragma once

#include <functional>

#include "desk/forward.h"
#include "platform/ui/port_dialog.h"
#include "shell/settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace tarvix {

class CForwardFaxDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 317 };
  enum : int {
    IDC_SUBJECT = 1632,
    IDC_PAGE_HEADER = 1633,
    IDC_FAXBOOKS = 1635,
    IDC_TO = 1637,
    IDC_NUMBER = 1639,
    IDC_SEND = 1640,
    IDC_FAX = 1642,
    IDC_TIME = 1644,
    IDC_DATE = 1645,
    IDC_FINE = 1647,
    IDC_COARSE = 1648,
    IDC_PREFIX = 1650,
    IDC_MODEM = 1652,
    IDC_INTERNET = 1653,
    IDC_CANCEL = 1654,
  };

  explicit CForwardFaxDlg(const FaxEvent& inbox_event, QWidget* parent = nullptr);
  ~CForwardFaxDlg() override;

  // 1 when the last send queued an event.
  int Queued() const { return queued_; }
  // The FaxBook window for picking (tests replace it).
  static void SetFaxBookPicker(std::function<void(QWidget* owner)> picker);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;
  void OnDestroy() override;

 private:
  void BuildControls();
  void Send();

  FaxEvent event_;
  PickedFaxBookEntryRecord savedPick_;
  int queued_ = 0;
  QLineEdit* subject_ = nullptr;
  QCheckBox* header_ = nullptr;
  QLineEdit* to_ = nullptr;
  QLineEdit* number_ = nullptr;
  QLineEdit* fax_ = nullptr;
  QComboBox* time_ = nullptr;
  QComboBox* date_ = nullptr;
  QRadioButton* fine_ = nullptr;
  QRadioButton* coarse_ = nullptr;
  QLineEdit* prefix_ = nullptr;
  QRadioButton* modem_ = nullptr;
  QRadioButton* internet_ = nullptr;
};

}  // namespace tarvix
