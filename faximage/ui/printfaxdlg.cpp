/*
 * Builds and runs the Print Fax dialog, its progress window and the InBox print progress window.
 * Unless it is in settings-only mode, CFaxPrintDlg opens the fax in its FaxPrintJob during
 * OnInitDialog and fills in the page count and default range; in both modes it loads the three
 * option groups from the global settings. Print writes back any changed options and checks the
 * range. It then hides the dialog, shows a progress window, obtains a printer and runs the job's
 * page loop on a QtPrintSurface between Begin and End. Both progress windows own an abort flag
 * that their Abort button sets, and the page loop reads it between pages.
 */
#include "faximage/ui/printfaxdlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "faximage/ui/fax_print.h"
#include "faximage/ui/print_surface.h"
#include "platform/prompter.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/shell_open.h"
#include "shell/scheduler_notifier.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// A read-only, sunken, selectable value box; its minimum width of 260 is also the width
// ShowPrinter elides the printer name to.
QLabel* ValueLabel(QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setFrameShape(QFrame::StyledPanel);
  l->setFrameShadow(QFrame::Sunken);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->setMinimumWidth(260);
  return l;
}

// A row with the button in its middle; pressing it sets the abort flag.
QHBoxLayout* CentredRow(QPushButton* abort, std::atomic<bool>& flag) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(abort);
  row->addStretch();
  // The lambda holds the flag by reference, so the flag must outlive the button; both callers pass
  // their own abort_ member, which lives as long as the button it owns.
  QObject::connect(abort, &QPushButton::clicked, [&flag] { flag.store(true); });
  return row;
}

void ProcessSomeEvents() {
  // Handles pending events for at most about 1 ms per call, so each page step stays short while an
  // Abort click can still get through.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

}  // namespace

// ---------------------------------------------------------------- 293

CFaxPrintProgressDlg::CFaxPrintProgressDlg(QWidget* parent) : PortDialog(IDD, parent) {
  setWindowTitle(QString::fromUtf8(kPrintFaxCaption));
  auto* layout = new QVBoxLayout(this);
  text_ = MakeCtl<QLabel>(IDC_TEXT);
  path_ = MakeCtl<QLabel>(IDC_PATH);
  path_->setWordWrap(true);
  path_->setMinimumWidth(360);
  QFont bold = text_->font();
  bold.setBold(true);
  text_->setFont(bold);
  layout->addWidget(text_);
  layout->addWidget(path_);
  // The button writes abort_, which AbortFlag hands to the page loop.
  layout->addLayout(CentredRow(MakeCtl<QPushButton>(IDC_ABORT, tr("&Abort Print Job")), abort_));
}

void CFaxPrintProgressDlg::ShowPage(const std::string& path, uint32_t page, uint32_t first, uint32_t last) {
  // "of" is followed by the first page, not a count: page 3 of the range 2..5 reads "Printing
  // Page: 3 of 2 through 5."
  text_->setText(QString::fromStdString(StrFormat("Printing Page: %u of %u through %u.", page, first, last)));
  path_->setText(QString::fromStdString(path));
  // repaint paints at once instead of waiting for the event loop, so the text is current while the
  // page is being drawn.
  repaint();
}

// ---------------------------------------------------------------- 313

