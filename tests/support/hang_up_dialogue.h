// The hang-up as the modem under test (station 0) saw it in an AT dialogue of the virtual fax
// line, from a given entry on (the instant of a stop):
//
//   HangUpSeen h = ReadHangUp(line.dialogue(), from);
//
//   h.hangUps     ATH0 the DTE wrote: as a command line, or inside data (as page data)
//   h.first       the entry of the first one (the dialogue's size when none)
//   h.whole       the first one was the command line "ATH0" (a CAN in front of it, which the
//                 modem's command interpreter passes over, is allowed: it ends a receive the
//                 modem may have ended itself just before)
//   h.answered    the entry of the modem's OK to it, after the modem went on hook and before
//                 the DTE wrote anything else (the dialogue's size when none)
//   h.mangled     command lines that do not start with "AT" (a command that lost its start
//                 to a pending receive it ended, or that went out behind other bytes)
#pragma once

#include <string>
#include <vector>

#include "tools/virtual_fax_line.h"

namespace tarvix::testtools {

struct HangUpSeen {
  int hangUps = 0;
  size_t first = 0;
  bool whole = false;
  size_t answered = 0;
  std::vector<std::string> mangled;
};

inline HangUpSeen ReadHangUp(const std::vector<DialogueEntry>& d, size_t from) {
  HangUpSeen h;
  h.first = h.answered = d.size();
  auto dte = [&d](size_t i) { return d[i].station == 0 && d[i].source == DialogueEntry::Source::Dte; };
  for (size_t i = from; i < d.size(); ++i) {
    if (!dte(i)) continue;
    std::string command = d[i].text;
    if (command.rfind("<18>", 0) == 0) command.erase(0, 4);
    if (command.find("ATH0") != std::string::npos || command.find("41 54 48 30") != std::string::npos) {
      ++h.hangUps;
      if (h.first == d.size()) {
        h.first = i;
        h.whole = command == "ATH0";
      }
    }
    if (!command.empty() && command[0] != '[' && command.rfind("AT", 0) != 0) h.mangled.push_back(d[i].text);
  }
  bool onHook = false;
  for (size_t j = h.first + 1; j < d.size() && h.answered == d.size() && !dte(j); ++j) {
    if (d[j].station != 0) continue;
    onHook = onHook || (d[j].source == DialogueEntry::Source::Line && d[j].text == "hang up");
    if (onHook && d[j].source == DialogueEntry::Source::Modem && d[j].text == "OK") h.answered = j;
  }
  return h;
}

}  // namespace tarvix::testtools
