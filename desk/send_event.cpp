/*
 * Turns the Send Fax dialog's fields into queued send events, either for one recipient or as a
 * broadcast to a FaxBook or a list file. ReadSendFields cuts the boxes to their field sizes and
 * sets the cover page mode. BeginEvent fills the fields every event of one send shares.
 * CheckRecipient and FillRecipient then decide, per recipient, between e-mail and fax and set the
 * number, subject and path flag. WriteSendEventFiles copies the fax and renders the cover page
 * into faxout for the first event, then writes one drop file per event into the queue folder. A
 * broadcast checks all its recipients before it writes any event.
 */
#include "desk/send_event.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "desk/faxbook.h"
#include "internet/address_tools.h"
#include "shell/eventfile.h"
#include "shell/fax_printer.h"
#include "shell/fileutil.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// Appended to the text when a fax copy fails (if asked) and when a drop file cannot be written.
constexpr const char* kDiskHint =
    "\no Check to be sure that your harddrive is not full.\no Be sure you have write permission on the destination "
    "harddrive.";

// A fax recipient without a number is refused, in a single send and in a broadcast alike.
void SayNumberRequired(SendFaxView& view) {
  Prompt(view.Owner(), kSendFaxCaption, "An Event must include a Fax Number.", PromptButtons::kOk,
         PromptIcon::kInformation);
}

// An empty path never counts as existing, so an unset file setting fails the checks that use this.
bool Exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

void Error(SendFaxView& view, const std::string& text) {
  Prompt(view.Owner(), kSendFaxCaption, text, PromptButtons::kOk, PromptIcon::kError);
}

// ASCII case-blind prefix test: "/Prog/SAMPLE.dcx" starts with "/prog/sample.".
bool StartsWithNoCase(const std::string& text, const std::string& head) {
  if (text.size() < head.size()) return false;
  for (size_t i = 0; i < head.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(head[i])))
      return false;
  return true;
}

// Cuts the start of the Z-order countdown to its last pass.
void CutZOrderCountdown() {
  // Only a running countdown (above 0) is cut; a countdown of 0 or less is left as it is.
  if (g_ZOrderResetCountdown.load() > 0) g_ZOrderResetCountdown.store(1);
}

}  // namespace

