// Dialogs that keep the FaxBooks themselves and their column names:
//   CMaintainFaxBooksDlg (328)  lists the books of faxnums, makes one current, runs
//                               New (329), Rename (331) and Delete (330)
//   CFaxBookHeadersDlg (332)    renames the eight header buttons
// Each takes its inputs in the constructor and gives its results through accessors.
#pragma once

#include <array>
#include <string>

#include "desk/faxbook.h"
#include "platform/ui/port_dialog.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace tarvix {

class CMaintainFaxBooksDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 328, IDC_CURRENT = 1743, IDC_LIST = 1744, IDC_NEW = 1745, IDC_DELETE = 1746, IDC_RENAME = 1747,
         IDC_CLOSE = 1748, IDC_HELP = 1749 };
  CMaintainFaxBooksDlg(std::string faxnums_dir, std::string current_path, QWidget* parent = nullptr);
  // The current book when the dialog closed ("" when none).
  const std::string& CurrentPath() const { return path_; }

 private:
  void Fill();
  void Choose(int row);
  void New();
  void Rename();
  void Delete();

  std::string faxnumsDir_;
  std::string path_;
  QLabel* current_;
  QListWidget* list_;
};

class CNewFaxBookDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 329, IDC_NAME = 1751, IDC_COUNT = 1752, IDC_OK = 1753, IDC_CANCEL = 1754, IDC_HELP = 1755 };
  CNewFaxBookDlg(std::string faxnums_dir, QWidget* parent = nullptr);
  const std::string& CreatedPath() const { return path_; }

 private:
  std::string faxnumsDir_;
  std::string path_;
};

class CRenameFaxBookDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 331, IDC_CURRENT = 1760, IDC_NAME = 1761, IDC_OK = 1762, IDC_CANCEL = 1763 };
  CRenameFaxBookDlg(std::string faxnums_dir, std::string current_path, QWidget* parent = nullptr);
  const std::string& Path() const { return path_; }

 protected:
  bool OnInitDialog() override;

 private:
  std::string faxnumsDir_;
  std::string path_;
};

class CDeleteFaxBookDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 330, IDC_NAME = 1757, IDC_OK = 1758, IDC_CANCEL = 1759 };
  CDeleteFaxBookDlg(std::string current_path, QWidget* parent = nullptr);
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class CFaxBookHeadersDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 332, IDC_OK = 1739, IDC_DEFAULTS = 1740, IDC_CANCEL = 1741, IDC_HELP = 1738 };
  // Labels 1722, 1724, 1726 ... 1736; edit boxes 1723, 1725, 1727 ... 1737.
  static constexpr int LabelId(int field) { return field == 0 ? 1722 : field == 1 ? 1724 : 1726 + 2 * (field - 2); }
  static constexpr int EditId(int field) { return LabelId(field) + 1; }
  CFaxBookHeadersDlg(const tarvix::FaxBookHeaderNames& names, QWidget* parent = nullptr);
  const tarvix::FaxBookHeaderNames& Names() const { return names_; }

 private:
  tarvix::FaxBookHeaderNames names_;
  std::array<QLineEdit*, tarvix::kFaxBookFields> edits_{};
};

}  // namespace tarvix
