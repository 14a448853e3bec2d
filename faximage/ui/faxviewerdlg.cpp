/*
 * Shows one page of a DCX or PCX fax at a time in a scrolling view that can be dragged, and
 * carries out the viewer's file, page, zoom, edit and accumulator commands. The fax path lives in
 * a global guarded by a mutex, so it can be set before the dialog exists. A command that changes
 * the file sets that path and calls Reopen, which makes a new reader if the file is readable;
 * ShowPage(true) then opens it, counts pages and renders page 1. Menu items go through OnCommand
 * by numeric id, and keys call the same handlers. Commands that pass the file to another dialog
 * close the reader first and reopen it afterwards at the page that was shown.
 */
#include "faximage/ui/faxviewerdlg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "faximage/ui/breakupdlg.h"
#include "faximage/ui/buildfaxdlg.h"
#include "faximage/ui/printfaxdlg.h"
#include "faximage/ui/zoomeditdlg.h"
#include "faximage/viewer_browse.h"
#include "platform/prompter.h"
#include "platform/ui/dialog_stack.h"
#include "platform/ui/shell_open.h"
#include "shell/app_state.h"
#include "shell/captions.h"
#include "shell/fileutil.h"
#include "shell/registry.h"
#include "shell/scheduler_notifier.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// Lets the current fax path be set and read from outside the dialog, including before one is
// created, as RunFaxViewer does.
std::mutex g_pathMutex;
std::string g_currentPath;

// True for any entry stat can reach, directories included. An empty path is false without a system
// call.
bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

void Say(QWidget* owner, const std::string& text, PromptIcon icon = PromptIcon::kError) {
  Prompt(owner, faximage::kFaxViewerCaption, text, PromptButtons::kOk, icon);
}

// Formats with two %s. The buffer is the format's length plus both strings plus 16 bytes, so the
// text fits whenever the format holds no other expanding field. Callers with one %s pass "" as b.
std::string Fmt2(const char* fmt, const std::string& a, const std::string& b) {
  std::vector<char> buf(std::strlen(fmt) + a.size() + b.size() + 16);
  std::snprintf(buf.data(), buf.size(), fmt, a.c_str(), b.c_str());
  return buf.data();
}

}  // namespace

// The page picture: drawn at the top left, dragged with the left button.
class FaxPageView : public QWidget {
 public:
  // WA_OpaquePaintEvent is backed by paintEvent filling every exposed pixel before the image is
  // drawn.
  explicit FaxPageView(QScrollArea* area) : QWidget(area), area_(area) {
    setCursor(Qt::OpenHandCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  void SetImage(QImage image) {
    image_ = std::move(image);
    // An empty image still sizes the widget to 1×1, so the scroll area always holds a widget with
    // a real size.
    resize(image_.size().isEmpty() ? QSize(1, 1) : image_.size());
    update();
  }
  void Clear() { SetImage(QImage()); }
  const QImage& Image() const { return image_; }

 protected:
  // Only the exposed rectangle is filled and copied, from the same coordinates in the image,
  // because the image sits at the widget's origin.
  void paintEvent(QPaintEvent* e) override {
    QPainter p(this);
    p.fillRect(e->rect(), palette().color(QPalette::Dark));
    if (!image_.isNull()) p.drawImage(e->rect().topLeft(), image_, e->rect());
  }
  // The press records the pointer in global coordinates together with both scroll positions.
  // Global coordinates are needed because the widget moves under the pointer while it scrolls.
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    down_ = e->globalPosition().toPoint();
    from_ = {area_->horizontalScrollBar()->value(), area_->verticalScrollBar()->value()};
    setCursor(Qt::ClosedHandCursor);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
    const QPoint now = e->globalPosition().toPoint();
    // Each bar goes to its start value plus the pointer's travel, reversed so the page follows the
    // hand. Example: pressed at x 500 with the bar at 100, moving to x 450 sets the bar to 150.
    area_->horizontalScrollBar()->setValue(from_.x() + (down_.x() - now.x()));
    area_->verticalScrollBar()->setValue(from_.y() + (down_.y() - now.y()));
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
  }

 private:
  QScrollArea* area_;
  QImage image_;
  bool dragging_ = false;
  QPoint down_, from_;
};

void CFaxViewerDlg::SetCurrentPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  // At most 259 characters of the path are kept.
  g_currentPath = path.substr(0, 259);
}

std::string CFaxViewerDlg::CurrentPath() {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  return g_currentPath;
}

