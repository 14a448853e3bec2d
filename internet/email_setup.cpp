/*
 * Backs the e-mail setup windows. It reads and replaces the ":port" part of a server text, maps
 * the pause menu's item ids to milliseconds and labels, and reports file sizes. It loads the
 * forward-to list and saves it after checking each line, with a question to the user for each
 * faulty line. It also applies the SMTP setup form to the settings store and writes the e-mail fax
 * settings in a fixed order. Questions go through Prompt with the owner the caller passes; values
 * go to g_Settings and the registry helpers.
 */
#include "internet/email_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "internet/address_tools.h"
#include "internet/mail_forward.h"
#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "shell/utils.h"

namespace tarvix::internet {

namespace {

// One row per pause menu item. Each id and each ms value appears once, so the lookups below can
// scan the table in either direction.
struct PauseItem {
  int id;
  uint32_t ms;
  const char* text;
};
const PauseItem kPauses[] = {
    {32811, 0, "0.00 Seconds Between Each Email Sent - No limit, full speed (default)"},
    {32812, 120, "0.12 Seconds Between Each Email Sent"},
    {32813, 250, "0.25 Seconds Between Each Email Sent"},
    {32814, 500, "0.50 Seconds Between Each Email Sent"},
    {32815, 1000, "1.00 Seconds Between Each Email Sent"},
    {32816, 2000, "2.00 Seconds Between Each Email Sent"},
    {32817, 3000, "3.00 Seconds Between Each Email Sent"},
    {32818, 4000, "4.00 Seconds Between Each Email Sent"},
    {32819, 5000, "5.00 Seconds Between Each Email Sent"},
    {32820, 10000, "10.00 Seconds Between Each Email Sent"},
    {32821, 20000, "20.00 Seconds Between Each Email Sent"},
    {32822, 30000, "30.00 Seconds Between Each Email Sent"},
    {32823, 60000, "60.00 Seconds Between Each Email Sent"},
};

// The position of the ':' that belongs to the port, or npos.
size_t PortColon(const std::string& server) {
  // Only a ':' after the last '.' counts. For example, "mail.test:587" gives 9, and a text without
  // any '.' gives npos.
  const size_t dot = server.rfind('.');
  if (dot == std::string::npos) return std::string::npos;
  return server.find(':', dot);
}

// A yes/no question under the e-mail caption, with kPromptNo passed as the default answer.
int Ask(PromptOwner owner, const std::string& text) {
  return Prompt(owner, kEmailBoxCaption, text, PromptButtons::kYesNo, PromptIcon::kQuestion, kPromptNo);
}

}  // namespace

std::string ServerPortPart(const std::string& server) {
  size_t colon = PortColon(server);
  // A text without any dot falls back to its last ':', so "localhost:25" gives "25".
  if (colon == std::string::npos && server.find('.') == std::string::npos) colon = server.rfind(':');
  return colon == std::string::npos ? std::string() : server.substr(colon + 1);
}

std::string SetServerPort(const std::string& server, const std::string& port, size_t size) {
  // Room for the port is kept when the host text is taken.
  std::string host = server.substr(0, size > port.size() + 2 ? size - port.size() - 2 : 0);
  // A host text without a '.' is returned unchanged, with the port ignored.
  if (host.rfind('.') == std::string::npos) return server;
  const size_t colon = PortColon(host);
  if (colon != std::string::npos) host.resize(colon);
  // An empty port removes any existing ":port"; a new port replaces the old one.
  if (port.empty()) return host;
  return host + ":" + port;
}

uint32_t PauseOfMenuItem(int id) {
  for (const PauseItem& p : kPauses)
    if (p.id == id) return p.ms;
  return 0;
}

int PauseMenuItem(uint32_t ms) {
  for (const PauseItem& p : kPauses)
    if (p.ms == ms) return p.id;
  // An unlisted ms value maps to kPauseMenuLast, while an unlisted id gives 0 ms and an empty
  // label.
  return kPauseMenuLast;
}

std::string PauseMenuText(int id) {
  for (const PauseItem& p : kPauses)
    if (p.id == id) return p.text;
  return {};
}

bool FileSize(const std::string& path, uint64_t* size) {
  struct stat st;
  // Only regular files count. An empty path, a missing file or a directory gives false and leaves
  // *size untouched.
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

std::string FileSizeText(const std::string& path) {
  uint64_t size = 0;
  if (!FileSize(path, &size)) return {};
  return StrFormat("%lu Bytes", static_cast<unsigned long>(size));
}

std::string ForwardListPath(const std::string& data_dir) {
  return data_dir + "/" + kForwardListName;
}

// Returns false, with *text untouched, when the file cannot be opened. Otherwise each line loses
// its trailing CR, LF, blanks and tabs and ends with CRLF.
bool LoadForwardList(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->clear();
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    *text += line + "\r\n";
  }
  return true;
}

// Returns 1 once the file is written, 0 otherwise. On a refusal, *focus_edit and *line_to_correct
// point the caller at the line to fix.
int SaveForwardList(PromptOwner owner, const std::string& path, const std::string& text, bool* focus_edit,
                    int* line_to_correct) {
  *focus_edit = false;
  if (line_to_correct) *line_to_correct = -1;
  // Text made only of blanks and line breaks counts as empty.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    Prompt(owner, kEmailBoxCaption, "Please enter at least one email address to send to.");
    return 0;
  }
  // The lines are checked before the file is touched, so a refused list writes nothing.
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  // index counts every line read, blank ones too, so it matches the line's position in the edit
  // text.
  for (int index = 0; std::getline(in, line); ++index) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) continue;
    // A line that does not fit is refused as it stands: cut, it could name another address.
    if (line.size() > kForwardLineSaveLimit) {
      Prompt(owner, kEmailBoxCaption,
             StrFormat("This [To: Email Addresses] line is too long to be saved:\n%s\n\nA line can hold at most %zu "
                       "characters (a letter outside A-Z may take two or more). Please shorten it.",
                       line.c_str(), kForwardLineSaveLimit),
             PromptButtons::kOk, PromptIcon::kWarning);
      *focus_edit = true;
      if (line_to_correct) *line_to_correct = index;
      return 0;
    }
    std::string address = ExtractEmailAddress(line);
    // An invalid address stops the save only when the user answers Yes; on No the line is kept and
    // saved as typed.
    if (CheckEmailAddress(address.c_str()) != 1) {
      const int answer = Prompt(owner, kEmailBoxCaption,
                                StrFormat("This [To: Email Addresses] you suplied is not valid:\n%s\n\nDo you want to "
                                          "go back and correct it in now?",
                                          line.c_str()),
                                PromptButtons::kYesNo, PromptIcon::kQuestion);
      if (answer == kPromptYes) {
        *focus_edit = true;
        if (line_to_correct) *line_to_correct = index;
        return 0;
      }
    }
    lines.push_back(line);
  }
  // O_TRUNC replaces the previous list. A new file gets mode 0600.
  OwnedFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    Prompt(owner, kEmailBoxCaption,
           StrFormat("Could not create [email addresses to send to] file:\n%s\nCheck hard-drive.", path.c_str()),
           PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  for (const std::string& l : lines) {
    // A failed write leaves the file holding the lines written before it.
    if (!WriteAll(fd.get(), l + "\r\n").ok()) {
      Prompt(owner, kEmailBoxCaption,
             StrFormat("Could not save [email addresses to send to] file:\n%s\nCheck hard-drive.", path.c_str()),
             PromptButtons::kOk, PromptIcon::kError);
      return 0;
    }
  }
  return 1;
}

