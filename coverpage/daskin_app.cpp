/*
 * Turns the hand-off record into the editor's start-up plan and keeps the record in step with the
 * document as it is opened and saved. PlanDaskinStart decides from the mode alone: any mode other
 * than print shows the window, and only edit mode writes back. CoverPageSession holds its own copy
 * of the record. Each save sets savedFlag, each successful open or save puts the chosen path into
 * the copy, and WriteBackAtExit writes the whole copy to the record file.
 */
#include "coverpage/daskin_app.h"

#include <cstdio>
#include <utility>

namespace tarvix::coverpage {

DaskinStartPlan PlanDaskinStart(const DaskinStrucRecord& rec, bool recordPathExists) {
  DaskinStartPlan plan;
  const bool print = rec.mode == kDaskinModePrint;
  if (recordPathExists) {
    plan.first = DaskinStartStep::OpenCommandLine;
  } else {
    // A missing path is treated as if opening it had failed, so print mode ends at once and edit
    // mode starts with an empty document.
    plan.first = DaskinStepAfterFailedOpen(rec.mode);
  }
  plan.showWindow = !print;
  plan.toolbars = !print;
  plan.printToFax = print;
  plan.directPrint = print;
  plan.writeBackAtExit = rec.mode == kDaskinModeEdit;
  return plan;
}

DaskinStartStep DaskinStepAfterFailedOpen(int32_t mode) {
  return mode == kDaskinModePrint ? DaskinStartStep::Exit : DaskinStartStep::NewDocument;
}

const char* DaskinFaxPrinterName(int versionCode) {
  if (versionCode >= 9) return "Quenlow Vista Fax";
  if (versionCode >= 4) return "Quenlow NT Print to Fax";
  return "Quenlow Print to Fax";
}

std::string DaskinTimeStampText(const std::tm& t) {
  char date[32];
  char time[32];
  // tm_mon counts from 0 and tm_year from 1900, and each field is taken modulo 100 to keep it to
  // two digits. Month 0, day 5 and year 124 give "01/05/24".
  snprintf(date, sizeof date, "%02d/%02d/%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100, t.tm_year % 100);
  snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
  return std::string(date) + ", " + time;
}

CoverPageSession::CoverPageSession(DaskinStrucRecord rec, DaskinFolders folders)
    : rec_(std::move(rec)), folders_(std::move(folders)) {}

void CoverPageSession::SetPathName(const std::string& path) {
  rec_.SetCoverPagePath(path);
}

bool CoverPageSession::OnSaveDocument(const std::string& path,
                                      const std::function<bool(const std::string&)>& writer) {
  // The flag is set before writing, so a write that fails still leaves it set.
  rec_.savedFlag = 1;
  return writer(path);
}

bool CoverPageSession::SaveUnder(const std::string& path, const std::function<bool(const std::string&)>& writer) {
  if (!OnSaveDocument(path, writer)) return false;
  // The path and the untitled state change only after a successful write.
  SetPathName(path);
  untitled_ = false;
  return true;
}

bool CoverPageSession::Open(const std::function<std::optional<std::string>()>& chooseToOpen,
                            const std::function<bool(const std::string&)>& loader) {
  std::optional<std::string> path = chooseToOpen();
  if (!path || !loader(*path)) return false;
  SetPathName(*path);
  untitled_ = false;
  return true;
}

bool CoverPageSession::Save(const std::function<std::optional<std::string>()>& chooseToSave,
                            const std::function<bool(const std::string&)>& writer) {
  std::string name;
  if (untitled_) {
    std::optional<std::string> chosen = chooseToSave();
    if (!chosen) return false;
    name = *chosen;
  } else {
    name = rec_.CoverPagePath();
  }
  return SaveUnder(name, writer);
}

bool CoverPageSession::SaveAs(const std::function<std::optional<std::string>()>& chooseToSave,
                              const std::function<bool(const std::string&)>& writer) {
  std::optional<std::string> chosen = chooseToSave();
  if (!chosen) return false;
  return SaveUnder(*chosen, writer);
}

bool CoverPageSession::WriteBackAtExit() const {
  if (rec_.mode != kDaskinModeEdit) return false;
  return WriteDaskinRecordFile(folders_.recordFile, rec_) == DaskinWriteError::None;
}

}  // namespace tarvix::coverpage