CInboxPrintProgressDlg::CInboxPrintProgressDlg(const FaxEvent& event, QWidget* parent)
    : PortDialog(IDD, parent), pages_(event.Pages) {
  setWindowTitle(tr("Tarvix for Windows Print Fax Driver"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  // Puts a caption in column 0 and an id-bearing value label in column 1; the event's texts are
  // read as UTF-8.
  auto add = [&](int row, const QString& label, int id, const char* text) {
    grid->addWidget(new QLabel(label, this), row, 0);
    auto* value = MakeCtl<QLabel>(id, QString::fromUtf8(text));
    value->setMinimumWidth(300);
    grid->addWidget(value, row, 1);
  };
  add(0, tr("Remote ID:"), IDC_REMOTE_ID, event.RemoteId);
  add(1, tr("Subject:"), IDC_SUBJECT, event.Subject);
  add(2, tr("Filename:"), IDC_FILE_NAME, event.DestinationFile);
  layout->addLayout(grid);
  // The cast makes the argument match %lu.
  pagesText_ = MakeCtl<QLabel>(IDC_PAGES, QString::fromStdString(StrFormat("Total Pages: %lu",
                                                                             static_cast<unsigned long>(pages_))));
  layout->addWidget(pagesText_);
  auto* note = new QLabel(tr("I am driving the printer as fast as I can !"), this);
  note->setAlignment(Qt::AlignCenter);
  layout->addWidget(note);
  layout->addLayout(CentredRow(MakeCtl<QPushButton>(IDC_ABORT, tr("&Abort Print Job")), abort_));
}

void CInboxPrintProgressDlg::ShowPage(uint32_t page, uint32_t first, uint32_t last) {
  // With 12 pages, printing page 3 of 1..12 gives "Total Pages: 12 - Printing Page: 3 of 1 through
  // 12."
  pagesText_->setText(QString::fromStdString(StrFormat("Total Pages: %lu - Printing Page: %u of %u through %u.",
                                                       static_cast<unsigned long>(pages_), page, first, last)));
  repaint();
}

// ---------------------------------------------------------------- 292

CFaxPrintDlg::CFaxPrintDlg(std::string path, QWidget* parent)
    : PortDialog(IDD, parent), path_(std::move(path)), job_({}, {}) {
  Build();
}

// path_ stays empty here, and OnInitDialog never opens the job in this mode.
CFaxPrintDlg::CFaxPrintDlg(SettingsOnly, QWidget* parent) : PortDialog(IDD, parent), settingsOnly_(true), job_({}, {}) {
  Build();
}

// Both constructors share this layout; the settings-only differences are applied later in
// OnInitDialog.
void CFaxPrintDlg::Build() {
  setWindowTitle(QString::fromUtf8(kPrintFaxCaption));
  auto* layout = new QVBoxLayout(this);

  auto* printerBox = new QGroupBox(tr("Printer"), this);
  auto* printerRow = new QHBoxLayout(printerBox);
  printer_ = ValueLabel(this);
  // The id lets Ctl lookups and the shared id scheme find a widget that was not made through
  // MakeCtl.
  SetCtlId(printer_, IDC_PRINTER);
  printerRow->addWidget(printer_, 1);
  auto* setup = MakeCtl<QPushButton>(IDC_SETUP, tr("&Select/Setup Printer"));
  printerRow->addWidget(setup);
  layout->addWidget(printerBox);

  // Each box gets its own QButtonGroup, so the three option sets are exclusive separately; the
  // buttons are read back later by id through Ctl, not through the group.
  auto radioGroup = [this](const QString& title, std::initializer_list<std::pair<int, QString>> items) {
    auto* box = new QGroupBox(title, this);
    auto* v = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (const auto& [id, text] : items) {
      auto* r = MakeCtl<QRadioButton>(id, text);
      group->addButton(r);
      v->addWidget(r);
    }
    v->addStretch();
    return box;
  };
  auto* options = new QHBoxLayout;
  options->addWidget(
      radioGroup(tr("Scaling Factor"), {{IDC_API, tr("API")}, {IDC_PRE300, tr("Pre 300 X 300")}, {IDC_HP300, tr("HP 300 X 300")}}));
  options->addWidget(radioGroup(tr("Aspect"), {{IDC_ACTUAL, tr("Print Actual Fax Size")}, {IDC_SCALE, tr("Scale to Printer")}}));
  options->addWidget(radioGroup(tr("Dither"), {{IDC_NORMAL, tr("Normal")}, {IDC_LIGHT, tr("Light")}}));
  layout->addLayout(options);

  range_ = new QGroupBox(tr("Pages"), this);
  SetCtlId(range_, IDC_RANGE);
  auto* grid = new QGridLayout(range_);
  grid->addWidget(new QLabel(tr("Number of pages in fax:"), range_), 0, 0);
  pages_ = MakeCtl<QLabel>(IDC_PAGES);
  grid->addWidget(pages_, 0, 1);
  // The validator allows zero to four digits, including empty text, so 9999 is the highest
  // enterable page; Print leaves the checking of empty or out-of-range numbers to
  // ReadPageNumberText and PageRangeValid.
  auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,4}"), this);
  first_ = MakeCtl<QLineEdit>(IDC_FIRST);
  last_ = MakeCtl<QLineEdit>(IDC_LAST);
  for (auto* e : {first_, last_}) {
    e->setValidator(digits);
    e->setMaxLength(4);
    e->setMaximumWidth(70);
  }
  auto* fromLabel = new QLabel(tr("Print from page:"), range_);
  fromLabel->setBuddy(first_);
  auto* toLabel = new QLabel(tr("to page:"), range_);
  toLabel->setBuddy(last_);
  grid->addWidget(fromLabel, 1, 0);
  grid->addWidget(first_, 1, 1);
  grid->addWidget(toLabel, 1, 2);
  grid->addWidget(last_, 1, 3);
  grid->setColumnStretch(4, 1);
  layout->addWidget(range_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* print = MakeCtl<QPushButton>(IDC_PRINT, tr("&Print"));
  auto* cancel = MakeCtl<QPushButton>(IDC_CANCEL, tr("&Cancel"));
  auto* help = MakeCtl<QPushButton>(IDC_HELP, tr("&Help"));
  print->setDefault(true);
  buttons->addWidget(print);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  layout->addLayout(buttons);

  connect(setup, &QPushButton::clicked, this, [this] { SetupPrinter(); });
  connect(print, &QPushButton::clicked, this, [this] { Print(); });
  connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(kResultCancel); });
  connect(help, &QPushButton::clicked, this,
          [] { ShellOpen(QString::fromUtf8(g_Paths.HelpDir) + QStringLiteral("/brelhelp.htm")); });
}