// Returns 0 pages when the file does not open; otherwise the first 4096 bytes decide. A full
// header that starts with the page-table value counts its nonzero words from byte 4, so three
// offsets then a zero give 3 pages. Any other file, including a shorter one, counts as 1 page.
int FaxDocumentPages(const std::string& path, uint32_t* size) {
  if (size) *size = 0;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  // *size stays 0 when fstat fails.
  if (fstat(fd, &st) == 0 && size) *size = static_cast<uint32_t>(st.st_size);
  std::vector<uint8_t> head(4096);
  size_t got = 0;
  while (got < head.size()) {
    ssize_t n = read(fd, head.data() + got, head.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  auto word = [&](size_t at) {
    return static_cast<uint32_t>(head[at]) | static_cast<uint32_t>(head[at + 1]) << 8 |
           static_cast<uint32_t>(head[at + 2]) << 16 | static_cast<uint32_t>(head[at + 3]) << 24;
  };
  if (got == head.size() && word(0) == 0x3ADE68B1u) {
    int pages = 0;
    for (size_t at = 4; at + 4 <= head.size() && word(at) != 0; at += 4) ++pages;
    return pages;
  }
  return 1;
}

// Returns an empty string unless number holds an e-mail address that also passes the address
// check. Callers take a non-empty result to mean the recipient goes by e-mail.
std::string EmailRecipientAddress(const std::string& number) {
  char address[129] = {};
  if (!internet::ExtractEmailAddress(address, number.c_str(), sizeof address)) return "";
  if (!internet::CheckEmailAddress(address)) return "";
  return address;
}

std::string EmailRecipientField(const std::string& number, const std::string& recipient) {
  std::string field;
  if (number.find_first_of(" \"(,") != std::string::npos || recipient.empty())
    field = number;
  else
    field = number + " (" + recipient + ")";
  char out[129];
  SafeStrCpy(out, field.c_str(), sizeof out);
  return out;
}

// For e-mail, the configured e-mail subject replaces the box text. The box text is kept only when
// that subject is empty, or when the subject-from-box setting is 1 and the box is not empty. The
// result is cut to 64 characters.
std::string EventSubject(const std::string& box, bool email) {
  std::string subject = box;
  if (email) {
    auto texts = g_Settings.Texts();
    if (texts->EmailSubject[0] != '\0' && (g_Settings.SubjectFromSendFaxBox.load() != 1 || box.empty()))
      subject = texts->EmailSubject;
  }
  char out[65];
  SafeStrCpy(out, subject.c_str(), sizeof out);
  return out;
}

// Appends the path with a CRLF. Empty paths, paths starting with "sample." in the program folder,
// and a list file that does not open are passed over without a message.
void AddToSendAndDelList(const std::string& path) {
  if (path.empty()) return;
  const std::string sample = std::string(g_Paths.ThisProgramDir) + "/sample.";
  if (StartsWithNoCase(path, sample)) return;
  FILE* f = std::fopen(g_Paths.SendAndDelFile, "ab");
  if (f == nullptr) return;
  std::fprintf(f, "%s\r\n", path.c_str());
  std::fclose(f);
}

// Any method other than 0 or 1 is labelled as a fax list.
const char* BroadcastMethodLabel(uint32_t method) {
  if (method == 0) return "FaxBook";
  if (method == 1) return "Comma Del";
  return "Fax List";
}

// Cuts recipient, number and subject to 127 characters, the time to 11 and the date to 10. In
// single mode the number can be required, an empty recipient takes the number, and both become the
// current recipient and number that BuildSendEvent reads. Returns false only when a required
// number is missing, after saying so.
bool ReadSendFields(SendFaxView& view, bool single, bool number_required, SendFields* out) {
  SendFields f = view.Fields();
  char recipient[128], number[128];
  SafeStrCpy(recipient, f.recipient.c_str(), sizeof recipient);
  SafeStrCpy(number, f.fax_number.c_str(), sizeof number);
  if (single) {
    if (number_required && number[0] == '\0') {
      SayNumberRequired(view);
      view.FocusFaxNumber();
      return false;
    }
    if (recipient[0] == '\0') SafeStrCpy(recipient, number, sizeof recipient);
    g_Settings.ChangeTexts([&](TextSettings& t) {
      SafeStrCpy(t.CurrentRecipient(), recipient, 129);
      SafeStrCpy(t.CurrentFaxNumber(), number, 129);
    });
  }
  f.recipient = recipient;
  f.fax_number = number;
  char time_text[12], date_text[11], subject[128];
  SafeStrCpy(time_text, f.time_text.c_str(), sizeof time_text);
  SafeStrCpy(date_text, f.date_text.c_str(), sizeof date_text);
  SafeStrCpy(subject, f.subject.c_str(), sizeof subject);
  f.time_text = time_text;
  f.date_text = date_text;
  f.subject = subject;
  // A cover chosen in the list makes the mode 1 (cover and fax) or 2 (cover only). With no cover
  // the mode is 0, and cover-only is cleared in the view too, so the box and the setting agree.
  if (f.cover_index != 0) {
    g_Settings.CoverPage = f.cover_only ? 2 : 1;
  } else {
    g_Settings.CoverPage = 0;
    f.cover_only = false;
    view.ClearCoverOnly();
  }
  *out = f;
  return true;
}

// Cuts both texts to their box sizes before turning them into the schedule's DOS time and date
// words.
void ScheduleWords(const std::string& time_text, const std::string& date_text, uint16_t* time_word,
                   uint16_t* date_word) {
  char t[12], d[11];
  SafeStrCpy(t, time_text.c_str(), sizeof t);
  SafeStrCpy(d, date_text.c_str(), sizeof d);
  *time_word = TimeTextToDosTime(t);
  *date_word = DateTextToDosDate(d);
}

namespace {

// Steps 1, 5 and 6 of the build: the fields every event of a send or broadcast shares.
void BeginEvent(const SendFields& f, SendBuild* build) {
  auto texts = g_Settings.Texts();
  FaxEvent& ev = build->event;
  // The whole event is reset, so a broadcast sets these shared fields once and FillRecipient later
  // overwrites only the per-recipient ones.
  ev = FaxEvent{};
  SafeStrCpy(ev.From, texts->FaxFromName, sizeof ev.From);
  ev.Signature = kFaxEventSignature;
  ev.EventType = kEventTypeSend;
  ev.TransferMode = g_Settings.CoarseOrFine.load();
  ev.State = kStateWaiting;
  // The clock is brought up to date before its time and date become the queued stamps.
  UpdateClock();
  ev.QueuedTime = g_Clock.CurrentDosTime.load();
  ev.QueuedDate = g_Clock.CurrentDosDate.load();
  ScheduleWords(f.time_text, f.date_text, &ev.ScheduledTime, &ev.ScheduledDate);
  ev.CoverPageUse = g_Settings.CoverPage.load();
  // A cover-only event carries no fax pages; otherwise the selected fax's page count is used.
  if (ev.CoverPageUse == 2) {
    ev.Pages = 0;
  } else {
    uint32_t size = 0;
    ev.Pages = FaxDocumentPages(texts->DftFax, &size);
  }
  // The selected fax joins the send-and-delete list once per send here, not once per recipient.
  if (g_Settings.SendAndDel.load() == 1) AddToSendAndDelList(texts->DftFax);
  ev.DeleteAfterSend = g_Settings.SendAndDel.load();
  ev.PageHeader = g_Settings.PageHeader.load();
  build->written = 0;
}

// What can be told of one recipient before anything is queued. 1 it can be sent, 0 its dial
// string is too long (the caller decides), -2 it is refused and the user told so (build->
// refused): an e-mail recipient while e-mail is not set up (the box says that nothing was
// queued and Email Fax Setup opens), or a fax recipient without a number (nothing to dial).
// The first e-mail recipient of a send while sending by e-mail is off asks to turn it on.
int CheckRecipient(SendFaxView& view, const std::string& number, bool with_suffix, SendBuild* build) {
  if (!EmailRecipientAddress(number).empty()) {
    if (!EmailIsSetUp()) {
      // Never queued against an SMTP server nobody gave: say so and open the set-up. As the
      // box says, nothing is queued: the user sends again once e-mail is set up.
      Prompt(view.Owner(), kSendFaxCaption, kEmailNotSetUpText, PromptButtons::kOk, PromptIcon::kInformation);
      view.RunEmailSetup();
      build->refused = true;
      return -2;
    }
    // emailOffOffered limits the offer to once per build, so a broadcast to many e-mail recipients
    // asks only once.
    if (!build->emailOffOffered && !SendingByEmailIsOn()) {
      build->emailOffOffered = true;
      OfferSendingByEmail(view.Owner(), kSendFaxCaption);
    }
    return 1;
  }
  if (number.empty()) {
    SayNumberRequired(view);
    build->refused = true;
    return -2;
  }
  auto texts = g_Settings.Texts();
  const size_t suffix = with_suffix ? std::strlen(texts->FaxNumberSuffix) : 0;
  // The dial string is prefix, number and, in a single send, suffix. With a 5-character prefix and
  // a 3-character suffix, the number may be up to kMaxDialString - 8 characters long.
  if (suffix + std::strlen(texts->FaxNumberPrefix) + number.size() > static_cast<size_t>(kMaxDialString)) return 0;
  return 1;
}

// Fills recipient, field 320, subject and the path flag of a recipient CheckRecipient passed.
void FillRecipient(const std::string& recipient, const std::string& number, const std::string& subject_box,
                   bool with_suffix, SendBuild* build) {
  FaxEvent& ev = build->event;
  SafeStrCpy(ev.Recipient, recipient.c_str(), sizeof ev.Recipient);
  // All three path flags are cleared first, because in a broadcast the same event still carries
  // the previous recipient's flag.
  ev.Flags &= ~(kEventByModem | kEventByEmail | kEventByInternet);
  if (!EmailRecipientAddress(number).empty()) {
    // An e-mail recipient gets the address field and the e-mail subject rule, with no dial prefix
    // or suffix.
    SafeStrCpy(ev.FaxNumber, EmailRecipientField(number, recipient).c_str(), sizeof ev.FaxNumber);
    SafeStrCpy(ev.Subject, EventSubject(subject_box, true).c_str(), sizeof ev.Subject);
    ev.Flags |= kEventByEmail;
    return;
  }
  auto texts = g_Settings.Texts();
  std::string dial = std::string(texts->FaxNumberPrefix) + number;
  SafeStrCpy(ev.FaxNumber, dial.c_str(), sizeof ev.FaxNumber);
  if (with_suffix) SafeStrCat(ev.FaxNumber, texts->FaxNumberSuffix, sizeof ev.FaxNumber);
  SafeStrCpy(ev.Subject, EventSubject(subject_box, false).c_str(), sizeof ev.Subject);
  // A fax goes by the internet path when that setting is 1; otherwise it goes by modem.
  ev.Flags |= g_Settings.SendFaxByInternet.load() == 1 ? kEventByInternet : kEventByModem;
}

std::string OverLongText(const std::string& recipient, const std::string& number) {
  return StrFormat("Recipient:%s\nFaxNumber:%s%s\nis over %i characters.", recipient.c_str(),
                   g_Settings.Texts()->FaxNumberPrefix, number.c_str(), kMaxDialString);
}

// Copies the file keeping its time. On failure the user is told both paths, with the disk hint
// added when hint is set.
bool CopyFax(SendFaxView& view, const std::string& from, const std::string& to, bool hint) {
  if (CopyFileWithTime(from.c_str(), to.c_str(), 0, nullptr, "", "")) return true;
  std::string text = StrFormat("While copying the Fax File:\n%s\nto:\n%s\nan error occurred.\n", from.c_str(), to.c_str());
  if (hint) text += std::string(kDiskHint) + "\n";
  Error(view, text);
  return false;
}

}  // namespace

std::string CoverPageConversionErrorText(const std::string& cover, const std::string& target) {
  SpawnCommandRunner run;
  return StrFormat("While converting the cover page file from:\n%s\nto:\n%s\nan error occurred.\n", cover.c_str(),
                   target.c_str()) +
         CoverPagePrintServerNote(run);
}

namespace {

bool RenderCover(SendFaxView& view, const std::string& cover, const std::string& target,
                 const coverpage::CoverMergeValues& values) {
  // Rendering goes through the view; on failure the conversion message is shown and false is
  // returned.
  if (view.RenderCoverPage(cover, target, values)) return true;
  Error(view, CoverPageConversionErrorText(cover, target));
  return false;
}

}  // namespace

void OfferSendingByEmail(PromptOwner owner, const char* caption) {
  // Asks only while sending by e-mail is off. Yes turns it on; No leaves it off.
  if (SendingByEmailIsOn()) return;
  if (Prompt(owner, caption, kSendingByEmailOffText, PromptButtons::kYesNo, PromptIcon::kQuestion) == kPromptYes)
    ChooseSendingByEmail(true);
}

std::string NextFaxOutBase(const std::string& faxout_dir, bool dcx, bool pcx) {
  // Takes numbers until no file with a wanted extension exists: with 00000041.dcx taken, a .dcx
  // base might become "faxout/00000042". After 100000 tries the next number is returned unchecked.
  for (int tries = 0; tries < 100000; ++tries) {
    std::string base = StrFormat("%s/%08u", faxout_dir.c_str(), NextDcxFileNumber());
    if ((dcx && Exists(base + ".dcx")) || (pcx && Exists(base + ".pcx"))) continue;
    return base;
  }
  return StrFormat("%s/%08u", faxout_dir.c_str(), NextDcxFileNumber());
}

bool BuildSendEvent(SendFaxView& view, const SendFields& f, SendBuild* build) {
  BeginEvent(f, build);
  // The recipient comes from the current recipient that ReadSendFields stored in single mode, so
  // that call must come first.
  SafeStrCpy(build->event.Recipient, g_Settings.Texts()->CurrentRecipient(), sizeof build->event.Recipient);
  const int r = CheckRecipient(view, f.fax_number, true, build);
  if (r == -2) return false;  // refused, and said: nothing is queued
  // Reaching here means the dial string is too long. refused stays false, so QueueSingleSend also
  // shows its build error.
  if (r != 1) {
    Prompt(view.Owner(), kSendFaxCaption, OverLongText(build->event.Recipient, f.fax_number), PromptButtons::kOk,
           PromptIcon::kInformation);
    return false;
  }
  FillRecipient(std::string(build->event.Recipient), f.fax_number, f.subject, true, build);
  return true;
}

// An e-mail recipient's names are split from its address field, and the address is kept as well.
// Date and time come from the clock texts and the weekday from local time. A FaxBook entry
// supplies its six fields from kField1 as mf.
coverpage::CoverMergeValues CoverMergeValuesFor(const std::string& recipient, const std::string& number,
                                                const FaxBookRecord* entry) {
  coverpage::CoverMergeValues v;
  const std::string address = EmailRecipientAddress(number);
  if (!address.empty()) {
    coverpage::SplitRecipientNames(EmailRecipientField(number, recipient), &v);
    v.email = address;
  } else {
    coverpage::SplitRecipientNames(recipient, &v);
  }
  UpdateClock();
  const ClockTexts clock = FormatCurrentDateTime();
  v.date = clock.date;
  v.time = clock.time;
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  v.day = kDays[local.tm_wday % 7];
  if (entry != nullptr)
    for (int i = 0; i < 6; ++i) v.mf[i] = entry->text[kField1 + i];
  return v;
}

// Returns the first live entry of the default FaxBook whose recipient and number match exactly,
// case included. False when no book is set, the book cannot be read or no entry matches.
bool FindPickedFaxBookEntry(const std::string& recipient, const std::string& number, FaxBookRecord* out) {
  const std::string book = g_Settings.Texts()->DftFaxBook;
  if (book.empty()) return false;
  std::vector<FaxBookRecord> entries;
  if (ReadFaxBookFile(book, &entries) != 0) return false;
  for (const FaxBookRecord& e : entries) {
    if (!e.Dead() && recipient == e.Recipient() && number == e.FaxNumber()) {
      *out = e;
      return true;
    }
  }
  return false;
}

// Index 0 makes the shared files. Mode 0 copies the fax to a new .dcx; mode 1 renders the cover to
// .pcx and copies the fax to .dcx under one number; mode 2 renders only the cover. Later indexes
// reuse those names, which stay in the event, and render their own cover only when the cover file
// holds a merge tag. Returns 1 once the drop file is written, or 0 after a message.
int WriteSendEventFiles(SendFaxView& view, SendBuild* build, int index, const coverpage::CoverMergeValues& values) {
  FaxEvent& ev = build->event;
  const int c = ev.CoverPageUse;
  // CoverPageFile is the one index 0 stored, still held in the event.
  if (index > 0 && c != 0 && coverpage::FileHoldsCoverMergeTag(ev.CoverPageFile)) {
    // The shared copies stay; the cover page is this recipient's own.
    const std::string image = NextFaxOutBase(g_Paths.FaxOutDir, false, true) + ".pcx";
    if (!RenderCover(view, ev.CoverPageFile, image, values)) return 0;
    SafeStrCpy(ev.CoverPageImage, image.c_str(), sizeof ev.CoverPageImage);
    if (ev.DeleteAfterSend == 1) AddToSendAndDelList(image);
  }
  if (index == 0) {
    auto texts = g_Settings.Texts();
    const std::string fax = texts->DftFax;
    const std::string cover = texts->DftCvr;
    // The fax must exist only when pages are sent, and the cover only when a cover is used.
    if (c != 2 && !Exists(fax)) {
      Error(view, StrFormat("The fax files that you selected:\n%s\ndoes not exsit.\n\nSelect another Fax.", fax.c_str()));
      return 0;
    }
    if (c != 0 && !Exists(cover)) {
      Error(view, StrFormat("The cover page files that you selected:\n%s\ndoes not exsit.\n\nSelect another cover page.",
                            cover.c_str()));
      return 0;
    }
    const std::string faxout = g_Paths.FaxOutDir;
    if (c == 0) {
      const std::string copy = NextFaxOutBase(faxout, true, false) + ".dcx";
      SafeStrCpy(ev.SourceFile, fax.c_str(), sizeof ev.SourceFile);
      if (!CopyFax(view, fax, copy, false)) return 0;
      SafeStrCpy(ev.DestinationFile, copy.c_str(), sizeof ev.DestinationFile);
      if (ev.DeleteAfterSend == 1) AddToSendAndDelList(copy);
    } else if (c == 1) {
      // Both extensions are checked, so the .pcx and .dcx of one event always share the same
      // number.
      const std::string base = NextFaxOutBase(faxout, true, true);
      SafeStrCpy(ev.CoverPageFile, cover.c_str(), sizeof ev.CoverPageFile);
      if (!RenderCover(view, cover, base + ".pcx", values)) return 0;
      SafeStrCpy(ev.CoverPageImage, (base + ".pcx").c_str(), sizeof ev.CoverPageImage);
      SafeStrCpy(ev.SourceFile, fax.c_str(), sizeof ev.SourceFile);
      if (!CopyFax(view, fax, base + ".dcx", true)) return 0;
      SafeStrCpy(ev.DestinationFile, (base + ".dcx").c_str(), sizeof ev.DestinationFile);
      if (ev.DeleteAfterSend == 1) {
        AddToSendAndDelList(base + ".dcx");
        AddToSendAndDelList(base + ".pcx");
      }
    } else {
      const std::string image = NextFaxOutBase(faxout, false, true) + ".pcx";
      SafeStrCpy(ev.CoverPageFile, cover.c_str(), sizeof ev.CoverPageFile);
      if (!RenderCover(view, cover, image, values)) return 0;
      SafeStrCpy(ev.CoverPageImage, image.c_str(), sizeof ev.CoverPageImage);
      if (ev.DeleteAfterSend == 1) AddToSendAndDelList(image);
    }
  }
  if (!WriteDropFile(g_Paths.QueueDir, ev)) {
    Error(view, StrFormat("Unable to create Send Fax Event File:\n%s\n%s\n", g_Paths.QueueDir, kDiskHint));
    return 0;
  }
  // written counts the events queued. A broadcast passes it as the next index and uses it in its
  // progress text.
  ++build->written;
  return 1;
}

int QueueSingleSend(SendFaxView& view) {
  CutZOrderCountdown();
  SendFields f;
  if (!ReadSendFields(view, true, true, &f)) return 0;
  SendBuild build;
  if (!BuildSendEvent(view, f, &build)) {
    if (build.refused) return 0;  // already said (and the set-up offered)
    auto texts = g_Settings.Texts();
    Error(view, StrFormat("Unable to build an Event Structure for:\nRecipient: [%s]\nFaxNumber: [%s]",
                          texts->CurrentRecipient(), texts->CurrentFaxNumber()));
    return 0;
  }
  FaxBookRecord entry;
  // When the recipient and typed number match a FaxBook entry, its fields fill the cover page's
  // merge values.
  const bool picked = FindPickedFaxBookEntry(build.event.Recipient, f.fax_number, &entry);
  return WriteSendEventFiles(view, &build, 0,
                             CoverMergeValuesFor(build.event.Recipient, f.fax_number, picked ? &entry : nullptr));
}

namespace {

// One recipient of a broadcast as its FaxBook or list file gives it.
struct BroadcastRecipient {
  std::string recipient;
  std::string number;
  FaxBookRecord entry;  // its FaxBook entry (a FaxBook broadcast)
  bool from_book = false;
  int position = 0;      // its place in the FaxBook file, from 1 (the progress text)
  bool skipped = false;  // the user chose to skip it (over-long dial string)
};

// Every recipient is checked before any event is written, so that a broadcast that cannot
// go on ends with nothing queued, as its message says: an e-mail recipient while e-mail is
// not set up ends it, and so does a fax recipient without a number; a dial string over 128
// characters asks whether to skip that recipient (Yes) or end the broadcast (No). False
// when the broadcast ends.
bool CheckBroadcastRecipients(SendFaxView& view, std::vector<BroadcastRecipient>* list, SendBuild* build) {
  for (BroadcastRecipient& r : *list) {
    // Broadcast recipients are checked and filled without the dial suffix, so the length limit
    // ignores it.
    const int checked = CheckRecipient(view, r.number, false, build);
    if (checked == -2) return false;
    if (checked == 0) {
      const int answer = Prompt(view.Owner(), kSendFaxCaption, OverLongText(r.recipient, r.number),
                                PromptButtons::kYesNo, PromptIcon::kQuestion);
      if (answer != kPromptYes) return false;
      r.skipped = true;
    }
  }
  return true;
}

// The queueing step of one checked recipient: true written, false the broadcast ends (after
// its message; the events written before it stay queued).
bool BroadcastOne(SendFaxView& view, const SendFields& f, const BroadcastRecipient& r, SendBuild* build) {
  FillRecipient(r.recipient, r.number, f.subject, false, build);
  const FaxBookRecord* entry = r.from_book ? &r.entry : nullptr;
  // Using written as the index means the first recipient actually written makes the shared copies,
  // even when earlier ones were skipped.
  return WriteSendEventFiles(view, build, build->written, CoverMergeValuesFor(r.recipient, r.number, entry)) == 1;
}

// Checks the whole list, then writes one event per recipient not skipped, showing progress
// after each. The result of the last event written (1), or 0.
int QueueBroadcast(SendFaxView& view, const SendFields& f, std::vector<BroadcastRecipient>* list,
                   SendBuild* build, const std::function<std::string(const BroadcastRecipient&)>& progress) {
  if (!CheckBroadcastRecipients(view, list, build)) return 0;
  // The result stays 0 for an empty list or when every recipient was skipped. A failure partway
  // returns 0, with earlier events left queued.
  int result = 0;
  for (const BroadcastRecipient& r : *list) {
    if (r.skipped) continue;
    if (!BroadcastOne(view, f, r, build)) return 0;
    result = 1;
    view.ShowProgress(progress(r));
  }
  return result;
}

void BroadcastError(SendFaxView& view, const std::string& text) {
  // Broadcast read errors use the program caption, not the Send Fax one.
  Prompt(view.Owner(), kTarvixCaption, text, PromptButtons::kOk, PromptIcon::kError);
}

}  // namespace

int BroadcastToFaxBook(SendFaxView& view) {
  SendFields f;
  // A broadcast requires no number and leaves the current recipient and number as they are.
  if (!ReadSendFields(view, false, false, &f)) return 0;
  CutZOrderCountdown();
  SendBuild build;
  BeginEvent(f, &build);
  const std::string path = g_Settings.Texts()->DftGroupFaxBook;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || st.st_size < 1) {
    BroadcastError(view,
                   StrFormat("While sending to a FaxBook, FaxBook seems to be empty:\n%s", path.c_str()));
    return 0;
  }
  // Only whole records count: a file of 2.5 records gives 2 entries, and the tail is ignored.
  const int entries = static_cast<int>(st.st_size / kFaxBookRecordSize);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    BroadcastError(view, StrFormat("SF6, While sending to a FaxBook, could not open:\n%s", path.c_str()));
    return 0;
  }
  std::vector<BroadcastRecipient> list;
  bool read_all = true;
  for (int i = 0; i < entries; ++i) {
    uint8_t bytes[kFaxBookRecordSize];
    size_t got = 0;
    while (got < sizeof bytes) {
      ssize_t n = read(fd, bytes + got, sizeof bytes - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A short read ends the broadcast after its message, before any recipient is checked or
    // queued.
    if (got != sizeof bytes) {
      BroadcastError(view, StrFormat("SF5, While sending to a FaxBook, could not read an entry from:\n%s",
                                     path.c_str()));
      read_all = false;
      break;
    }
    BroadcastRecipient r;
    r.entry = DecodeFaxBookRecord(bytes);
    // Dead entries are left out, but position still counts every record, so the progress text
    // reads like "00003/00010" against the file.
    if (r.entry.Dead()) continue;
    r.recipient = r.entry.Recipient();
    r.number = r.entry.FaxNumber();
    r.from_book = true;
    r.position = i + 1;
    list.push_back(std::move(r));
  }
  close(fd);
  if (!read_all) return 0;
  return QueueBroadcast(view, f, &list, &build, [&](const BroadcastRecipient& r) {
    return StrFormat("%05i/%05i", r.position, entries);
  });
}

// Reads one field up to the next "," separator, the end of the line, or n characters. Trailing
// spaces, quotes, CR and LF are trimmed. Returns 1 at the line's end. For "Ann","555","x" from
// position 1: "Ann" (returns 0), then "555" (returns 0), then "x" (returns 1).
int NextCsvField(const std::string& line, size_t* pos, std::string* out, size_t n) {
  size_t p = *pos;
  // A call that starts on a separator skips it, so each call after the first begins inside the
  // next field.
  if (line.compare(p, 3, "\",\"") == 0) p += 3;
  std::string field;
  int last = 0;
  for (;;) {
    if (p >= line.size()) {
      last = 1;
      break;
    }
    if (line.compare(p, 3, "\",\"") == 0) break;
    if (field.size() >= n) break;
    field += line[p++];
  }
  while (!field.empty() && (field.back() == ' ' || field.back() == '"' || field.back() == '\r' || field.back() == '\n'))
    field.pop_back();
  *pos = p;
  *out = field;
  return last;
}

namespace {

// Reads one text line of at most 2047 characters (a longer line goes on as the next).
bool ReadListLine(FILE* f, std::string* line) {
  // The line keeps its newline; a line longer than 2047 characters is returned in pieces on later
  // calls.
  char buf[2048];
  if (!std::fgets(buf, sizeof buf, f)) return false;
  *line = buf;
  return true;
}

// The recipient and number of one line of a "Comma Del" or "Fax List" file; false when the
// line names nobody.
bool ParseBroadcastListLine(std::string line, std::string* recipient, std::string* number) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
  recipient->clear();
  number->clear();
  // A line containing "," is read as CSV, with field 0 as the recipient and field 1 as the number.
  // Any other line is the recipient as a whole, cut to 128 characters and unquoted when it both
  // starts and ends with a quote.
  if (line.find("\",\"") != std::string::npos) {
    size_t pos = !line.empty() && line[0] == '"' ? 1 : 0;
    std::string fields[kFaxBookFields];
    for (int i = 0; i < kFaxBookFields; ++i)
      if (NextCsvField(line, &pos, &fields[i])) break;
    *recipient = fields[0];
    *number = fields[1];
  } else if (line.empty() || line[0] != '"') {
    *recipient = line.substr(0, 128);
  } else if (line.size() >= 2 && line.back() == '"') {
    *recipient = line.substr(1, line.size() - 2).substr(0, 128);
  } else {
    *recipient = line.substr(0, 128);
  }
  if (recipient->empty()) return false;
  // A line with no number uses the recipient as the number, so a plain line "5551234" gives both
  // the same value.
  if (number->empty()) *number = *recipient;
  return true;
}

}  // namespace

// Finds the first recipient a broadcast would use. Method 0 takes the first live entry of the
// group FaxBook, entry included. Other methods take the first line of the list file that names
// anyone. False when nothing is found or the file cannot be read.
bool FirstBroadcastRecipient(uint32_t method, std::string* recipient, std::string* number, FaxBookRecord* entry,
                             bool* from_book) {
  *from_book = false;
  if (method == 0) {
    std::vector<FaxBookRecord> entries;
    if (ReadFaxBookFile(g_Settings.Texts()->DftGroupFaxBook, &entries) != 0) return false;
    for (const FaxBookRecord& e : entries) {
      if (e.Dead()) continue;
      *recipient = e.Recipient();
      *number = e.FaxNumber();
      *entry = e;
      *from_book = true;
      return true;
    }
    return false;
  }
  const std::string path = g_Settings.Texts()->DftListOfFaxNumbers;
  FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  std::string line;
  bool found = false;
  while (!found && ReadListLine(file, &line)) found = ParseBroadcastListLine(line, recipient, number);
  std::fclose(file);
  return found;
}

// Returns -1 when the file does not open. Blank lines count, and a line longer than 2047
// characters counts once per piece.
int CountListLines(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  int n = 0;
  std::string line;
  while (ReadListLine(f, &line)) ++n;
  std::fclose(f);
  return n;
}

int BroadcastToList(SendFaxView& view) {
  std::string path = g_Settings.Texts()->DftListOfFaxNumbers;
  struct stat st {};
  int total = 0;
  // A list file that does not exist clears the setting, and total stays 0. path keeps the old
  // name, so the later stat fails and the broadcast ends with its message.
  if (stat(path.c_str(), &st) != 0) {
    g_Settings.ChangeTexts([](TextSettings& t) { t.DftListOfFaxNumbers[0] = '\0'; });
  } else {
    total = CountListLines(path);
  }
  SendFields f;
  if (!ReadSendFields(view, false, false, &f)) return 0;
  CutZOrderCountdown();
  SendBuild build;
  BeginEvent(f, &build);
  if (stat(path.c_str(), &st) != 0 || st.st_size < 1) {
    BroadcastError(view, StrFormat("SF8, While sending to a FaxBook, FaxBook seems to be empty:\n%s", path.c_str()));
    return 0;
  }
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    BroadcastError(view, StrFormat("SF7, While sending to a List of FaxNumbers, could not open:\n%s", path.c_str()));
    return 0;
  }
  std::vector<BroadcastRecipient> list;
  std::string line;
  while (ReadListLine(file, &line)) {
    BroadcastRecipient r;
    if (ParseBroadcastListLine(line, &r.recipient, &r.number)) list.push_back(std::move(r));
  }
  std::fclose(file);
  // Progress shows events written against all lines counted, blank lines included.
  return QueueBroadcast(view, f, &list, &build, [&](const BroadcastRecipient&) {
    return StrFormat("%05i/%05i", build.written, total);
  });
}

