/*
 * Two dialogs are defined here: one shows the explanation of an event error number, with buttons
 * that open help texts in a modal text view, and one keeps a Fax On Demand book file and demands a
 * fax. SetLastEmailErrorRunner stores one function, shared by every dialog, which the errors
 * dialog runs when it opens for kEventErrorFaxSendError. The Fax On Demand dialog posts every
 * button click and list selection to itself as a window command, so all of its actions go through
 * OnCommand. Each list item keeps its book entry text, and the book file is rewritten from the
 * items.
 */
#include "desk/ui/event_errors_dlg.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include "desk/event_errors.h"
#include "desk/fod_book.h"
#include "platform/ui/shell_open.h"
#include "shell/desktop_integration.h"
#include "shell/error_help.h"
#include "platform/prompter.h"
#include "platform/ui/menu_font_helpers.h"
#include "platform/ui/message_dialog.h"
#include "shell/app_state.h"
#include "shell/captions.h"
#include "shell/settings.h"

namespace tarvix {

namespace {
// A function-local static, so there is one runner for the whole program; it stays empty until
// SetLastEmailErrorRunner is called, and each call replaces it.
std::function<void()>& LastEmailErrorRunner() {
  static std::function<void()> runner;
  return runner;
}

// The texts use CR LF line ends while Qt widgets expect LF, so each CR LF pair becomes one LF; a
// lone CR is left as it is.
QString Crlf(const std::string& text) {
  return QString::fromStdString(text).replace("\r\n", "\n");
}

// Modal: this returns only after the viewer is closed.
void ShowText(QWidget* parent, const char* title, const std::string& text) {
  CTextViewDlg view(QString::fromUtf8(title), Crlf(text), parent);
  view.DoModal();
}

// Kept with CR LF like the other help texts; Crlf converts it when it is shown.
constexpr const char* kFodHelp =
    "Fax On Demand Help\r\n\r\nA Fax On Demand service sends you a fax when you call it and choose a document. "
    "Type the service's dial string into [Fax On Demand Fax Number:] and click [Demand the Fax]. The modem dials the "
    "string and receives the fax that the service sends.\r\n\r\nExample: 1-222-333-4444,,,,,5,6,,,,,R\r\n\r\n"
    "1 is the long distance access, 222 the area code and 333-4444 the service's number. Where the ,,,,, produces a "
    "10 second pause. 5 and 6 are the selection digits of the document you want. The second ,,,,, is a pause to "
    "let the sender prepare to send, and the R will put many modems into the necessary receive mode to receive the "
    "Fax On Demand.\r\n\r\nWith modems that do not switch to receive after dialling: dial the service by hand on a "
    "telephone connected to the modem, choose the document, then click [Demand the Fax] with the fax number field "
    "left blank. The modem answers and receives the fax.\r\n\r\nSave the services you use with [Add to Fax On "
    "Demand FaxBook]; click an entry of the list to use it again.";
}  // namespace

// Passing an empty function makes OnInitDialog show the "not available" box instead of a report.
void SetLastEmailErrorRunner(std::function<void()> runner) {
  LastEmailErrorRunner() = std::move(runner);
}

CEventErrorsDlg::CEventErrorsDlg(unsigned number, QWidget* parent) : PortDialog(IDD, parent), number_(number) {
  setWindowTitle("Event Errors");
  auto* layout = new QVBoxLayout(this);
  text_ = MakeCtl<QPlainTextEdit>(IDC_TEXT);
  text_->setReadOnly(true);
  text_->setMinimumSize(560, 300);
  layout->addWidget(text_);
  auto* row1 = new QHBoxLayout;
  auto* row2 = new QHBoxLayout;
  const struct {
    int id;
    const char* text;
  } buttons[] = {{IDC_LINE_SPEED, "Modem &Line Speed"}, {IDC_PORT_SPEED, "Modem &Port Speed"},
                 {IDC_SET_SPEED, "&How to Set Modem Speed"}, {IDC_MEANING, "&Meaning of Event Errors"},
                 {IDC_QA, "&Read Q and A"},                   {IDC_CLOSE, "&Close"}};
  int n = 0;
  for (const auto& b : buttons) {
    auto* button = MakeCtl<QPushButton>(b.id, b.text);
    (n++ < 3 ? row1 : row2)->addWidget(button);
    // Each lambda captures its own button's id, so one switch serves all six buttons.
    connect(button, &QPushButton::clicked, this, [this, id = b.id] {
      switch (id) {
        case IDC_LINE_SPEED: ShowText(this, kLineSpeedTitle, LineSpeedHelpText()); break;
        case IDC_PORT_SPEED: ShowText(this, kPortSpeedTitle, PortSpeedHelpText()); break;
        case IDC_SET_SPEED: ShowText(this, kSetSpeedTitle, SetSpeedHelpText()); break;
        case IDC_MEANING: ShowText(this, kCodeListTitle, EventErrorCodeList()); break;
        case IDC_QA: PostWindowCommand(g_MainWnd.load(), ID_HELP_FAQ, 0); break;
        // Only IDC_CLOSE reaches this branch, and it ends the dialog with 1.
        default: EndDialog(1);
      }
    });
  }
  layout->addLayout(row1);
  layout->addLayout(row2);
  // The explanation speaks of Windows; the help page says what it means on Linux.
  auto* help = MakeCtl<QLabel>(IDC_HELP_LINK);
  help->setTextFormat(Qt::RichText);
  help->setText(QString("<a href=\"errors\">%1</a>").arg(kErrorHelpLinkText));
  help->setTextInteractionFlags(Qt::TextBrowserInteraction);
  connect(help, &QLabel::linkActivated, this, [this] {
    // As "Read Q and A" opens its page: a box says so when no browser opens it.
    OpenErrorHelp(EventErrorHelpAnchor(number_));
  });
  layout->addWidget(help);
}

QString CEventErrorsDlg::Text() const {
  return text_->toPlainText();
}

bool CEventErrorsDlg::OnInitDialog() {
  // The e-mail report, or the box saying it is missing, comes before the explanation is filled in.
  if (number_ == kEventErrorFaxSendError) {
    if (LastEmailErrorRunner())
      LastEmailErrorRunner()();
    else
      Prompt(this, kProductName,
             "The report of the last failed e-mail send is not available in this version of Tarvix for Windows.",
             PromptButtons::kOk, PromptIcon::kInformation);
  }
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->setPlainText(Crlf(EventErrorExplanation(number_, g_Paths.StopFaxFile)));
  text_->setFocus();
  // Moving the cursor to the start makes a long explanation show from its top rather than from
  // where the text was set.
  text_->moveCursor(QTextCursor::Start);
  return true;
}

CFaxOnDemandDlg::CFaxOnDemandDlg(std::string book_path, bool from_monitor, QWidget* parent)
    : PortDialog(IDD, parent), path_(std::move(book_path)), fromMonitor_(from_monitor) {
  setWindowTitle("Fax On Demand");
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel("Fax On Demand FaxBook Entry Name:", this), 0, 0);
  name_ = MakeCtl<QLineEdit>(IDC_NAME);
  name_->setMaxLength(31);
  layout->addWidget(name_, 0, 1);
  layout->addWidget(new QLabel("Fax On Demand Fax Number:", this), 1, 0);
  number_ = MakeCtl<QLineEdit>(IDC_NUMBER);
  number_->setMaxLength(128);
  layout->addWidget(number_, 1, 1);
  layout->addWidget(new QLabel("Fax On Demand FaxBook", this), 2, 0, 1, 2);
  list_ = MakeCtl<QListWidget>(IDC_LIST);
  list_->setFont(CreateFixedFontNew());
  list_->setMinimumSize(480, 180);
  layout->addWidget(list_, 3, 0, 1, 2);
  auto* buttons = new QGridLayout;
  const struct {
    int id;
    const char* text;
  } defs[] = {{IDC_ADD, "&Add to Fax On Demand FaxBook"}, {IDC_REMOVE, "&Remove from Fax On Demand FaxBook"},
              {IDC_DEMAND, "&Demand the Fax"},            {IDC_CANCEL, "&Cancel"},
              {IDC_HELP, "&Help"}};
  int n = 0;
  for (const auto& d : defs) {
    auto* b = MakeCtl<QPushButton>(d.id, d.text);
    // The buttons fill a two-column grid, with button n at row n/2 and column n%2; for example,
    // Help (n = 4) sits at row 2, column 0.
    buttons->addWidget(b, n / 2, n % 2);
    ++n;
    // Clicks are not handled here: each one is posted as a window command, so OnCommand handles
    // them, the same way it handles ID_SELECTION_CHANGED.
    connect(b, &QPushButton::clicked, this, [this, id = d.id] { PostWindowCommand(Handle(), id, 0); });
  }
  layout->addLayout(buttons, 4, 0, 1, 2);
  connect(list_, &QListWidget::currentRowChanged, this,
          [this] { PostWindowCommand(Handle(), ID_SELECTION_CHANGED, 0); });
}