void CFaxPrintDlg::ShowPrinter() {
  // The whole setting in the tip; the box shows as much as fits, the middle elided.
  const QString text = QString::fromUtf8(g_Settings.Texts()->PrintFaxPrnDrv);
  printer_->setToolTip(text);
  printer_->setText(printer_->fontMetrics().elidedText(text, Qt::ElideMiddle, printer_->minimumWidth()));
}

bool CFaxPrintDlg::OnInitDialog() {
  // Marks the Print Fax window as open for as long as it exists; OnDestroy clears the flag.
  WindowWords(ShellWindow::kPrintFax).open.store(1);
  if (g_Settings.TopMost.load() == 1) setWindowFlag(Qt::WindowStaysOnTopHint, true);
  CentreOnDesktop(this);
  if (settingsOnly_) {
    range_->hide();
    Ctl<QPushButton>(IDC_PRINT)->setText(tr("Apply"));
  } else {
    // NotFax and TooWide each show a message; any other error closes without one. Every failure
    // ends the dialog with Cancel and returns false.
    switch (job_.Open(path_)) {
      case faximage::PrintOpenError::None:
        break;
      case faximage::PrintOpenError::NotFax:
        Prompt(this, kPrintFaxCaption, "Can not print this file because it is not a valid dcx or pcx. PFDlg.",
               PromptButtons::kOk, PromptIcon::kError);
        EndDialog(kResultCancel);
        return false;
      case faximage::PrintOpenError::TooWide:
        Prompt(this, kPrintFaxCaption,
               StrFormat("Cannot Print %s.\nIt is too Wide (%u).\n296 Bytes is the Max.", path_.c_str(),
                         static_cast<unsigned>(job_.FirstPageBytesPerLine())),
               PromptButtons::kOk, PromptIcon::kError);
        EndDialog(kResultCancel);
        return false;
      default:
        EndDialog(kResultCancel);
        return false;
    }
    // The count is zero-padded, so a 7-page fax shows "0007"; the range defaults to the whole fax.
    pages_->setText(QString::fromStdString(StrFormat("%04u", job_.PageCount())));
    first_->setText(QStringLiteral("1"));
    last_->setText(QString::number(job_.PageCount()));
  }
  ShowPrinter();
  // Dither 2 selects Normal and any other value Light; ScalingFactor 1 selects API, 2 Pre 300 and
  // anything else HP 300; PrnAspect 1 selects Scale and anything else Actual. StoreOptions writes
  // back the reverse mapping.
  Ctl<QRadioButton>(g_Settings.Dither.load() == 2 ? IDC_NORMAL : IDC_LIGHT)->setChecked(true);
  const uint8_t scaling = g_Settings.ScalingFactor.load();
  Ctl<QRadioButton>(scaling == 1 ? IDC_API : scaling == 2 ? IDC_PRE300 : IDC_HP300)->setChecked(true);
  Ctl<QRadioButton>(g_Settings.PrnAspect.load() == 1 ? IDC_SCALE : IDC_ACTUAL)->setChecked(true);
  Ctl(IDC_PRINT)->setFocus();
  return true;
}

