/*
 * Builds the FaxBooks window's entry and bulk dialogs (add entries, export, duplicate removal with
 * its progress window, import and search) and runs the whole duplicate removal. Most dialogs only
 * gather choices: they check them through helper calls, end with 1 on success or 2 on cancel, and
 * keep the results for accessors. RunRemoveDuplicates asks for the fields, then runs
 * RemoveFaxBookDuplicates on a worker thread while the GUI thread keeps pumping events. The worker
 * reports counters through a bridge that posts them to the progress window, and an abort flag
 * shared by reference lets that window stop the work. Search settings live in one static object
 * that the search dialog reads when it opens and writes when it closes.
 */
#include "desk/ui/faxbook_bulk_dlgs.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <unistd.h>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <thread>

#include "platform/ui/menu_font_helpers.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

using namespace tarvix;

CAddFaxBookEntryDlg::CAddFaxBookEntryDlg(FaxBookView& view, FaxBookSession& session, QWidget* parent)
    : PortDialog(IDD, parent), view_(view), session_(session) {
  setWindowTitle("Add FaxBook Entries");
  auto* grid = new QGridLayout(this);
  // One label and edit per field, labelled with the current header names; every box takes up to
  // 128 characters.
  for (int i = 0; i < kFaxBookFields; ++i) {
    grid->addWidget(MakeCtl<QLabel>(LabelId(i), QString::fromStdString(FaxBookHeaders().name[i])), i, 0);
    edits_[i] = MakeCtl<QLineEdit>(EditId(i));
    edits_[i]->setMaxLength(128);
    edits_[i]->setMinimumWidth(320);
    grid->addWidget(edits_[i], i, 1, 1, 5);
  }
  // The five buttons share the row below the fields, in columns 1 to 5.
  const std::pair<int, const char*> buttons[] = {{IDC_SAVE_EXIT, "Save/E&xit"}, {IDC_SAVE_EDIT, "&Save/Edit"},
                                                 {IDC_SAVE_CLEAR, "Save/C&lear"}, {IDC_HELP, "&Help"},
                                                 {IDC_CANCEL, "&Cancel"}};
  int column = 1;
  for (const auto& [id, text] : buttons) {
    auto* b = MakeCtl<QPushButton>(id, text);
    grid->addWidget(b, kFaxBookFields, column++);
    b->setAutoDefault(false);
    if (id == IDC_HELP) {
      b->setEnabled(false);  // the help pages are not installed yet
    } else if (id == IDC_CANCEL) {
      connect(b, &QPushButton::clicked, this, [this] { EndDialog(2); });
    } else {
      // id is copied into the capture explicitly, because a structured binding cannot be captured
      // directly before C++20.
      connect(b, &QPushButton::clicked, this, [this, id = id] { Save(id); });
    }
  }
}

void CAddFaxBookEntryDlg::Save(int button) {
  std::array<std::string, kFaxBookFields> boxes;
  for (int i = 0; i < kFaxBookFields; ++i) boxes[i] = edits_[i]->text().toStdString();
  int focus = -1;
  // When SaveNewFaxBookEntry refuses the entry it may name a field index through focus; that box
  // gets focus and all texts stay for correction.
  if (!SaveNewFaxBookEntry(view_, session_, this, boxes, &focus)) {
    if (focus >= 0) edits_[focus]->setFocus();
    return;
  }
  // saved_ counts every entry saved while the dialog was open, so Saved() can be nonzero even when
  // the dialog finally ends with Cancel.
  ++saved_;
  if (button == IDC_SAVE_EXIT) {
    EndDialog(1);
    return;
  }
  // Save/Edit keeps the texts for a similar entry and Save/Clear empties every box; both move
  // focus back to the recipient box.
  if (button == IDC_SAVE_CLEAR)
    for (QLineEdit* e : edits_) e->clear();
  edits_[kRecipient]->setFocus();
}

