// Core dumps off: brel and brelset hold the SMTP, POP3 and service passwords and the
// service PIN in memory, and a core file would keep them in clear on disk.
//
//   DisableCoreDumps();   // first thing in main()
//
// Sets the core file limit to 0 (soft and hard) and marks the process not dumpable,
// so no core image is written and other processes of the user cannot read its memory
// through /proc or attach a debugger.
#pragma once

namespace tarvix {

// 1 when both took effect, 0 when one of them failed.
int DisableCoreDumps();

}  // namespace tarvix
