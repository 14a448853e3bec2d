// Build Fax dialog (291): joins .pcx page files of the data folder, in the order of
// the To list, into a new DCX fax file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "faximage/dcxtools.h"
#include "platform/ui/port_dialog.h"

class QLineEdit;
class QListWidget;

namespace tarvix {

class CBuildFaxDlg : public PortDialog {
  Q_OBJECT

 public:
  // Results of DoModal: 1 closed with OK, 2 closed otherwise.
  static constexpr int kResultOk = 1;
  static constexpr int kResultCancel = 2;
  enum { IDD = 291 };
  enum {
    IDC_FROM = 1410,
    IDC_TO = 1411,
    IDC_ADD = 1412,
    IDC_ADD_ALL = 1413,
    IDC_REMOVE = 1414,
    IDC_REMOVE_ALL = 1415,
    IDC_FILE_NAME = 1416,
    IDC_BUILD = 1417,
    IDC_CANCEL = 1418,
    IDC_HELP = 1419,
  };

  // dataDir: the page files; faxOutDir: where the new fax is proposed; nextNumber:
  // the next fax file number.
  CBuildFaxDlg(std::string dataDir, std::string faxOutDir, std::function<uint32_t()> nextNumber,
               QWidget* parent = nullptr);
  // The program's data and faxout folders and its fax file counter.
  CBuildFaxDlg();

  // The fax built, once the dialog closed with OK after a build (else empty): the
  // viewer makes it its current fax.
  const std::string& BuiltPath() const { return work_.BuiltPath(); }

 protected:
  bool OnInitDialog() override;

 private:
  void OnFromChanged(int row);
  void Add();
  void AddAll();
  void Remove();
  void RemoveAll();
  void Build();

  faximage::DcxBuildFax work_;
  QListWidget* from_;
  QListWidget* to_;
  QLineEdit* fileName_;
  QString pickedName_;   // the From list's remembered selection
  int pickedIndex_ = 0;  // the To list's remembered selection
};

}  // namespace tarvix