// The list shows the entry with its dial string in a column; the item keeps the entry's
// own text (name, TAB, dial string) for the edits and for rewriting the book.
void CFaxOnDemandDlg::AddEntry(const std::string& entry) {
  // The list is given as the parent, so it owns the new item.
  auto* item = new QListWidgetItem(QString::fromStdString(FodListText(entry)), list_);
  item->setData(Qt::UserRole, QString::fromStdString(entry));
}

bool CFaxOnDemandDlg::OnInitDialog() {
  // The entries are shown in the order the book file holds them.
  for (const std::string& entry : ReadFodBook(path_)) AddEntry(entry);
  number_->setFocus();
  return true;
}

bool CFaxOnDemandDlg::OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) {
  switch (id) {
    case ID_SELECTION_CHANGED: {
      QListWidgetItem* item = list_->currentItem();
      // There is no current item when the list is empty, for example after its last row was
      // removed; the boxes then keep their text.
      if (item == nullptr) return true;
      std::string name, number;
      SplitFodEntry(item->data(Qt::UserRole).toString().toStdString(), &name, &number);
      name_->setText(QString::fromStdString(name));
      number_->setText(QString::fromStdString(number));
      return true;
    }
    case IDC_ADD: {
      const std::string entry = MakeFodEntry(name_->text().toStdString(), number_->text().toStdString());
      // When the append fails, the dialog ends with 2, the same result as Cancel, and the entry is
      // not added to the list.
      if (!AppendFodEntry(path_, entry)) {
        EndDialog(2);
        return true;
      }
      AddEntry(entry);
      return true;
    }
    case IDC_REMOVE: {
      const int row = list_->currentRow();
      if (row < 0) return true;
      // takeItem hands ownership back to the caller, so the item must be deleted here.
      delete list_->takeItem(row);
      std::vector<std::string> entries;
      // The book is rewritten from the remaining items in list order, so the file matches what the
      // list shows.
      for (int i = 0; i < list_->count(); ++i) entries.push_back(list_->item(i)->data(Qt::UserRole).toString().toStdString());
      RewriteFodBook(path_, entries);
      return true;
    }
    case IDC_DEMAND:
      // Only a dialog opened from the monitor dials; from anywhere else, Demand just closes with
      // 1. An empty number is passed on as it is, as the help text describes for modems answered
      // by hand.
      if (fromMonitor_) DemandTheFax(number_->text().toStdString());
      EndDialog(1);
      return true;
    case IDC_CANCEL: EndDialog(2); return true;
    case IDC_HELP: {
      CTextViewDlg view("Fax On Demand Help", Crlf(kFodHelp), this);
      view.DoModal();
      return true;
    }
    // Any other command goes to PortDialog.
    default: return PortDialog::OnCommand(id, param, block);
  }
}

}  // namespace tarvix
