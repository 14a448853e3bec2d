// What the first-run pages decide, without their windows: the fax ID filter and checks of
// the name page, and the report and choice of the port page after a modem search.
//
//   std::vector<std::string> notes; std::string id = FilterFaxId("555-0100", &notes);
//   const char* problem = CheckNamePage(fromName, faxId);   // null: the page may close
//   FindModemsReport r = BuildFindModemsReport(states);     // r.port (0 = N/A), r.text
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "setup/modem_devices.h"

namespace tarvix {

// Keeps the digits of a typed fax ID (at most 20 characters); one note per dropped
// character, the text the page shows for it.
std::string FilterFaxId(const std::string& typed, std::vector<std::string>* notes);

// The message that keeps the name page open, or null. faxId is as typed (a leading blank
// is refused), fromName at most 31 characters.
const char* CheckNamePage(const std::string& fromName, const std::string& faxId);

struct FindModemsReport {
  unsigned port = 0;  // the first COM1..COM5 (then the first further device) with an unused modem; 0 = "N/A"
  std::string path;   // the chosen further device, and whether its Ports value is to be written
  bool write = false;
  std::string text;
};
// states: ModemFinderState of COM1..COM5 after the search; extra: the further devices.
FindModemsReport BuildFindModemsReport(const int32_t states[5], const std::vector<FoundDevice>& extra = {});

}  // namespace tarvix
