// Opening a file or web address with the desktop's program for it (the counterpart of the
// shell's "open" verb): xdg-open, or the opener $TARVIX_XDG_OPEN names (tests point it at a
// stand-in), started in a session of its own, its output thrown away.
//
//   std::string why;
//   if (!OpenWithDesktop(path, WaitStep, &why, late)) ... tell the user (why says what failed)
//
// The opener is given its first seconds to report: it fails at once when nothing can open
// the target, while a browser it starts directly keeps running. Between two looks at it
// the caller's wait step runs (its windows stay alive there); a step that returns false
// ends the wait early (the program stops), as if the opener were still running. An opener
// still running when the wait ends is watched on: when it fails later (xdg-open with no
// browser to start can take seconds to give up), late_failure (when given) is called with
// the reason, from another thread. No Qt here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarvix {

// Waits about ms milliseconds; false to stop waiting for the opener.
using OpenerWaitStep = std::function<bool(uint32_t ms)>;

bool OpenWithDesktop(const std::string& target, const OpenerWaitStep& wait, std::string* why = nullptr,
                     std::function<void(const std::string& why)> late_failure = {});

}  // namespace tarvix
