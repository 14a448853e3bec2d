// BreakUp dialog (302): splits the viewer's DCX into one .pcx page file per page in
// the data folder, named by a 4-letter seed and the page number.
#pragma once

#include <functional>
#include <string>

#include "faximage/dcxtools.h"
#include "platform/ui/port_dialog.h"

class QLabel;
class QLineEdit;

namespace tarvix {

class CBreakUpDlg : public PortDialog {
  Q_OBJECT

 public:
  // Results of DoModal: 1 closed with OK, 2 closed otherwise.
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;
  enum { IDD = 302 };
  enum {
    IDC_SOURCE = 1508,
    IDC_PAGE_COUNT = 1509,
    IDC_SEED = 1510,
    IDC_CREATING = 1511,
    IDC_BREAKUP = 1512,
    IDC_EXIT = 1513,
    IDC_HELP = 1514,
  };

  // faxPath: the viewer's current fax; dataDir: where the page files go.
  CBreakUpDlg(std::string faxPath, std::string dataDir, QWidget* parent = nullptr);
  // The program's data folder.
  explicit CBreakUpDlg(std::string faxPath);

  // Replaces what the Help button does (by default it opens the program's help page).
  void SetHelpHandler(std::function<void()> help) { help_ = std::move(help); }

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;

 private:
  void OnBreakUp();

  faximage::DcxBreakUp work_;
  std::function<void()> help_;
  QLabel* source_;
  QLabel* pageCount_;
  QLineEdit* seed_;
  QLabel* creating_;
};

}  // namespace tarvix
