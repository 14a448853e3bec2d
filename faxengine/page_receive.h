// Page reception on the modem: the page data command of each page, the page data
// read through the channel's byte reader into faximage's T.4 decoder and the
// receiver's DCX writer (faximage/fax_receive.h), the post-page frames answered with
// MCF, and the end of the reception.
#pragma once

#include <cstdint>

#include "faxengine/fax_session.h"

namespace tarvix {

// Receives the pages of the call into a new DCX file in the session's fax-in folder
// (the path goes to s.record.DestinationFile). 1 when the reception ended normally
// and the DCX header was written, else 0 with the event error.
int ReceiveFaxPages(FaxSession& s);

// The page data command: port mode 4, "AT+FRM=<page modulation>" (Class 2/2.0
// "AT+FDR", then DC2: Class2StartPageReceive), CONNECT awaited (30 s). A failure
// records Rcv_BaudRate.
int StartPageReceive(FaxSession& s);

}  // namespace tarvix
