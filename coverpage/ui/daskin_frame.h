// The cover page editor's main window (CDaskinFrm): menu, toolbars and status bar over
// the view, the commands, and the hand-off record written back when it goes.
//
// Every command has its id (daskin_app.h); its menu item and toolbar button are one
// QAction whose objectName is "ctl<id>", so tests find and trigger them by id; OnCommand
// runs a command directly and PostCommand queues it as a posted command would be.
//
//   CDaskinFrm frame(session, plan);        // plan: the start mode's choices
//   frame.View()->LoadCoverPage(path);
//   frame.show();                           // edit mode; print mode posts kCmdPrintToFaxAndExit
#pragma once

#include <QMainWindow>
#include <QPrinter>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "coverpage/daskin_app.h"

class QAction;
class QComboBox;
class QFontComboBox;
class QLabel;
class QToolBar;

namespace tarvix {

class CDaskinView;
class CFindReplaceDlg;

using coverpage::kCmdAlignCenter;
using coverpage::kCmdAlignLeft;
using coverpage::kCmdAlignRight;
using coverpage::kCmdBold;
using coverpage::kCmdBullet;
using coverpage::kCmdColour;
using coverpage::kCmdFont;
using coverpage::kCmdFontName;
using coverpage::kCmdFontSize;
using coverpage::kCmdIndentLess;
using coverpage::kCmdIndentMore;
using coverpage::kCmdInsertPicture;
using coverpage::kCmdItalic;
using coverpage::kCmdKeyReleased;
using coverpage::kCmdMergeField;
using coverpage::kCmdNew;
using coverpage::kCmdNumbering;
using coverpage::kCmdOpen;
using coverpage::kCmdParagraph;
using coverpage::kCmdPrint;
using coverpage::kCmdPrintToFaxAndExit;
using coverpage::kCmdSave;
using coverpage::kCmdSaveAs;
using coverpage::kCmdTimeStamp;
using coverpage::kCmdUnderline;
using coverpage::kIdAppAbout;
using coverpage::kIdAppExit;
using coverpage::kIdEditCopy;
using coverpage::kIdEditCut;
using coverpage::kIdEditFind;
using coverpage::kIdEditPaste;
using coverpage::kIdEditPasteSpecial;
using coverpage::kIdEditRepeat;
using coverpage::kIdEditReplace;
using coverpage::kIdEditSelectAll;
using coverpage::kIdEditUndo;
using coverpage::kIdFileNew;
using coverpage::kIdFilePrint;
using coverpage::kIdFilePrintDirect;
using coverpage::kIdFilePrintPreview;
using coverpage::kIdFilePrintSetup;
using coverpage::kIdOleInsertNew;
using coverpage::kIdViewStatusBar;
using coverpage::kIdViewToolbar;

// The program's texts.
inline constexpr const char* kDaskinTitle = "Tarvix Cover Page Editor";
inline constexpr const char* kDaskinUntitled = "Untitled";
inline constexpr const char* kCoverPageFilter = "Cover Page File (*.cvr)";
inline constexpr const char* kOpenCoverPageTitle = "Select Cover Page File";
inline constexpr const char* kSaveCoverPageTitle = "Save Cover Page File";
inline constexpr const char* kFailedToOpen = "Failed to open document.";
// "Failed to open document." followed by the reason, on a line of its own.
std::string FailedToOpenText(const std::string& why);
inline constexpr const char* kFailedToSave = "Failed to save document.";
inline constexpr const char* kSaveChangesTo = "Save changes to %1?";

class CDaskinFrm : public QMainWindow {
  Q_OBJECT

 public:
  // Status bar panes (indicator ids).
  enum { ID_INDICATOR_CAPS = 59137, ID_INDICATOR_NUM = 59138, ID_INDICATOR_SCRL = 59139, ID_INDICATOR_OVR = 59140 };
  enum { IDR_MAINFRAME = 128, AFX_IDW_TOOLBAR = 59392, IDW_FORMATBAR = 59394, AFX_IDW_STATUS_BAR = 59393 };

  CDaskinFrm(coverpage::CoverPageSession* session, const coverpage::DaskinStartPlan& plan, QWidget* parent = nullptr);
  ~CDaskinFrm() override;

  CDaskinView* View() const { return view_; }
  coverpage::CoverPageSession* Session() const { return session_; }
  // The command's action (menu item and button), or null.
  QAction* Action(int id) const;

  // Runs a command now; true when it is one of the frame's.
  bool OnCommand(int id, qint64 param = 0);
  // Queues a command, as a posted command: it runs when the event loop next turns.
  void PostCommand(int id, qint64 param = 0);

  // The OVR pane: "OVR" while typing overwrites, else empty (only the Insert key counts).
  void UpdateOvrPane(int virtualKey);
  QString PaneText(int indicator) const;

  // The file dialogs; tests may replace them (nullopt: cancelled).
  std::function<std::optional<std::string>()> chooseToOpen;
  std::function<std::optional<std::string>()> chooseToSave;

  // Saves a modified page (Save, then the question when it is still modified); false when
  // the user cancelled.
  bool SaveModified();
  // The window's title for the present page, and the page's name in it.
  void UpdateTitle();
  QString DocumentName() const;
  // Brings the window down as the framework's exit does (the record goes back first).
  void OnDestroy();
  bool Destroyed() const { return destroyed_; }
  // Print mode: the page could not be handed to the fax printer (Daskin ends with kDaskinExitPrintFailed).
  bool PrintFailed() const { return printFailed_; }

 signals:
  // Emitted after OnCommand ran a command (tests wait on it).
  void commandHandled(int id);
  // The window went (closed and the record written back): the program ends.
  void frameClosed();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void OnCreate();
  void BuildMenus();
  void BuildToolbars();
  void BuildStatusBar();
  QAction* MakeAction(int id, const QString& text, const QKeySequence& key = {}, bool checkable = false);
  void UpdateCommandStates();
  std::optional<std::string> ChooseCoverPageToOpen();
  std::optional<std::string> ChooseCoverPageToSave();
  std::optional<std::string> ChooseCoverPage(bool save);
  bool WritePage(const std::string& path);
  bool LoadPage(const std::string& path);
  void OnFont();
  void OnColour();
  void OnParagraph();
  void OnInsertPicture();
  void OnPrintWithDialog();
  void OnPrintPreview();
  void OnPrintSetup();
  void OnFind(bool replace);
  void OnFileNew();
  // forRecipient: print mode, the recipient's merge values (if brel left them) filled in.
  void PrintToFax(bool forRecipient = false);

  coverpage::CoverPageSession* session_;
  coverpage::DaskinStartPlan plan_;
  CDaskinView* view_;
  QToolBar* toolbar_ = nullptr;
  QToolBar* formatBar_ = nullptr;
  QFontComboBox* fontBox_ = nullptr;
  QComboBox* sizeBox_ = nullptr;
  QLabel* panes_[4] = {};
  std::map<int, QAction*> actions_;
  std::unique_ptr<QPrinter> printer_;
  CFindReplaceDlg* find_ = nullptr;
  bool destroyed_ = false;
  bool printFailed_ = false;
  bool closing_ = false;
  bool newPage_ = false;  // the page was made by File > New
};

}  // namespace tarvix
