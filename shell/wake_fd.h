// An eventfd that WakeBlockedWaits (shell/utils.h) also signals, for a thread that blocks
// in poll() on a descriptor of its own (the fax engine waiting for rings on the modem's
// port): it drains the fd, tests its words, then polls the fd beside its own, so a change
// of a word after the test ends the poll. Made on first use (-1 when it could not be
// made); one such waiter at a time.
#pragma once

namespace tarvix {

int WakeBlockedWaitsFd();
void DrainWakeBlockedWaitsFd();

}  // namespace tarvix
