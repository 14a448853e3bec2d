// FaxEvent: the fixed 1836-byte record of one send or receive, and its codec.
//
// On disk a record is little-endian with no header, texts NUL-terminated within their
// fields; it is always encoded and decoded field by field (EncodeFaxEvent / DecodeFaxEvent),
// never by copying a struct. Reserved bytes are carried through unchanged, so a record
// decoded and encoded again gives the same bytes. A decoded text field that holds no NUL
// gets one in its last byte, so every text of a FaxEvent in memory is terminated.
//
//   FaxEvent ev = NewFaxEvent();          // zeroed, signature set, modem number 1
//   uint8_t bytes[kFaxEventSize]; EncodeFaxEvent(ev, bytes);
//   DecodeFaxEvent(bytes, sizeof bytes, &ev);
//   RetryCount(ev) / SetRetryCount(&ev, n)  bits 6..12 of the flags word
//   EventNotify                            what a worker hands a list window with a
//                                          live-update command (a copy of the record)
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarvix {

constexpr size_t kFaxEventSize = 1836;
constexpr uint32_t kFaxEventSignature = 0x012807AD;

// Flags word.
constexpr uint32_t kEventDead = 0x0001;
constexpr uint32_t kEventRead = 0x0002;
constexpr uint32_t kEventByModem = 0x0004;
constexpr uint32_t kEventByEmail = 0x0008;
constexpr uint32_t kEventByInternet = 0x0010;
constexpr uint32_t kEventForwardedByEmail = 0x0020;
constexpr uint32_t kEventRetryMask = 0x1FC0;
constexpr int kEventRetryShift = 6;
constexpr uint32_t kEventRetry = 0x2000;

// Event types.
constexpr uint8_t kEventTypeSend = 0;
constexpr uint8_t kEventTypeReceive = 1;
constexpr uint8_t kEventTypePolledSend = 2;
constexpr uint8_t kEventTypePolledReceive = 3;
constexpr uint8_t kEventTypeGroupSend = 4;

// States.
constexpr int32_t kStateWaiting = 0;
constexpr int32_t kStateIdle = 100;
constexpr int32_t kStateDone = 101;
constexpr int32_t kStateAborted = 102;
constexpr int32_t kStateReceiveFailed = 103;
constexpr int32_t kStateInProgress = 200;
constexpr int32_t kStateSendingCoverPage = 202;
constexpr int32_t kStateSendingFax = 203;
constexpr int32_t kStateSendingEmail = 204;
constexpr int32_t kStateDoNotDial = 206;
constexpr int32_t kStateInterfaceTimedOut = 207;
constexpr int32_t kStateWaitToDialTimedOut = 208;
constexpr int32_t kStateDeferred = 209;
constexpr int32_t kStateReceiveInitialising = 300;
constexpr int32_t kStateAnswering = 301;
constexpr int32_t kStateReceiving = 302;

// Field offsets in the stored record.
namespace faxevent_offset {
constexpr size_t kSignature = 0, kFlags = 4, kInternetJobId = 20, kEventNumber = 52, kEventType = 56,
                 kTransferMode = 57, kState = 60, kQueuedTime = 68, kQueuedDate = 70, kScheduledTime = 72,
                 kScheduledDate = 74, kConcludedTime = 76, kConcludedDate = 78, kConnectedSeconds = 80,
                 kConnectedMinutes = 81, kConnectedHours = 82, kPages = 92, kPagesTransferred = 96,
                 kCoverPageUse = 100, kNumberOfErrors = 102, kEventError = 104, kDeleteAfterSend = 106,
                 kLastModemResult = 107, kModemNumber = 108, kCoverPageSent = 109, kPageHeader = 110,
                 kFrom = 111, kRecipient = 191, kFaxNumber = 320, kSubject = 449, kRemoteId = 514,
                 kFaxBookPath = 535, kSourceFile = 795, kDestinationFile = 1055, kCoverPageFile = 1315,
                 kCoverPageImage = 1575;
}  // namespace faxevent_offset

struct FaxEvent {
  uint32_t Signature = 0;
  uint32_t Flags = 0;
  uint8_t Reserved8[12] = {};
  char InternetJobId[32] = {};
  int32_t EventNumber = 0;
  uint8_t EventType = 0;
  uint8_t TransferMode = 0;  // 0 fine, other coarse
  uint8_t Reserved58[2] = {};
  int32_t State = 0;
  uint8_t Reserved64[4] = {};
  uint16_t QueuedTime = 0, QueuedDate = 0;
  uint16_t ScheduledTime = 0, ScheduledDate = 0;  // date 0 = send at once
  uint16_t ConcludedTime = 0, ConcludedDate = 0;
  uint8_t ConnectedSeconds = 0, ConnectedMinutes = 0, ConnectedHours = 0;
  uint8_t Reserved83[9] = {};  // stays 0 (no document size is kept here)
  int32_t Pages = 0;
  int32_t PagesTransferred = 0;
  uint8_t CoverPageUse = 0;  // 0 none, 1 with the fax, 2 cover page only
  uint8_t Reserved101 = 0;
  uint16_t NumberOfErrors = 0;
  uint16_t EventError = 0;  // the first failure stays
  uint8_t DeleteAfterSend = 0;
  uint8_t LastModemResult = 0;
  uint8_t ModemNumber = 0;
  uint8_t CoverPageSent = 0;
  uint8_t PageHeader = 0;
  char From[80] = {};  // on a received fax: the remote station's identifier
  char Recipient[129] = {};
  char FaxNumber[129] = {};  // or the e-mail address of an e-mail event
  char Subject[65] = {};
  char RemoteId[21] = {};
  char FaxBookPath[260] = {};
  char SourceFile[260] = {};
  char DestinationFile[260] = {};
  char CoverPageFile[260] = {};
  char CoverPageImage[260] = {};
  uint8_t Reserved1835 = 0;
};

// A zeroed record with the signature set and modem number 1.
FaxEvent NewFaxEvent();

void EncodeFaxEvent(const FaxEvent& ev, uint8_t* out);  // writes kFaxEventSize bytes
// Decodes kFaxEventSize bytes; false (and *ev untouched) when fewer are given.
bool DecodeFaxEvent(const uint8_t* in, size_t len, FaxEvent* ev);

inline bool HasFaxEventSignature(const FaxEvent& ev) {
  return ev.Signature == kFaxEventSignature;
}
inline bool IsDeadEvent(const FaxEvent& ev) {
  return (ev.Flags & kEventDead) != 0;
}
inline unsigned RetryCount(const FaxEvent& ev) {
  return (ev.Flags & kEventRetryMask) >> kEventRetryShift;
}
inline void SetRetryCount(FaxEvent* ev, unsigned n) {
  ev->Flags = (ev->Flags & ~kEventRetryMask) | ((n << kEventRetryShift) & kEventRetryMask);
}
// An e-mail send that failed and waits for its one retry: the engine ends it "done" (101)
// with the retry flag. It counts as still under way: the Event Monitor says "Failed - will
// re-try later" and the main window's status line keeps the send, as for a fax that waits to
// redial.
inline bool EmailSendAwaitsRetry(int32_t state, uint32_t flags) {
  return state == kStateDone && (flags & kEventByEmail) != 0 && (flags & kEventRetry) != 0;
}

// The block a worker posts with a live-update command to a list window. It carries its
// own copy of the record (has_record false where the command carries none), so the
// window never reads the poster's memory. The poster sets the window's pending word before
// the post and waits (WaitWhileNotifyPending) until the window clears it or closes.
struct EventNotify {
  bool has_record = false;
  FaxEvent record;
  int32_t event_number = 0;
  int32_t record_index = 0;
};

// Waits in 20 ms pumped steps while window_open and pending are both 1.
void WaitWhileNotifyPending(const std::atomic<int32_t>& window_open, const std::atomic<int32_t>& pending);

}  // namespace tarvix