// The page chooser is a hidden combo box laid over the scroll area. Picking entry index i hides it
// and shows page i + 1. The scroll area and the page view both get this dialog as event filter, so
// the viewer keys work whichever of them has focus.
CFaxViewerDlg::CFaxViewerDlg(QWidget* parent, int screenWidth) : PortDialog(IDD, parent), screenWidth_(screenWidth) {
  setWindowTitle(QString::fromUtf8(faximage::kViewerCaption));
  setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menuBar_ = new QMenuBar(this);
  layout->setMenuBar(menuBar_);
  scroll_ = new QScrollArea(this);
  scroll_->setBackgroundRole(QPalette::Dark);
  scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  view_ = new FaxPageView(scroll_);
  scroll_->setWidget(view_);
  layout->addWidget(scroll_);
  chooser_ = MakeCtl<QComboBox>(IDC_PAGE_CHOOSER);
  chooser_->hide();
  chooser_->setParent(scroll_);
  connect(chooser_, qOverload<int>(&QComboBox::activated), this, [this](int index) {
    chooser_->hide();
    GoToPage(static_cast<uint32_t>(index) + 1);
  });
  BuildMenu();
  scroll_->installEventFilter(this);
  view_->installEventFilter(this);
  resize(900, 700);
}

// Linear search of actions_ by id; null for an id BuildMenu never added. Callers use the result
// directly, so every id they pass must be added in BuildMenu.
QAction* CFaxViewerDlg::Action(uint32_t id) const {
  for (const auto& [i, a] : actions_)
    if (i == id) return a;
  return nullptr;
}

const QImage& CFaxViewerDlg::PageImage() const {
  return view_->Image();
}

void CFaxViewerDlg::BuildMenu() {
  // Each action calls OnCommand with its id and param 0 and is recorded in actions_ for Action. A
  // shortcut, when given, works only while the widget holding the action has focus.
  auto add = [this](QWidget* menu, const QString& text, uint32_t id, const QKeySequence& keys = {}) {
    auto* a = new QAction(text, this);
    if (!keys.isEmpty()) a->setShortcut(keys), a->setShortcutContext(Qt::WidgetShortcut);
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id, 0, {}); });
    menu->addAction(a);
    actions_.emplace_back(id, a);
    return a;
  };
  QMenu* file = menuBar_->addMenu(tr("&File"));
  add(file, tr("&Open..."), ID_FILE_OPEN);
  add(file, tr("&Copy..."), ID_FILE_COPY);
  add(file, tr("&Delete..."), ID_FILE_DELETE);
  add(file, tr("&MoveAs..."), ID_FILE_MOVE);
  file->addSeparator();
  add(file, tr("&Print..."), ID_FILE_PRINT);
  file->addSeparator();
  add(file, tr("C&lose Fax Viewer"), ID_FILE_CLOSE);
  add(menuBar_, tr("&<PgDn"), ID_PAGE_PREVIOUS);
  add(menuBar_, tr("&Page"), ID_PAGE_CHOOSE);
  add(menuBar_, tr("PgUp&>"), ID_PAGE_NEXT);
  QMenu* edit = menuBar_->addMenu(tr("&Edit"));
  add(edit, tr("dcx to pcx &BreakUp..."), ID_EDIT_BREAKUP);
  add(edit, tr("&Zoom/Edit Fax..."), ID_EDIT_ZOOM);
  add(edit, tr("Build &Fax from pcx file(s)..."), ID_EDIT_BUILD);
  add(edit, tr("Build Long Fax from Multi-Page Fax..."), ID_EDIT_LONG);
  edit->addSeparator();
  // The three accumulator items start without text; the UpdateAccumulatorMenu call at the end
  // fills in their texts and enabled states.
  add(edit, QString(), ID_ACCUM_SAVE);
  add(edit, QString(), ID_ACCUM_CONVERT);
  add(edit, QString(), ID_ACCUM_CLEAR);
  QMenu* zoom = menuBar_->addMenu(tr("&Zoom"));
  add(zoom, tr("&Default Size"), faximage::ID_ZOOM_DEFAULT);
  static const char* kZoomTexts[] = {"&25%", "&37", "&40%", "&42%", "&44%", "&46%",
                                     "&50%", "&60%", "&75%", "&80%", "&90%", "&100%"};
  // Entry i gets id ID_ZOOM_25 + i. SetZoom enables every id from ID_ZOOM_DEFAULT to ID_ZOOM_100
  // through Action, so each id in that range must be added here.
  for (uint32_t i = 0; i < 12; ++i) add(zoom, QString::fromUtf8(kZoomTexts[i]), faximage::ID_ZOOM_25 + i);
  QMenu* help = menuBar_->addMenu(tr("&Help"));
  add(help, tr("&Fax Viewer"), ID_HELP_VIEWER);
  UpdateAccumulatorMenu(false);
}

