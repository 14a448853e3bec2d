/*
 * Turns one received fax into an e-mail send event for each usable address in the forward list,
 * and writes the text of the last-failure report. For each accepted line BuildFaxForwardEmailEvent
 * fills a fresh FaxEvent from the received one and copies the fax into the faxout folder under a
 * free DCX number. It may list that copy for deletion after sending, then writes a drop file for
 * the scheduler. WriteLastEmailErrorReport copies lastfee.txt under the mail log's busy word, and
 * SupportMailBody changes the angle brackets of such a report.
 */
#include "internet/mail_forward.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "internet/address_tools.h"
#include "internet/mail_log.h"
#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "shell/error_log.h"
#include "shell/eventfile.h"
#include "shell/fileutil.h"
#include "shell/registry.h"
#include "shell/scheduler.h"
#include "shell/timetext.h"
#include "shell/utils.h"

namespace tarvix::internet {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The copy is a fax: private (0600) whatever the umask, like every fax the program writes.
bool CopyWhole(const std::string& from, const std::string& to) {
  // The whole file is read into memory before the target is opened; the check after reading allows
  // end-of-file but not a read error.
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) return false;
  // O_NOFOLLOW makes the open fail when the target is a symbolic link, and fchmod sets 0600 even
  // on a file that existed with another mode, since the open mode applies only on creation and is
  // reduced by the umask.
  OwnedFd fd(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd || ::fchmod(fd.get(), 0600) != 0) return false;
  if (!WriteAll(fd.get(), bytes.view()).ok()) return false;
  // A close error counts as failure, since write errors may show up only there.
  return fd.Close() == 0;
}

}  // namespace

int BuildFaxForwardEmailEvent(const FaxEvent& received, const ForwardSetup& setup) {
  std::ifstream list(setup.data_dir + "/" + kForwardListName, std::ios::binary);
  // Without a forward list nothing is dropped and 0 is returned.
  if (!list) return 0;
  int dropped = 0;
  std::string line;
  while (std::getline(list, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.pop_back();
    // A line holds 84 characters at most. A longer one (the file edited by hand) is not cut
    // to an address nobody wrote: it is left out, and the session log says which.
    if (line.size() > kForwardLineLimit) {
      LogErrorMessage(nullptr, nullptr, 0,
                      "Forward Fax To Email: a line of %s is longer than %zu characters and was skipped: %s",
                      kForwardListName, kForwardLineLimit, StripLineBreaks(line).c_str());
      continue;
    }
    char address[129], name[129];
    // Lines that do not parse, or whose address is not valid, are skipped without a log entry; a
    // name that is not valid is only replaced.
    if (!ParseForwardLine(line.c_str(), address, sizeof address, name, sizeof name)) continue;
    if (!CheckEmailAddress(address)) continue;
    if (!IsValidUserName(name)) SafeStrCpy(name, "UnKnown", sizeof name);
    FaxEvent ev = NewFaxEvent();
    ev.Flags = kEventByEmail | kEventForwardedByEmail;
    ev.EventType = 0;
    ev.TransferMode = received.TransferMode;
    ev.State = 0;
    uint16_t t = 0, d = 0;
    DosDateTimeFromNow(&t, &d, 0);
    ev.QueuedTime = ev.ScheduledTime = t;
    ev.QueuedDate = ev.ScheduledDate = d;
    // "address (name)", bounded by the record's field (cut at a character boundary).
    const std::string field = std::string(address) + " (" + name + ")";
    SafeStrCpy(ev.FaxNumber, StripLineBreaks(field).c_str(), sizeof ev.FaxNumber);
    SafeStrCpy(ev.Recipient, name, sizeof ev.Recipient);
    // From may fill its field with no NUL, so strnlen limits the copy to the field's size.
    std::string from(received.From, strnlen(received.From, sizeof received.From));
    char subject[64];
    // snprintf cuts the subject to 63 characters, and the status is padded to four digits, e.g.
    // error 7 gives Status:0007.
    std::snprintf(subject, sizeof subject, "Fax Forward, Status:%04u, From:%s", received.EventError,
                  IsValidUserName(from.c_str()) ? from.c_str() : "UnKnown");
    SafeStrCpy(ev.Subject, StripLineBreaks(subject).c_str(), sizeof ev.Subject);
    SafeStrCpy(ev.SourceFile, received.SourceFile, sizeof ev.SourceFile);
    // What the message tells of the fax that arrived: its station ids and pages.
    SafeStrCpy(ev.RemoteId, received.RemoteId, sizeof ev.RemoteId);
    SafeStrCpy(ev.From, received.From, sizeof ev.From);
    ev.Pages = received.Pages;
    // The copy of the received fax that this send attaches.
    std::string copy;
    // Up to 1000 numbers are asked for until one names a file not yet in the faxout folder; the
    // name is eight zero-padded digits, e.g. 42 gives /00000042.dcx.
    for (int tries = 0; tries < 1000; ++tries) {
      uint32_t n = setup.next_dcx_number ? setup.next_dcx_number() : NextDcxFileNumber();
      char file[32];
      std::snprintf(file, sizeof file, "/%08u.dcx", n);
      copy = setup.faxout_dir + file;
      if (!Exists(copy)) break;
    }
    std::string source(received.DestinationFile, strnlen(received.DestinationFile, sizeof received.DestinationFile));
    // A failed copy skips only this address, with no drop file written for it.
    if (!CopyWhole(source, copy)) continue;
    SafeStrCpy(ev.DestinationFile, copy.c_str(), sizeof ev.DestinationFile);
    ev.DeleteAfterSend = static_cast<uint8_t>(setup.send_and_del);
    // Only with SendAndDel 1, and with a callback given, is the copy listed for deletion after it
    // is sent.
    if (setup.send_and_del == 1 && setup.add_to_send_and_del) setup.add_to_send_and_del(copy);
    // A drop file that cannot be written ends the whole list, and the count so far is returned.
    if (!WriteDropFile(setup.queue_dir.c_str(), ev)) break;
    ++dropped;
    tarvix::g_DropScanTick.store(99);
  }
  return dropped;
}

bool WriteLastEmailErrorReport(const std::string& sessions_dir, std::string* report_path) {
  BusyWordGuard guard(g_MailLogBusy, 10);
  *report_path = sessions_dir + "/lastfee2.txt";
  // lastfee2.txt is truncated even when no last report exists, and it then holds just the one
  // sentence saying so.
  std::ofstream out(*report_path, std::ios::binary | std::ios::trunc);
  std::ifstream last(sessions_dir + "/lastfee.txt", std::ios::binary);
  if (!last) {
    out << "There is no evidence of an ERRORed fax attached to an email event.\r\n";
    return false;
  }
  out << "This is a copy the last ERRORed fax attached to an email event. It \r\nended with the Snd_FaxSendError "
         "error. This means there was a problem \r\nrelated to your Internet connection.\r\n\r\nIf you cannot find "
         "the cause below, please pass this whole message to \r\nQuenlow support.\r\n\r\n";
  // At most 4095 bytes of the last report are copied, the same as the mail log's report limit.
  std::vector<char> buf(4095);
  last.read(buf.data(), static_cast<std::streamsize>(buf.size()));
  out.write(buf.data(), last.gcount());
  return true;
}

std::string SupportMailBody(std::string report) {
  // Each '<' and '>' is replaced in place, e.g. <a@b> becomes [a@b].
  for (char& c : report) {
    if (c == '<') c = '[';
    else if (c == '>') c = ']';
  }
  return report;
}

}  // namespace tarvix::internet
