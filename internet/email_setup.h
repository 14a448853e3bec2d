// The rules behind the Email Fax Setup and SMTP Setup windows, without Qt: the port box
// beside a server text, the pauses of the Options menu, the [Forward to] list's loading
// and saving, the checks of the SMTP Setup's Apply, and the write of every e-mail setting
// in the order the store receives them.
//
//   std::string s = SetServerPort("mail.example.com:25", "465");   // "mail.example.com:465"
//   int item = PauseMenuItem(700);                                 // 32823 (60 s)
//   std::string text; LoadForwardList(path, &text);                // the edit's text
//   if (SaveForwardList(owner, path, text, &focus) == 1) ...       // the first step of Apply
//   WriteEmailFaxSettings();                                       // Apply's store writes
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/prompter.h"

namespace tarvix::internet {

// ---- server texts ----
// The port part of a server text: what follows a ':' after the last '.' ("" when none).
std::string ServerPortPart(const std::string& server);
// The port box changed: the text after the ':' that follows the last '.' is replaced by
// port (an empty port removes the ':' too), else ":" and port are appended; a text
// without a '.' is returned unchanged. The result is bounded to size - 1 characters.
std::string SetServerPort(const std::string& server, const std::string& port, size_t size = 256);

// ---- Options menu: the pause between mails ----
inline constexpr int kPauseMenuFirst = 32811;
inline constexpr int kPauseMenuLast = 32823;
// The pause of a menu item (ms); 0 for an id outside the menu.
uint32_t PauseOfMenuItem(int id);
// The item checked for a stored pause: an unknown value gives the 60-second item.
int PauseMenuItem(uint32_t ms);
// The text of an item.
std::string PauseMenuText(int id);

// ---- message file ----
inline constexpr uint64_t kEditorMaxFileSize = 30600;
// "%lu Bytes" of an existing file; "" when it does not exist.
std::string FileSizeText(const std::string& path);
bool FileSize(const std::string& path, uint64_t* size);

// ---- the [Forward to] list (data/EAF.txt) ----
std::string ForwardListPath(const std::string& data_dir);
// The list file's lines, each trimmed and followed by CR LF; false when there is no file.
bool LoadForwardList(const std::string& path, std::string* text);
// Saves the edit's text as the list: 1 saved, 0 not (after its message). A line longer than
// kForwardLineSaveLimit is refused, never cut. *focus_edit is set when the user is to correct
// a line (too long, or an address the user chose to go back to); *line_to_correct, when
// given, is that line's index in the text (-1 for none).
int SaveForwardList(PromptOwner owner, const std::string& path, const std::string& text, bool* focus_edit,
                    int* line_to_correct = nullptr);

// ---- SMTP Setup's Apply ----
struct SmtpSetupInput {
  std::string smtp_host;
  std::string pop3_host;
  std::string user;
  std::string password;
  int requirement = 0;           // 0 none, 1 POP3, 2 AUTH LOGIN (the radio chosen)
  uint32_t seconds_pop3 = 55;    // 1370
  int slow_delay = 1;            // 1373's index
  int helo_and_domain = 1;       // 1355
  std::string domain;            // the edit copy of the domain (1356)
  int ehlo_and_helo = 1;         // 1371
  int tls_verify = 1;            // 1377: SmtpTlsVerify, the server's certificate checked
};
// What the user is told before the certificate check is turned off (SMTP Setup, 1377).
inline constexpr const char kTlsVerifyOffWarning[] =
    "Without this check, anyone between you and your mail server can pose as the server and read your Username and "
    "Password.\n\nTurn it off only for a mail server of your own that has a self-signed certificate; a private "
    "certificate authority can be trusted instead (see the README: SSL_CERT_FILE or the system's certificate "
    "store).\n\nDo you want to turn the certificate check off?";
// SmtpTlsVerify as stored (absent means 1).
int StoredTlsVerify();
// Asks the missing-value and HELO questions; false when the user chose to stay in the dialog. On true the
// values are in the settings in memory (the store gets them with the Email Fax Setup's
// Apply; SmtpTlsVerify, which every send reads from the store, is written at once); the
// fix question may have changed *in (HELO box and domain).
bool ApplySmtpSetup(PromptOwner owner, SmtpSetupInput* in, const std::string& computer_name);
// The computer's name (gethostname).
std::string ComputerName();

// ---- Email Fax Setup's Apply ----
// Every e-mail setting from memory to the store, in the store's order (texts, numbers,
// texts, numbers; the four fixed message-format values too). False when a write failed.
bool WriteEmailFaxSettings();
// The names in the order written (tests compare against the store).
std::vector<std::string> EmailFaxSettingOrder();

// The caption of every box of these windows.
inline constexpr const char* kEmailBoxCaption = "Tarvix for Windows";

}  // namespace tarvix::internet