bool CFaxViewerDlg::OnInitDialog() {
  WindowWords(ShellWindow::kFaxViewer).open.store(1);
  // With no width given, the dialog's own screen is used, then the primary one, then 1280 when
  // there is no screen at all; the opening zoom is derived from that width.
  if (screenWidth_ <= 0) {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    screenWidth_ = s ? s->geometry().width() : 1280;
  }
  zoom_ = faximage::ViewerZoom::AtOpen(screenWidth_);
  SetZoom(faximage::ID_ZOOM_DEFAULT);
  // A fax named on the command line is shown once.
  if (g_CommandLine[0] != '\0') {
    std::string line = g_CommandLine;
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The argument is used only if it contains ".dcx" or ".pcx" in any letter case and exists. It
    // then becomes both the current path and the DftFax setting.
    if ((lower.find(".dcx") != std::string::npos || lower.find(".pcx") != std::string::npos) && Exists(line)) {
      SetCurrentPath(line);
      g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftFax, line.c_str(), sizeof t.DftFax); });
      g_CommandLine[0] = '\0';
    }
  }
  CentreOnDesktop(this);
  setWindowState(windowState() | Qt::WindowMaximized);
  // The first page is loaded by a posted ID_REOPEN, so it is shown after the window has been
  // centred and maximized.
  PostWindowCommand(Handle(), ID_REOPEN, 0);
  return true;
}

// The reader is released first. The path is saved as DftFax only if it still exists, so a deleted
// or moved fax does not become the default. The open word is cleared last.
void CFaxViewerDlg::OnDestroy() {
  ReleaseDisplay();
  CloseFile();
  const std::string path = CurrentPath();
  if (Exists(path)) {
    g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.DftFax, path.c_str(), sizeof t.DftFax); });
  }
  WindowWords(ShellWindow::kFaxViewer).open.store(0);
}

void CFaxViewerDlg::CloseFile() {
  reader_.reset();
}

void CFaxViewerDlg::ReleaseDisplay() {
  view_->Clear();
}

// Always starts from a closed reader. When the file cannot be opened the accumulator menu is still
// refreshed, so it reflects no open fax.
void CFaxViewerDlg::Reopen() {
  CloseFile();
  if (!OpenCurrent()) {
    UpdateAccumulatorMenu(false);
    return;
  }
  ShowPage(true);
}

// Only checks that the path is readable and makes an empty reader; ShowPage(true) opens the file.
bool CFaxViewerDlg::OpenCurrent() {
  const std::string path = CurrentPath();
  if (path.empty() || access(path.c_str(), R_OK) != 0) return false;
  reader_ = std::make_unique<faximage::FaxFileReader>();
  return true;
}

