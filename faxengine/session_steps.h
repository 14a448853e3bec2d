// Small steps the Class 1 session files share: reading the modem's answer at the
// engine's poll, recording an event error (first failure kept) and the class test.
#pragma once

#include <cstdint>

#include "faxengine/engine_state.h"
#include "faxengine/fax_session.h"
#include "faxengine/modem_io.h"

namespace tarvix::steps {

inline constexpr unsigned kPoll = 20;

inline uint8_t Read(unsigned timeoutS) {
  return ReadModemResponse(kPoll, timeoutS);
}

inline void Record(uint16_t code) {
  SetSessionErrorIfNone(code);
}

// Class 1 (class 5, only class 0 listed, is driven as Class 1).
inline bool IsClass1(const FaxSession& s) {
  return s.settings.classInUse != 2 && s.settings.classInUse != 3;
}

}  // namespace tarvix::steps
