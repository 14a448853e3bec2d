/*
 * Queues Send events that forward a received fax. QueueHandForward works from an In Box entry and
 * the user's fields. It checks the fields, builds either an e-mail or a dial-string event, copies
 * the fax file into FaxOut and writes a drop file to the queue. Automatic forwarding runs through
 * the log follow-up hooks that InstallForwardFollowUps sets. Those hooks readdress a copy of the
 * received event from the ForwardFaxToFax settings, or hand it to the e-mail forward builder. The
 * account dialog is shared between SetInternetAccountDialog and QueueForwardFax under
 * g_account_mutex.
 */
#include "desk/forward.h"

#include <cstring>
#include <mutex>

#include "desk/send_event.h"
#include "internet/address_tools.h"
#include "internet/mail_forward.h"
#include "shell/event_log_writers.h"
#include "shell/eventfile.h"
#include "shell/fileutil.h"
#include "shell/scheduler.h"
#include "shell/settings.h"
#include "shell/timetext.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// QueueForwardFax copies the dialog while holding this lock and releases it before the account
// check runs.
std::mutex g_account_mutex;
std::function<void()> g_account_dialog;

void InBoxMessage(PromptOwner owner, const std::string& text, PromptIcon icon) {
  Prompt(owner, kInBoxCaption, text, PromptButtons::kOk, icon);
}

// The check of an address typed into a window, with its message on a bad one.
bool AcceptEmailAddress(PromptOwner owner, const char* address) {
  // CheckEmailAddress fills kind. Kind 1 picks the message that names illegal characters, and any
  // other kind picks the general message.
  int kind = 0;
  if (internet::CheckEmailAddress(address, &kind)) return true;
  const char* format = kind == 1
                           ? "The Email Address (%s) that you are attempting to register is not valid, because it begins "
                             "with a [@], [.], or has a [space], [@_], [,], or other illegal character in it.\n\nPlease "
                             "correct it."
                           : "The Email Address (%s) that you are attempting to register is not valid.\n\nPlease correct it.";
  Prompt(owner, "Tarvix for Windows", StrFormat(format, address), PromptButtons::kOk, PromptIcon::kInformation);
  return false;
}

}  // namespace