// With fresh set, the file is opened again and the position reset to page 1 of 1 before the real
// count is read; otherwise page_ is read from the reader already open. On any failure both
// messages are shown and the reader is closed, so page commands do nothing until another file
// opens.
bool CFaxViewerDlg::ShowPage(bool fresh) {
  if (!reader_) {
    UpdateAccumulatorMenu(false);
    return false;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  busy_ = true;
  const std::string path = CurrentPath();
  std::string message;
  bool ok = true;
  if (fresh) {
    page_ = 1;
    pageCount_ = 1;
    const faximage::FaxReadError e = reader_->OpenFile(path);
    if (e != faximage::FaxReadError::None) {
      ok = false;
      // A DCX whose header is short or whose page table is damaged: Error 2.
      faximage::FileSource probe;
      uint8_t head[4] = {};
      const bool magic = probe.Open(path) && probe.ReadFull(head, 4) == 4 && faximage::HasDcxMagic(head);
      // NotFaxFile gives Error 4. Any other read error gives Error 2 when the first four bytes
      // carry the DCX mark, and Error 1 otherwise.
      message = e == faximage::FaxReadError::NotFaxFile ? "UnZipFaxToScreen Error 4"
                : magic                                 ? "UnZipFaxToScreen Error 2"
                                                        : "UnZipFaxToScreen Error 1";
    } else {
      pageCount_ = reader_->PageCount();
    }
  }
  faximage::FaxPage page;
  if (ok) {
    if (page_ > pageCount_) page_ = pageCount_;  // past the end: the last page
    // Page 0 is raised to 1. LoadViewerPage takes a zero-based index, so page_ 3 reads index 2.
    if (page_ == 0) page_ = 1;
    ok = faximage::LoadViewerPage(*reader_, page_ - 1, page, &message);
  }
  if (!ok) {
    busy_ = false;
    QApplication::restoreOverrideCursor();
    Say(this, message);
    Say(this, "Can not view this file because it is not a valid dcx or pcx. (1) FVDlg");
    ReleaseDisplay();
    CloseFile();
    UpdateAccumulatorMenu(false);
    return false;
  }
  const bool dcx = reader_->IsDcx();
  // Page navigation is enabled only for a DCX; a PCX is titled as page 1 of 1.
  for (uint32_t id : {ID_PAGE_PREVIOUS, ID_PAGE_CHOOSE, ID_PAGE_NEXT}) Action(id)->setEnabled(dcx);
  faximage::ViewPicture picture;
  faximage::RenderPageForView(page, zoom_, picture);
  // The picture is row-major at width bytes per row and is copied one row at a time because QImage
  // rows may be padded. A height of at least 1 keeps a picture with zero height a valid white
  // image.
  QImage image(picture.width, std::max(1, picture.height), QImage::Format_Grayscale8);
  image.fill(Qt::white);
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(image.scanLine(y), &picture.grey[static_cast<size_t>(y) * picture.width], picture.width);
  view_->SetImage(std::move(image));
  // Every page shown, including one redrawn after a zoom change, starts scrolled to the top left.
  scroll_->horizontalScrollBar()->setValue(0);
  scroll_->verticalScrollBar()->setValue(0);
  setWindowTitle(QString::fromStdString(faximage::ViewerTitle(page_, dcx ? pageCount_ : 1, path)));
  busy_ = false;
  UpdateAccumulatorMenu(false);
  QApplication::restoreOverrideCursor();
  activateWindow();
  scroll_->setFocus();
  return true;
}

void CFaxViewerDlg::GoToPage(uint32_t page) {
  if (!reader_) return;
  // The number is stored unchecked; ShowPage clamps it into 1..pageCount_.
  page_ = page;
  ShowPage(false);
}

void CFaxViewerDlg::SetZoom(uint32_t id) {
  // The chosen zoom's item is disabled and every other one enabled, which marks the current zoom
  // in the menu. The page is redrawn only when a fax is open.
  for (uint32_t z = faximage::ID_ZOOM_DEFAULT; z <= faximage::ID_ZOOM_100; ++z) Action(z)->setEnabled(z != id);
  zoom_.ZoomTo(faximage::ZoomTarget(id, screenWidth_));
  if (reader_) ShowPage(false);
}

void CFaxViewerDlg::UpdateAccumulatorMenu(bool justSaved) {
  const uint32_t held = faximage::AccumulatorPageCount(g_Paths.FaxAccumDir);
  // The texts depend on the open fax's page count (0 when none is open), the pages already held in
  // the accumulator folder, and whether a save has just happened.
  const faximage::AccumulatorMenu m = faximage::AccumulatorMenuTexts(reader_ ? pageCount_ : 0, held, justSaved);
  Action(ID_ACCUM_SAVE)->setText(QString::fromStdString(m.save));
  Action(ID_ACCUM_SAVE)->setEnabled(m.saveEnabled);
  Action(ID_ACCUM_CONVERT)->setText(QString::fromStdString(m.convert));
  Action(ID_ACCUM_CONVERT)->setEnabled(m.convertEnabled);
  Action(ID_ACCUM_CLEAR)->setText(QString::fromStdString(m.clear));
  Action(ID_ACCUM_CLEAR)->setEnabled(m.clearEnabled);
}

QString CFaxViewerDlg::StartFolder() const {
  const std::string path = CurrentPath();
  // File dialogs start in the folder of the current fax, or in the fax-in folder when no current
  // fax exists.
  if (Exists(path)) return QString::fromStdString(std::filesystem::path(path).parent_path().string());
  return QString::fromUtf8(g_Paths.FaxInDir);
}

bool CFaxViewerDlg::OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) {
  // Zoom ids are taken as a range before the switch. Every id handled here returns true; the rest
  // go to PortDialog.
  if (id >= faximage::ID_ZOOM_DEFAULT && id <= faximage::ID_ZOOM_100) {
    SetZoom(id);
    return true;
  }
  switch (id) {
    case ID_FILE_OPEN:
      OpenCommand();
      return true;
    case ID_FILE_COPY:
      CopyOrMove(false);
      return true;
    case ID_FILE_MOVE:
      CopyOrMove(true);
      return true;
    case ID_FILE_DELETE:
      DeleteCommand();
      return true;
    case ID_FILE_PRINT:
      PrintCommand();
      return true;
    case ID_FILE_CLOSE:
      EndDialog(1);
      return true;
    case ID_PAGE_PREVIOUS:
      // PreviousPage and NextPage work out the target from page_ and pageCount_; only a DCX has
      // pages to move between.
      if (reader_ && reader_->IsDcx()) GoToPage(faximage::PreviousPage(page_, pageCount_));
      return true;
    case ID_PAGE_NEXT:
      if (reader_ && reader_->IsDcx()) GoToPage(faximage::NextPage(page_, pageCount_));
      return true;
    case ID_PAGE_CHOOSE:
      ChoosePage();
      return true;
    case ID_EDIT_BREAKUP:
      BreakUpCommand();
      return true;
    case ID_EDIT_ZOOM:
      ZoomEditCommand();
      return true;
    case ID_EDIT_BUILD:
      BuildFaxCommand();
      return true;
    case ID_EDIT_LONG:
      LongPageCommand();
      return true;
    case ID_ACCUM_SAVE:
      if (!reader_) {
        Say(this, "Please open a Fax first.", PromptIcon::kInformation);
        return true;
      }
      QApplication::setOverrideCursor(Qt::WaitCursor);
      faximage::SaveFaxToAccumulator(CurrentPath(), g_Paths.FaxAccumDir);
      QApplication::restoreOverrideCursor();
      UpdateAccumulatorMenu(true);
      return true;
    case ID_ACCUM_CONVERT:
      ConvertCommand();
      return true;
    case ID_ACCUM_CLEAR:
      QApplication::setOverrideCursor(Qt::WaitCursor);
      faximage::ClearAccumulator(g_Paths.FaxAccumDir);
      QApplication::restoreOverrideCursor();
      UpdateAccumulatorMenu(false);
      return true;
    // Lets a posted command refresh the accumulator menu; param 1 means a save has just happened.
    case ID_ACCUM_MENU:
      UpdateAccumulatorMenu(param == 1);
      return true;
    case ID_HELP_VIEWER:
      ShellOpen(QString::fromUtf8(g_Paths.HelpDir) + QStringLiteral("/brelhelp.htm"));
      return true;
    case ID_SHOW_PAGE:
      ShowPage(false);
      return true;
    // Posted by OnInitDialog and DeleteCommand, so the file is opened after their own work is
    // done.
    case ID_REOPEN:
      Reopen();
      return true;
    default:
      return PortDialog::OnCommand(id, param, block);
  }
}

