/*
 * Builds the support form's texts: a mail text, an information block and the HTML page that
 * carries both. BuildSupportFormPage builds the mail text and the information block itself, then
 * passes every user-supplied value through HtmlEscape before placing it in an attribute or the
 * text area. The header's constants for the background and the form action go in unescaped. Every
 * line ends with CR LF.
 */
#include "setup/support_form.h"

namespace tarvix {

// Works byte by byte, so UTF-8 sequences pass through unchanged: a<b & "c" becomes a&lt;b &amp;
// &quot;c&quot;. Quotes are escaped too, so the result can sit inside a double-quoted attribute
// value.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// userName and body go in unescaped; the page escapes the finished text as a whole before putting
// it in the text area.
std::string BuildSupportMailText(const std::string& userName, const std::string& body) {
  std::string t = "Dear ";
  t += kSupportPerson;
  t += ",\r\n\r\nI am running [Tarvix for Windows, 17.12.01]. My Username is [" + userName + "].\r\n\r\n";
  t += "The reason I am writing is...\r\n";
  t += body;
  t += "\r\n";
  return t;
}

// Values are not escaped here, because the page escapes the whole block for its hidden field.
// Desktop sizes 1920 and 1080 give "[1920 X 1080]".
std::string BuildSupportInfoBlock(const SupportFormInput& in) {
  std::string t = "------------ start info ------------\r\n";
  t += "WIN - " + in.platformDescription + " - [" + std::to_string(in.desktopWidth) + " X " +
       std::to_string(in.desktopHeight) + "]\r\n";
  t += "APP - Tarvix for Windows - 17.12.01\r\n";
  t += "USE - " + in.userEmail + " (" + in.userName + ")\r\n";
  t += "SUB - " + in.subject + "\r\n";
  t += "MSG - " + in.shortMessage + "\r\n";
  t += "------------- end info -------------\r\n";
  return t;
}

std::string BuildSupportFormPage(const SupportFormInput& in) {
  // The mail text uses only the user name and the body; subject and short message go only into the
  // info block and the Subject field.
  const std::string mail = BuildSupportMailText(in.userName, in.body);
  std::string p;
  p += "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"utf-8\">\r\n";
  p += "<title>Quenlow email form</title>\r\n<style>\r\n";
  p += "body { font-family: sans-serif; background: #80b8df url(\"" + std::string(kSupportFormBackground) +
       "\") repeat-x; margin: 0; }\r\n";
  p += "main { width: 90%; max-width: 60em; margin: 2em auto; background: #f8f8ff; padding: 1em 2em; "
       "border: 1px solid #406080; }\r\n";
  p += "label { display: block; margin-top: 0.8em; font-weight: bold; }\r\n";
  p += "input[type=text] { width: 60%; }\r\ntextarea { width: 100%; height: 24em; font-family: monospace; }\r\n";
  p += "</style>\r\n</head>\r\n<body>\r\n<main>\r\n";
  p += "<h1>Tarvix for Windows - message to " + HtmlEscape(kSupportPerson) + "</h1>\r\n";
  p += "<p>Check your name and e-mail address, add what you want to tell us, then press one of the "
       "[Send] buttons. Nothing is sent until you do.</p>\r\n";
  // The action constant is inserted unescaped, so it must hold no double quote.
  p += "<form method=\"POST\" action=\"" + std::string(kSupportFormAction) + "\">\r\n";
  p += "<input type=\"hidden\" name=\"ToName\" value=\"" + HtmlEscape(kSupportPerson) + "\">\r\n";
  // The whole block is escaped once, so a quote in the user's e-mail or name cannot end the value
  // attribute.
  p += "<input type=\"hidden\" name=\"szEmailBodyInfo\" value=\"" + HtmlEscape(BuildSupportInfoBlock(in)) + "\">\r\n";
  // One submit button sits above the fields and one below; both post the same form.
  p += "<input type=\"submit\" value=\"Send\">\r\n";
  p += "<label for=\"FromName\">Your name</label>\r\n";
  p += "<input type=\"text\" id=\"FromName\" name=\"FromName\" value=\"" + HtmlEscape(in.userName) + "\">\r\n";
  p += "<label for=\"FromEmail\">Your e-mail address</label>\r\n";
  p += "<input type=\"text\" id=\"FromEmail\" name=\"FromEmail\" value=\"" + HtmlEscape(in.userEmail) + "\">\r\n";
  p += "<label for=\"Subject\">Subject</label>\r\n";
  p += "<input type=\"text\" id=\"Subject\" name=\"Subject\" value=\"" + HtmlEscape(in.subject) + "\">\r\n";
  p += "<label for=\"EmailBody\">Message</label>\r\n";
  // The text area shows the escaped mail text; the browser decodes the entities when it shows and
  // sends it.
  p += "<textarea id=\"EmailBody\" name=\"EmailBody\">" + HtmlEscape(mail) + "</textarea>\r\n";
  p += "<input type=\"submit\" value=\"Send\">\r\n";
  p += "</form>\r\n</main>\r\n</body>\r\n</html>\r\n";
  return p;
}

std::string SupportMessageBody(const std::string& message, const std::string& log) {
  // An empty message is replaced by kSupportEmptyMessage; a blank line then separates it from the
  // log.
  return (message.empty() ? std::string(kSupportEmptyMessage) : message) + "\r\n\r\n" + log;
}

}  // namespace tarvix
