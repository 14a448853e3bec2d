// brel on the Linux desktop: what opens in the user's programs (help pages, the
// support form, the session log copy), the autostart entry that follows AutoStart,
// and the systemd user unit that runs brel as a background service.
//
// Opening things (the counterpart of the shell's "open" verb):
//   DesktopOpen(target)       runs xdg-open with a file path or URL; $TARVIX_XDG_OPEN names
//                             another opener (tests point it at a recorder)
//   OpenHelpTopic(topic)      the help page of a topic in the browser (null or "": the
//                             main page); an error box when it cannot be opened
//   OpenErrorHelp(anchor)     the same for errors.htm, the page behind the error windows'
//                             "What this error means on Linux"
//   OpenSupportForm()         the Help > Email command: the support form with the subject
//                             "I need tech-support..."
//   ShowSupportEmailForm(...) fills email_ts.htm in the program folder (the system's
//                             details and a mailto: link carrying the message) and opens it
//   ViewSessionLog()          the View > Session Log command: a copy of the session log
//                             (tmlogNNN.txt in tmpfiles) opened in the user's editor
//   OpenSessionLog()          opens or creates the session log as LogAction says (start-up,
//                             Configure); defined in desktop.cpp, declared here as well
//
// Start with the session:
//   SetAutoStartShortcut(v)   v 1 writes $XDG_CONFIG_HOME/autostart/tarvix-brel.desktop
//                             (brel with "AutoStart"), other values remove it; always 1
//
// The background service (a systemd user unit, tarvix-brel.service, running brel with
// "ServiveStarted" headless):
//   InstallNtService(run)     writes the unit into $XDG_CONFIG_HOME/systemd/user and
//                             enables it (default.target.wants); 1 on success or when it
//                             is enabled already
//   RemoveNtService(run)      stops it when a user manager runs, disables and deletes it
//   UserManagerRunning(run)   whether `systemctl --user` reaches a running user manager
//   StartUserService / StopUserService   systemctl --user start / stop
// The commands go through a CommandRunner, so tests can record them.
//
// Failures are told through the prompter (caption "Tarvix for Windows") and give false/0.
#pragma once

#include <functional>
#include <string>

namespace tarvix {

class CommandRunner;

// ---------------------------------------------------------------- opening

// Starts the opener with the target. True when it started and did not fail within its
// first seconds (a browser it starts may run on); why gets the reason of a failure. An
// opener still running then is watched on: when it fails later (xdg-open with no browser
// to start takes seconds to give up), late_failure (when given) is called with the reason,
// from another thread.
bool DesktopOpen(const std::string& target, std::string* why = nullptr,
                 std::function<void(const std::string& why)> late_failure = {});

// The file a help topic lives in, and the address opened for it:
//   "" / null        help/brelhelp.htm
//   "readme"         readme.txt in the program folder
//   a window's name  help/gui.htm#<name> (see kGuiHelpTopics in the .cpp)
//   anything else    help/brelhelp.htm#<topic> ("tutorial", "faq", "website", ...)
std::string HelpTopicFile(const char* topic);
std::string HelpTopicAddress(const char* topic);
bool OpenHelpTopic(const char* topic);
// The page that says what an error means on Linux (help/errors.htm) at a section (""
// for its top), as a help topic opens: an error box when no browser opens it.
bool OpenErrorHelp(const std::string& anchor);

// The screen the support form reports; the window layer sets it at start.
void SetDesktopScreenSize(int width, int height);

// The support form: the page's text for these values (exposed for tests), and the
// address it is sent to.
inline constexpr const char kSupportAddress[] = "tech-support@quenlow.example";
std::string SupportFormPage(const char* subject, const char* message, const char* body);
// The mailto: address of the page's send link.
std::string SupportMailtoUrl(const char* subject, const char* body);
bool ShowSupportEmailForm(const char* subject, const char* message, const char* body);
bool OpenSupportForm();

bool OpenSessionLog();
bool ViewSessionLog();

// ---------------------------------------------------------------- autostart

inline constexpr const char kAutoStartEntryName[] = "tarvix-brel.desktop";
inline constexpr const char kUserUnitName[] = "tarvix-brel.service";

// $XDG_CONFIG_HOME (absolute), else $HOME/.config.
std::string DesktopConfigHome();
std::string AutoStartEntryPath();
// The entry's text: brel (its own path) with "AutoStart", run in the program folder.
std::string AutoStartEntryText(const std::string& program, const std::string& programDir);
int SetAutoStartShortcut(int value);

// ---------------------------------------------------------------- service

std::string UserUnitFolder();
std::string UserUnitPath();
// The link that enables the unit (default.target.wants/tarvix-brel.service).
std::string UserUnitWantsLink();
std::string UserUnitText(const std::string& program, const std::string& programDir);
bool UserManagerRunning(CommandRunner& run);
int InstallNtService(CommandRunner& run);
int RemoveNtService(CommandRunner& run);
int StartUserService(CommandRunner& run);
int StopUserService(CommandRunner& run);

// The brel program that the entries start: this process's own executable.
std::string BrelProgramPath();

}  // namespace tarvix