void CFaxViewerDlg::ChoosePage() {
  // Fills the chooser with 1..pageCount_ and opens its list at the view's top left corner. The
  // pick arrives through the activated handler set up in the constructor.
  if (!reader_ || !reader_->IsDcx()) return;
  chooser_->clear();
  for (uint32_t i = 1; i <= pageCount_; ++i) chooser_->addItem(QString::number(i));
  chooser_->setCurrentIndex(static_cast<int>(faximage::NextPage(page_, pageCount_)) - 1);
  chooser_->move(8, 8);
  chooser_->show();
  chooser_->raise();
  chooser_->setFocus();
  chooser_->showPopup();
}

void CFaxViewerDlg::OpenCommand() {
  const QString name = QFileDialog::getOpenFileName(this, tr("Select Fax"), StartFolder(),
                                                    tr("Fax (*.dcx);;All Files (*.*)"));
  if (name.isEmpty()) return;
  const std::string path = name.toStdString();
  // The file must pass CheckFaxFile, which returns 1, before it replaces the current fax.
  if (CheckFaxFile(path.c_str(), this, faximage::kFaxViewerCaption) != 1) return;
  SetCurrentPath(path);
  Reopen();
}

void CFaxViewerDlg::CopyOrMove(bool move) {
  const QString from = QFileDialog::getOpenFileName(this, move ? tr("Move Fax From") : tr("Copy Fax From"),
                                                    StartFolder(), tr("Fax (*.dcx);;All Files (*.*)"));
  if (from.isEmpty()) return;
  const QString to =
      QFileDialog::getSaveFileName(this, move ? tr("Move Fax To") : tr("Copy Fax To"), StartFolder(),
                                   tr("Fax (*.dcx);;All Files (*.*)"), nullptr, QFileDialog::DontConfirmOverwrite);
  if (to.isEmpty()) return;
  const std::string source = from.toStdString(), target = to.toStdString();
  // Names are compared without regard to case, so two names that differ only in case are refused.
  if (strcasecmp(source.c_str(), target.c_str()) == 0) {
    Say(this, Fmt2("Can not Copy:\n%s\nto:\n%s\nbecause they are the same.", source, target));
    return;
  }
  if (!Exists(source)) {
    Say(this, Fmt2("Error Opening Source FileName:\n%s", source, ""));
    return;
  }
  if (Exists(target) && Prompt(this, faximage::kFaxViewerCaption,
                               Fmt2("File:\n%s\nalready exists. Over-Write it?", target, ""), PromptButtons::kYesNo,
                               PromptIcon::kQuestion) != kPromptYes) {
    return;
  }
  // Creating the target first tests that it can be written before the viewer releases the fax. If
  // the target did not exist before, the probe file is removed again.
  const bool existed = Exists(target);
  {
    faximage::FileSink probe;
    if (!probe.Create(target)) {
      Say(this, Fmt2("Can not Create:\n%s\n\nYou may have specified an invalid path or filename.\n\nIs your disk full?",
                     target, ""));
      return;
    }
  }
  if (!existed) unlink(target.c_str());
  // The picture and reader are released before copying, so the open fax is not held while it is
  // copied or moved.
  ReleaseDisplay();
  CloseFile();
  setWindowTitle(tr("Fax Viewer"));
  std::error_code ec;
  // A move tries a rename first; copy_file replaces an existing target.
  if (move) {
    std::filesystem::rename(source, target, ec);
    if (ec) {  // another file system: copy, then remove the source
      ec.clear();
      std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
      if (!ec) std::filesystem::remove(source, ec);
    }
  } else {
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
  }
  // On failure the previous fax is reopened. On success the target becomes the current fax only if
  // it can be read.
  if (ec) {
    Say(this, Fmt2("FV1, The whole file could not be copied from::\n%s\ncould not be copied to:\n%s\n\nYou may have "
                   "specified an invalid path or filename.\n\nIs your disk full?",
                   source, target));
    Reopen();
    return;
  }
  if (access(target.c_str(), R_OK) == 0) {
    SetCurrentPath(target);
    Reopen();
  }
}