std::string ComputerName() {
  char name[256] = {};
  // gethostname gets one byte less than the zeroed buffer, so the name is terminated even when
  // cut.
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

// Returns false, with nothing stored, when the user declines any of the questions for requirement
// 1 or 2. Otherwise it stores the form, then may offer to set the HELO domain to the computer
// name.
bool ApplySmtpSetup(PromptOwner owner, SmtpSetupInput* in, const std::string& computer_name) {
  const std::string& host = in->smtp_host;
  if (in->requirement == 1 || in->requirement == 2) {
    // For requirement 1, POP3 is missing when empty or starting with a blank. For requirement 2,
    // an empty field counts as given and only a leading blank counts as missing.
    const bool noPop3 = in->requirement == 1 ? (in->pop3_host.empty() || in->pop3_host[0] == ' ')
                                             : (!in->pop3_host.empty() && in->pop3_host[0] == ' ');
    if (noPop3 &&
        Ask(owner, StrFormat("You said that %s Requires POP3, yet you did not type in a POP3 Address.\n\nDo you want "
                             "to continue without a POP3 Address?",
                             host.c_str())) != kPromptYes)
      return false;
    auto missing = [](const std::string& s) { return s.empty() || s[0] == ' '; };
    // A long host name could make the question longer; it is cut to 1023 characters.
    auto bounded = [](std::string s) { return s.size() > 1023 ? s.substr(0, 1023) : s; };
    if (missing(in->user) &&
        Ask(owner, bounded(StrFormat("You said that %s Requires a Username and Password, yet you did not type in a "
                                     "Username.\n\nDo you want to continue without a Username?",
                                     host.c_str()))) != kPromptYes)
      return false;
    if (missing(in->password) &&
        Ask(owner, bounded(StrFormat("You said that %s Requires a Username and Password, yet you did not type in a "
                                     "Password.\n\nDo you want to continue without a Password?",
                                     host.c_str()))) != kPromptYes)
      return false;
  }
  if (in->domain.empty()) in->domain = computer_name;
  // Each value is copied into its settings row, bounded by the row's width.
  auto store = [](const char* name, const std::string& value) {
    g_Settings.ChangeTexts([&](TextSettings& t) {
      const SettingRow* row = FindSetting(name);
      SafeStrCpy(row->text_at(t), value.c_str(), row->width);
    });
  };
  RegWriteInt(kSectionConfigure, "SmtpTlsVerify", in->tls_verify != 0 ? 1 : 0);
  store("EmailServer", host);
  store("Pop3Server", in->pop3_host);
  store("EmailServeUsername", in->user);
  store("EmailServePassword", in->password);
  g_Settings.EmailServerSmtpRequirements = in->requirement;
  // The POP3 interval is stored only for requirement 1.
  if (in->requirement == 1) g_Settings.SecondsBetweenPop3 = in->seconds_pop3;
  g_Settings.SlowAuthLoginDelay = in->slow_delay;
  g_Settings.HeloAndDomain = in->helo_and_domain;
  if (in->domain != g_Settings.Texts()->HeloAndDomainLh) store("HeloAndDomainLh", in->domain);
  g_Settings.SendEhloAndHelo = static_cast<uint32_t>(in->ehlo_and_helo);
  // This runs after storing. It asks whenever the stored HELO domain differs from the computer
  // name or the HELO option is off. Yes updates both the settings and *in, so the caller's form
  // can show the change.
  if (std::string(g_Settings.Texts()->HeloAndDomainLh) != computer_name || g_Settings.HeloAndDomain.load() == 0) {
    const int answer = Prompt(
        owner, kEmailBoxCaption,
        StrFormat("In most cases the [HELO domain] checkbox should be checked and the domain name should be your "
                  "computer's name: [%s]. The reason is that this domain name is used by your network and router for "
                  "reciprocal communication with your SMTP. If this is not set correctly all communication with most "
                  "SMTP servers will fail.\n\nDo you want to fix this now?",
                  computer_name.c_str()),
        PromptButtons::kYesNo, PromptIcon::kQuestion);
    if (answer == kPromptYes) {
      g_Settings.HeloAndDomain = 1;
      in->helo_and_domain = 1;
      in->domain = computer_name;
      store("HeloAndDomainLh", computer_name);
    }
  }
  return true;
}

// The order in which WriteEmailFaxSettings writes the settings.
std::vector<std::string> EmailFaxSettingOrder() {
  return {"EditFaxEmailText",
          "EditFaxEmailHtml",
          "EmailSubject",
          "CurrentFromName",
          "CurrentFromEmailAddress",
          "EmailServer",
          "Pop3Server",
          "EmailMessageFile",
          "SendType",
          "SubjectFromSendFaxBox",
          "MsgFormattingAtSendTime",
          "MsgFormattingDontBreakURLs",
          "MsgLineBreakAt",
          "SleepSecondsBetweenEachEmailSent",
          "FormatEmailAddress",
          "EmailServeUsername",
          "EmailServePassword",
          "EmailServerSmtpRequirements",
          "SecondsBetweenPop3",
          "HeloAndDomain",
          "HeloAndDomainLh",
          "SendEhloAndHelo",
          "SlowAuthLoginDelay"};
}

bool WriteEmailFaxSettings() {
  // The message format words are fixed values of the mail engine; only stored here.
  const std::pair<const char*, uint32_t> kFixed[] = {{"MsgFormattingAtSendTime", 0},
                                                     {"MsgFormattingDontBreakURLs", 1},
                                                     {"MsgLineBreakAt", 78},
                                                     {"FormatEmailAddress", 1}};
  bool ok = true;
  // Every name is attempted even after a failure; ok only records that one failed.
  for (const std::string& name : EmailFaxSettingOrder()) {
    bool fixed = false;
    for (const auto& [n, v] : kFixed) {
      if (name == n) {
        ok &= RegWriteUlong(kSectionConfigure, n, v) == 1;
        fixed = true;
      }
    }
    if (fixed) continue;
    std::string text;
    // Each other value is read back as text and applied again through ApplySetting.
    ok &= SettingText(name, &text) && ApplySetting(name, text);
  }
  return ok;
}

int StoredTlsVerify() {
  // A missing value defaults to 1, and any non-zero value reads as 1.
  return RegReadInt(kSectionConfigure, "SmtpTlsVerify", 1) != 0 ? 1 : 0;
}

}  // namespace tarvix::internet
