// Forwarding a received fax by e-mail: one e-mail send event per address of the forward
// list ("<data>/EAF.txt", one address a line, optionally followed by a name in
// parentheses or after a blank), each with its own copy of the fax in the faxout folder,
// handed to the scheduler as a drop file. And the text of the "last error" report.
//
//   internet::ForwardSetup setup{data_dir, faxout_dir, queue_dir, send_and_del, nullptr};
//   int n = internet::BuildFaxForwardEmailEvent(received_event, setup);   // events dropped
#pragma once

#include <functional>
#include <string>

#include "shell/faxevent.h"

namespace tarvix::internet {

inline constexpr const char* kForwardListName = "EAF.txt";
// The longest line the forward list holds (bytes, without the line end), and the longest
// the Email Fax Setup dialog saves.
inline constexpr size_t kForwardLineLimit = 84;
inline constexpr size_t kForwardLineSaveLimit = 80;

struct ForwardSetup {
  std::string data_dir;    // holds EAF.txt
  std::string faxout_dir;  // the copies of the fax
  std::string queue_dir;   // the drop files
  int send_and_del = 0;    // the SendAndDel setting: 1 deletes the copy after sending
  // Lists a copy for deletion after sending (the fax desk's list); may be empty.
  std::function<void(const std::string& path)> add_to_send_and_del;
  // The next DCX file number; empty: the settings store's counter.
  std::function<uint32_t()> next_dcx_number;
};

// Drops one e-mail send event per valid line of the forward list; returns how many. A
// line longer than kForwardLineLimit is skipped (and logged), never cut.
// Nothing is dropped for a line whose fax copy failed; a drop file that cannot be
// written ends the list.
int BuildFaxForwardEmailEvent(const FaxEvent& received, const ForwardSetup& setup);

// The report of the last failed e-mail send ("lastfee2.txt" beside "lastfee.txt"):
// writes it and returns true when a last-failure report exists.
bool WriteLastEmailErrorReport(const std::string& sessions_dir, std::string* report_path);
// The report as the body of a support mail: '<' and '>' become '[' and ']'.
std::string SupportMailBody(std::string report);

}  // namespace tarvix::internet
