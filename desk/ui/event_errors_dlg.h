// The Event Errors window (278), which explains one event error number, and the Fax On
// Demand dialog (316) over fod.fbk. Their texts and the book are desk/event_errors.h and
// desk/fod_book.h.
//
//   CEventErrorsDlg errors(2021);  errors.DoModal();
//   CFaxOnDemandDlg fod(book_path, true);  fod.DoModal();   // true: opened from the monitor
#pragma once

#include <functional>
#include <string>

#include "platform/ui/port_dialog.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace tarvix {

// The report of the last failed e-mail send (number 2055) that the mail code offers.
void SetLastEmailErrorRunner(std::function<void()> runner);

class CEventErrorsDlg : public PortDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 278,
    IDC_TEXT = 1272,
    IDC_LINE_SPEED = 1273,
    IDC_PORT_SPEED = 1274,
    IDC_SET_SPEED = 1275,
    IDC_MEANING = 1276,
    IDC_QA = 1277,
    IDC_CLOSE = 1278,
    IDC_HELP_LINK = 1271  // what the error means on Linux (help page errors.htm)
  };
  explicit CEventErrorsDlg(unsigned number, QWidget* parent = nullptr);
  QString Text() const;

 protected:
  bool OnInitDialog() override;

 private:
  unsigned number_;
  QPlainTextEdit* text_;
};

class CFaxOnDemandDlg : public PortDialog {
  Q_OBJECT
 public:
  enum {
    IDD = 316,
    IDC_NUMBER = 1279,
    IDC_NAME = 1280,
    IDC_ADD = 1281,
    IDC_DEMAND = 1282,
    IDC_LIST = 1283,
    IDC_REMOVE = 1284,
    IDC_CANCEL = 1285,
    IDC_HELP = 1286,
    ID_SELECTION_CHANGED = 1287
  };
  CFaxOnDemandDlg(std::string book_path, bool from_monitor, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;

 private:
  void AddEntry(const std::string& entry);
  std::string path_;
  bool fromMonitor_;
  QLineEdit* name_;
  QLineEdit* number_;
  QListWidget* list_;
};

}  // namespace tarvix
