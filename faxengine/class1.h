// Class 1 T.30 sessions: phase B for the answering side (receive) and the calling
// side (send), the training check and its fall-back, and the post-page exchange at
// the end of a transmission. In Class 1 the modem only modulates; these routines
// write the frames (t30_codes.h) with AT+FTH=3 and read the far end's with AT+FRH=3.
//
// Entry points for the engine thread (every one works on the session it is given;
// the session must be bound, see fax_session.h):
//
//   uint16_t RunClass1SendSession(FaxSession& s)
//       After the dial's CONNECT. State 201, SendPhaseB, then SendFaxPages (cover
//       page, fax pages, MPS/EOP, DCN). Returns 0 when the far end confirmed every
//       page, else the event error recorded in s.record (first failure kept; an
//       abort gives Snd_WasAborted). It does not hang up: the caller runs
//       HangUpModem1(1) afterwards and writes the completion (101 / 103).
//
//   uint16_t RunClass1ReceiveSession(FaxSession& s)
//       After the answer's CONNECT (or, for a polled receive, the dial's). State
//       301, ReceivePhaseB, state 302, ReceiveFaxPages into a new DCX in the fax-in
//       folder (s.record.DestinationFile). Returns 0 when the reception ended
//       normally, else the event error (Rcv_WasAborted on an abort). No hang-up.
//
// The named steps below are the same work in pieces; each returns 1 on success and
// 0 on failure with its code in s.record.EventError. In Class 2 and 2.0 the phase B
// entry points only wait for the modem's own negotiation.
#pragma once

#include <cstdint>
#include <string>

#include "faxengine/engine_errors.h"
#include "faxengine/fax_session.h"

namespace tarvix {

uint16_t RunClass1SendSession(FaxSession& s);
uint16_t RunClass1ReceiveSession(FaxSession& s);

// Phase B.
int ReceivePhaseB(FaxSession& s);
int SendPhaseB(FaxSession& s);
// EOP, its answer (MCF or RTP only), DCN (Class 2: AT+FET=2; Class 2.0: nothing).
int SendPostPageMessage(FaxSession& s);

// "AT+FTH=3" after delayMs; a NO CARRIER is read past once. 1 unless the answer is 4.
int SendFrameCommand(FaxSession& s, unsigned delayMs, unsigned timeoutS);
// "AT+FRH=3". 1 unless the answer is 4.
int ReceiveFrameCommand(FaxSession& s, unsigned timeoutS);
// Sends a frame (t30_codes.h BuildFrame) and reads the answer; the read's result.
uint8_t SendFrame(FaxSession& s, uint8_t control, uint8_t fcf, const std::string& info, unsigned timeoutS,
                  bool toMonitor = true, unsigned delayMs = 0);
// The modulation of fall-back step 1..8 (sender): DCS bytes and the AT+FTM numbers.
void ChooseModulation(FaxSession& s, int step);
// 1.5 s of zero bytes at the chosen speed, DLE ETX, the output drained.
int SendTrainingCheck(FaxSession& s);
// Receiver: 1 good training, 2 train again (FTT sent), 0 failed.
int ReceiveTrainingCheck(FaxSession& s, int attempt);
int SendFtt(FaxSession& s, int attempt);
// "AT+FRM=<receive modulation>" / "AT+FTM=<transmit modulation>" (20 s).
int StartTrainingReceive(FaxSession& s);
int StartTrainingSend(FaxSession& s, unsigned delayMs);

}  // namespace tarvix
