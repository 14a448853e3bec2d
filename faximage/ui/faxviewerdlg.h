// The fax viewer (290): one DCX or PCX fax a page at a time, maximised, with zoom,
// scroll bars, keys and mouse drag, the File/Edit menu (open, copy, move, delete,
// print, BreakUp, Zoom/Edit, Build Fax, long page), the Fax-Accumulator and event
// browsing through the InBox or OutBox that opened it (faximage/viewer_browse.h).
//
//   CFaxViewerDlg::SetCurrentPath(path);   // what the callers do before opening it
//   CFaxViewerDlg viewer;                  // screen width: the desktop's
//   viewer.DoModal();
//
// Commands (menu ids) arrive through OnCommand, so they can also be posted to the
// viewer's window handle. When it closes with an existing current fax, that path
// becomes the default fax (DftFax).
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>
#include <string>

#include "faximage/dcx.h"
#include "faximage/fax_view.h"
#include "platform/ui/port_dialog.h"

class QAction;
class QComboBox;
class QMenu;
class QMenuBar;
class QScrollArea;

namespace tarvix {

class FaxPageView;

class CFaxViewerDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 290 };
  enum { IDC_PAGE_CHOOSER = 1409 };
  enum : uint32_t {
    ID_FILE_OPEN = 32854,
    ID_FILE_COPY = 32855,
    ID_FILE_DELETE = 32856,
    ID_FILE_MOVE = 32857,
    ID_FILE_PRINT = 32858,
    ID_FILE_CLOSE = 32859,
    ID_PAGE_PREVIOUS = 32860,
    ID_PAGE_CHOOSE = 32861,
    ID_PAGE_NEXT = 32862,
    ID_EDIT_BREAKUP = 32863,
    ID_EDIT_ZOOM = 32864,
    ID_EDIT_BUILD = 32865,
    ID_EDIT_LONG = 32866,
    ID_ACCUM_SAVE = 32880,
    ID_ACCUM_CONVERT = 32881,
    ID_ACCUM_CLEAR = 32882,
    ID_HELP_VIEWER = 32883,
    ID_SHOW_PAGE = 32957,
    ID_REOPEN = 32958,
    ID_ACCUM_MENU = 32959,
  };

  // screenWidth 0: the desktop's width. Folders default to the program's.
  explicit CFaxViewerDlg(QWidget* parent = nullptr, int screenWidth = 0);

  // The viewer's current fax (process-wide; callers set it before opening).
  static void SetCurrentPath(const std::string& path);
  static std::string CurrentPath();

  // What is shown (tests, the benchmark).
  uint32_t CurrentPage() const { return page_; }
  uint32_t PageCount() const { return pageCount_; }
  bool FileOpen() const { return reader_ != nullptr; }
  const faximage::ViewerZoom& Zoom() const { return zoom_; }
  const QImage& PageImage() const;
  QAction* Action(uint32_t id) const;
  // Decodes and shows the current page (command 32957); false after the messages.
  bool ShowPage(bool fresh);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;
  void OnDestroy() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void BuildMenu();
  bool HandleKey(QKeyEvent* e);
  bool OpenCurrent();
  void CloseFile();
  void ReleaseDisplay();
  void Reopen();
  void SetZoom(uint32_t id);
  void GoToPage(uint32_t page);
  void UpdateAccumulatorMenu(bool justSaved);
  void OpenCommand();
  void CopyOrMove(bool move);
  void DeleteCommand();
  void PrintCommand();
  void BreakUpCommand();
  void ZoomEditCommand();
  void BuildFaxCommand();
  void LongPageCommand();
  void ConvertCommand();
  void Browse(int32_t direction);
  void ChoosePage();
  QString StartFolder() const;

  int screenWidth_;
  faximage::ViewerZoom zoom_;
  std::unique_ptr<faximage::FaxFileReader> reader_;
  uint32_t page_ = 1;
  uint32_t pageCount_ = 0;
  bool busy_ = false;
  QMenuBar* menuBar_;
  QScrollArea* scroll_;
  FaxPageView* view_;
  QComboBox* chooser_;
  std::vector<std::pair<uint32_t, QAction*>> actions_;
};

// The viewer, modally, on one fax. A list window that opens it on one of its events gives
// its handle, the event's index and the last index: Ctrl+PgUp and Ctrl+PgDn then step
// through the list's faxes (faximage/viewer_browse.h); browsing ends with the viewer.
void RunFaxViewer(const std::string& path, WindowHandle owner = 0, int32_t index = 0, int32_t last = 0);

}  // namespace tarvix