CExportFaxBookDlg::CExportFaxBookDlg(std::string faxnums_dir, bool all_entries, QWidget* parent)
    : PortDialog(IDD, parent), faxnumsDir_(std::move(faxnums_dir)), all_(all_entries) {
  setWindowTitle("Export FaxBook Entries to Comma Delimited file");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Export Filename", this));
  file_ = MakeCtl<QLineEdit>(IDC_FILE);
  file_->setMinimumWidth(380);
  // The box starts with the name ProposeExportName gives for the faxnums folder.
  file_->setText(QString::fromStdString(ProposeExportName(faxnumsDir_)));
  layout->addWidget(file_);
  auto* group = new QGroupBox("From the Default FaxBook, I want to Export...", this);
  auto* g = new QVBoxLayout(group);
  allButton_ = MakeCtl<QRadioButton>(IDC_ALL, "All Entries");
  auto* selected = MakeCtl<QRadioButton>(IDC_SELECTED, "Only the Selected Entries");
  g->addWidget(allButton_);
  g->addWidget(selected);
  (all_ ? allButton_ : selected)->setChecked(true);
  layout->addWidget(group);
  auto* row = new QHBoxLayout;
  auto* exportButton = MakeCtl<QPushButton>(IDC_EXPORT, "Export Entries");
  auto* help = MakeCtl<QPushButton>(IDC_HELP, "&Help");
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, "&Cancel");
  help->setEnabled(false);
  exportButton->setDefault(true);
  row->addWidget(exportButton);
  row->addWidget(help);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(exportButton, &QPushButton::clicked, this, [this] { Export(); });
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
}

void CExportFaxBookDlg::Export() {
  const std::string path = file_->text().toStdString();
  std::string proposed;
  // When PrepareExportFile refuses the path, its proposed name replaces the text and the dialog
  // stays open.
  if (!PrepareExportFile(this, faxnumsDir_, path, &proposed)) {
    file_->setText(QString::fromStdString(proposed));
    return;
  }
  // Path and choice are stored only on success, so after Cancel AllEntries still returns the
  // constructor's value.
  path_ = path;
  all_ = allButton_->isChecked();
  EndDialog(1);
}

CRemoveDuplicatesDlg::CRemoveDuplicatesDlg(const std::string& book_path, std::array<bool, kFaxBookFields> checked,
                                           QWidget* parent)
    : PortDialog(IDD, parent), checked_(checked) {
  setWindowTitle("Remove Duplicate Entries from FaxBook");
  auto* layout = new QVBoxLayout(this);
  auto* text = MakeCtl<QPlainTextEdit>(IDC_TEXT);
  text->setReadOnly(true);
  QString intro = QString::fromStdString(RemoveDuplicatesIntro(book_path));
  // Line breaks are turned from CRLF to LF before the text reaches the box.
  intro.replace("\r\n", "\n");
  text->setPlainText(intro);
  text->setMinimumSize(420, 170);
  layout->addWidget(text);
  auto* grid = new QGridLayout;
  for (int i = 0; i < kFaxBookFields; ++i) {
    boxes_[i] = MakeCtl<QCheckBox>(IDC_FIRST_FIELD + i, QString::fromStdString(FaxBookHeaders().name[i]));
    boxes_[i]->setChecked(checked_[i]);
    // Four boxes per row: field 5 lands in row 1, column 1, and its id is IDC_FIRST_FIELD + 5 =
    // 1677.
    grid->addWidget(boxes_[i], i / 4, i % 4);
  }
  layout->addLayout(grid);
  auto* row = new QHBoxLayout;
  auto* ok = MakeCtl<QPushButton>(IDC_OK, "&OK");
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, "&Cancel");
  ok->setDefault(true);
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
}