void CFaxViewerDlg::DeleteCommand() {
  const std::string path = CurrentPath();
  if (!Exists(path)) return;
  // The prompt's default answer is No.
  if (Prompt(this, faximage::kFaxViewerCaption, Fmt2("Are you sure that you want to Delete:\n%s", path, ""),
             PromptButtons::kYesNo, PromptIcon::kQuestion, kPromptNo) != kPromptYes) {
    return;
  }
  ReleaseDisplay();
  CloseFile();
  unlink(path.c_str());
  SetCurrentPath("");
  // After the delete, DftFax is tried as the next fax, with its reopen posted. If DftFax named the
  // deleted file it no longer exists, and the viewer is left empty.
  const std::string fallback = g_Settings.Texts()->DftFax;
  if (!fallback.empty() && Exists(fallback)) {
    SetCurrentPath(fallback);
    PostWindowCommand(Handle(), ID_REOPEN, 0);
  } else {
    setWindowTitle(tr("Fax Viewer"));
    UpdateAccumulatorMenu(false);
  }
}

void CFaxViewerDlg::PrintCommand() {
  if (!reader_) {
    Say(this, "Please select a Fax.", PromptIcon::kInformation);
    return;
  }
  // The reader is closed while the print dialog has the file. The fax is reopened afterwards at
  // the page that was shown; page 1 needs no GoToPage because Reopen shows it.
  CloseFile();
  if (PrintingWord.load() != 0 || WindowOpen(ShellWindow::kPrintFax)) {
    Say(this, "Tarvix for Windows Fax Print Driver is busy.", PromptIcon::kInformation);
  } else {
    CFaxPrintDlg dlg(CurrentPath(), this);
    dlg.DoModal();
  }
  const uint32_t page = page_;
  Reopen();
  if (reader_ && page != 1) GoToPage(page);
}

