/*
 * Runs the FaxBook housekeeping dialogs: the maintain list, the new, rename and delete dialogs it
 * opens, and the header-name editor. The maintain dialog keeps the chosen book in path_. Each
 * child dialog gets a copy of that path or of the faxnums folder, and on OK its resulting path
 * replaces path_; Fill then rebuilds the list and works out again which row is current. Child
 * dialogs end with 1 on success and 2 on cancel, and hand back their outcome through the path or
 * names their accessors return. The header dialog edits a copy of the names and writes the boxes
 * into it only on OK.
 */
#include "desk/ui/faxbook_books_dlgs.h"

#include <unistd.h>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/menu_font_helpers.h"

namespace tarvix {

using namespace tarvix;

namespace {

// Adds the button to the row and turns off auto-default, so Enter triggers only a button that the
// dialog marks with setDefault, not whichever button has focus.
QPushButton* Button(PortDialog* d, QLayout* row, QPushButton* b) {
  row->addWidget(b);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

CMaintainFaxBooksDlg::CMaintainFaxBooksDlg(std::string faxnums_dir, std::string current_path, QWidget* parent)
    : PortDialog(IDD, parent), faxnumsDir_(std::move(faxnums_dir)), path_(std::move(current_path)) {
  setWindowTitle("Maintain FaxBooks");
  auto* layout = new QVBoxLayout(this);
  current_ = MakeCtl<QLabel>(IDC_CURRENT);
  layout->addWidget(current_);
  list_ = MakeCtl<QListWidget>(IDC_LIST);
  list_->setFont(CreateFixedFontNew());
  list_->setMinimumSize(300, 200);
  layout->addWidget(list_);
  auto* row = new QHBoxLayout;
  auto* help = Button(this, row, MakeCtl<QPushButton>(IDC_HELP, "&Help"));
  help->setEnabled(false);
  connect(Button(this, row, MakeCtl<QPushButton>(IDC_NEW, "&New")), &QPushButton::clicked, this, [this] { New(); });
  connect(Button(this, row, MakeCtl<QPushButton>(IDC_RENAME, "&Rename")), &QPushButton::clicked, this,
          [this] { Rename(); });
  connect(Button(this, row, MakeCtl<QPushButton>(IDC_DELETE, "&Delete")), &QPushButton::clicked, this,
          [this] { Delete(); });
  connect(Button(this, row, MakeCtl<QPushButton>(IDC_CLOSE, "&Close")), &QPushButton::clicked, this,
          [this] { EndDialog(1); });
  layout->addLayout(row);
  // Choosing a row makes that book current at once; a double click ends with 1 just as Close does.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int r) { Choose(r); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { EndDialog(1); });
  // Filled in the constructor, so CurrentPath is already settled before the dialog is shown.
  Fill();
}

void CMaintainFaxBooksDlg::Fill() {
  // Signals stay blocked while the list is cleared, refilled and given its current row, so none of
  // that reaches Choose; Fill sets path_ and the label itself.
  QSignalBlocker block(list_);
  list_->clear();
  // An empty or missing path falls back to the sample book's path, so after a delete, or with
  // nothing chosen, the sample book is made current when it is listed.
  if (path_.empty() || ::access(path_.c_str(), F_OK) != 0) path_ = SampleFaxBookPath(faxnumsDir_);
  const std::string name = FaxBookFileName(path_);
  int current = -1;
  for (const std::string& book : ListFaxBooks(faxnumsDir_)) {
    // Names compare without case; if two listed books differ only in case, the last one wins.
    if (EqualNoCase(book, name)) current = list_->count();
    list_->addItem(QString::fromStdString(book));
  }
  if (current >= 0) {
    list_->setCurrentRow(current);
    current_->setText(QString::fromStdString(name));
  } else {
    // When the book is not listed, no book is current: CurrentPath becomes "" and the label
    // empties. The first row is only highlighted, because setSelected does not make it current and
    // the blocked signal could not reach Choose anyway.
    path_.clear();
    current_->clear();
    if (list_->count() > 0) list_->item(0)->setSelected(true);  // highlighted, not current
  }
}

void CMaintainFaxBooksDlg::Choose(int row) {
  // A row of -1 means the list has no current row; nothing changes then.
  if (row < 0) return;
  const std::string name = list_->item(row)->text().toStdString();
  // path_ is rebuilt only when the name differs, so picking the current book again keeps its
  // existing path rather than one joined from faxnums and the list text.
  if (!EqualNoCase(name, FaxBookFileName(path_))) path_ = faxnumsDir_ + "/" + name;
  current_->setText(QString::fromStdString(name));
}

void CMaintainFaxBooksDlg::New() {
  CNewFaxBookDlg dlg(faxnumsDir_, this);
  // The list is refilled even on cancel; on OK the created book becomes current if Fill finds it
  // listed.
  if (dlg.DoModal() == 1) path_ = dlg.CreatedPath();
  Fill();
}

void CMaintainFaxBooksDlg::Rename() {
  // Nothing opens when CheckSampleFaxBook returns true for the current path.
  if (CheckSampleFaxBook(this, path_, 0, nullptr)) return;
  CRenameFaxBookDlg dlg(faxnumsDir_, path_, this);
  if (dlg.DoModal() == 1) {
    // Fill runs only on OK, and looks the renamed path up in the list again.
    path_ = dlg.Path();
    Fill();
  }
}

void CMaintainFaxBooksDlg::Delete() {
  if (CheckSampleFaxBook(this, path_, 0, nullptr)) return;
  CDeleteFaxBookDlg dlg(path_, this);
  if (dlg.DoModal() == 1) {
    // path_ takes whatever DeleteFaxBook left in it; if that file no longer exists, Fill falls
    // back to the sample book.
    path_ = dlg.Path();
    Fill();
  }
}

CNewFaxBookDlg::CNewFaxBookDlg(std::string faxnums_dir, QWidget* parent)
    : PortDialog(IDD, parent), faxnumsDir_(std::move(faxnums_dir)) {
  setWindowTitle("Create New FaxBook");
  auto* layout = new QVBoxLayout(this);
  auto* name = MakeCtl<QLineEdit>(IDC_NAME);
  // The limit counts characters, while the counter shows UTF-8 bytes, so 100 letters "é" display
  // as 200/130 though the box accepts them.
  name->setMaxLength(130);
  name->setFont(CreateFixedFont());
  name->setMinimumWidth(320);
  auto* count = MakeCtl<QLabel>(IDC_COUNT, "0/130");
  layout->addWidget(name);
  layout->addWidget(count);
  connect(name, &QLineEdit::textChanged, this,
          [count](const QString& t) { count->setText(QString("%1/%2").arg(t.toUtf8().size()).arg(130)); });
  auto* row = new QHBoxLayout;
  auto* ok = Button(this, row, MakeCtl<QPushButton>(IDC_OK, "&OK"));
  auto* cancel = Button(this, row, MakeCtl<QPushButton>(IDC_CANCEL, "&Cancel"));
  Button(this, row, MakeCtl<QPushButton>(IDC_HELP, "&Help"))->setEnabled(false);
  ok->setDefault(true);
  layout->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
  connect(ok, &QPushButton::clicked, this, [this, name] {
    std::string back;
    // CreateFaxBook writes the new book's path into path_; any result but 1 keeps the dialog open,
    // with the text it returns put back in the box for another try.
    if (CreateFaxBook(this, faxnumsDir_, name->text().toStdString(), &path_, &back) == 1) {
      EndDialog(1);
      return;
    }
    name->setText(QString::fromStdString(back));
    name->setFocus();
  });
}

CRenameFaxBookDlg::CRenameFaxBookDlg(std::string faxnums_dir, std::string current_path, QWidget* parent)
    : PortDialog(IDD, parent), faxnumsDir_(std::move(faxnums_dir)), path_(std::move(current_path)) {
  setWindowTitle("Rename FaxBook");
  auto* layout = new QVBoxLayout(this);
  auto* current = MakeCtl<QLabel>(IDC_CURRENT, QString::fromStdString(FaxBookFileName(path_)));
  auto* name = MakeCtl<QLineEdit>(IDC_NAME);
  // Renaming allows 126 characters, against 130 when creating.
  name->setMaxLength(126);
  name->setMinimumWidth(300);
  current->setFont(CreateFixedFont());
  name->setFont(CreateFixedFont());
  layout->addWidget(current);
  layout->addWidget(name);
  auto* row = new QHBoxLayout;
  auto* ok = Button(this, row, MakeCtl<QPushButton>(IDC_OK, "&OK"));
  auto* cancel = Button(this, row, MakeCtl<QPushButton>(IDC_CANCEL, "&Cancel"));
  ok->setDefault(true);
  layout->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
  connect(ok, &QPushButton::clicked, this, [this, name] {
    std::string back;
    // RenameFaxBook updates path_ in place through its pointer; on failure the box takes the
    // returned text and the dialog stays open.
    if (RenameFaxBook(this, faxnumsDir_, &path_, name->text().toStdString(), &back) == 1) {
      EndDialog(1);
      return;
    }
    name->setText(QString::fromStdString(back));
    name->setFocus();
  });
}

bool CRenameFaxBookDlg::OnInitDialog() {
  // When RenameFaxBookAllowed refuses the current path, the dialog ends with 2 before it is used,
  // so the caller sees a cancel.
  if (!RenameFaxBookAllowed(this, path_)) {
    EndDialog(2);
    return false;
  }
  return true;
}

CDeleteFaxBookDlg::CDeleteFaxBookDlg(std::string current_path, QWidget* parent)
    : PortDialog(IDD, parent), path_(std::move(current_path)) {
  setWindowTitle("Delete FaxBook");
  auto* layout = new QVBoxLayout(this);
  auto* name = MakeCtl<QLabel>(IDC_NAME, QString::fromStdString(FaxBookFileName(path_)));
  name->setFont(CreateFixedFont());
  layout->addWidget(name);
  auto* row = new QHBoxLayout;
  auto* ok = Button(this, row, MakeCtl<QPushButton>(IDC_OK, "&OK"));
  auto* cancel = Button(this, row, MakeCtl<QPushButton>(IDC_CANCEL, "&Cancel"));
  // Cancel is both default and focused, so Enter cancels rather than deletes.
  cancel->setDefault(true);
  cancel->setFocus();
  layout->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
  connect(ok, &QPushButton::clicked, this, [this] {
    // The dialog ends with 1 whatever DeleteFaxBook does; Path() then returns what that call left
    // in path_.
    DeleteFaxBook(&path_);
    EndDialog(1);
  });
}

CFaxBookHeadersDlg::CFaxBookHeadersDlg(const FaxBookHeaderNames& names, QWidget* parent)
    : PortDialog(IDD, parent), names_(names) {
  setWindowTitle("Re-Define FaxBooks Header Buttons");
  auto* grid = new QGridLayout(this);
  // A default-constructed name set, captured by copy for the Default Settings button.
  const FaxBookHeaderNames defaults;
  for (int i = 0; i < kFaxBookFields; ++i) {
    // The labels show the names as passed in and do not follow edits.
    grid->addWidget(MakeCtl<QLabel>(LabelId(i), QString::fromStdString(names_.name[i])), i, 0);
    edits_[i] = MakeCtl<QLineEdit>(EditId(i), QString::fromStdString(names_.name[i]));
    // The first two fields allow 129 characters, the others 32.
    edits_[i]->setMaxLength(i < 2 ? 129 : 32);
    edits_[i]->setMinimumWidth(260);
    grid->addWidget(edits_[i], i, 1, 1, 4);
  }
  auto* row = new QHBoxLayout;
  auto* ok = Button(this, row, MakeCtl<QPushButton>(IDC_OK, "&OK"));
  auto* defaultsButton = Button(this, row, MakeCtl<QPushButton>(IDC_DEFAULTS, "Default Settings"));
  auto* cancel = Button(this, row, MakeCtl<QPushButton>(IDC_CANCEL, "&Cancel"));
  Button(this, row, MakeCtl<QPushButton>(IDC_HELP, "&Help"))->setEnabled(false);
  ok->setDefault(true);
  grid->addLayout(row, kFaxBookFields, 0, 1, 5);
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
  // Defaults only refill the boxes; names_ is untouched until OK, so Cancel after Default Settings
  // keeps the old names.
  connect(defaultsButton, &QPushButton::clicked, this, [this, defaults] {
    for (int i = 0; i < kFaxBookFields; ++i) edits_[i]->setText(QString::fromStdString(defaults.name[i]));
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    std::array<std::string, kFaxBookFields> texts;
    for (int i = 0; i < kFaxBookFields; ++i) texts[i] = edits_[i]->text().toStdString();
    // All boxes are assigned together; Names() returns them after the dialog ends with 1.
    names_.Assign(texts);
    EndDialog(1);
  });
}

}  // namespace tarvix
