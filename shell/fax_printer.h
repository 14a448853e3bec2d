// The fax printer's CUPS queue: finding, installing and removing it.
//
// The queue Quenlow_Print_to_Fax (described as "Quenlow Print to Fax") prints through
// our PPD and filter into our backend, which hands the stream to the print capture.
// brel checks it at start-up (CheckFaxPrinterQuietly, off the window thread); the setup
// program uses the same functions. The filter and the backend live in CUPS's program
// folder (ServerBin): an administrator puts them there once with the script beside them
// (install-cups-programs.sh, which the README's run command runs through sudo); nothing
// here writes into system folders. Every command goes through a CommandRunner, so that tests see the
// lpstat/lpadmin calls without a print server; lpstat and lpadmin talk to $CUPS_SERVER
// when it is set.
//
// The queue has the print server's "authenticated" operation policy: a job is taken only
// under the name of the user who really submitted it (a local client is known by its
// socket's peer credentials), so that no other user's job reaches this user's program
// folder under a name it merely claims. A queue added without it is brought to it.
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
// The print server's operation policy the queue has.
inline constexpr const char* kFaxPrinterOpPolicy = "authenticated";
// Installs the filter and backend into CUPS's ServerBin (and, given a user name, adds
// that user to the lpadmin group); shipped beside the printer's files.
inline constexpr const char* kCupsProgramsScript = "install-cups-programs.sh";
// The store value (section Configure) that says this user's brel or installation added
// the queue, so that the uninstallation removes it; a queue someone else added stays.
inline constexpr const char* kFaxPrinterAddedValue = "FaxPrinterAdded";

// What the print server says of a queue's operation policy.
struct QueuePolicyAnswer {
  bool answered = false;            // the server answered for the queue
  std::string policy;               // the queue's printer-op-policy
  std::vector<std::string> known;   // printer-op-policy-supported: the server's policies
};

// Run: runs a program (argv[0] looked up in PATH) and waits; returns its exit status, or
// -1 when it could not be started or did not exit normally. output (may be null) gets
// what it wrote to standard output and standard error.
// AskQueuePolicy: asks the print server ($CUPS_SERVER when set) for the queue's operation
// policy, which none of its commands shows.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual int Run(const std::vector<std::string>& argv, std::string* output) = 0;
  virtual QueuePolicyAnswer AskQueuePolicy(const char* queue) = 0;
};

class SpawnCommandRunner final : public CommandRunner {
 public:
  int Run(const std::vector<std::string>& argv, std::string* output) override;
  QueuePolicyAnswer AskQueuePolicy(const char* queue) override;
};

// Where the printer's files are: the PPD, the filter and the backend as built, and
// the CUPS program folder (ServerBin) they are installed into.
struct FaxPrinterFiles {
  std::string ppd;
  std::string filter;   // rastertoqlfax
  std::string backend;  // qlfax
  std::string serverBin = "/usr/lib/cups";
  // The group whose members may add printers (the print server's SystemGroup).
  std::string adminGroup = "lpadmin";
};

// The files in folder/printer (a build tree) or else in folder itself (installed).
FaxPrinterFiles FaxPrinterFilesBeside(const std::string& folder);
// The folder of the running program.
std::string ProgramFolderOfThisProcess();

// 1 when the print server knows the queue (lpstat -p), else 0.
int IsPrinterInstalled(const char* queue, CommandRunner& run);
// True for root and for members of the group (lpadmin), by this process's groups or by
// the group database, which the print server asks.
bool MayAddPrinters(const char* group = "lpadmin");

// Adds the queue unless it exists: lpadmin adds it with our PPD and the operation policy,
// enabled and accepting jobs (the filter and backend must be in ServerBin already); a queue
// that exists is brought to the policy. 1 when the queue is there with the policy; failures
// are shown when report is 1.
int InstallFaxPrinter(PromptOwner owner, const char* queue, int report, const FaxPrinterFiles& files,
                      CommandRunner& run);
// Removes the queue (lpadmin -x); 1 when it is gone.
int RemoveFaxPrinter(PromptOwner owner, const char* queue, int report, CommandRunner& run);

// The message for a queue that could not be added.
std::string AddPrinterErrorText(const char* queue, int code, const std::string& text);
void ReportAddPrinterError(const char* queue, PromptOwner owner, int code, const std::string& text);

// 1 when a print server answers (lpstat -r).
int PrintServerRunning(CommandRunner& run);
// The command that starts the print server now and at every start of the computer.
inline constexpr const char* kPrintServerStartCommand = "sudo systemctl enable --now cups";
// What brel says at its start when no print server runs: what needs it and the command
// that starts it.
std::string PrintServerNotRunningText();
// The paragraph added to a cover page conversion error while no print server runs (the
// cover page is printed through the fax printer); empty while one runs.
std::string CoverPagePrintServerNote(CommandRunner& run);

// True when the filter and the backend are in files.serverBin.
bool CupsProgramsInstalled(const FaxPrinterFiles& files);
// The one command that sets the printer up for user (empty: the programs only).
std::string CupsProgramsCommand(const FaxPrinterFiles& files, const std::string& user);

// Brings a queue that exists to the operation policy when it lacks it (lpadmin, when
// mayChange). Empty when the queue has the policy afterwards, else the message that says
// why not and what to do.
std::string BringQueueToPolicy(const char* queue, int mayChange, CommandRunner& run);

// brel's start-up step: with no print server running, the message says so with the command
// that starts it; otherwise it adds the fax printer when it is missing, its programs are in
// ServerBin and the user may add printers, or the message says what is missing and names
// the one command that mends it. A queue that is there is brought to the operation policy.
// Shows nothing itself, so that it can run off the window thread.
struct FaxPrinterCheck {
  int installed = 0;  // 1 when the queue is there afterwards (with the policy or a message)
  int added = 0;      // 1 when this check added it
  std::string caption, message;  // empty message: nothing to tell
};
FaxPrinterCheck CheckFaxPrinterQuietly(CommandRunner& run, const FaxPrinterFiles& files);
// The same, showing its message.
int CheckFaxPrinterAtStartUp(PromptOwner owner, CommandRunner& run, const FaxPrinterFiles& files);

}  // namespace tarvix