// Returns true when faxes are not sent by internet or every account setting is filled. Otherwise
// it lists each empty setting and asks: Yes opens the account dialog, No turns internet sending
// off and runs the modem check. Either way it returns false, so the send does not go on.
bool CheckInternetFaxAccount(PromptOwner owner, const std::function<void()>& run_account,
                             const std::function<void()>& check_modem) {
  if (g_Settings.SendFaxByInternet.load() != 1) return true;
  auto texts = g_Settings.Texts();
  std::string text;
  const std::pair<const char*, const char*> checks[] = {
      {texts->ConcordUsername, "Username"},           {texts->ConcordPinNumber, "PinNumber"},
      {texts->LocalCountryCode, "Local Country Code"}, {texts->LocalAreaCode, "Local Area Code"},
      {texts->InternationalAccess, "International Access"}, {texts->LongdistanceAccess, "Longdistance Access"}};
  for (const auto& [value, name] : checks)
    if (value[0] == '\0') text += StrFormat("Internet Interface [%s] is not valid.\n\n", name);
  if (text.empty()) return true;
  text +=
      "\nYour Internet Fax account is not completed.\n\nWould you like to setup your Internet Fax account now?\n\n";
  if (Prompt(owner, kSendFaxCaption, text, PromptButtons::kYesNo, PromptIcon::kQuestion) == kPromptYes) {
    if (run_account) run_account();
  } else {
    g_Settings.SendFaxByInternet = 0;
    if (check_modem) check_modem();
  }
  return false;
}

}  // namespace tarvix
