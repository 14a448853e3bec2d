/*
 * Starts the editor: it reads the record from the given folders, makes the session and the start
 * plan, then builds the frame. The plan decides whether the command-line file is opened, a new
 * page is made or the program ends. In print mode the print-and-exit command is posted and the
 * window is not shown.
 */
#include "coverpage/ui/daskin_application.h"

#include <sys/stat.h>

#include "coverpage/ui/daskin_frame.h"
#include "coverpage/ui/daskin_view.h"
#include "platform/prompter.h"

namespace tarvix {

namespace {

// True only for an existing regular file; an empty path or a folder gives false.
bool IsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

CDaskinApp::CDaskinApp() = default;

CDaskinApp::~CDaskinApp() {
  // The frame was handed session_.get(), so it is destroyed before the session it points at.
  frame_.reset();
}

bool CDaskinApp::InitInstance(const QStringList& arguments) {
  return InitInstance(arguments, coverpage::DaskinFoldersOfProcess());
}

bool CDaskinApp::InitInstance(const QStringList& arguments, const coverpage::DaskinFolders& folders) {
  coverpage::DaskinStrucRecord rec;
  coverpage::ReadDaskinRecordFile(folders.recordFile, &rec);
  session_ = std::make_unique<coverpage::CoverPageSession>(rec, folders);
  // The plan depends on whether the record's cover page path names an existing file.
  plan_ = coverpage::PlanDaskinStart(rec, IsFile(rec.CoverPagePath()));
  if (plan_.first == coverpage::DaskinStartStep::Exit) return false;

  frame_ = std::make_unique<CDaskinFrm>(session_.get(), plan_);
  coverpage::DaskinStartStep step = plan_.first;
  if (step == coverpage::DaskinStartStep::OpenCommandLine) {
    const std::string file = arguments.size() > 1 ? arguments.at(1).toStdString() : std::string();
    if (file.empty()) {
      frame_->View()->NewCoverPage();
    } else if (std::string why; frame_->View()->LoadCoverPage(file, &why)) {
      session_->SetPathName(file);
    } else {
      Prompt(frame_.get(), kDaskinTitle, FailedToOpenText(why), PromptButtons::kOk, PromptIcon::kWarning);
      // After a failed open the record's mode picks the next step; on Exit the frame is destroyed
      // and false tells the caller to end.
      step = coverpage::DaskinStepAfterFailedOpen(rec.mode);
      if (step == coverpage::DaskinStartStep::Exit) {
        frame_.reset();
        return false;
      }
    }
  }
  if (step == coverpage::DaskinStartStep::NewDocument) frame_->View()->NewCoverPage();
  frame_->UpdateTitle();
  if (plan_.printToFax) {
    frame_->PostCommand(coverpage::kCmdPrintToFaxAndExit);
  } else {
    frame_->show();
    frame_->View()->setFocus();
  }
  return true;
}

}  // namespace tarvix
