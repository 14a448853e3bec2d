/*
 * Maps modem error messages and event error numbers to section names of errors.htm and builds the
 * page's address from a help folder and a section name.
 */
#include "shell/error_help.h"

#include <cstdlib>

namespace tarvix {

std::string ErrorHelpAddress(const std::string& help_dir, const std::string& anchor) {
  std::string address = help_dir + "/errors.htm";
  if (!anchor.empty()) address += "#" + anchor;
  return address;
}

std::string ModemErrorHelpAnchor(const std::string& text) {
  const std::string key = "Error Code ";
  const size_t at = text.find(key);
  if (at == std::string::npos) return "no-modem";
  const char* digits = text.c_str() + at + key.size();
  char* end = nullptr;
  // strtoul stops at the first non-digit: "Error Code 5: ..." gives 5, which maps to
  // "open-denied".
  const unsigned long code = std::strtoul(digits, &end, 10);
  // No digits after the key means the message has no code, so it is handled like one with no key.
  if (end == digits) return "no-modem";
  switch (code) {
    case 2:
    case 3:
    case 15:
    case 20: return "open-missing";
    case 5: return "open-denied";
    case 32: return "open-busy";
    default: return "open-not-ready";
  }
}

std::string EventErrorHelpAnchor(unsigned number) {
  switch (number) {
    case 1001:
    case 1002:
    case 2020: return "line";
    default: return "";
  }
}

}  // namespace tarvix
