// The cover page editor program (CDaskinApp): its start in edit or print mode.
//
//   CDaskinApp daskin;                               // reads data/DaskinStruc.tmp under the
//   if (!daskin.InitInstance(arguments)) return 0;   // current folder; false: end at once
//   ... event loop; daskin.Frame() emits frameClosed when the program should end ...
//
// Edit mode shows the window (ShowWindow); print mode never does: it posts the command that
// prints the page to the fax printer and exits.
#pragma once

#include <QStringList>
#include <memory>

#include "coverpage/daskin_app.h"

namespace tarvix {

class CDaskinFrm;

class CDaskinApp {
 public:
  CDaskinApp();
  ~CDaskinApp();

  // arguments: the program, then the cover page file (as given on the command line).
  // folders: where the record and the dialogs' folder are (by default from the current
  // folder). false when the program is to end at once.
  bool InitInstance(const QStringList& arguments);
  bool InitInstance(const QStringList& arguments, const coverpage::DaskinFolders& folders);

  CDaskinFrm* Frame() const { return frame_.get(); }
  coverpage::CoverPageSession* Session() const { return session_.get(); }
  const coverpage::DaskinStartPlan& Plan() const { return plan_; }

 private:
  std::unique_ptr<coverpage::CoverPageSession> session_;
  std::unique_ptr<CDaskinFrm> frame_;
  coverpage::DaskinStartPlan plan_;
};

}  // namespace tarvix