void CRemoveDuplicatesDlg::Ok() {
  bool any = false;
  // Every box is copied into checked_ before the test, so a refused OK still leaves checked_ all
  // false, though the dialog stays open.
  for (int i = 0; i < kFaxBookFields; ++i) any |= (checked_[i] = boxes_[i]->isChecked());
  if (!any) {
    Prompt(this, kFaxBooksCaption, "You MUST select at least one field.", PromptButtons::kOk,
           PromptIcon::kInformation);
    return;
  }
  EndDialog(1);
}

CRemoveDuplicatesProgressDlg::CRemoveDuplicatesProgressDlg(std::atomic<bool>& abort, QWidget* parent)
    : PortDialog(IDD, parent), abort_(abort) {
  setWindowTitle("Tarvix Remove Duplicate Fax Numbers");
  // A TopMost setting of 1 keeps the progress window above other windows.
  if (g_Settings.TopMost.load() == 1) setWindowFlag(Qt::WindowStaysOnTopHint, true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeCtl<QLabel>(IDC_HEADING, "Removing Duplicate Fax Numbers"));
  counters_ = MakeCtl<QLabel>(IDC_COUNTERS);
  counters_->setFont(CreateFixedFont());
  counters_->setMinimumWidth(440);
  layout->addWidget(counters_);
  auto* abortButton = MakeCtl<QPushButton>(IDC_ABORT, "Abort");
  layout->addWidget(abortButton);
  // Abort only raises the shared flag; the worker has to notice it, and the window stays until
  // RunRemoveDuplicates ends it.
  connect(abortButton, &QPushButton::clicked, this, [this] { abort_ = true; });
  abortButton->setFocus();
}

void CRemoveDuplicatesProgressDlg::ShowCountersLater(const std::string& text) {
  // The text is converted on the calling thread and captured by value; the queued call then runs
  // setText on the label's own thread, the GUI thread.
  QMetaObject::invokeMethod(counters_, [label = counters_, t = QString::fromStdString(text)] { label->setText(t); },
                            Qt::QueuedConnection);
}

void CRemoveDuplicatesProgressDlg::closeEvent(QCloseEvent* e) {
  // Closing the window counts as an abort, but the close itself is ignored, so the window remains
  // until the run ends.
  abort_ = true;
  e->ignore();
}

void CRemoveDuplicatesProgressDlg::reject() {
  // Escape comes here; it only aborts and does not hide the window.
  abort_ = true;
}

