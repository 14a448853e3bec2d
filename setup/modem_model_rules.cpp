/*
 * Builds modem init strings from the model table and picks a model index from a modem's probe
 * answers. ModemModelInitString appends X3 when the modem should not wait for a dial tone, and
 * ApplyDialToneChoice adds or strips that same suffix on a string the user has edited.
 * ChooseModelFromProbe reads one result byte for each command of kFlowProbeCommands, in the same
 * order, and tests chosen entries for zero.
 */
#include <algorithm>
#include <cctype>
#include <cstring>

#include "setup/modem_models.h"

namespace tarvix {

const char* const kFlowProbeCommands[kFlowProbeCount] = {
    "AT&K3", "AT&K4", "AT&E4", "AT&E5", "AT\\Q1", "AT\\Q2", "AT\\Q3", "AT\\Q4", "AT&H0", "AT&H1", "AT&H2",
    "AT&H3", "AT&I0", "AT&I1", "AT&I2", "AT&I3", "AT&I4", "AT&I5", "AT&R0", "AT&R1", "AT&R2"};

namespace {

bool EndsWithX3(const std::string& s) {
  size_t n = s.size();
  // The X may be either case but the digit must be 3: "ATx3" matches, "ATX31" does not.
  return n >= 2 && (s[n - 2] == 'X' || s[n - 2] == 'x') && s[n - 1] == '3';
}

}  // namespace

std::string ModemModelInitString(int index, bool waitForDialTone) {
  const InitStringRow* row = ModemModelRow(index);
  if (!row) return std::string();
  std::string s = row->text;
  if (!waitForDialTone) s += "X3";
  return s;
}

void ApplyDialToneChoice(std::string* text, bool waitForDialTone) {
  // Strings shorter than five characters are left as they are, so an empty string or a bare "AT"
  // never gets X3.
  if (text->size() < 5) return;
  // Waiting strips every trailing X3, so "ATZX3X3" becomes "ATZ". Not waiting adds X3 only when
  // none is there, so repeated calls never stack the suffix.
  if (waitForDialTone) {
    while (EndsWithX3(*text)) text->resize(text->size() - 2);
  } else if (!EndsWithX3(*text)) {
    *text += "X3";
  }
}

int ChooseModelFromProbe(const std::string& modemIdText, const uint8_t r[kFlowProbeCount]) {
  std::string lower = modemIdText;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // A name match in the identification text decides before any probe result is looked at.
  if (lower.find("zyxel") != std::string::npos) return 2;
  // Indices: 0 &K3, 1 &K4, 2 &E4, 3 &E5, 6 \Q3, 9 &H1, 12 &I0, 20 &R2.
  if (r[9] == 0 && r[12] == 0 && r[20] == 0) return 3;
  // The tests run in order and the first match decides: r[9], r[12] and r[20] all zero give 3,
  // even when r[6] is zero too.
  if (r[6] == 0) return 7;
  if (r[2] == 0 && r[3] == 0) return 178;
  if (r[0] == 0 && r[1] == 0) return 5;
  return 4;
}

bool IsClass20WarningString(const std::string& s) {
  static const char* const kStrings[] = {"AT&F1X4S7=60",
                                         "AT&F2X4S7=60",
                                         "AT&F&C1&D2&H2&I2X4S7=60S36=0",
                                         "AT&F&C1&D2&H1&R2X4S7=60S36=0",
                                         "AT&F&C1&D2&H1X4S7=60",
                                         "AT&F&C1&D2&H1&I2&R2X4S7=60S36=0"};
  // Only an exact, case-sensitive match counts, so "AT&F1X4S7=60X3" does not.
  for (const char* k : kStrings)
    if (s == k) return true;
  return false;
}

}  // namespace tarvix