// Returns 1 only after the drop file is written. Every other path returns 0 after showing a
// message.
int QueueHandForward(PromptOwner owner, const FaxEvent& inbox, const ForwardFields& f, const ForwardHooks& hooks) {
  char recipient[129], number[129];
  SafeStrCpy(recipient, f.recipient.c_str(), sizeof recipient);
  SafeStrCpy(number, f.fax_number.c_str(), sizeof number);
  if (number[0] == '\0') {
    InBoxMessage(owner, "An Event must include a Fax Number.", PromptIcon::kInformation);
    return 0;
  }
  // An empty recipient takes the number, so the event never has a blank recipient.
  if (recipient[0] == '\0') SafeStrCpy(recipient, number, sizeof recipient);
  // Recipient and number are saved as current before the event is built, so they are kept even
  // when queueing fails later.
  g_Settings.ChangeTexts([&](TextSettings& t) {
    SafeStrCpy(t.CurrentRecipient(), recipient, 129);
    SafeStrCpy(t.CurrentFaxNumber(), number, 129);
  });
  // The texts are read after the change, so the sender name and the dial prefix come from this
  // snapshot.
  auto texts = g_Settings.Texts();

  FaxEvent ev{};
  SafeStrCpy(ev.From, texts->FaxFromName, sizeof ev.From);
  ev.Signature = kFaxEventSignature;
  ev.EventType = kEventTypeSend;
  // Fine resolution gives mode 0, and coarse gives 1.
  ev.TransferMode = f.fine ? 0 : 1;
  ev.State = kStateWaiting;
  UpdateClock();
  ev.QueuedTime = g_Clock.CurrentDosTime.load();
  ev.QueuedDate = g_Clock.CurrentDosDate.load();
  ScheduleWords(f.time_text, f.date_text, &ev.ScheduledTime, &ev.ScheduledDate);
  SafeStrCpy(ev.Recipient, recipient, sizeof ev.Recipient);

  bool built = true;
  char address[129] = {};
  // When the number holds an address that passes the check, the event is built as e-mail and the
  // number field gets the e-mail recipient form.
  if (internet::ExtractEmailAddress(address, number, sizeof address) && AcceptEmailAddress(owner, address)) {
    SafeStrCpy(ev.FaxNumber, EmailRecipientField(number, recipient).c_str(), sizeof ev.FaxNumber);
    SafeStrCpy(ev.Subject, f.subject.c_str(), sizeof ev.Subject);
    if (!EmailIsSetUp()) {
      InBoxMessage(owner, kEmailNotSetUpText, PromptIcon::kInformation);
      if (hooks.run_email_setup) hooks.run_email_setup();
      // Returns before anything is copied or queued.
      return 0;  // nothing is queued: the user forwards again once e-mail is set up
    }
    OfferSendingByEmail(owner, kInBoxCaption);
    // The flag is ORed into the zeroed event here, while the dial branch assigns Flags outright.
    ev.Flags |= kEventByEmail;
  } else if (std::strlen(texts->FaxNumberPrefix) + std::strlen(number) > static_cast<size_t>(kMaxDialString)) {
    InBoxMessage(owner,
                 StrFormat("Recipient:%s\nFaxNumber:%s%s\nis over %i characters.", recipient, texts->FaxNumberPrefix,
                           number, kMaxDialString),
                 PromptIcon::kInformation);
    // Leads to the second, "Unable to build" message below.
    built = false;
  } else {
    std::string dial = std::string(texts->FaxNumberPrefix) + number;
    SafeStrCpy(ev.FaxNumber, dial.c_str(), sizeof ev.FaxNumber);
    SafeStrCpy(ev.Subject, f.subject.c_str(), sizeof ev.Subject);
    ev.Flags = f.internet ? kEventByInternet : kEventByModem;
  }
  if (!built) {
    InBoxMessage(owner,
                 StrFormat("Unable to build an Event Structure for:\nRecipient: [%s]\nFaxNumber: [%s]", recipient, number),
                 PromptIcon::kError);
    return 0;
  }
  ev.CoverPageUse = 0;
  ev.DeleteAfterSend = 0;
  ev.Pages = inbox.Pages;
  ev.PageHeader = f.page_header ? 1 : 0;
  // SourceFile keeps the In Box file, while DestinationFile gets the fresh copy made next.
  SafeStrCpy(ev.SourceFile, inbox.DestinationFile, sizeof ev.SourceFile);

  const std::string copy = NextFaxOutBase(g_Paths.FaxOutDir, true, false) + ".dcx";
  // If the copy fails, no drop file is written.
  if (!CopyFileWithTime(inbox.DestinationFile, copy.c_str(), 0, nullptr, "", "")) {
    InBoxMessage(owner,
                 StrFormat("While copying the Fax File:\n%s\nto:\n%s\nan error occurred.\n", inbox.DestinationFile,
                           copy.c_str()),
                 PromptIcon::kError);
    return 0;
  }
  SafeStrCpy(ev.DestinationFile, copy.c_str(), sizeof ev.DestinationFile);
  if (!WriteDropFile(g_Paths.QueueDir, ev)) {
    InBoxMessage(owner,
                 StrFormat("Unable to create Send Fax Event File:\n%s\n%s\n", g_Paths.QueueDir,
                           "\no Check to be sure that your harddrive is not full.\no Be sure you have write permission "
                           "on the destination harddrive."),
                 PromptIcon::kError);
    return 0;
  }
  return 1;
}

