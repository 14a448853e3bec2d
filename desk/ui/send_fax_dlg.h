// The Send Fax dialog (268) and its two preview panes (269).
//
// Single mode (main dialog command 32777) sends to one typed or picked recipient and
// closes; broadcast mode (32778) sends to every entry of a FaxBook or every line of a
// list file and stays open. The event building is desk/send_event.h; the dialog is its
// SendFaxView. The panes show the fax document (with the page controls 1075-1077) and the
// cover page rendered by the cover page editor through the fax printer (view_cvr.pcx).
//
//   CSendFaxDlg dlg(CSendFaxDlg::kSingle);
//   dlg.DoModal();
//
// Tests drive it by control id and replace the cover page editor and the full-size
// viewer through the hooks below.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "desk/preview_decoder.h"
#include "desk/send_event.h"
#include "platform/ui/port_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QRadioButton;
class QWidget;

namespace tarvix {

inline constexpr uint32_t ID_PANE_SHOW_FILE = 32961;
inline constexpr uint32_t ID_PANE_CLEAR = 32962;
inline constexpr uint32_t ID_PANE_DECODE = 32963;
inline constexpr uint32_t ID_BROADCAST_FAXBOOK = 32976;
inline constexpr uint32_t ID_BROADCAST_LIST = 32977;

// The preview pane: one page of a DCX or PCX file, scaled to the pane's width, scrolled
// with the bars or dragged with the mouse.
class CDcxPcxFaxViewerDlg : public QAbstractScrollArea {
  Q_OBJECT

 public:
  enum { IDD = 269 };
  // Page controls of the parent (0: none).
  CDcxPcxFaxViewerDlg(QWidget* parent, int prev_id, int list_id, int next_id);

  // Placement width (the page scale follows it).
  void Place(const QRect& rect);

  // The parent's commands (posted: they run from the event loop).
  void PostShowFile(const std::string& path);  // ID_PANE_SHOW_FILE
  void PostDecode();                           // ID_PANE_DECODE (current page changed)
  void Clear();                                // ID_PANE_CLEAR

  // Flags the parent reads and sets.
  bool initialising = true;
  bool busy = false;
  bool page_shown = false;
  bool new_file = false;
  bool loading = false;

  const std::string& Path() const { return path_; }
  tarvix::PreviewDecoder& Decoder() { return decoder_; }
  const tarvix::PreviewPage& Page() const { return page_; }
  bool HasPage() const { return !image_.isNull(); }
  // Messages of the last decode (empty: none).
  int DecodeCount() const { return decodes_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void scrollContentsBy(int, int) override;

 private:
  void Decode();
  void Release();
  void UpdateRanges();
  void FillPageList();

  QWidget* parent_;
  int prevId_, listId_, nextId_;
  std::string path_;
  tarvix::PreviewDecoder decoder_;
  tarvix::PreviewPage page_;
  QImage image_;
  QPoint dragStart_;
  int dragH_ = 0, dragV_ = 0;
  bool dragging_ = false;
  int decodes_ = 0;
};

class CSendFaxDlg : public PortDialog, public tarvix::SendFaxView {
  Q_OBJECT

 public:
  enum Mode { kSingle = 0, kBroadcast = 1 };
  enum { IDD = 268 };
  enum : int {
    IDC_RECIPIENT_LABEL = 1039,
    IDC_RECIPIENT = 1040,
    IDC_METHOD = 1041,
    IDC_DUMMY = 1042,
    IDC_FAXBOOKS = 1043,
    IDC_NUMBER_LABEL = 1044,
    IDC_NUMBER = 1045,
    IDC_SUBJECT_LABEL = 1046,
    IDC_SUBJECT = 1047,
    IDC_PREFIX_LABEL = 1048,
    IDC_PREFIX = 1049,
    IDC_SUFFIX_LABEL = 1050,
    IDC_SUFFIX = 1051,
    IDC_SCHEDULE_GROUP = 1052,
    IDC_DATE = 1053,
    IDC_TIME = 1054,
    IDC_RESOLUTION_GROUP = 1055,
    IDC_FINE = 1056,
    IDC_COARSE = 1057,
    IDC_SENDBY_GROUP = 1058,
    IDC_MODEM = 1059,
    IDC_INTERNET = 1060,
    IDC_PAGE_HEADER = 1061,
    IDC_DELETE_AFTER = 1062,
    IDC_SEND = 1063,
    IDC_MORE = 1064,
    IDC_CLOSE = 1065,
    IDC_COVER_GROUP = 1066,
    IDC_COVER_LIST = 1067,
    IDC_EDIT_COVER = 1068,
    IDC_COVER_ONLY = 1069,
    IDC_VIEW_COVER_LABEL = 1070,
    IDC_VIEW_COVER = 1071,
    IDC_FAX_LABEL = 1072,
    IDC_FAX = 1073,
    IDC_SELECT_FAX = 1074,
    IDC_PREV_PAGE = 1075,
    IDC_PAGE_LIST = 1076,
    IDC_NEXT_PAGE = 1077,
    IDC_PAGES_LABEL = 1078,
    IDC_VIEW_FAX_LABEL = 1079,
    IDC_VIEW_FAX = 1080,
    IDC_COVER_PANE = 1081,
    IDC_FAX_PANE = 1082,
    IDC_PROGRESS = 1083,
  };

  explicit CSendFaxDlg(Mode mode, QWidget* parent = nullptr);
  ~CSendFaxDlg() override;

