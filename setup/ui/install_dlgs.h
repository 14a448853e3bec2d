// The setup's main window (200) and the windows of the installation (201) and the
// uninstallation (205).
//
// The main window shows the setup's picture maximised and runs its job from a command it
// posts to itself: the installation (install page, first-run pages, copying, entries,
// fax printer, then brel with "InstallingTheProgram") or the uninstallation (question,
// page 205, removal). In "UnInstall" mode it copies the setup into a private temporary
// folder and starts the copy with "UnInstall2", so that nothing of the installation runs
// while it is removed; the copy removes itself when it ends.
//
//   SetupRun run{SetupMode::kInstall, InstallPathsFromEnvironment(), InstallSourceBeside(dir)};
//   run.hooks = FaxPrinterInstallHooks(run.paths);
//   CSetupMainDlg(session, run).DoModal();
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/port_dialog.h"
#include "setup/get_modem.h"
#include "setup/install.h"
#include "setup/setup_session.h"

class QPaintEvent;

namespace tarvix {

struct SetupRun {
  SetupMode mode = SetupMode::kInstall;
  InstallPaths paths;
  InstallSource source;
  InstallHooks hooks;
  // Starts the installed brel ("InstallingTheProgram"); the process id or -1.
  std::function<int(const InstallPaths&)> startBrel = StartInstalledBrel;
  // "UnInstall" mode: starts the setup's copy with "UnInstall2"; the process id or -1.
  std::function<int(const std::string& copy)> startUninstallCopy;

  // What happened, for the caller.
  bool installed = false;
  int brelPid = -1;
  SetupError uninstallResult = SetupError::kNotInstalled;
  bool uninstalled = false;
  std::string uninstallCopy;  // the copy made in "UnInstall" mode
};

// The fax printer hooks: the CUPS queue is added where the user may (a message says what
// is missing otherwise) and removed at the uninstallation only when this installation
// added it; stopUserService disables the systemd user unit. serverBin: the print server's
// program folder, where root installs the filter and the backend.
InstallHooks FaxPrinterInstallHooks(const InstallPaths& paths, const std::string& serverBin = "/usr/lib/cups");

class CSetupMainDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 200 };
  enum { ID_SETUP_INSTALL = 32780, ID_SETUP_UNINSTALL = 32781 };
  CSetupMainDlg(SetupSession& session, SetupRun& run, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void Install();
  void Uninstall();
  void HandOverUninstall();

  SetupSession& s_;
  SetupRun& run_;
};

class CInstallPathDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 201 };
  enum { IDC_WINDOWS_TYPE = 1000, IDC_SELECT_TEXT = 1001, IDC_INSTALLING_TEXT = 1002, IDC_BROWSE = 1003,
         IDC_PATH = 1004, IDC_SOURCE = 1005, IDC_TARGET = 1006, IDC_PROGRESS = 1007, IDC_NEXT = 1008,
         IDC_QUICK = 1009, IDC_EXIT = 1010 };
  CInstallPathDlg(SetupSession& session, SetupRun& run, QWidget* parent = nullptr);

  // The progress line for step of steps: trunc(step x 136 / steps) characters "|".
  static std::string ProgressLine(int step, int steps);

 protected:
  bool OnInitDialog() override;
  bool OnCommand(std::uint32_t id, std::int64_t param, const std::vector<std::uint8_t>& block) override;

 private:
  // Runs the pages; false when the dialog stays (Back, a path refused) or ended.
  void NextOrQuick();
  bool RunPages();

  SetupSession& s_;
  SetupRun& run_;
};

class CUnInstallDlg : public PortDialog {
  Q_OBJECT

 public:
  enum { IDD = 205, IDC_WARNING = 1011, IDC_CANCEL = 1012, IDC_FINISH = 1013 };
  CUnInstallDlg(SetupSession& session, SetupRun& run, QWidget* parent = nullptr);

 protected:
  bool OnInitDialog() override;

 private:
  SetupSession& s_;
  SetupRun& run_;
};

// "Conditions Prevented Proper Installation." (warning icon).
void ShowInstallFailed();

}  // namespace tarvix