void CFaxPrintDlg::OnDestroy() {
  WindowWords(ShellWindow::kPrintFax).open.store(0);
}

void CFaxPrintDlg::StoreOptions() {
  auto store = [](const char* name, uint8_t now, uint8_t value) {
    // A setting is applied only when it changes: with Dither 1 and Normal checked, "Dither" is set
    // to "2"; with Light checked, nothing is written.
    if (now != value) ApplySetting(name, std::to_string(value));
  };
  store("Dither", g_Settings.Dither.load(), Ctl<QRadioButton>(IDC_NORMAL)->isChecked() ? 2 : 1);
  store("ScalingFactor", g_Settings.ScalingFactor.load(),
        Ctl<QRadioButton>(IDC_API)->isChecked() ? 1 : Ctl<QRadioButton>(IDC_PRE300)->isChecked() ? 2 : 3);
  store("PrnAspect", g_Settings.PrnAspect.load(), Ctl<QRadioButton>(IDC_SCALE)->isChecked() ? 1 : 0);
}

void CFaxPrintDlg::SetupPrinter() {
  if (ChoosePrinter(this)) ShowPrinter();
}

void CFaxPrintDlg::Print() {
  // The options are stored before the range check, so they are kept even when an invalid range
  // leaves the dialog open.
  StoreOptions();
  if (settingsOnly_) {
    EndDialog(kResultOk);
    return;
  }
  const uint32_t first = faximage::ReadPageNumberText(first_->text().toStdString());
  const uint32_t last = faximage::ReadPageNumberText(last_->text().toStdString());
  if (!faximage::PageRangeValid(first, last, job_.PageCount())) {
    Prompt(this, kPrintFaxCaption, "The Page Number(s) are invalid.", PromptButtons::kOk, PromptIcon::kError);
    first_->setFocus();
    return;
  }
  hide();
  // The progress window is parented to this dialog's parent because this dialog is hidden while
  // the loop runs.
  CFaxPrintProgressDlg progress(parentWidget());
  progress.Create();
  progress.show();

  std::unique_ptr<QPrinter> printer;
  // mayAsk is true, so the printer dialog may be shown once if the stored printer cannot be made.
  const PrinterChoice choice = ObtainPrinter(this, true, printer);
  if (choice != PrinterChoice::Ready) {
    Prompt(this, kPrintFaxCaption,
           choice == PrinterChoice::NoneSelected ? "No Printer selected. Unable to print fax." : kPrinterTrouble,
           PromptButtons::kOk, PromptIcon::kError);
    // Both windows are closed on every failure path, and this dialog ends with Cancel.
    progress.EndDialog(1);
    EndDialog(kResultCancel);
    return;
  }
  // Geometry comes from the printer just obtained, and the options come from the settings
  // StoreOptions has just written; both must be set before Run.
  job_.SetGeometry(PrinterGeometryOf(*printer));
  job_.SetOptions(PrintOptionsFromSettings());
  QtPrintSurface surface(*printer);
  if (!surface.Begin()) {
    Prompt(this, kPrintFaxCaption, kPrinterTrouble, PromptButtons::kOk, PromptIcon::kError);
    progress.EndDialog(1);
    EndDialog(kResultCancel);
    return;
  }
  // run_ is kept for LastRun. The callback relabels the progress window for each page, and
  // ProcessSomeEvents runs between steps so the Abort button can be clicked.
  run_ = job_.Run(
      first, last, surface, progress.AbortFlag(),
      [&](uint32_t page) { progress.ShowPage(path_, page, first, last); }, ProcessSomeEvents);
  // Only a too-wide page gets a message; other failures pass without one.
  if (run_.failed && run_.failure == faximage::PageFailure::TooWide) {
    Prompt(this, kPrintFaxCaption,
           StrFormat(kTooWideToPrint,
                     path_.c_str()),
           PromptButtons::kOk, PromptIcon::kError);
  }
  // After an abort the document is aborted and End still runs; the dialog ends with OK whether the
  // run finished, failed or was aborted.
  if (run_.aborted) surface.Abort();
  surface.End();
  progress.EndDialog(1);
  EndDialog(kResultOk);
}

}  // namespace tarvix
