/*
 * Turns the raw results of the first-run pages into their decisions. FilterFaxId reduces a typed
 * fax ID to digits, CheckNamePage returns the first message that should keep the name page open,
 * and BuildFindModemsReport writes a text per port and picks a port after a modem search. The
 * functions share no state.
 */
#include "setup/wizard_rules.h"

#include <cerrno>

#include "platform/serial_devices.h"

#include <cstdio>

namespace tarvix {

std::string FilterFaxId(const std::string& typed, std::vector<std::string>* notes) {
  std::string out;
  // Only the first 20 characters are read, and later ones are dropped without a note; "555-0100"
  // yields "5550100" and one note for '-'.
  for (char c : typed.substr(0, 20)) {
    if (c >= '0' && c <= '9') {
      out += c;
      continue;
    }
    // With a null notes pointer, invalid characters are dropped silently.
    if (notes) {
      char buf[512];
      std::snprintf(buf, sizeof buf,
                    "[ %c ] is an invalid character.\nThe (TSI,CSI) ID you chose contains at least one invalid "
                    "character. This ID number is stored in your modem. An Invalid character in this ID number will "
                    "cause some modems to malfunction.\n\nSafe characters are shown in the square brackets [  ] "
                    "below:\n[ 0-9 ]\n\nExample:\n3334445555",
                    c);
      notes->push_back(buf);
    }
  }
  return out;
}

const char* CheckNamePage(const std::string& fromName, const std::string& faxId) {
  // The fax ID checks run before the name check, so an empty name is reported only once the fax ID
  // passes.
  if (!faxId.empty() && faxId[0] == ' ')
    return "The [Phone Number for Fax] [Your Modem ID] field can not begin with a space.";
  if (faxId.empty()) return "Please fill in the [Phone Number for Fax] [Your Modem ID] field.";
  if (fromName.empty()) return "Please fill in the \"From Name\" field.";
  return nullptr;
}

FindModemsReport BuildFindModemsReport(const int32_t states[5], const std::vector<FoundDevice>& extra) {
  static const char* const kStateText[] = {
      "There appears to be no UART or modem on this COM-Port.",
      "There appears to be a UART but no modem on this COM-Port.",
      "There appears to be a UART on this COM-Port but it is in use by your mouse or another program.",
      "There is an unused modem on this COM-Port.",
      "Did not check COM5 because an unused modem was already found.",
  };
  FindModemsReport r;
  // States outside 0..4 get a heading with no text. Only the first port in state 3 is chosen, so
  // states {0,3,1,3,4} give port 2.
  for (unsigned n = 1; n <= 5; ++n) {
    const int32_t s = states[n - 1];
    r.text += "COM" + std::to_string(n) + ":\n";
    if (s >= 0 && s <= 4) r.text += kStateText[s];
    r.text += "\n\n";
    if (s == 3 && r.port == 0) r.port = n;
  }
  // Further devices count only after COM1..COM5, so one is chosen only when none of those is in
  // state 3.
  for (const FoundDevice& d : extra) {
    if (d.state == 4) continue;  // not tried
    r.text += "COM" + std::to_string(d.port) + " (" + d.path + "):\n";
    // A permission error replaces the state text, but the device can still be chosen if its state
    // is 3.
    if (d.error == EACCES || d.error == EPERM)
      r.text += SerialPermissionNote(d.path);
    else if (d.state >= 0 && d.state <= 3)
      r.text += kStateText[d.state];
    r.text += "\n\n";
    if (d.state == 3 && r.port == 0) {
      r.port = d.port;
      r.path = d.path;
      r.write = d.write;
    }
  }
  if (r.port != 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "COM%u is the first COM-Port with an unused modem, so it will be selected. If you do not agree, you "
                  "can override it to the COM-Port of your choice.",
                  r.port);
    r.text += buf;
  } else {
    // The platform code is 0 here: no hint about another system's fax service follows.
    r.text += "Could not find an unused modem.";
  }
  return r;
}

}  // namespace tarvix
