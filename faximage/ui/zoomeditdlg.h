// Zoom/Edit Fax (301): edits one page of the viewer's fax in the paint program
// (faximage/zoomedit.h does the work). Opened modally by the viewer:
//
//   CZoomEditDlg dlg(faxPath, page, this);   // page 1-based
//   dlg.DoModal();
//   dlg.Result();                            // Edited, Unchanged, Reserved, Failed
//
// The paint program is the PaintProgram setting, else the first installed of
// kolourpaint, mtpaint, pinta and gimp; it runs with the program folder as its current
// folder while this window is hidden.
#pragma once

#include <string>

#include "faximage/zoomedit.h"
#include "platform/ui/port_dialog.h"

namespace tarvix {

class CZoomEditDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 301 };
  enum { IDC_LOADING = 1505, IDC_STANDBY = 1506, IDC_BACK = 1507 };
  static constexpr uint32_t kCmdEdit = 32960;

  // programDir and paintProgram default to the program folder and the setting.
  CZoomEditDlg(std::string faxPath, uint32_t page, QWidget* parent = nullptr, std::string programDir = {},
               std::string paintProgram = {});
  faximage::ZoomEditResult Result() const { return result_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;

 private:
  std::string faxPath_;
  uint32_t page_;
  std::string programDir_;
  std::string paintProgram_;
  faximage::ZoomEditResult result_ = faximage::ZoomEditResult::Failed;
};

}  // namespace tarvix
