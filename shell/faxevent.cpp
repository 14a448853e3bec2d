/*
 * Converts a FaxEvent to and from its fixed little-endian byte record, one field at a time at the
 * faxevent_offset positions. The reserved blocks have no offset constants and sit at literal
 * positions 8, 58, 64, 83 and 101, and in the final byte. EncodeFaxEvent fills every byte.
 * DecodeFaxEvent gives back every field, including reserved bytes, so an ordinary record survives
 * a decode and encode unchanged. The closing helper lets a worker wait for a list window to take
 * its notify block.
 */
#include "shell/faxevent.h"

#include <cstring>

#include "platform/byte_order.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

namespace off = faxevent_offset;

// Copies the whole array width N, not just the text up to its NUL, so each field always fills its
// full slot in the record.
template <size_t N>
void PutBytes(uint8_t* out, size_t at, const char (&field)[N]) {
  memcpy(out + at, field, N);
}
template <size_t N>
void PutBytes(uint8_t* out, size_t at, const uint8_t (&field)[N]) {
  memcpy(out + at, field, N);
}
// Copies the full field and, when no NUL lies within its N bytes, overwrites the last byte with
// one. For example, 21 non-NUL bytes in RemoteId keep only their first 20 characters in memory.
template <size_t N>
void GetText(const uint8_t* in, size_t at, char (&field)[N]) {
  memcpy(field, in + at, N);
  if (!memchr(field, '\0', N)) field[N - 1] = '\0';
}
template <size_t N>
void GetBytes(const uint8_t* in, size_t at, uint8_t (&field)[N]) {
  memcpy(field, in + at, N);
}

// The text fields lie back to back up to the last reserved byte.
static_assert(off::kFrom + 80 == off::kRecipient);
// These asserts tie the offset table to the literal field widths. Any change to an offset or width
// that leaves a gap or an overlap between text fields fails the build.
static_assert(off::kRecipient + 129 == off::kFaxNumber);
static_assert(off::kFaxNumber + 129 == off::kSubject);
static_assert(off::kSubject + 65 == off::kRemoteId);
static_assert(off::kRemoteId + 21 == off::kFaxBookPath);
static_assert(off::kFaxBookPath + 260 == off::kSourceFile);
static_assert(off::kSourceFile + 260 == off::kDestinationFile);
static_assert(off::kDestinationFile + 260 == off::kCoverPageFile);
static_assert(off::kCoverPageFile + 260 == off::kCoverPageImage);
// 1575 + 260 = 1835 = kFaxEventSize - 1, which leaves exactly one trailing byte for Reserved1835.
static_assert(off::kCoverPageImage + 260 == kFaxEventSize - 1);

}  // namespace

FaxEvent NewFaxEvent() {
  // Every other field starts at zero through the member initializers of FaxEvent.
  FaxEvent ev;
  ev.Signature = kFaxEventSignature;
  ev.ModemNumber = 1;
  return ev;
}

void EncodeFaxEvent(const FaxEvent& ev, uint8_t* out) {
  // out must have room for kFaxEventSize bytes; no length is checked here.
  memset(out, 0, kFaxEventSize);
  PutLe32(out + off::kSignature, ev.Signature);
  PutLe32(out + off::kFlags, ev.Flags);
  // Offsets 8..19 lie between Flags and InternetJobId. The other literal positions (58, 64, 83,
  // 101) fill the gaps between named fields in the same way.
  PutBytes(out, 8, ev.Reserved8);
  PutBytes(out, off::kInternetJobId, ev.InternetJobId);
  PutLeI32(out + off::kEventNumber, ev.EventNumber);
  out[off::kEventType] = ev.EventType;
  out[off::kTransferMode] = ev.TransferMode;
  PutBytes(out, 58, ev.Reserved58);
  PutLeI32(out + off::kState, ev.State);
  PutBytes(out, 64, ev.Reserved64);
  PutLe16(out + off::kQueuedTime, ev.QueuedTime);
  PutLe16(out + off::kQueuedDate, ev.QueuedDate);
  PutLe16(out + off::kScheduledTime, ev.ScheduledTime);
  PutLe16(out + off::kScheduledDate, ev.ScheduledDate);
  PutLe16(out + off::kConcludedTime, ev.ConcludedTime);
  PutLe16(out + off::kConcludedDate, ev.ConcludedDate);
  out[off::kConnectedSeconds] = ev.ConnectedSeconds;
  out[off::kConnectedMinutes] = ev.ConnectedMinutes;
  out[off::kConnectedHours] = ev.ConnectedHours;
  PutBytes(out, 83, ev.Reserved83);
  PutLeI32(out + off::kPages, ev.Pages);
  PutLeI32(out + off::kPagesTransferred, ev.PagesTransferred);
  out[off::kCoverPageUse] = ev.CoverPageUse;
  out[101] = ev.Reserved101;
  PutLe16(out + off::kNumberOfErrors, ev.NumberOfErrors);
  PutLe16(out + off::kEventError, ev.EventError);
  out[off::kDeleteAfterSend] = ev.DeleteAfterSend;
  out[off::kLastModemResult] = ev.LastModemResult;
  out[off::kModemNumber] = ev.ModemNumber;
  out[off::kCoverPageSent] = ev.CoverPageSent;
  out[off::kPageHeader] = ev.PageHeader;
  PutBytes(out, off::kFrom, ev.From);
  PutBytes(out, off::kRecipient, ev.Recipient);
  PutBytes(out, off::kFaxNumber, ev.FaxNumber);
  PutBytes(out, off::kSubject, ev.Subject);
  PutBytes(out, off::kRemoteId, ev.RemoteId);
  PutBytes(out, off::kFaxBookPath, ev.FaxBookPath);
  PutBytes(out, off::kSourceFile, ev.SourceFile);
  PutBytes(out, off::kDestinationFile, ev.DestinationFile);
  PutBytes(out, off::kCoverPageFile, ev.CoverPageFile);
  PutBytes(out, off::kCoverPageImage, ev.CoverPageImage);
  // The last byte of the record, after the last text field.
  out[kFaxEventSize - 1] = ev.Reserved1835;
}

