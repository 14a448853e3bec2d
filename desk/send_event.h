// Send events: what the Send Fax dialog holds becomes one FaxEvent drop file per
// recipient in the queue folder, from which the scheduler takes it into the future send
// queue. The event goes by e-mail when the "fax number" is a valid address, else by the
// internet fax service (SendFaxByInternet 1) or the fax modem; the fax document and the
// rendering of the cover page are copied into faxout first, so the queued event does not
// depend on the user's files. A broadcast copies them once and every event of it names the
// same copies.
//
//   QueueSingleSend(view)      the single-recipient Queue/Send: 1 when the drop file was written
//   BroadcastToFaxBook(view)   one event per live entry of DftGroupFaxBook (dead entries skipped)
//   BroadcastToList(view)      one event per line of DftListOfFaxNumbers ("Comma Del", "Fax List")
//                              (a broadcast checks every recipient before it writes any event:
//                              one that cannot be sent ends it with nothing queued)
//   CheckInternetFaxAccount    the internet fax account check before a send through the service
//
// The dialog is reached through SendFaxView (fields, cover page rendering, the set-up
// dialogs), so the whole flow runs headless in tests. Drop files are written by
// WriteDropFile (a private temporary name, then the next free NNNNNNNN.snd, never replacing
// a file). Every message goes through Prompt() with the view's owner. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "coverpage/cover_merge.h"
#include "platform/prompter.h"
#include "shell/faxevent.h"

