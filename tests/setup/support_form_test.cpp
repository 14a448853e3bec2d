// The Modem Tester's support form page, read back by Python's html.parser: the form
// posts to the support handler with the fields and the information block, and texts
// with markup characters survive as text.
#include "setup/support_form.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "support/temp_store.h"

using namespace tarvix;

namespace {

// name -> value of every input and textarea, plus "@action" and "@method", as Python sees them.
std::map<std::string, std::string> ParseForm(const std::string& page, const std::string& dir) {
  // The script prints one JSON pair per line: the form's action and method, each named input, and
  // each textarea's text gathered from the data between its tags. Submit inputs are only counted,
  // as "@submits". convert_charrefs turns entities back into characters, so the values compare
  // with the raw input strings.
  const std::string htm = dir + "/page.htm", py = dir + "/parse.py";
  std::ofstream(htm, std::ios::binary) << page;
  std::ofstream(py) << R"(import sys, json
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True); self.f = {}; self.area = None; self.submits = 0
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == 'form': self.f['@action'] = a.get('action'); self.f['@method'] = a.get('method')
        if tag == 'input' and a.get('type') == 'submit': self.submits += 1
        elif tag == 'input': self.f[a['name']] = a.get('value', '')
        if tag == 'textarea': self.area = a['name']; self.f[self.area] = ''
    def handle_endtag(self, tag):
        if tag == 'textarea': self.area = None
    def handle_data(self, d):
        if self.area: self.f[self.area] += d
p = P(); p.feed(open(sys.argv[1], encoding='utf-8', newline='').read())
p.f['@submits'] = str(p.submits)
for k, v in p.f.items(): print(json.dumps([k, v]))
)";
  std::map<std::string, std::string> out;
  // If python3 cannot run, nothing is read and the map comes back empty, which the test reports as
  // unreadable.
  FILE* f = popen(("python3 " + py + " " + htm).c_str(), "r");
  if (!f) return out;
  std::string text;
  char buf[4096];
  while (fgets(buf, sizeof buf, f)) text += buf;
  pclose(f);
  // Each line is ["key", "value"]; decode the two JSON strings with the escapes used here.
  std::istringstream lines(text);
  std::string line;
  // at starts on an opening quote. It reads up to the next unescaped quote and maps \n, \r and \t,
  // while any other escape keeps the escaped character, so \" gives a quote. It leaves at just
  // past the closing quote.
  auto unquote = [](const std::string& s, size_t* at) {
    std::string v;
    for (++*at; *at < s.size() && s[*at] != '"'; ++*at) {
      if (s[*at] != '\\') {
        v += s[*at];
        continue;
      }
      const char e = s[++*at];
      v += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
    }
    ++*at;
    return v;
  };
  while (std::getline(lines, line)) {
    // Position 1 is the key's opening quote, just after the "[". The find then skips ", " to the
    // value's opening quote.
    size_t at = 1;
    const std::string k = unquote(line, &at);
    at = line.find('"', at);
    out[k] = unquote(line, &at);
  }
  return out;
}

TEST(SupportFormTest, FormFieldsAsABrowserReadsThem) {
  TempDir dir;
  SupportFormInput in;
  in.platformDescription = "Linux 6.1.0 (Debian GNU/Linux 12), 64bit, CPU: x86_64";
  in.desktopWidth = 1920;
  in.desktopHeight = 1080;
  // Quotes, angle brackets and an ampersand must all come back as text.
  in.userName = "Ann \"Fax\" <Example> & Co";
  in.userEmail = "ann@example.org";
  in.subject = kSupportSubject;
  in.shortMessage = kSupportShortMessage;
  // The log ends in "</textarea><b>", which must not close the text area. The empty message
  // becomes "Please advise me.".
  in.body = SupportMessageBody("", "OUT: AT\r\nIN : OK\r\n</textarea><b>");
  const auto f = ParseForm(BuildSupportFormPage(in), dir.path());
  ASSERT_FALSE(f.empty()) << "python3 could not read the page";
  EXPECT_EQ(f.at("@method"), "POST");
  EXPECT_EQ(f.at("@action"), kSupportFormAction);
  // Two submit buttons are expected.
  EXPECT_EQ(f.at("@submits"), "2");
  EXPECT_EQ(f.at("ToName"), kSupportPerson);
  EXPECT_EQ(f.at("FromName"), in.userName) << "quotes and brackets survive as text";
  EXPECT_EQ(f.at("FromEmail"), "ann@example.org");
  EXPECT_EQ(f.at("Subject"), "Tarvix modem test results");
  EXPECT_EQ(f.at("szEmailBodyInfo"),
            "------------ start info ------------\r\n"
            "WIN - Linux 6.1.0 (Debian GNU/Linux 12), 64bit, CPU: x86_64 - [1920 X 1080]\r\n"
            "APP - Tarvix for Windows - 17.12.01\r\n"
            "USE - ann@example.org (Ann \"Fax\" <Example> & Co)\r\n"
            "SUB - Tarvix modem test results\r\n"
            "MSG - Please look at the modem tester results and advise...\r\n"
            "------------- end info -------------\r\n");
  EXPECT_EQ(f.at("EmailBody"), BuildSupportMailText(in.userName, in.body))
      << "the log's own markup cannot end the text area";
  EXPECT_NE(f.at("EmailBody").find("I am running [Tarvix for Windows, 17.12.01]. My Username is [Ann"),
            std::string::npos);
  EXPECT_NE(f.at("EmailBody").find("The reason I am writing is...\r\nPlease advise me.\r\n\r\nOUT: AT"),
            std::string::npos)
      << "an empty message becomes \"Please advise me.\"";
}

}  // namespace
