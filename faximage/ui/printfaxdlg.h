// Print Fax dialog (292) with its progress window (293), and the InBox's print
// progress window (313).
//
//   CFaxPrintDlg dlg(path, viewer);        // the viewer's current fax
//   dlg.DoModal();
//   CFaxPrintDlg settings(CFaxPrintDlg::kSettingsOnly, owner);  // fax settings: Apply
//
// Print stores the three options, checks the page range ("The Page Number(s) are
// invalid." keeps the dialog open), hides the dialog and prints pages first..last on
// the printer of PrintFaxPrnDrv through the shared page loop.
#pragma once

#include <QPointer>
#include <atomic>
#include <string>

#include "faximage/print_layout.h"
#include "platform/ui/port_dialog.h"
#include "shell/faxevent.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QGroupBox;

namespace tarvix {

class CFaxPrintProgressDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 293 };
  enum { IDC_TEXT = 1444, IDC_PATH = 1445, IDC_ABORT = 1446 };
  explicit CFaxPrintProgressDlg(QWidget* parent = nullptr);
  void ShowPage(const std::string& path, uint32_t page, uint32_t first, uint32_t last);
  const std::atomic<bool>& AbortFlag() const { return abort_; }

 private:
  std::atomic<bool> abort_{false};
  QLabel* text_;
  QLabel* path_;
};

class CInboxPrintProgressDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 313 };
  enum { IDC_REMOTE_ID = 1517, IDC_SUBJECT = 1519, IDC_FILE_NAME = 1521, IDC_PAGES = 1523, IDC_ABORT = 1526 };
  explicit CInboxPrintProgressDlg(const FaxEvent& event, QWidget* parent = nullptr);
  void ShowPage(uint32_t page, uint32_t first, uint32_t last);
  const std::atomic<bool>& AbortFlag() const { return abort_; }

 private:
  std::atomic<bool> abort_{false};
  int32_t pages_;
  QLabel* pagesText_;
};

class CFaxPrintDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 292 };
  enum {
    IDC_PRINTER = 1422,
    IDC_SETUP = 1423,
    IDC_API = 1425,
    IDC_PRE300 = 1426,
    IDC_HP300 = 1427,
    IDC_ACTUAL = 1429,
    IDC_SCALE = 1430,
    IDC_NORMAL = 1432,
    IDC_LIGHT = 1433,
    IDC_RANGE = 1434,
    IDC_PAGES = 1436,
    IDC_FIRST = 1438,
    IDC_LAST = 1440,
    IDC_PRINT = 1441,
    IDC_CANCEL = 1442,
    IDC_HELP = 1443,
  };
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;
  struct SettingsOnly {};
  static constexpr SettingsOnly kSettingsOnly{};

  CFaxPrintDlg(std::string path, QWidget* parent = nullptr);
  CFaxPrintDlg(SettingsOnly, QWidget* parent = nullptr);

  uint32_t PageCount() const { return job_.PageCount(); }
  // What the last print did (for the viewer's and the tests' information).
  const faximage::PrintLoopResult& LastRun() const { return run_; }

 protected:
  bool OnInitDialog() override;
  void OnDestroy() override;

 private:
  void Build();
  void StoreOptions();
  void Print();
  void SetupPrinter();
  void ShowPrinter();

  std::string path_;
  bool settingsOnly_ = false;
  faximage::FaxPrintJob job_;
  faximage::PrintLoopResult run_;
  QLabel* printer_;
  QLineEdit* first_;
  QLineEdit* last_;
  QLabel* pages_;
  QGroupBox* range_;
};

}  // namespace tarvix