namespace tarvix {

inline constexpr const char* kSendFaxCaption = "Tarvix for Windows Send Fax";
inline constexpr const char* kSendFaxTitle = "Tarvix - Send Fax";
inline constexpr const char* kNoCoverPageItem = " - No Cover Page -";
inline constexpr const char* kSampleCoverName = "sample.cvr";
inline constexpr int kMaxDialString = 128;

// What the dialog's boxes hold when a send is built.
struct SendFields {
  std::string recipient;   // 1040 (single mode)
  std::string fax_number;  // 1045 (single mode)
  std::string time_text;   // 1054
  std::string date_text;   // 1053
  std::string subject;     // 1047
  int cover_index = 0;     // selection of 1067 (0: " - No Cover Page -")
  bool cover_only = false; // 1069
};

// The Send Fax dialog as the event building sees it.
class SendFaxView {
 public:
  virtual ~SendFaxView() = default;
  virtual PromptOwner Owner() = 0;
  virtual SendFields Fields() = 0;
  // "Cover Page Only" is cleared (no cover page chosen).
  virtual void ClearCoverOnly() {}
  virtual void FocusFaxNumber() {}
  // Static 1083: the broadcast's progress "%05i/%05i".
  virtual void ShowProgress(const std::string& text) {}
  // Renders the cover page file into a one-page PCX at target for one recipient (the cover
  // page editor in print mode, captured by the fax printer), its merge tags filled with
  // values. True only once the page is written whole at target.
  virtual bool RenderCoverPage(const std::string& cover, const std::string& target,
                               const coverpage::CoverMergeValues& values) = 0;
  // The Email Fax Setup dialog, run modally (an e-mail event while no server is set).
  virtual void RunEmailSetup() {}
  // The internet fax account dialog, run modally.
  virtual void RunInternetAccount() {}
  // The delivery radios go back to "Modem".
  virtual void CheckModem() {}
};

// Page count of a fax document: a DCX counts its page offsets before the first zero, any
// other readable file 1, a file that does not open 0. *size gets its size in bytes.
int FaxDocumentPages(const std::string& path, uint32_t* size = nullptr);

// The address of a recipient text when it is an e-mail recipient ("" otherwise).
std::string EmailRecipientAddress(const std::string& number);
// Field 320 of an e-mail event: the text as typed when it holds a blank, '"', '(' or ','
// or the recipient is empty, else "text (recipient)", cut to 128 characters.
std::string EmailRecipientField(const std::string& number, const std::string& recipient);

// The subject an event carries: at most 64 characters; an e-mail event takes EmailSubject
// when it is set and SubjectFromSendFaxBox is not 1 or the box is empty.
std::string EventSubject(const std::string& box, bool email);

// Appends a path (CR LF) to send_and.del, never the program's own sample files.
void AddToSendAndDelList(const std::string& path);

// The broadcast method's label 1044: "FaxBook", "Comma Del" or "Fax List".
const char* BroadcastMethodLabel(uint32_t method);

struct FaxBookRecord;
// The merge values of a cover page rendered now for one recipient: names as the e-mail
// message splits them (from field 320's text for an e-mail recipient), the address of an
// e-mail recipient, day, date and time of the clock in the user's DateFormat/TimeFormat, and
// Field 1..6 of the FaxBook entry (none: empty).
coverpage::CoverMergeValues CoverMergeValuesFor(const std::string& recipient, const std::string& number,
                                                const FaxBookRecord* entry);
// The live entry of DftFaxBook whose recipient and fax number are these (the entry the user
// picked); false when there is none.
bool FindPickedFaxBookEntry(const std::string& recipient, const std::string& number, FaxBookRecord* out);

// Reads the boxes: CurrentRecipient/CurrentFaxNumber (single mode), the cover choice into
// CoverPage. Single mode with the number required refuses an empty number (message, focus).
bool ReadSendFields(SendFaxView& view, bool single, bool number_required, SendFields* out);

// The working event of one send or broadcast.
struct SendBuild {
  FaxEvent event;
  int written = 0;  // events written so far (a broadcast copies the files for the first only)
  // A recipient was refused and the user told (an e-mail recipient while e-mail is not set
  // up, a fax recipient without a number): nothing queued.
  bool refused = false;
  bool emailOffOffered = false;  // sending by e-mail was off and the user was asked (once a send)
};

// An e-mail fax queued while sending by e-mail is off would wait without a word: says so
// and offers to turn it on (Yes turns it on and stores it).
void OfferSendingByEmail(PromptOwner owner, const char* caption);

// Fills the event for one recipient (the Part's single-recipient build); false after the
// over-long message.
bool BuildSendEvent(SendFaxView& view, const SendFields& f, SendBuild* build);
// Copies the files (index 0) and writes the drop file. 1 or 0 after a message. A cover page
// that holds merge tags is rendered for each recipient (values), into its own PCX; one
// without tags is rendered once and shared.
int WriteSendEventFiles(SendFaxView& view, SendBuild* build, int index, const coverpage::CoverMergeValues& values);

int QueueSingleSend(SendFaxView& view);
int BroadcastToFaxBook(SendFaxView& view);
int BroadcastToList(SendFaxView& view);
// The first recipient a broadcast by method (0 FaxBook: the first live entry of
// DftGroupFaxBook, with *entry and *from_book set; 1 and 2: the first line of
// DftListOfFaxNumbers that names one) would send to; false when there is none.
bool FirstBroadcastRecipient(uint32_t method, std::string* recipient, std::string* number, FaxBookRecord* entry,
                             bool* from_book);

// True when the event may go through the internet fax service (or that path is not
// chosen); otherwise asks whether to set the account up: Yes runs the account dialog, No
// switches to the modem. False either way.
bool CheckInternetFaxAccount(PromptOwner owner, const std::function<void()>& run_account,
                             const std::function<void()>& check_modem);

// The comma-delimited reader of a list line: pos is the reading position; 1 when the field
// was the last of the line.
int NextCsvField(const std::string& line, size_t* pos, std::string* out, size_t n = 128);
// Lines of a list file read as text (at most 2047 characters each); -1 when it cannot be read.
int CountListLines(const std::string& path);

// The time and date texts of a schedule as event words (the user's formats).
void ScheduleWords(const std::string& time_text, const std::string& date_text, uint16_t* time_word,
                   uint16_t* date_word);

// The first free "<faxout>/%08u.<ext>" for every extension given (one number for all).
std::string NextFaxOutBase(const std::string& faxout_dir, bool dcx, bool pcx);

// The message of a cover page that could not be converted; while no print server runs
// (the cover page is printed through the fax printer) it says so and how to start one.
std::string CoverPageConversionErrorText(const std::string& cover, const std::string& target);

}  // namespace tarvix
