// The numbers a modem's final reply lines are read as, shared by the fax engine's
// response reader and the setup program's modem tester (which has no engine).
#pragma once

#include <cstdint>

namespace tarvix {

enum : uint8_t {
  kResOk = 0,
  kResConnect = 1,
  kResRing = 2,
  kResNoCarrier = 3,
  kResError = 4,  // also FCERROR, no final reply in time, abort, answer-now during a ring wait
  kResNoDialtone = 6,
  kResBusy = 7,
  kResNoAnswer = 8,
  kResFcon = 101,
};

}  // namespace tarvix