bool DecodeFaxEvent(const uint8_t* in, size_t len, FaxEvent* ev) {
  // Null pointers or fewer than kFaxEventSize bytes return false before anything is read or
  // written.
  if (!in || !ev || len < kFaxEventSize) return false;
  // Fields are gathered in a local copy, and *ev is assigned once, whole, at the end.
  FaxEvent e;
  e.Signature = GetLe32(in + off::kSignature);
  e.Flags = GetLe32(in + off::kFlags);
  GetBytes(in, 8, e.Reserved8);
  // Text fields go through GetText, which may force a terminator; reserved blocks go through
  // GetBytes, which copies them unchanged.
  GetText(in, off::kInternetJobId, e.InternetJobId);
  e.EventNumber = GetLeI32(in + off::kEventNumber);
  e.EventType = in[off::kEventType];
  e.TransferMode = in[off::kTransferMode];
  GetBytes(in, 58, e.Reserved58);
  e.State = GetLeI32(in + off::kState);
  GetBytes(in, 64, e.Reserved64);
  e.QueuedTime = GetLe16(in + off::kQueuedTime);
  e.QueuedDate = GetLe16(in + off::kQueuedDate);
  e.ScheduledTime = GetLe16(in + off::kScheduledTime);
  e.ScheduledDate = GetLe16(in + off::kScheduledDate);
  e.ConcludedTime = GetLe16(in + off::kConcludedTime);
  e.ConcludedDate = GetLe16(in + off::kConcludedDate);
  e.ConnectedSeconds = in[off::kConnectedSeconds];
  e.ConnectedMinutes = in[off::kConnectedMinutes];
  e.ConnectedHours = in[off::kConnectedHours];
  GetBytes(in, 83, e.Reserved83);
  e.Pages = GetLeI32(in + off::kPages);
  e.PagesTransferred = GetLeI32(in + off::kPagesTransferred);
  e.CoverPageUse = in[off::kCoverPageUse];
  e.Reserved101 = in[101];
  e.NumberOfErrors = GetLe16(in + off::kNumberOfErrors);
  e.EventError = GetLe16(in + off::kEventError);
  e.DeleteAfterSend = in[off::kDeleteAfterSend];
  e.LastModemResult = in[off::kLastModemResult];
  e.ModemNumber = in[off::kModemNumber];
  e.CoverPageSent = in[off::kCoverPageSent];
  e.PageHeader = in[off::kPageHeader];
  GetText(in, off::kFrom, e.From);
  GetText(in, off::kRecipient, e.Recipient);
  GetText(in, off::kFaxNumber, e.FaxNumber);
  GetText(in, off::kSubject, e.Subject);
  GetText(in, off::kRemoteId, e.RemoteId);
  GetText(in, off::kFaxBookPath, e.FaxBookPath);
  GetText(in, off::kSourceFile, e.SourceFile);
  GetText(in, off::kDestinationFile, e.DestinationFile);
  GetText(in, off::kCoverPageFile, e.CoverPageFile);
  GetText(in, off::kCoverPageImage, e.CoverPageImage);
  e.Reserved1835 = in[kFaxEventSize - 1];
  *ev = e;
  return true;
}

// Any value other than 1 in either word ends the wait. A window that closes therefore releases the
// poster even if it never clears pending.
void WaitWhileNotifyPending(const std::atomic<int32_t>& window_open, const std::atomic<int32_t>& pending) {
  while (window_open.load() == 1 && pending.load() == 1) WaitAndPump(20, 1);
}

}  // namespace tarvix
