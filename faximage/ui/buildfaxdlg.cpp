/*
 * Dialog that builds a DCX fax from PCX page files chosen in order. Names picked in the From list
 * are copied to the To list, whose order is the page order of the new fax. pickedName_ holds the
 * last From name chosen and pickedIndex_ the To row that Remove takes out; list signals and double
 * clicks update both. OnInitDialog fills the From list and proposes a file name through work_, and
 * Build hands the To names and that name to work_.Build.
 */
#include "faximage/ui/buildfaxdlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "platform/prompter.h"
#include "platform/ui/dialog_stack.h"
#include "shell/registry.h"
#include "shell/settings.h"

namespace tarvix {

CBuildFaxDlg::CBuildFaxDlg(std::string dataDir, std::string faxOutDir, std::function<uint32_t()> nextNumber,
                           QWidget* parent)
    : PortDialog(IDD, parent), work_(std::move(dataDir), std::move(faxOutDir), std::move(nextNumber), this) {
  setWindowTitle(tr("Build Fax from pcx file(s)"));
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QGridLayout;
  from_ = MakeCtl<QListWidget>(IDC_FROM);
  to_ = MakeCtl<QListWidget>(IDC_TO);
  auto* fromLabel = new QLabel(tr("&From pcx list box:"), this);
  fromLabel->setBuddy(from_);
  auto* toLabel = new QLabel(tr("&To pcx list box:"), this);
  toLabel->setBuddy(to_);
  auto* middle = new QVBoxLayout;
  auto* add = MakeCtl<QPushButton>(IDC_ADD, tr("&Add pcx >>"));
  auto* addAll = MakeCtl<QPushButton>(IDC_ADD_ALL, tr("A&dd All >>"));
  auto* remove = MakeCtl<QPushButton>(IDC_REMOVE, tr("&Remove PCX"));
  auto* removeAll = MakeCtl<QPushButton>(IDC_REMOVE_ALL, tr("Remove A&ll"));
  middle->addStretch();
  for (auto* b : {add, addAll, remove, removeAll}) middle->addWidget(b);
  middle->addStretch();
  lists->addWidget(fromLabel, 0, 0);
  lists->addWidget(toLabel, 0, 2);
  lists->addWidget(from_, 1, 0);
  lists->addLayout(middle, 1, 1);
  lists->addWidget(to_, 1, 2);
  layout->addLayout(lists);
  fileName_ = MakeCtl<QLineEdit>(IDC_FILE_NAME);
  auto* nameLabel = new QLabel(tr("Build Fax (dcx) file &name:"), this);
  nameLabel->setBuddy(fileName_);
  layout->addWidget(nameLabel);
  layout->addWidget(fileName_);
  auto* buttons = new QHBoxLayout;
  auto* build = MakeCtl<QPushButton>(IDC_BUILD, tr("&Build"));
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, tr("&Cancel"));
  auto* help = MakeCtl<QPushButton>(IDC_HELP, tr("&Help"));
  build->setDefault(true);
  buttons->addWidget(build);
  buttons->addWidget(cancel);
  buttons->addWidget(help);  // nothing is bound to Help in this dialog
  layout->addLayout(buttons);

  connect(from_, &QListWidget::currentRowChanged, this, [this](int row) { OnFromChanged(row); });
  connect(from_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    pickedName_ = item->text();
    Add();
  });
  // A row of -1, which the list reports when it has no current row, becomes 0.
  connect(to_, &QListWidget::currentRowChanged, this, [this](int row) { pickedIndex_ = row < 0 ? 0 : row; });
  connect(to_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    pickedIndex_ = to_->row(item);
    Remove();
  });
  connect(add, &QPushButton::clicked, this, [this] { Add(); });
  connect(addAll, &QPushButton::clicked, this, [this] { AddAll(); });
  connect(remove, &QPushButton::clicked, this, [this] { Remove(); });
  connect(removeAll, &QPushButton::clicked, this, [this] { RemoveAll(); });
  connect(build, &QPushButton::clicked, this, [this] { Build(); });
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(kResultCancel); });
}

// Default wiring: data and fax output folders from g_Paths, and NextDcxFileNumber for the number a
// proposed name uses.
CBuildFaxDlg::CBuildFaxDlg()
    : CBuildFaxDlg(g_Paths.DataDir, g_Paths.FaxOutDir, [] { return NextDcxFileNumber(); }) {}

bool CBuildFaxDlg::OnInitDialog() {
  CentreOnDesktop(this);
  std::vector<std::string> names;
  // Anything other than Stay, such as no page files to offer, ends the dialog cancelled before it
  // is shown.
  if (work_.ListPageFiles(names) != faximage::DcxToolOutcome::Stay) {
    EndDialog(kResultCancel);
    return false;
  }
  for (const auto& n : names) from_->addItem(QString::fromStdString(n));
  fileName_->setText(QString::fromStdString(work_.ProposeFileName()));
  // Focus starts on Build, which is also the default button, so Enter builds at once.
  Ctl(IDC_BUILD)->setFocus();
  return true;
}

void CBuildFaxDlg::OnFromChanged(int row) {
  // A negative row means the From list has no current item, and the last pick is kept.
  if (row < 0) return;
  pickedName_ = from_->item(row)->text();
  // Shift or the left mouse button held during the change adds the name at once.
  if ((QGuiApplication::keyboardModifiers() & Qt::ShiftModifier) ||
      (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
    Add();
  }
}

void CBuildFaxDlg::Add() {
  // pickedName_ stays empty until a From row has been picked; after that it keeps its value, so
  // repeated Adds append the same name again.
  if (pickedName_.isEmpty()) {
    Prompt(this, faximage::kFaxViewerCaption, "Please select a pcx file first.", PromptButtons::kOk,
           PromptIcon::kInformation);
    return;
  }
  to_->addItem(pickedName_);
}

void CBuildFaxDlg::AddAll() {
  // Every From name is appended after what is already in the To list; names already there are
  // added a second time.
  for (int i = 0; i < from_->count(); ++i) to_->addItem(from_->item(i)->text());
}

void CBuildFaxDlg::Remove() {
  // An index outside the list is ignored. Resetting to 0 makes the next Remove without a fresh
  // pick take the top entry.
  if (pickedIndex_ >= 0 && pickedIndex_ < to_->count()) delete to_->takeItem(pickedIndex_);
  pickedIndex_ = 0;
}

void CBuildFaxDlg::RemoveAll() {
  to_->clear();
  pickedIndex_ = 0;
}

void CBuildFaxDlg::Build() {
  std::vector<std::string> names;
  // Names are passed in To-list order, which is the page order of the fax; an empty list is passed
  // as is.
  for (int i = 0; i < to_->count(); ++i) names.push_back(to_->item(i)->text().toStdString());
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto outcome = work_.Build(names, fileName_->text().toStdString());
  QApplication::restoreOverrideCursor();
  // Only CloseOk closes the dialog; other outcomes leave it open with both lists as they were.
  if (outcome == faximage::DcxToolOutcome::CloseOk) EndDialog(kResultOk);
}

}  // namespace tarvix
