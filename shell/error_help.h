// Where the help page errors.htm explains an error on Linux. The error texts themselves
// speak of Windows ("Windows Open Modem function", "UART"); the page says what they mean
// here: the device behind a COM number, the dialout group, a program holding the port,
// the cable and the modem's power.
//
//   ErrorHelpAddress(help_dir, anchor)  "<help_dir>/errors.htm#<anchor>" (no "#" for "")
//   ModemErrorHelpAnchor(text)          the section for a modem error message: by its
//                                       "Error Code %lu:" when it has one, else the
//                                       modem that does not answer
//   EventErrorHelpAnchor(number)        the section for an event error number ("" for
//                                       the page's top)
#pragma once

#include <string>

namespace tarvix {

inline constexpr const char* kErrorHelpLinkText = "What this error means on Linux";

std::string ErrorHelpAddress(const std::string& help_dir, const std::string& anchor);
std::string ModemErrorHelpAnchor(const std::string& text);
std::string EventErrorHelpAnchor(unsigned number);

}  // namespace tarvix