namespace {

// Adapts the progress window to the view RemoveFaxBookDuplicates reports to; both calls come from
// the worker thread.
class ProgressBridge : public DuplicateRemovalView {
 public:
  explicit ProgressBridge(CRemoveDuplicatesProgressDlg& dlg) : dlg_(dlg) {}
  void ShowCounters(const std::string& text) override { dlg_.ShowCountersLater(text); }
  // Sleeps the worker thread, not the GUI thread.
  void Pause(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

 private:
  CRemoveDuplicatesProgressDlg& dlg_;
};

}  // namespace

bool RunRemoveDuplicates(QWidget* owner, const std::string& book_path, std::array<bool, kFaxBookFields>& checked) {
  CRemoveDuplicatesDlg ask(book_path, checked, owner);
  // Cancel returns false and leaves checked as passed; on OK the caller's checked keeps the new
  // fields for the next run.
  if (ask.DoModal() != 1) return false;
  checked = ask.Checked();
  std::atomic<bool> abort{false};
  std::atomic<bool> done{false};
  CRemoveDuplicatesProgressDlg progress(abort, owner);
  // Shown modeless so this function keeps control and can pump events while the worker runs.
  progress.Create();
  progress.show();
  DuplicateRemovalResult result;
  ProgressBridge bridge(progress);
  // The lambda captures locals by reference; join below runs before they go out of scope. done is
  // set only after result is written, so leaving the loop means the result is complete.
  std::thread worker([&] {
    result = RemoveFaxBookDuplicates(book_path, checked, abort, bridge);
    done = true;
  });
  while (!done.load()) PumpFor(100);
  worker.join();
  // Delivers any counter texts the worker queued before the window is ended.
  QCoreApplication::processEvents();
  progress.EndDialog(0);
  // An aborted run returns false even when entries were removed.
  return result.removed && !abort.load();
}

CImportFaxBookDlg::CImportFaxBookDlg(std::string faxnums_dir, FileChooser chooser, QWidget* parent)
    : PortDialog(IDD, parent), faxnumsDir_(std::move(faxnums_dir)), chooser_(std::move(chooser)) {
  setWindowTitle("Open Comma Delimited File for Import");
  // Without a chooser the standard open-file dialog is used, with the chosen filter preselected;
  // passing a chooser replaces it.
  if (!chooser_) {
    chooser_ = [this](const QString& title, const QString& folder, const QString& filters, const QString& selected) {
      QString chosen = selected;
      return QFileDialog::getOpenFileName(this, title, folder, filters, &chosen).toStdString();
    };
  }
  auto* layout = new QVBoxLayout(this);
  auto* kindGroup = new QGroupBox("The File I Select will be...", this);
  auto* k = new QVBoxLayout(kindGroup);
  kind_[0] = MakeCtl<QRadioButton>(IDC_COMMA, "Comma Delimited Entries");
  kind_[1] = MakeCtl<QRadioButton>(IDC_LIST, "List of Fax Numbers");
  for (QRadioButton* b : kind_) {
    b->setAutoExclusive(false);  // neither is checked when the dialog opens
    k->addWidget(b);
    // Exclusivity is done by hand: clicking one button unchecks the other, while neither starts
    // checked.
    connect(b, &QRadioButton::clicked, this, [this, b] {
      for (QRadioButton* other : kind_) other->setChecked(other == b);
    });
  }
  layout->addWidget(kindGroup);
  auto* extGroup = new QGroupBox("Select File by File Extension", this);
  auto* e = new QHBoxLayout(extGroup);
  const char* exts[] = {"*.txt", "*.csv", "*.asc", "*.del", "*.*"};
  for (int i = 0; i < 5; ++i) {
    // Ids run from IDC_EXT_TXT, 1766, to IDC_EXT_ALL, 1770; *.txt starts checked.
    ext_[i] = MakeCtl<QRadioButton>(IDC_EXT_TXT + i, exts[i]);
    e->addWidget(ext_[i]);
  }
  ext_[0]->setChecked(true);
  layout->addWidget(extGroup);
  auto* row = new QHBoxLayout;
  auto* select = MakeCtl<QPushButton>(IDC_SELECT, "Select File");
  auto* help = MakeCtl<QPushButton>(IDC_HELP, "&Help");
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, "&Cancel");
  help->setEnabled(false);
  select->setDefault(true);
  row->addWidget(select);
  row->addWidget(help);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(select, &QPushButton::clicked, this, [this] { Select(); });
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
}

void CImportFaxBookDlg::Select() {
  // A kind must be picked before the file dialog opens; otherwise the user is told and the dialog
  // stays.
  if (!kind_[0]->isChecked() && !kind_[1]->isChecked()) {
    Prompt(this, kFaxBooksCaption,
           "You need to select the type of import file that you are going to be importing from.\n\nGo back to the [The "
           "File I Select will be...] section and select either the [Comma Delimited Entries] radio button or the "
           "[List of Fax Numbers] radio button.",
           PromptButtons::kOk, PromptIcon::kInformation);
    return;
  }
  const QString filters[] = {"Comma Delimited or List (*.txt)", "Comma Delimited or List (*.csv)",
                             "Comma Delimited or List (*.asc)", "Comma Delimited or List (*.del)", "All Files (*)"};
  // Starts at All Files and only the first four buttons are tested, so *.* keeps it; with *.csv
  // checked, the second filter is preselected.
  QString selected = filters[4];
  for (int i = 0; i < 4; ++i)
    if (ext_[i]->isChecked()) selected = filters[i];
  QStringList list;
  for (const QString& f : filters) list << f;
  const std::string file = chooser_("Open Comma Delimited or List of Fax Numbers Import File",
                                    QString::fromStdString(faxnumsDir_), list.join(";;"), selected);
  // An empty result ends the whole import dialog with 2, not just the file choice.
  if (file.empty()) {
    EndDialog(2);
    return;
  }
  // A file that cannot be read is reported with code FB13 and the dialog stays open for another
  // try.
  if (::access(file.c_str(), R_OK) != 0) {
    Prompt(this, kFaxBooksCaption, StrFormat("FB13, While importing to a FaxBook, could not open:\n%s", file.c_str()),
           PromptButtons::kOk, PromptIcon::kError);
    return;
  }
  file_ = file;
  EndDialog(1);
}

