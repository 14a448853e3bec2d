// Class 2 and Class 2.0 sessions: the modem runs T.30 itself, the engine sets the
// session parameters before the dial, starts each page with AT+FDT (send) or AT+FDR
// (receive), streams the page data and reads the modem's reports.
//
// The call flow is the one every class shares (the engine thread, dialling, phase B,
// SendFaxPages, ReceiveFaxPages); the steps below are the Class 2 and 2.0 forms that
// those shared steps take when the session's class is 2 or 3:
//
//   send:    ATD... -> +FCON/+FCO, remote id, +FDIS/+FIS, OK      (Class2SendPhaseB)
//            per page: AT+FDT -> +FDCS/+FCS, CONNECT              (Class2StartPageTransmit)
//                      page data, DLE-stuffed, in the modem's bit order
//                      Class 2: RTC DLE ETX -> OK; AT+FET=0 -> +FPTS:1 OK
//                      Class 2.0: DLE ',' (another page) or DLE '.' (the last)
//                                 -> +FPS:1 [+FHS:00] OK            (Class2PageEndRead)
//            end:     Class 2: AT+FET=2 -> +FPTS:1 +FHNG:0 OK     (Class2PostPageMessage)
//   receive: ATA -> +FCON/+FCO, remote id, +FDCS/+FCS, OK          (Class2ReceivePhaseB)
//            per page: AT+FDR -> CONNECT, DC2 written, data up to DLE ETX,
//                      +FPTS/+FPS, +FET:n, OK
//            end:     AT+FDR -> +FHNG/+FHS, OK
//
// A page report other than 1 (page good) or a non-zero hang-up code fails the step
// that read it, with that step's event error: a send never counts a page the far end
// did not take.
//
// Bit order: the modem's +FBO (Class 2.0) or +FBOR (Class 2) value says whether the
// phase C data on the serial link has the first bit of each octet in bit 0 (direct,
// values 0 and 2) or in bit 7 (reversed, values 1 and 3). The engine keeps the value
// that the modem last accepted with OK (SetModemBitOrder) and codes and decodes pages
// in that order, whatever the command it meant to send. One exception is the Class 2
// draft's own: its modems hand received page data over with the first bit in bit 7 in
// "direct" order (+FBOR=0), and with the first bit in bit 0 when phase C is reversed;
// the data they take from us follows the rule above.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "faxengine/fax_session.h"

