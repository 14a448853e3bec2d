/*
 * Zeroes both core file limits and clears the dumpable flag, returning 1 only when both calls
 * succeed.
 */
#include "platform/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace tarvix {

int DisableCoreDumps() {
  rlimit none{0, 0};
  const bool limited = setrlimit(RLIMIT_CORE, &none) == 0;
  const bool hidden = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return limited && hidden ? 1 : 0;
}

}  // namespace tarvix