  Mode DialogMode() const { return mode_; }
  CDcxPcxFaxViewerDlg* FaxPane() const { return faxPane_; }
  CDcxPcxFaxViewerDlg* CoverPane() const { return coverPane_; }
  bool Initialising() const { return initialising_; }
  std::string CoverPreviewPath() const;

  // Hooks (tests, and the windows that are built elsewhere).
  // The full-size fax viewer on a file; may change DftFax.
  static void SetFullSizeViewer(std::function<void(const std::string& path)> viewer);
  // The FaxBook window for picking (single mode and broadcast method 0).
  static void SetFaxBookPicker(std::function<void(QWidget* owner)> picker);
  // The file dialogs: (title, folder, filter) -> chosen path or empty.
  static void SetFileChooser(std::function<std::string(const QString&, const QString&, const QString&)> chooser);

  // SendFaxView.
  PromptOwner Owner() override { return this; }
  tarvix::SendFields Fields() override;
  void ClearCoverOnly() override;
  void FocusFaxNumber() override;
  void ShowProgress(const std::string& text) override;
  bool RenderCoverPage(const std::string& cover, const std::string& target,
                       const coverpage::CoverMergeValues& values) override;
  void RunEmailSetup() override;
  void RunInternetAccount() override;
  void CheckModem() override;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;
  void OnDestroy() override;

 private:
  void BuildControls();
  void AddTips();
  void ShowMoreOptions(bool more);
  void FillTimeDate();
  void FillCoverPageList(bool refresh_cover, bool reload_fax);
  void RefreshSendPreviews(bool force_cover, bool force_fax);
  void OnCoverSelected();
  void OnCoverOnly();
  void EditCoverPage();
  void OnCapturedFaxReady(bool cover_page);
  void SelectFax();
  void LoadFaxPane();
  void OnFaxBooks();
  // The merge values of the recipient the cover preview shows: the typed or picked one, or
  // in broadcast mode the broadcast's first recipient. False when a broadcast has none yet
  // (the preview shows the tags as written).
  bool PreviewMergeValues(coverpage::CoverMergeValues* values) const;
  // Whom the preview is for: the recipient and number, or the broadcast's method and file.
  std::string PreviewKey() const;
  // The cover preview again when that changed and the cover page holds tags.
  void RefreshCoverForRecipient();
  // The same, once the click or key that ended the edit has done its work (see the .cpp).
  void ScheduleCoverRefresh();
  void RunPendingCoverRefresh();
  // PrintCoverPageToFile with the merge values (none: the tags as written).
  bool RenderCoverWith(const std::string& cover, const std::string& target, const coverpage::CoverMergeValues* values);
  void OnSend();
  // A cover page render (or the editor) or a send is under way. Its waits run events, and
  // what they ask for that would start the editor again, send, or take a printed fax is
  // remembered and done once, after it (AfterBusy).
  bool Busy() const;
  void DeferCommand(std::uint32_t id, std::int64_t param);
  void AfterBusy();
  void RunDeferred();
  void OnBroadcast(bool list);
  void OnMethodChanged();
  void ShowBroadcastTarget();
  void ShowDftFax();
  void WaitWhilePanesBusy(int steps, int ms);

  Mode mode_;
  bool initialising_ = true;
  bool filling_ = false;
  uint8_t coverPageAtStart_ = 0;
  // PreviewKey() of the last rendering of the cover preview.
  std::string previewRecipient_;
  bool coverRefreshPending_ = false;
  // What waits for the render or send under way: a preview refresh (with the panes it forces)
  // and commands, each once.
  struct {
    bool wanted = false, cover = false, fax = false;
  } refreshAfter_;
  std::vector<std::pair<std::uint32_t, std::int64_t>> commandsAfter_;
  bool deferredPosted_ = false;
  bool sending_ = false;  // a send or broadcast is being queued
  QLineEdit* recipient_ = nullptr;
  QComboBox* method_ = nullptr;
  QLineEdit* number_ = nullptr;
  QLineEdit* subject_ = nullptr;
  QLineEdit* prefix_ = nullptr;
  QLineEdit* suffix_ = nullptr;
  QComboBox* date_ = nullptr;
  QComboBox* time_ = nullptr;
  QRadioButton* fine_ = nullptr;
  QRadioButton* coarse_ = nullptr;
  QRadioButton* modem_ = nullptr;
  QRadioButton* internet_ = nullptr;
  QCheckBox* pageHeader_ = nullptr;
  QCheckBox* deleteAfter_ = nullptr;
  QComboBox* coverList_ = nullptr;
  QCheckBox* coverOnly_ = nullptr;
  QLineEdit* fax_ = nullptr;
  QComboBox* pageList_ = nullptr;
  QLabel* progress_ = nullptr;
  QWidget* moreBox_ = nullptr;
  CDcxPcxFaxViewerDlg* coverPane_ = nullptr;
  CDcxPcxFaxViewerDlg* faxPane_ = nullptr;
};

// The schedule lists of the Send Fax and Forward Fax dialogs: 48 half hours with the
// current time inserted and selected, and 90 dates from today, in the user's formats.
void FillSendTimeDateCombos(QComboBox* time_list, QComboBox* date_list);

// The Email Fax Setup dialog, modally, before an e-mail send is queued without a mail
// server (unless it is open already); the top dialog comes back to the front after it.
void RunEmailFaxSetupFirst();

// The open Send Fax dialog (null while none is open).
CSendFaxDlg* OpenSendFaxDialog();

}  // namespace tarvix