namespace tarvix {

// ---- The modem's bit order -------------------------------------------------------------

// The +FBO/+FBOR value the modem accepted last (0 after a class was set: the default).
extern std::atomic<uint8_t> g_ModemBitOrder;
// Values 1 and 3 reverse the phase C data.
bool PhaseCReversed(uint8_t bitOrderValue);
bool ModemPhaseCReversed();
// The order of received page data in a class (2 or 3) with a bit order value: true when
// the first bit of each octet is bit 7.
bool ReceivedDataMsbFirst(uint16_t classInUse, uint8_t bitOrderValue);
// The class was set: the modem is at its default bit order (0).
void ForgetModemBitOrder();
// Sends "AT+FBO=<value>\r" (Class 2.0) or "AT+FBOR=<value>\r" (Class 2), reads the answer
// and keeps the value when the answer is OK. Returns the read's result.
uint8_t SetModemBitOrder(bool class20, uint8_t value, unsigned timeoutS);

// ---- Pure pieces ---------------------------------------------------------------------

// The bits of b in the other order (bit 0 <-> bit 7).
uint8_t ReverseBitOrder(uint8_t b);
// Appends page data as the modem takes it: each byte bit-reversed when reversed, then
// every DLE doubled.
void StuffPageData(const uint8_t* data, size_t n, bool reversed, std::vector<uint8_t>& out);

// The bytes that end the page data of a page:
//   Class 2:   00, RTC (six EOLs) and 00 in the modem's bit order, then DLE ETX and 00;
//   Class 2.0: DLE ',' when another page follows, DLE '.' after the last page.
std::vector<uint8_t> Class2PageEnd(uint16_t classInUse, bool morePages, bool reversed);

// The session parameter command sent before each dial and at the initialisation:
// "AT+FDCC=<v>,<br>\r" (Class 2) or "AT+FCC=<v>,<br>\r" (Class 2.0), v 1 fine and 0
// normal, br the maximum bit rate digit ('3' when none is known).
std::string SessionParameterCommand(uint16_t classInUse, bool fine, char maxBitRateDigit);

// The page report of a "+FPTS:" (Class 2) or "+FPS:" (Class 2.0) line: its first field
// (1 page good, 2 page bad, 3 good and retrain, 4 and 5 procedure interrupts); -1 when
// the line is no page report or its field is not a number.
int ParsePageReport(const char* line);
// A hang-up code as the reader keeps it ("0", "00", "50", "1A", empty when none): true
// when it names a failure (any digit other than 0).
bool HangupCodeIsFailure(const char* code);

// The Class 2 and 2.0 steps and the event errors they record on failure (also when
// the modem answered, but with a bad page report or a non-zero hang-up code).
enum class Class2Step {
  kSendEstablish,     // the negotiation after the dial's +FCON
  kPageStart,         // AT+FDT
  kCoverPageStart,    // AT+FDT for the cover page
  kPageEnd,           // the answer to the page end
  kMorePages,         // Class 2: AT+FET=0 and its page report
  kCoverMorePages,    // the same after the cover page
  kEndOfProcedure,    // Class 2: AT+FET=2; Class 2.0: the last page's answer
  kReceiveEstablish,  // the negotiation after the answer's +FCON
  kReceivePageStart,  // AT+FDR
  kReceivePostPage,   // the answers after a received page
};
uint16_t Class2StepError(Class2Step step, uint16_t classInUse);

// ---- Session steps (engine thread; the session bound) ---------------------------------

// The step's answer is good: the read was not 4, no page report other than 1 came with
// it and the hang-up code is not a failure. Otherwise the reason is traced.
bool Class2AnswerGood(FaxSession& s, uint8_t result);
// Clears the page report before a read that may carry one.
void ClearPageReport(FaxSession& s);
// After the read of a post-page answer (result, and whether Class2AnswerGood took it): a
// page report of 1, or a good answer without a report, confirms the page that went out
// last (ConfirmSentPage, page_send.h).
void NoteClass2PageReport(FaxSession& s, uint8_t result, bool good);

int Class2SendPhaseB(FaxSession& s);
int Class2ReceivePhaseB(FaxSession& s);
// "AT+FDT" after 80 ms; 1 when CONNECT came and the modem reported no hang-up.
int Class2StartPageTransmit(FaxSession& s);
// The answer to the page end (40 s; port mode 4 afterwards). 1 when it is OK with a
// good page report, if any, and no failing hang-up code.
int Class2PageEndRead(FaxSession& s);
// Class 2: AT+FET=0 and its page report; Class 2.0: nothing (DLE ',' said it). 0 or
// the event error of the step (after the cover page, Snd_AnotherPageProc_1).
uint16_t Class2MorePagesMessage(FaxSession& s, bool afterCover);
// Class 2: AT+FET=2 (40 s) with its page report and hang-up code; Class 2.0: nothing
// more (the last page's answer carried them). 1 when the procedure ended well.
int Class2PostPageMessage(FaxSession& s);
// "AT+FDR", CONNECT, then DC2. 1 when the data follows; else Rcv_BaudRate.
int Class2StartPageReceive(FaxSession& s);
// The modem's answers after a received page's data (30 s): the page report, the
// post-page message (+FET) and OK. 0, or Rcv_GetAllPageData_1 when the answer was not OK
// (ERROR, time-out, NO CARRIER) or a non-zero hang-up code came (the call lost under
// the page). The page report is the
// modem's own judgement of the copy; it does not end the reception.
uint16_t Class2ReceivePostPage(FaxSession& s);

// The sessions after the dial's or the answer's +FCON: the call's Class 2 values start
// clear (page report, hang-up code), the bit order in use is traced, and the shared
// call flow runs with the Class 2 steps. Return 0 or the event error, as
// RunClass1SendSession does; no hang-up.
uint16_t RunClass2SendSession(FaxSession& s);
uint16_t RunClass2ReceiveSession(FaxSession& s);

}  // namespace tarvix
