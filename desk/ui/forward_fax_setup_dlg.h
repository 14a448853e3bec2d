// "Forward Fax to Fax Setup" (319): the fax number, recipient and subject that received
// faxes are forwarded to, and whether by modem or the internet fax service. "&Apply"
// stores the four values; "&Cancel" stores nothing.
//
//   if (!CForwardToFaxSetupDlg::IsOpen()) { CForwardToFaxSetupDlg dlg; dlg.DoModal(); }
#pragma once

#include "platform/ui/port_dialog.h"

namespace tarvix {

class CForwardToFaxSetupDlg : public PortDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 319,
    IDC_NUMBER_LABEL = 1620,
    IDC_NUMBER = 1621,
    IDC_RECIPIENT_LABEL = 1622,
    IDC_RECIPIENT = 1623,
    IDC_SUBJECT_LABEL = 1624,
    IDC_SUBJECT = 1625,
    IDC_MODEM = 1627,
    IDC_INTERNET = 1628,
    IDC_CANCEL = 1629,
    IDC_APPLY = 1630,
  };
  CForwardToFaxSetupDlg();
  ~CForwardToFaxSetupDlg() override;
  static bool IsOpen();

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;

 private:
  void Apply();
};

}  // namespace tarvix
