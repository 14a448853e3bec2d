// The fax printer's CUPS queue: finding, installing and removing it.
//
// The queue Quenlow_Print_to_Fax (described as "Quenlow Print to Fax") prints through
// our PPD and filter into our backend, which hands the stream to the print capture.
// brel checks it at start-up (CheckFaxPrinterAtStartUp); the setup program uses the
// same functions. Every command goes through a CommandRunner, so that tests see the
// lpstat/lpadmin calls without a print server; lpstat and lpadmin talk to $CUPS_SERVER
// when it is set.
//
//   SpawnCommandRunner run;
//   FaxPrinterFiles files = FaxPrinterFilesBeside(ProgramFolderOfThisProcess());
//   if (!IsPrinterInstalled(kFaxPrinterQueue, run)) InstallFaxPrinter(owner, kFaxPrinterQueue, 1, files, run);
#pragma once

#include <string>
#include <vector>

#include "platform/prompter.h"

namespace tarvix {

inline constexpr const char* kFaxPrinterQueueName = "Quenlow_Print_to_Fax";
inline constexpr const char* kFaxPrinterDescription = "Quenlow Print to Fax";
inline constexpr const char* kFaxPrinterDeviceUri = "qlfax:/";

// Runs a program (argv[0] looked up in PATH) and waits; returns its exit status, or
// -1 when it could not be started or did not exit normally. output (may be null) gets
// what it wrote to standard output and standard error.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual int Run(const std::vector<std::string>& argv, std::string* output) = 0;
};

class SpawnCommandRunner final : public CommandRunner {
 public:
  int Run(const std::vector<std::string>& argv, std::string* output) override;
};

// Where the printer's files are: the PPD, the filter and the backend as built, and
// the CUPS program folder (ServerBin) they are installed into.
struct FaxPrinterFiles {
  std::string ppd;
  std::string filter;   // rastertoqlfax
  std::string backend;  // qlfax
  std::string serverBin = "/usr/lib/cups";
};

// The files in folder/printer (a build tree) or else in folder itself (installed).
FaxPrinterFiles FaxPrinterFilesBeside(const std::string& folder);
// The folder of the running program.
std::string ProgramFolderOfThisProcess();

// 1 when the print server knows the queue (lpstat -p), else 0.
int IsPrinterInstalled(const char* queue, CommandRunner& run);
// True for root and for members of the lpadmin group.
bool MayAddPrinters();

// Adds the queue unless it exists: as root the filter (0755) and backend (0700) are
// first copied into ServerBin when missing there; then lpadmin adds the queue with our
// PPD, enabled and accepting jobs. 1 when it exists or was added; failures are shown
// when report is 1.
int InstallFaxPrinter(PromptOwner owner, const char* queue, int report, const FaxPrinterFiles& files,
                      CommandRunner& run);
// Removes the queue (lpadmin -x); 1 when it is gone.
int RemoveFaxPrinter(PromptOwner owner, const char* queue, int report, CommandRunner& run);

// The message for a queue that could not be added.
void ReportAddPrinterError(const char* queue, PromptOwner owner, int code, const std::string& text);

// 1 when a print server answers (lpstat -r).
int PrintServerRunning(CommandRunner& run);

// brel's start-up step (only while a print server runs): installs the fax printer when it is missing and the user may
// add printers; otherwise says what is needed. 1 when the printer is there afterwards.
int CheckFaxPrinterAtStartUp(PromptOwner owner, CommandRunner& run, const FaxPrinterFiles& files);

}  // namespace tarvix