// Starts from the received event, so any field not reset here keeps its received value, Pages and
// files included. The scheduled time is set equal to the queued time.
FaxEvent BuildAutoForwardEvent(const FaxEvent& received) {
  auto texts = g_Settings.Texts();
  FaxEvent ev = received;
  ev.Signature = kFaxEventSignature;
  ev.EventType = kEventTypeSend;
  ev.State = kStateWaiting;
  UpdateClock();
  ev.QueuedTime = g_Clock.CurrentDosTime.load();
  ev.QueuedDate = g_Clock.CurrentDosDate.load();
  ev.ConcludedTime = ev.ConcludedDate = 0;
  ev.ConnectedSeconds = ev.ConnectedMinutes = ev.ConnectedHours = 0;
  ev.PagesTransferred = 0;
  ev.NumberOfErrors = 0;
  ev.EventError = 0;
  ev.LastModemResult = 0;
  ev.CoverPageSent = 0;
  ev.PageHeader = 0;
  SafeStrCpy(ev.Recipient, texts->ForwardFaxToFaxRecipient, sizeof ev.Recipient);
  SafeStrCpy(ev.FaxNumber, texts->ForwardFaxToFaxFaxNumber, sizeof ev.FaxNumber);
  SafeStrCpy(ev.Subject, texts->ForwardFaxToFaxSubject, sizeof ev.Subject);
  std::memset(ev.RemoteId, 0, sizeof ev.RemoteId);
  ev.TransferMode = g_Settings.CoarseOrFine.load();
  // All three transport bits are cleared first, so this function leaves exactly one of them set.
  ev.Flags &= ~(kEventByModem | kEventByEmail | kEventByInternet);
  ev.Flags |= g_Settings.ForwardFaxToFaxByInternet.load() == 1 ? kEventByInternet : kEventByModem;
  ev.ScheduledTime = ev.QueuedTime;
  ev.ScheduledDate = ev.QueuedDate;
  ev.CoverPageUse = 0;
  ev.DeleteAfterSend = g_Settings.SendAndDel.load();
  return ev;
}

// Returns without any message when the Internet account check fails or the drop file cannot be
// written.
void QueueForwardFax(const FaxEvent& received) {
  if (g_Settings.ForwardFaxToFaxByInternet.load() == 1) {
    std::function<void()> account;
    {
      std::lock_guard<std::mutex> lock(g_account_mutex);
      account = g_account_dialog;
    }
    if (!CheckInternetFaxAccount(nullptr, account, {})) return;
  }
  if (!WriteDropFile(g_Paths.QueueDir, BuildAutoForwardEvent(received))) return;
  WaitAndPump(100);
  g_DropScanTick.store(99);
  WakeBlockedWaits();
}

// Returns the count from BuildFaxForwardEmailEvent. The scan tick and the wake happen only when
// that count is positive.
int QueueForwardEmails(const FaxEvent& received) {
  internet::ForwardSetup setup;
  setup.data_dir = g_Paths.DataDir;
  setup.faxout_dir = g_Paths.FaxOutDir;
  setup.queue_dir = g_Paths.QueueDir;
  setup.send_and_del = g_Settings.SendAndDel.load();
  setup.add_to_send_and_del = [](const std::string& path) { AddToSendAndDelList(path); };
  int n = internet::BuildFaxForwardEmailEvent(received, setup);
  if (n > 0) {
    g_DropScanTick.store(99);
    WakeBlockedWaits();
  }
  return n;
}

// The other follow-up hooks are kept as they are. The e-mail hook discards the count that
// QueueForwardEmails returns.
void InstallForwardFollowUps() {
  LogFollowUps hooks = GetLogFollowUps();
  hooks.forward_to_fax = [](const FaxEvent& received) { QueueForwardFax(received); };
  hooks.forward_to_email = [](const FaxEvent& received) { QueueForwardEmails(received); };
  SetLogFollowUps(hooks);
}

void SetInternetAccountDialog(std::function<void()> run) {
  std::lock_guard<std::mutex> lock(g_account_mutex);
  g_account_dialog = std::move(run);
}

}  // namespace tarvix
