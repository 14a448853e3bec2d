// Forwarding received faxes.
//
// By hand: the Forward Fax dialog (317) builds a send event from the InBox event, with a
// copy of the received fax in faxout, and drops it into the queue folder.
// Automatically: after a received fax is logged to the InBox, QueueForwardFax drops a send
// event to the number set up in the Forward Fax to Fax Setup dialog (no copy of the fax, no
// dial prefix), and the forward list of internet/mail_forward.h drops one e-mail event per
// address. InstallForwardFollowUps puts both behind the InBox log writer.
//
//   ForwardFields f{...};  QueueHandForward(owner, inbox_event, f, hooks);  // 1 when queued
//   QueueForwardFax(received);                                             // scheduler thread
#pragma once

#include <functional>
#include <string>

#include "platform/prompter.h"
#include "shell/captions.h"
#include "shell/faxevent.h"

namespace tarvix {

inline constexpr const char* kNoForwardFaxText = "This event has no fax associated with it to forward.";

// The Forward Fax dialog's boxes.
struct ForwardFields {
  std::string recipient;   // 1637
  std::string fax_number;  // 1639
  std::string subject;     // 1632
  std::string time_text;   // 1644
  std::string date_text;   // 1645
  bool fine = true;        // 1647 (else 1648 "Coarse")
  bool internet = false;   // 1653 (else 1652 "Modem")
  bool page_header = true; // 1633
};

struct ForwardHooks {
  std::function<void()> run_email_setup;  // the Email Fax Setup dialog, modally
};

// Reads the boxes into CurrentRecipient/CurrentFaxNumber, builds the event, copies the
// received fax into faxout and writes the drop file. 1 when queued; 0 after a message.
int QueueHandForward(PromptOwner owner, const FaxEvent& inbox, const ForwardFields& f, const ForwardHooks& hooks = {});

// The event of an automatic forward (no files touched).
FaxEvent BuildAutoForwardEvent(const FaxEvent& received);
// The automatic forward to a fax number: builds the event and drops it; nothing is said
// when it cannot be written. Runs on the scheduler thread.
void QueueForwardFax(const FaxEvent& received);
// The automatic forwards by e-mail (the forward list EAF.txt). Returns the events dropped.
int QueueForwardEmails(const FaxEvent& received);

// Puts QueueForwardFax and QueueForwardEmails behind the InBox log writer (the other
// follow-ups stay as they are).
void InstallForwardFollowUps();

// The account dialog the automatic forward's account check opens (the window layer sets it).
void SetInternetAccountDialog(std::function<void()> run);

}  // namespace tarvix