FaxBookSearchSettings& FaxBookSearchState() {
  // One settings object for the whole run, made on first call and shared by every search dialog.
  static FaxBookSearchSettings state;
  return state;
}

CSearchFaxBookDlg::CSearchFaxBookDlg(int field, QWidget* parent) : PortDialog(IDD, parent) {
  FaxBookSearchSettings& st = FaxBookSearchState();
  // Every opening clears find_down, so Find Down must be pressed again to set it.
  st.find_down = false;
  // field indexes the header names, so it must be a field number; a negative field means all
  // fields.
  setWindowTitle(field >= 0 ? QString("Search the FaxBook [%1] Field")
                                  .arg(QString::fromStdString(FaxBookHeaders().name[field]))
                            : QString("Search the FaxBook in All Fields"));
  auto* grid = new QGridLayout(this);
  auto* label = new QLabel("S&earch String", this);
  grid->addWidget(label, 0, 0);
  text_ = MakeCtl<QLineEdit>(IDC_TEXT);
  label->setBuddy(text_);
  text_->setMaxLength(128);
  text_->setText(QString::fromStdString(st.text));
  text_->setMinimumWidth(300);
  grid->addWidget(text_, 0, 1, 1, 3);
  case_ = MakeCtl<QCheckBox>(IDC_CASE, "Case &Sensitive");
  case_->setChecked(st.case_sensitive);
  grid->addWidget(case_, 1, 1);
  auto* phrase = MakeCtl<QRadioButton>(IDC_PHRASE, "Field or &Phrase Within the Field");
  whole_ = MakeCtl<QRadioButton>(IDC_WHOLE, "&Whole Field Only");
  (st.whole_field ? whole_ : phrase)->setChecked(true);
  // Whole-field mode is written as soon as it toggles, so it sticks even after Cancel, while text
  // and case are written only by Find.
  connect(whole_, &QRadioButton::toggled, this, [](bool on) { FaxBookSearchState().whole_field = on; });
  grid->addWidget(phrase, 2, 1);
  grid->addWidget(whole_, 3, 1);
  const std::pair<int, const char*> buttons[] = {
      {IDC_FIRST, "Find &First"}, {IDC_NEXT, "Find &Next"}, {IDC_DOWN, "Find &Down"}, {IDC_CANCEL, "&Cancel"}};
  int column = 0;
  for (const auto& [id, label] : buttons) {
    auto* b = MakeCtl<QPushButton>(id, label);
    grid->addWidget(b, 4, column++);
    if (id == IDC_CANCEL)
      connect(b, &QPushButton::clicked, this, [this] { EndDialog(2); });
    else
      connect(b, &QPushButton::clicked, this, [this, id = id] { Find(id); });
  }
}

void CSearchFaxBookDlg::Find(int button) {
  FaxBookSearchSettings& st = FaxBookSearchState();
  // Find First and Find Down restart at row 0; Find Next leaves start_row unchanged.
  if (button == IDC_FIRST) st.start_row = 0;
  if (button == IDC_DOWN) {
    st.find_down = true;
    st.start_row = 0;
  }
  st.case_sensitive = case_->isChecked();
  st.text = text_->text().toStdString();
  EndDialog(1);
}

}  // namespace tarvix
