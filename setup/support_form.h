// The Modem Tester's support form: an HTML page with a form that the user submits to the
// maker's technical support in the browser. The program itself sends nothing; it writes
// the page (email_ts.htm) into the install folder and opens it.
//
//   SupportFormInput in{platformDescription, 1920, 1080, userName, userEmail, subject, shortMessage, body};
//   std::string page = BuildSupportFormPage(in);     // the whole page, texts HTML-escaped
//   std::string mail = BuildSupportMailText(in.userName, in.body);
#pragma once

#include <string>

namespace tarvix {

inline constexpr const char* kSupportFormFile = "email_ts.htm";
inline constexpr const char* kSupportFormBackground = "bg_sky.jpg";
// Where the form posts (a reserved example domain: nothing is sent by the program).
inline constexpr const char* kSupportFormAction = "https://support.quenlow.example/cgi-bin/modemtest";
inline constexpr const char* kSupportPerson = "Quenlow Tech-Support";

inline constexpr const char* kSupportSubject = "Tarvix modem test results";
inline constexpr const char* kSupportShortMessage = "Please look at the modem tester results and advise...";
inline constexpr const char* kSupportEmptyMessage = "Please advise me.";

struct SupportFormInput {
  std::string platformDescription;
  int desktopWidth = 0;
  int desktopHeight = 0;
  std::string userName;
  std::string userEmail;
  std::string subject;
  std::string shortMessage;
  std::string body;
};

// Text for an HTML page: & < > " ' as entities.
std::string HtmlEscape(const std::string& text);

// The mail text: a greeting to the support person, "I am running [...]. My Username is
// [...].", "The reason I am writing is...", then the body and CR LF.
std::string BuildSupportMailText(const std::string& userName, const std::string& body);

// The information block of the hidden field szEmailBodyInfo, one line each (CR LF).
std::string BuildSupportInfoBlock(const SupportFormInput& in);

// The form page: hidden ToName and szEmailBodyInfo, text fields FromName, FromEmail,
// Subject, text area EmailBody, two submit buttons; posted to kSupportFormAction.
std::string BuildSupportFormPage(const SupportFormInput& in);

// The message body of the tester's support mail: the user's message (empty: "Please
// advise me.") and the log, "%s\r\n\r\n%s".
std::string SupportMessageBody(const std::string& message, const std::string& log);

}  // namespace tarvix