void CFaxViewerDlg::BreakUpCommand() {
  if (!reader_) {
    Say(this, "Please open a Fax first.", PromptIcon::kInformation);
    return;
  }
  CloseFile();
  CBreakUpDlg dlg(CurrentPath());
  dlg.DoModal();
  const uint32_t page = page_;
  Reopen();
  if (reader_ && page != 1) GoToPage(page);
}

void CFaxViewerDlg::ZoomEditCommand() {
  if (!reader_) {
    Say(this, "Please open a Fax first.", PromptIcon::kInformation);
    return;
  }
  // The viewer hides while the edit dialog runs. The dialog is destroyed in its own scope before
  // the viewer shows again and reopens the file, which the edit may have changed.
  const uint32_t page = page_;
  CloseFile();
  hide();
  {
    CZoomEditDlg dlg(CurrentPath(), page);
    dlg.DoModal();
  }
  show();
  Reopen();
  if (reader_ && page != 1) GoToPage(page);
}

void CFaxViewerDlg::BuildFaxCommand() {
  CBuildFaxDlg dlg;
  // The built fax is shown only when the dialog closed with OK and reports a path.
  if (dlg.DoModal() == CBuildFaxDlg::kResultOk && !dlg.BuiltPath().empty()) {
    SetCurrentPath(dlg.BuiltPath());
    Reopen();
  }
}

void CFaxViewerDlg::LongPageCommand() {
  const std::string path = CurrentPath();
  // The new name comes from the fax-out folder and the next DCX file number.
  const std::string name = faximage::NewFaxFileName(g_Paths.FaxOutDir, [] { return NextDcxFileNumber(); });
  const std::string text = StrFormat(
      "Would you like to create a new long one page fax from all the pages in:\n%s\n\nThe new fax will be "
      "called:\n%s\n\nThe new fax will become the %s default fax.\n\nCreate new fax?\n%s",
      path.c_str(), name.c_str(), kProductName, name.c_str());
  if (Prompt(this, faximage::kFaxViewerCaption, text, PromptButtons::kYesNo, PromptIcon::kQuestion) != kPromptYes)
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool created = false;
  const bool ok = faximage::BuildLongPage(path, name, &created);
  QApplication::restoreOverrideCursor();
  // An error is shown only when nothing was created and the source is an existing path containing
  // ".dcx". The new fax is opened whenever BuildLongPage reports success.
  if (!created && path.size() >= 4) {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find(".dcx") != std::string::npos && Exists(path)) {
      Say(this, Fmt2("Create a new long one page fax, was unable to create:\n%s\n\nIs the path and filename "
                     "valid?\n\nIs your HardDrive full?.",
                     name, ""));
    }
  }
  if (ok) {
    SetCurrentPath(name);
    Reopen();
  }
}

void CFaxViewerDlg::ConvertCommand() {
  // Does nothing unless accumulator page 1 exists. On success the new fax is opened; otherwise
  // only the menu is refreshed.
  if (!faximage::PathExists(faximage::AccumulatorPageName(g_Paths.FaxAccumDir, 1))) return;
  const std::string name = faximage::NewFaxFileName(g_Paths.FaxOutDir, [] { return NextDcxFileNumber(); });
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool ok = faximage::ConvertAccumulator(g_Paths.FaxAccumDir, name, this);
  QApplication::restoreOverrideCursor();
  if (ok) {
    SetCurrentPath(name);
    Reopen();
  } else {
    UpdateAccumulatorMenu(false);
  }
}

void CFaxViewerDlg::Browse(int32_t direction) {
  // direction is 1 from Ctrl+PgUp and 2 from Ctrl+PgDn. Off leaves the viewer as it is; NotFound
  // closes it.
  const BrowseOutcome r = RequestViewerEventBrowse(g_ViewerEventBrowse, direction);
  if (r == BrowseOutcome::Off) return;
  if (r == BrowseOutcome::NotFound) {
    EndDialog(1);
    return;
  }
  const std::string path = g_ViewerEventBrowse.faxPath;
  if (Exists(path)) {
    SetCurrentPath(path);
    Reopen();
    return;
  }
  // An event with no existing fax clears the path and shows a one-based position in the title:
  // currentIndex 2 and lastIndex 9 give "Event 3 of 10".
  SetCurrentPath("");
  ReleaseDisplay();
  CloseFile();
  setWindowTitle(QString::fromStdString(StrFormat("Event %i of %i has no viewable fax",
                                                  g_ViewerEventBrowse.currentIndex.load() + 1,
                                                  g_ViewerEventBrowse.lastIndex.load() + 1)));
}

