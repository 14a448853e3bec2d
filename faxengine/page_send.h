// Page transmission on the modem: the cover page and the pages of the job's fax
// file (DCX or a single PCX page) coded as T.4 lines (faximage/t4_page_send.h) and
// written through the channel's page writer, with the post-page message after each
// page and the end of the procedure after the last.
//
// Normal resolution takes every second line of a fine page (a 2200-line page goes
// out as 1100 lines); fine resolution sends every line. Lines shorter than the
// minimum line length of phase B are padded. Every DLE of the data is doubled. After
// the page's RTC and DLE ETX the output queue is drained before the modem's answer is
// read.
#pragma once

#include <cstdint>

#include "faxengine/fax_session.h"

namespace tarvix {

// Sends the pages of the session's job (state 202 for the cover page, 203 for the
// fax pages). 1 when every page was sent and confirmed, else 0 with the event error.
int SendFaxPages(FaxSession& s);

// The page data command: port mode 3, "AT+FTM=<page modulation>" after 80 ms, CONNECT
// awaited (30 s); 1 unless the answer is 4. Class 2/2.0: Class2StartPageTransmit.
int StartPageTransmit(FaxSession& s);

// The post-page message for "more pages" (Class 1: MPS and its answer; Class 2:
// AT+FET=0 and its page report). 0 when the far end confirmed the page (MCF or RTP;
// page report 1), else the event error of the failed step.
uint16_t SendMorePagesMessage(FaxSession& s, bool afterCover = false);

// The far end confirmed the page that went out last (MCF or RTP; Class 2 and 2.0: a page
// report of 1, or the modem's OK without a report). A fax page counts in the record's
// pages transferred only now, once; the cover page is not counted.
void ConfirmSentPage(FaxSession& s);

}  // namespace tarvix
