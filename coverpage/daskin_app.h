// The cover page editor's start-up choices and its document bookkeeping, without windows.
//
// Start-up, after the record was read (daskin_record.h):
//
//   DaskinStartPlan plan = PlanDaskinStart(rec, FileExists(rec.CoverPagePath()));
//   if (plan.first == DaskinStartStep::OpenCommandLine && !OpenTheCommandLineFile())
//     step = DaskinStepAfterFailedOpen(rec.mode);       // Exit in print mode, else NewDocument
//   plan.toolbars / plan.showWindow / plan.printToFax / plan.writeBackAtExit steer the window.
//
// The document: CoverPageSession keeps the record in memory and the `untitled` word, and
// carries the save rules: every save sets the saved flag first (so a failed save sets it
// too); a document given a path puts it into the record; Save on an untitled document asks
// for a name, otherwise it writes under the record's path. The window supplies the dialog
// and the actual writing as callbacks.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "coverpage/daskin_record.h"

namespace tarvix::coverpage {

enum class DaskinStartStep {
  OpenCommandLine,  // the record's path exists: open the file named on the command line
  NewDocument,      // edit with an empty document
  Exit              // print mode without a page: end at once, nothing printed, record untouched
};

struct DaskinStartPlan {
  DaskinStartStep first = DaskinStartStep::NewDocument;
  bool showWindow = true;      // print mode never shows its window
  bool toolbars = true;        // only print mode creates the frame without toolbar and status bar
  bool printToFax = false;     // print mode: print to the fax printer, then exit
  bool writeBackAtExit = true; // only edit mode writes the record when the frame is destroyed
  bool directPrint = false;    // the Print command prints on the fax printer without a dialog
};

DaskinStartPlan PlanDaskinStart(const DaskinStrucRecord& rec, bool recordPathExists);
// What follows when opening the command-line file failed (the failure was reported).
DaskinStartStep DaskinStepAfterFailedOpen(int32_t mode);

// Command ids of the frame (menu and toolbar 128).
enum DaskinCommand : int {
  kCmdFont = 32769,
  kCmdBold = 32770,
  kCmdItalic = 32771,
  kCmdUnderline = 32772,
  kCmdAlignLeft = 32773,
  kCmdAlignCenter = 32774,
  kCmdAlignRight = 32775,
  kCmdBullet = 32776,
  kCmdPrint = 32777,
  kCmdTimeStamp = 32778,
  kCmdKeyReleased = 32779,
  kCmdPrintToFaxAndExit = 32780,
  kCmdNew = 32781,
  kCmdOpen = 32782,
  kCmdSave = 32783,
  kCmdSaveAs = 32784,
};

// The editor's own platform code table: below 4 "Quenlow Print to Fax", 4 to 8
// "Quenlow NT Print to Fax", 9 "Quenlow Vista Fax". Linux is code 0.
inline constexpr int kDaskinLinuxVersionCode = 0;
const char* DaskinFaxPrinterName(int versionCode);
// The CUPS queue that stands for the fax printer of code 0.
inline constexpr const char* kFaxPrinterQueue = "Quenlow_Print_to_Fax";

// Insert Time Stamp: "MM/DD/YY, HH:MM:SS" (24-hour clock) of the local time given.
std::string DaskinTimeStampText(const std::tm& local);

class CoverPageSession {
 public:
  CoverPageSession(DaskinStrucRecord rec, DaskinFolders folders);

  const DaskinStrucRecord& Record() const { return rec_; }
  const DaskinFolders& Folders() const { return folders_; }
  bool Untitled() const { return untitled_; }

  // The document was given a path (opened, saved, saved as): the record's cover page path.
  void SetPathName(const std::string& path);
  // Sets the saved flag, then saves through writer; its result.
  bool OnSaveDocument(const std::string& path, const std::function<bool(const std::string&)>& writer);

  // File > New: the document counts as untitled from this moment.
  void BeginNew() { untitled_ = true; }
  // File > Open: on a chosen file that loads, the path and untitled = 0. Nothing chosen or
  // a failed load leaves everything as it was. True when a file was opened.
  bool Open(const std::function<std::optional<std::string>()>& chooseToOpen,
            const std::function<bool(const std::string&)>& loader);
  // File > Save: an untitled document asks for a name (cancel: nothing at all happens);
  // otherwise the record's path. True when the document was written.
  bool Save(const std::function<std::optional<std::string>()>& chooseToSave,
            const std::function<bool(const std::string&)>& writer);
  // File > Save As: always asks.
  bool SaveAs(const std::function<std::optional<std::string>()>& chooseToSave,
              const std::function<bool(const std::string&)>& writer);

  // The frame is destroyed: in edit mode the whole record goes to the record file; a file
  // that cannot be written is skipped silently. True when it was written.
  bool WriteBackAtExit() const;

 private:
  bool SaveUnder(const std::string& path, const std::function<bool(const std::string&)>& writer);

  DaskinStrucRecord rec_;
  DaskinFolders folders_;
  bool untitled_ = false;
};

}  // namespace tarvix::coverpage