bool CFaxViewerDlg::eventFilter(QObject* watched, QEvent* event) {
  // Key presses in the scroll area or the page view reach HandleKey first, before those widgets
  // can use arrows and page keys for their own scrolling.
  if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event))) return true;
  return PortDialog::eventFilter(watched, event);
}

void CFaxViewerDlg::keyPressEvent(QKeyEvent* e) {
  if (!HandleKey(e)) PortDialog::keyPressEvent(e);
}

// PgUp and PgDn scroll by half the visible height, Home and End by half the width, and the arrows
// by one pixel. F4 is swallowed with no action. The digit keys map to zooms as listed, 1 to 100%
// and 2 to 25%.
bool CFaxViewerDlg::HandleKey(QKeyEvent* e) {
  QScrollBar* v = scroll_->verticalScrollBar();
  QScrollBar* h = scroll_->horizontalScrollBar();
  const int clientH = scroll_->viewport()->height();
  const int clientW = scroll_->viewport()->width();
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const bool browsing = g_ViewerEventBrowse.browseOn.load() != 0;
  switch (e->key()) {
    case Qt::Key_PageUp:
      if (ctrl && browsing) {
        Browse(1);
      } else {
        v->setValue(v->value() - clientH / 2);
      }
      return true;
    case Qt::Key_PageDown:
      if (ctrl && browsing) {
        Browse(2);
      } else {
        v->setValue(v->value() + clientH / 2);
      }
      return true;
    case Qt::Key_Escape:
    case Qt::Key_X:
      OnCommand(ID_FILE_CLOSE, 0, {});
      return true;
    case Qt::Key_F4:
      return true;
    case Qt::Key_Home:
      h->setValue(h->value() - clientW / 2);
      return true;
    case Qt::Key_End:
      h->setValue(h->value() + clientW / 2);
      return true;
    case Qt::Key_Left:
      h->setValue(h->value() - 1);
      return true;
    case Qt::Key_Right:
      h->setValue(h->value() + 1);
      return true;
    case Qt::Key_Up:
      v->setValue(v->value() - 1);
      return true;
    case Qt::Key_Down:
      v->setValue(v->value() + 1);
      return true;
    case Qt::Key_1:
      SetZoom(faximage::ID_ZOOM_100);
      return true;
    case Qt::Key_2:
      SetZoom(faximage::ID_ZOOM_25);
      return true;
    case Qt::Key_3:
      SetZoom(faximage::ID_ZOOM_37);
      return true;
    case Qt::Key_4:
      SetZoom(faximage::ID_ZOOM_46);
      return true;
    case Qt::Key_5:
      SetZoom(faximage::ID_ZOOM_50);
      return true;
    case Qt::Key_6:
      SetZoom(faximage::ID_ZOOM_60);
      return true;
    case Qt::Key_7:
      SetZoom(faximage::ID_ZOOM_75);
      return true;
    case Qt::Key_8:
      SetZoom(faximage::ID_ZOOM_80);
      return true;
    case Qt::Key_9:
      SetZoom(faximage::ID_ZOOM_90);
      return true;
    case Qt::Key_D:
      SetZoom(faximage::ID_ZOOM_DEFAULT);
      return true;
    case Qt::Key_P:
      OnCommand(ID_PAGE_CHOOSE, 0, {});
      return true;
    case Qt::Key_Comma:
      OnCommand(ID_PAGE_PREVIOUS, 0, {});
      return true;
    case Qt::Key_Period:
      OnCommand(ID_PAGE_NEXT, 0, {});
      return true;
    default:
      return false;
  }
}

// The path is set before the dialog exists, so OnInitDialog's posted reopen shows it. A non-zero
// owner turns on event browsing for the viewer's lifetime, and browsing is switched off once the
// viewer closes.
void RunFaxViewer(const std::string& path, WindowHandle owner, int32_t index, int32_t last) {
  CFaxViewerDlg::SetCurrentPath(path);
  if (owner != 0) g_ViewerEventBrowse.Open(owner, index, last);
  CFaxViewerDlg viewer;
  viewer.DoModal();
  if (owner != 0) g_ViewerEventBrowse.browseOn.store(0);
}

}  // namespace tarvix
