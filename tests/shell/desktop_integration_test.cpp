// brel on the desktop: help topics, the support form and the session log copy handed to
// the opener (a recorder stands in for xdg-open through $TARVIX_XDG_OPEN), the autostart
// entry checked by desktop-file-validate, and the systemd user unit checked by
// systemd-analyze. Addresses and pages are read back with Python's urllib and
// html.parser, not with our own code.
#include <gtest/gtest.h>

#include <thread>

#include <chrono>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "setup/install.h"
#include "shell/desktop.h"
#include "shell/desktop_integration.h"
#include "shell/error_log.h"
#include "shell/fax_printer.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "support/interop_tools.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before chmod; chmod then sets the exact mode, whatever the umask.
void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// Splits on '\n' only, so a trailing newline gives no empty last entry and a '\r' stays at the end
// of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) lines.push_back(line);
  return lines;
}

// Runs a command through the shell; its exit code and what it wrote (stdout and stderr).
int Run(const std::string& command, std::string* output) {
  // The whole string goes to /bin/sh, so callers wrap each argument in Quote; "2>&1" merges stderr
  // into the captured output.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  char buffer[4096];
  size_t n;
  output->clear();
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) output->append(buffer, n);
  const int status = pclose(p);
  // Returns -1 when the command ended by a signal or popen failed, otherwise the shell's exit
  // code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// POSIX single-quoting: each embedded quote closes the quoting, adds an escaped quote and reopens
// it, so it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Python's reading of file URLs: for each, the scheme, the decoded path and the fragment.
std::vector<std::vector<std::string>> PythonSplitFileUrls(const std::vector<std::string>& urls) {
  std::string args;
  for (const auto& u : urls) args += " " + Quote(u);
  std::string out;
  // The script prints three lines per address: scheme, percent-decoded path and decoded fragment.
  // Its exit code is not checked; a failure shows up as too few triples.
  Run("/usr/bin/python3 -c " +
          Quote("import sys, urllib.parse as u\n"
                "for a in sys.argv[1:]:\n"
                "  p = u.urlsplit(a)\n"
                "  print(p.scheme); print(u.unquote(p.path)); print(u.unquote(p.fragment))") +
          args,
      &out);
  const auto lines = Lines(out);
  std::vector<std::vector<std::string>> split;
  // Groups the output in threes, so 30 lines give 10 triples and an incomplete trailing group is
  // dropped.
  for (size_t i = 0; i + 2 < lines.size(); i += 3) split.push_back({lines[i], lines[i + 1], lines[i + 2]});
  return split;
}

// The ids of the elements of an HTML page, as html.parser sees them.
std::vector<std::string> PythonHtmlIds(const std::string& path) {
  // Prints the id attribute of every start tag, one per line, in document order.
  std::string out;
  Run("/usr/bin/python3 -c " +
          Quote("import sys, html.parser\n"
                "class P(html.parser.HTMLParser):\n"
                "  def handle_starttag(self, tag, attrs):\n"
                "    for k, v in attrs:\n"
                "      if k == 'id': print(v)\n"
                "P().feed(open(sys.argv[1], encoding='utf-8').read())") +
          " " + Quote(path),
      &out);
  return Lines(out);
}

// The support page read by html.parser and urllib: the send link's address, subject and
// body (decoded), and the text of the page's body block, written to files in folder.
std::map<std::string, std::string> PythonReadSupportPage(const std::string& page, const std::string& folder) {
  std::string out;
  // Each field is written to its own file named after its key, not printed, so values holding
  // "\r\n" come back unchanged; newline='' stops Python from translating line ends when reading or
  // writing.
  const int rc = Run(
      "/usr/bin/python3 -c " +
          Quote("import sys, html.parser, urllib.parse as u\n"
                "class P(html.parser.HTMLParser):\n"
                "  def __init__(self):\n"
                "    super().__init__(); self.href = None; self.inbody = False; self.body = ''\n"
                "  def handle_starttag(self, tag, attrs):\n"
                "    a = dict(attrs)\n"
                "    if tag == 'a' and a.get('id') == 'send': self.href = a['href']\n"
                "    if tag == 'pre' and a.get('id') == 'body': self.inbody = True\n"
                "  def handle_endtag(self, tag):\n"
                "    if tag == 'pre': self.inbody = False\n"
                "  def handle_data(self, d):\n"
                "    if self.inbody: self.body += d\n"
                "p = P(); p.feed(open(sys.argv[1], encoding='utf-8', newline='').read())\n"
                "s = u.urlsplit(p.href)\n"
                "q = u.parse_qs(s.query, keep_blank_values=True)\n"
                "out = {'scheme': s.scheme, 'to': s.path, 'subject': q['subject'][0], 'body': q['body'][0],\n"
                "       'page_body': p.body}\n"
                "for k, v in out.items():\n"
                "  open(sys.argv[2] + '/' + k, 'w', encoding='utf-8', newline='').write(v)\n") +
          " " + Quote(page) + " " + Quote(folder),
      &out);
  std::map<std::string, std::string> parts;
  // A Python failure is recorded as a test failure and an empty map is returned.
  if (rc != 0) {
    ADD_FAILURE() << "python could not read the page: " << out;
    return parts;
  }
  // Reads back the five files the script wrote into folder.
  for (const char* k : {"scheme", "to", "subject", "body", "page_body"}) parts[k] = Slurp(folder + "/" + k);
  return parts;
}

// Records the commands it is given; `systemctl --user is-system-running` answers state.
class RecordingRunner : public CommandRunner {
 public:
  explicit RecordingRunner(std::string state) : state_(std::move(state)) {}
  // Joins argv with single spaces so recorded commands compare as plain strings. The state query
  // prints the state and exits 0 only for "running" and 1 for any other state; every other command
  // succeeds with empty output.
  int Run(const std::vector<std::string>& argv, std::string* output) override {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    commands.push_back(line);
    if (line == "systemctl --user is-system-running") {
      if (output) *output = state_ + "\n";
      return state_ == "running" ? 0 : 1;
    }
    if (output) output->clear();
    return 0;
  }
  // Answers every queue-policy question with a default-constructed answer.
  QueuePolicyAnswer AskQueuePolicy(const char*) override { return {}; }
  std::vector<std::string> commands;

 private:
  std::string state_;
};

// The opener stand-in: appends its argument to a log; exits with $FAKE_URL_EXIT for a
// file:// address and $FAKE_FILE_EXIT for anything else; with $FAKE_STAY it keeps running.
class DesktopTest : public TempStoreTest {
 protected:
  // Writes a shell-script opener with mode 0755 and points TARVIX_XDG_OPEN at it. The exit
  // variables are cleared so each test starts with an opener that succeeds for every argument.
  void SetUp() override {
    TempStoreTest::SetUp();
    opener_ = dir_.Sub("fake-xdg-open");
    log_ = dir_.Sub("opened.log");
    // FAKE_STAY writes the script's pid and then execs sleep, so that pid stays alive as the same
    // process. FAKE_SLOW_EXIT waits four seconds before exiting with its value, and it is checked
    // before the normal exit-code case.
    WriteFile(opener_,
              "#!/bin/sh\n"
              "printf '%s\\n' \"$1\" >> \"$FAKE_OPEN_LOG\"\n"
              "if [ -n \"$FAKE_STAY\" ]; then echo $$ > \"$FAKE_STAY\"; exec sleep 60; fi\n"
              "if [ -n \"$FAKE_SLOW_EXIT\" ]; then sleep 4; exit \"$FAKE_SLOW_EXIT\"; fi\n"
              "case \"$1\" in file://*) exit ${FAKE_URL_EXIT:-0};; *) exit ${FAKE_FILE_EXIT:-0};; esac\n",
              0755);
    setenv("TARVIX_XDG_OPEN", opener_.c_str(), 1);
    setenv("FAKE_OPEN_LOG", log_.c_str(), 1);
    unsetenv("FAKE_URL_EXIT");
    unsetenv("FAKE_FILE_EXIT");
    unsetenv("FAKE_STAY");
  }
  // Closes the session log before the fixture's own teardown. All six variables are unset here,
  // including FAKE_SLOW_EXIT, which SetUp does not clear.
  void TearDown() override {
    SessionLogClose();
    for (const char* v :
         {"TARVIX_XDG_OPEN", "FAKE_OPEN_LOG", "FAKE_URL_EXIT", "FAKE_FILE_EXIT", "FAKE_STAY", "FAKE_SLOW_EXIT"})
      unsetenv(v);
    TempStoreTest::TearDown();
  }
  // A program folder whose name needs quoting in URLs, unit files and desktop entries.
  std::string MakeAwkwardProgramFolder() {
    // The blank, '#' and '%' in the folder name all have meanings in URLs: '#' starts a fragment
    // and '%' starts an escape. They must be encoded for the paths to decode back exactly.
    const std::string p = dir_.Sub("my faxes #1 100%/brel");
    fs::create_directories(p);
    // Registers the folder under ThisProgramDir and loads it, then expects CreateFolderTree to
    // return 1.
    RegWriteString(kSectionConfigure, "ThisProgramDir", p.c_str());
    EXPECT_TRUE(LoadThisProgramDir());
    EXPECT_EQ(CreateFolderTree(nullptr), 1);
    return p;
  }
  // One entry per argument the opener received, in call order.
  std::vector<std::string> Opened() { return Lines(Slurp(log_)); }

  std::string opener_;
  std::string log_;
};

// ---------------------------------------------------------------- help

TEST_F(DesktopTest, HelpTopicsOpenTheirPageAndSectionInTheBrowser) {
  // Every case is opened first, so the log holds one line per case, in case order; the loop below
  // pairs them by index.
  const std::string folder = MakeAwkwardProgramFolder();
  struct Case {
    const char* topic;
    const char* file;    // below the program folder
    const char* anchor;  // "" none
    const char* why;
  } cases[] = {
      {nullptr, "help/brelhelp.htm", "", "Help > Help: the main page"},
      {"", "help/brelhelp.htm", "", "an empty topic is the main page too"},
      {"tutorial", "help/brelhelp.htm", "tutorial", "the on-line tutorial is a section of the help"},
      {"faq", "help/brelhelp.htm", "faq", "so are the frequently asked questions"},
      {"website", "help/brelhelp.htm", "website", "and the support page"},
      {"sessionlog", "help/brelhelp.htm", "sessionlog", "other topics are sections of the main page"},
      {"inbox", "help/gui.htm", "inbox", "a window's help is its section of gui.htm"},
      {"configure", "help/gui.htm", "configure", "the Configure dialog's help"},
      {"faxviewer", "help/gui.htm", "faxviewer", "the fax viewer's help"},
      {"readme", "readme.txt", "", "Help > ReadMe opens the text file of the program folder"},
  };
  // A null topic and an empty topic both go to the main help page without a fragment.
  for (const Case& c : cases) EXPECT_TRUE(OpenHelpTopic(c.topic)) << c.why;
  const auto opened = Opened();
  ASSERT_EQ(opened.size(), std::size(cases));
  const auto urls = PythonSplitFileUrls(opened);
  ASSERT_EQ(urls.size(), std::size(cases));
  std::map<std::string, std::vector<std::string>> ids;  // page -> its ids
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(urls[i][0], "file") << c.why;
    EXPECT_EQ(urls[i][1], folder + "/" + c.file) << c.why << ": " << opened[i];
    EXPECT_EQ(urls[i][2], c.anchor) << c.why;
    // The section exists in the page the help set carries.
    const std::string source = std::string(TARVIX_SOURCE_DIR) + "/resources/" +
                               (std::string(c.file) == "readme.txt" ? "help/readme.txt" : c.file);
    EXPECT_TRUE(fs::exists(source)) << c.why;
    if (*c.anchor != '\0') {
      // Each page is parsed by Python at most once; later anchors in the same page reuse its id
      // list.
      if (!ids.count(source)) ids[source] = PythonHtmlIds(source);
      const auto& list = ids[source];
      EXPECT_NE(std::find(list.begin(), list.end(), c.anchor), list.end()) << c.why << ": no id in " << source;
    }
  }
  // Opening help that succeeds shows no box.
  EXPECT_EQ(prompter_.Count(), 0u);
}

TEST_F(DesktopTest, HelpThatCannotBeOpenedFallsBackToTheFileThenTellsTheUser) {
  const std::string folder = MakeProgramFolder();
  const std::string page = folder + "/help/brelhelp.htm";
  struct Case {
    const char* topic;
    const char* urlExit;
    const char* fileExit;
    bool opened;
    std::vector<std::string> tried;
    std::string message;  // "" none
    const char* why;
  } cases[] = {
      {"faq", "0", "0", true, {"file://" + page + "#faq"}, "", "the browser took the address"},
      {"faq", "3", "0", true, {"file://" + page + "#faq", page}, "", "no browser for the address: the page file itself"},
      {"faq", "3", "4", false, {"file://" + page + "#faq", page},
       "Unable to open:\n" + page + "\nin your Web Browser.\n\nError [4]\n\nTry using your Web Browser and load it from there.",
       "neither: the box names the file and the opener's code"},
      {"readme", "2", "0", false, {"file://" + folder + "/readme.txt"},
       "Unable to open:\n" + folder + "/readme.txt\n\nUse another Editor, Word Processor, or Email Program to open it.",
       "the ReadMe has its own box"},
  };
  for (const Case& c : cases) {
    // Removing the log and clearing the prompter lets each case see only its own attempts and
    // boxes.
    unlink(log_.c_str());
    prompter_.Clear();
    setenv("FAKE_URL_EXIT", c.urlExit, 1);
    setenv("FAKE_FILE_EXIT", c.fileExit, 1);
    EXPECT_EQ(OpenHelpTopic(c.topic), c.opened) << c.why;
    EXPECT_EQ(Opened(), c.tried) << c.why;
    if (c.message.empty()) {
      EXPECT_EQ(prompter_.Count(), 0u) << c.why;
    } else {
      ASSERT_EQ(prompter_.Count(), 1u) << c.why;
      EXPECT_EQ(prompter_.Last().caption, "Tarvix for Windows");
      EXPECT_EQ(prompter_.Last().text, c.message) << c.why;
      EXPECT_EQ(prompter_.Last().icon, PromptIcon::kError) << c.why;
    }
  }
}

// A missing opener has no exit code, so the help box reports Error [0] and the reason from
// DesktopOpen names the path that could not be run.
TEST_F(DesktopTest, OpenerMissingOrStillRunning) {
  MakeProgramFolder();
  // No opener at all: reported, with code 0.
  setenv("TARVIX_XDG_OPEN", dir_.Sub("no-such-opener").c_str(), 1);
  std::string why;
  EXPECT_FALSE(DesktopOpen("/tmp", &why));
  EXPECT_NE(why.find("no-such-opener"), std::string::npos) << why;
  EXPECT_FALSE(OpenHelpTopic(nullptr));
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_NE(prompter_.Last().text.find("\nError [0]\n"), std::string::npos) << prompter_.Last().text;

  // An opener that stays with what it opened (a browser started directly) has opened it.
  setenv("TARVIX_XDG_OPEN", opener_.c_str(), 1);
  const std::string pidFile = dir_.Sub("stay.pid");
  setenv("FAKE_STAY", pidFile.c_str(), 1);
  EXPECT_TRUE(DesktopOpen("/tmp/x", &why));
  // The pid comes from the file the script wrote. kill with signal 0 only checks that the process
  // exists; SIGTERM then ends the sleep so it does not outlive the test.
  const pid_t stayed = std::atoi(Slurp(pidFile).c_str());
  ASSERT_GT(stayed, 0);
  EXPECT_EQ(kill(stayed, 0), 0) << "it runs on after the call";
  kill(stayed, SIGTERM);
}

// xdg-open with no web browser installed tries every browser it knows and gives up with
// code 3 only after some seconds, past the first verdict: the help's message comes then.
TEST_F(DesktopTest, HelpWithoutABrowserSaysSoWhenTheOpenerGivesUpLate) {
  MakeProgramFolder();
  // The opener now sleeps four seconds and then exits 3, so OpenHelpTopic returns before the
  // failure is known.
  setenv("FAKE_SLOW_EXIT", "3", 1);
  EXPECT_TRUE(OpenHelpTopic(nullptr)) << "still looking at the first verdict";
  // Polls every 50 ms for up to 15 seconds, well past the opener's four-second delay, for the box
  // that reports the late failure.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (prompter_.Count() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(prompter_.Count(), 1u) << "the failure is told";
  const std::string text = prompter_.Last().text;
  EXPECT_EQ(text.rfind("Unable to open:\n" + std::string(g_Paths.HelpDir) + "/brelhelp.htm\nin your Web Browser.\n\n"
                       "Error [3]\n",
                       0),
            0u)
      << text;
}

// ---------------------------------------------------------------- support form

TEST_F(DesktopTest, SupportFormIsASavedPageWithAMailtoLinkCarryingTheMessage) {
  const std::string folder = MakeAwkwardProgramFolder();
  // The PIN is stored so that the page can be checked below for its absence; the fixed screen size
  // must appear in the WIN line as "[1280 X 1024]".
  RegWriteString(kSectionConfigure, "CurrentFromName", "Ann Example");
  RegWriteString(kSectionConfigure, "CurrentFromEmailAddress", "ann@example.org");
  RegWriteString(kSectionConfigure, "ConcordUsername", "ann01");
  RegWriteString(kSectionConfigure, "ConcordPinNumber", "4711");
  ASSERT_TRUE(LoadSettings());
  BuildWindowsVersionText();
  SetDesktopScreenSize(1280, 1024);

  ASSERT_TRUE(OpenSupportForm());
  const std::string page = folder + "/email_ts.htm";
  // The opener is handed the saved page file, not a mailto address.
  EXPECT_EQ(Opened(), std::vector<std::string>{page}) << "the saved page is what the opener gets";
  const auto parts = PythonReadSupportPage(page, dir_.path());
  EXPECT_EQ(parts.at("scheme"), "mailto");
  EXPECT_EQ(parts.at("to"), kSupportAddress);
  EXPECT_EQ(parts.at("subject"), "I need tech-support...");
  const std::string& body = parts.at("body");
  // Each expected line ends in "\r\n". Only the order of the start marker, the end marker and the
  // closing sentence is checked below.
  for (const std::string& expected :
       {std::string("------------ start info ------------\r\n"),
        std::string("WIN - ") + g_WindowsVersionText + " - [1280 X 1024]\r\n",
        std::string("APP - Tarvix for Windows - 17.12.01\r\n"), std::string("USE - ann@example.org (Ann Example)\r\n"),
        std::string("SUB - I need tech-support...\r\n"), std::string("MSG - My reason for writing is:\r\n"),
        std::string("------------- end info -------------\r\n"),
        std::string("I am running [Tarvix for Windows, 17.12.01]. My Username is [Ann Example].\r\n")}) {
    EXPECT_NE(body.find(expected), std::string::npos) << "missing: " << expected << "\nin:\n" << body;
  }
  EXPECT_LT(body.find("start info"), body.find("end info"));
  EXPECT_LT(body.find("end info"), body.find("I am running"));
  // The page shows the same text the mail carries; the PIN is in neither.
  std::string shown = parts.at("page_body");
  EXPECT_EQ(shown, body);
  EXPECT_EQ(Slurp(page).find("4711"), std::string::npos) << "the PIN never reaches the support form";
  EXPECT_EQ(prompter_.Count(), 0u);
}

// The cases cover characters with meaning in a query ('&', '=', '?', '%'), in HTML ('<', '"') and
// in a URL fragment ('#'). They also cover '+', which Python's parse_qs decodes as a blank unless
// it was percent-encoded, and multi-byte UTF-8.
TEST_F(DesktopTest, SupportFormKeepsEveryCharacterOfSubjectAndBody) {
  MakeProgramFolder();
  struct Case {
    const char* subject;
    const char* body;
    const char* why;
  } cases[] = {
      {"Last Error...", "[b]a & b[/b] 100% done?x=y&z=1\r\nnext line", "query characters and a percent sign"},
      {"Gr\xC3\xBC\xC3\x9F" "e <3 \"quoted\"", "caf\xC3\xA9 #hash +plus", "UTF-8, markup and a fragment sign"},
      {"", "", "empty subject and body"},
  };
  for (const Case& c : cases) {
    unlink(log_.c_str());
    ASSERT_TRUE(ShowSupportEmailForm(c.subject, "", c.body)) << c.why;
    const auto parts = PythonReadSupportPage(std::string(g_Paths.ThisProgramDir) + "/email_ts.htm", dir_.path());
    EXPECT_EQ(parts.at("subject"), c.subject) << c.why;
    // The body follows a generated info block, so only its end is compared: the given body plus
    // "\r\n", which for the empty case is just "\r\n".
    const std::string tail = std::string(c.body) + "\r\n";
    const std::string& body = parts.at("body");
    ASSERT_GE(body.size(), tail.size()) << c.why;
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail) << c.why;
  }
}

TEST_F(DesktopTest, SupportFormFailuresAreReported) {
  const std::string folder = MakeProgramFolder();
  // The page cannot be opened.
  setenv("FAKE_FILE_EXIT", "4", 1);
  EXPECT_FALSE(OpenSupportForm());
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().text.rfind("Unable to open:\n" + folder + "/email_ts.htm\n\n", 0), 0u)
      << prompter_.Last().text;
  EXPECT_TRUE(fs::exists(folder + "/email_ts.htm")) << "the page stays for the user to open";
  // The program folder is gone.
  prompter_.Clear();
  // With the program folder gone, the page cannot be written, which gives a different box naming
  // the file.
  fs::remove_all(folder);
  EXPECT_FALSE(OpenSupportForm());
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().text,
            "Could not create [Quenlow email form] file:\n" + folder + "/email_ts.htm\nCheck hard-drive.");
}

// ---------------------------------------------------------------- session log

TEST_F(DesktopTest, SessionLogCopiesOpenInTheEditor) {
  MakeProgramFolderWithSender();
  ASSERT_TRUE(LoadSettings());
  // Each view copies the log to the next numbered file in TmpFilesDir and opens that copy, so the
  // first copy, taken before the later line was written, lacks it.
  ASSERT_TRUE(OpenSessionLog());
  const std::string tmp = g_Paths.TmpFilesDir;
  ASSERT_TRUE(ViewSessionLog());
  ASSERT_TRUE(SessionLogWrite(std::string("a later line\r\n")));
  ASSERT_TRUE(ViewSessionLog());
  EXPECT_EQ(Opened(), (std::vector<std::string>{tmp + "/tmlog001.txt", tmp + "/tmlog002.txt"}));
  EXPECT_EQ(Slurp(tmp + "/tmlog002.txt"), Slurp(SessionLogPath())) << "a whole copy of the log";
  EXPECT_EQ(Slurp(tmp + "/tmlog001.txt").find("a later line"), std::string::npos);
  EXPECT_TRUE(SessionLogIsOpen()) << "the log goes on after the copy";

  // The editor cannot be started.
  setenv("FAKE_FILE_EXIT", "3", 1);
  // The failed view still takes the next number, tmlog003, and the box names that copy.
  EXPECT_FALSE(ViewSessionLog());
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().text, "Unable to open:\n" + tmp +
                                       "/tmlog003.txt\n\nUse another Editor, Word Processor, or Email Program to open it.");
}

TEST_F(DesktopTest, NoSessionLogToView) {
  MakeProgramFolder();
  // With LogAction 1 no log is opened, so viewing shows the re-open box with nothing after the
  // colon, and the opener is never run.
  RegWriteInt(kSectionConfigure, "LogAction", 1);
  ASSERT_TRUE(LoadSettings());
  EXPECT_FALSE(OpenSessionLog()) << "LogAction 1 keeps no log";
  EXPECT_FALSE(ViewSessionLog());
  ASSERT_EQ(prompter_.Count(), 1u);
  EXPECT_EQ(prompter_.Last().text, "Can not Re-Open Session Log File:\n");
  EXPECT_TRUE(Opened().empty());
}

// ---------------------------------------------------------------- autostart

int ValidateDesktopFile(const std::string& path, std::string* out) {
  // Returns desktop-file-validate's exit code, 0 for a valid entry; out holds its messages.
  return Run("desktop-file-validate " + Quote(path), out);
}

TEST_F(DesktopTest, AutoStartEntryFollowsTheSettingAndValidates) {
  const std::string folder = MakeAwkwardProgramFolder();
  const std::string entry = dir_.Sub("config/autostart/tarvix-brel.desktop");
  // The expected path shows that the fixture's XDG_CONFIG_HOME resolves to the "config" folder
  // under dir_.
  EXPECT_EQ(AutoStartEntryPath(), entry) << "$XDG_CONFIG_HOME/autostart";

  EXPECT_EQ(SetAutoStartShortcut(1), 1);
  ASSERT_TRUE(fs::exists(entry));
  std::string out;
  EXPECT_EQ(ValidateDesktopFile(entry, &out), 0) << out;
  const std::string text = Slurp(entry);
  // Exec carries the program path escaped by DesktopExecArg followed by the AutoStart word, while
  // Path carries the folder as it is.
  EXPECT_NE(text.find("\nExec=" + DesktopExecArg(BrelProgramPath()) + " AutoStart\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPath=" + folder + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nName=Tarvix for Windows\n"), std::string::npos) << text;

  // Run in order against the same entry: the value 1 writes the entry and any other value removes
  // it, and every call returns 1, including a removal when there is nothing to remove.
  struct Case {
    int value;
    bool present;
    const char* why;
  } cases[] = {
      {1, true, "written again over itself"},
      {0, false, "0 removes it"},
      {0, false, "removing when there is none succeeds quietly"},
      {1, true, "back"},
      {2, false, "any value other than 1 removes it"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetAutoStartShortcut(c.value), 1) << c.why;
    EXPECT_EQ(fs::exists(entry), c.present) << c.why;
  }
  EXPECT_EQ(prompter_.Count(), 0u);

  // The uninstallation removes the same file.
  EXPECT_EQ(SetAutoStartShortcut(1), 1);
  // The installer's paths must resolve to the same file, so that SetAutoStart with 0 removes the
  // entry the shell wrote.
  const InstallPaths paths = InstallPathsFromEnvironment();
  EXPECT_EQ(paths.AutostartDir() + "/" + kAutoStartEntryName, entry);
  EXPECT_EQ(SetAutoStart(paths, 0), 1);
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(DesktopTest, AutoStartEntriesForAwkwardPathsValidate) {
  struct Case {
    std::string program;
    std::string folder;
    const char* why;
  } cases[] = {
      {"/opt/tarvix/brel", "/home/ann/.local/share/brel", "plain paths"},
      {"/opt/my apps/brel", "/home/ann/my faxes", "blanks"},
      {"/opt/$HOME \"q\" `x`/brel", "/home/ann/100% #1", "characters the Exec rules escape"},
  };
  for (const Case& c : cases) {
    // The same file is overwritten for each case, and a failing case prints both the validator's
    // output and the entry.
    const std::string path = dir_.Sub("entry.desktop");
    WriteFile(path, AutoStartEntryText(c.program, c.folder));
    std::string out;
    EXPECT_EQ(ValidateDesktopFile(path, &out), 0) << c.why << "\n" << out << Slurp(path);
  }
  // The validator does refuse a broken entry (so the cases above prove something).
  const std::string broken = dir_.Sub("broken.desktop");
  // An Exec value with an unclosed quote must be rejected; otherwise the passing cases above would
  // show nothing.
  WriteFile(broken, "[Desktop Entry]\nType=Application\nExec=\"unbalanced\n");
  std::string out;
  EXPECT_NE(ValidateDesktopFile(broken, &out), 0);
}

// ---------------------------------------------------------------- user unit

// systemd-analyze verify in a private runtime folder (no user manager needed).
int VerifyUnit(const std::string& unit, const std::string& runtime, std::string* out) {
  // A private runtime folder with mode 0700, passed as XDG_RUNTIME_DIR, lets systemd-analyze
  // verify a user unit without a running user session.
  fs::create_directories(runtime);
  chmod(runtime.c_str(), 0700);
  return Run("XDG_RUNTIME_DIR=" + Quote(runtime) + " systemd-analyze --user verify " + Quote(unit), out);
}

TEST_F(DesktopTest, UserUnitRunsBrelAsAServiceAndVerifies) {
  const std::string brel = std::string(TARVIX_BINARY_DIR) + "/brel";
  // The verifier checks that the unit's program exists, as the missing-program check at the end
  // shows, so the built brel must be present.
  ASSERT_TRUE(fs::exists(brel));
  // brel under a folder name that needs quoting.
  const std::string odd = dir_.Sub("odd 100% $dir");
  fs::create_directories(odd);
  // A symlink puts the real binary under a name holding a blank, '%' and '$'; systemd reads '%' as
  // a specifier and '$' as a variable in command lines, so the unit text has to escape them.
  fs::create_symlink(brel, odd + "/brel");
  struct Case {
    std::string program;
    std::string folder;
    const char* why;
  } cases[] = {
      {brel, dir_.Sub("brel"), "the built brel"},
      {odd + "/brel", dir_.Sub("faxes 100%"), "blanks, percent and dollar signs quoted for systemd"},
  };
  for (const Case& c : cases) {
    const std::string unitFolder = dir_.Sub("units");
    fs::create_directories(unitFolder);
    const std::string unit = unitFolder + "/" + kUserUnitName;
    const std::string text = UserUnitText(c.program, c.folder);
    WriteFile(unit, text);
    std::string out;
    EXPECT_EQ(VerifyUnit(unit, dir_.Sub("run"), &out), 0) << c.why << "\n" << out << text;
    // The unit's command line must end with the word " ServiveStarted" exactly as spelled here.
    EXPECT_NE(text.find(" ServiveStarted\n"), std::string::npos) << "the service word";
    // QT_QPA_PLATFORM=offscreen lets Qt start without a display; WantedBy=default.target is what
    // enabling links under default.target.wants.
    EXPECT_NE(text.find("\nEnvironment=QT_QPA_PLATFORM=offscreen\n"), std::string::npos) << "headless";
    EXPECT_NE(text.find("\nWantedBy=default.target\n"), std::string::npos);
  }
  // The verifier refuses a unit whose program is missing.
  const std::string unit = dir_.Sub("units/") + kUserUnitName;
  // A unit whose program path does not exist must fail verification.
  WriteFile(unit, UserUnitText(dir_.Sub("missing/brel"), dir_.path()));
  std::string out;
  EXPECT_NE(VerifyUnit(unit, dir_.Sub("run"), &out), 0) << out;
}

TEST_F(DesktopTest, ServiceIsInstalledEnabledAndRemoved) {
  const std::string folder = MakeProgramFolder();
  const std::string unit = dir_.Sub("config/systemd/user/tarvix-brel.service");
  const std::string link = dir_.Sub("config/systemd/user/default.target.wants/tarvix-brel.service");
  EXPECT_EQ(UserUnitPath(), unit);
  EXPECT_EQ(UserUnitWantsLink(), link);

  // The setup leaves a unit behind that is not enabled (and once started brel without the
  // service word): installing writes ours over it.
  fs::create_directories(dir_.Sub("config/systemd/user"));
  // A stale unit with no wants link stands in for one left by setup; the first install must
  // replace its content.
  WriteFile(unit, "[Service]\nExecStart=/somewhere/brel AutoStart\n");

  struct Step {
    const char* manager;  // what is-system-running answers
    // Each action is given the step's runner so the commands it issues can be compared.
    int (*action)(CommandRunner&);
    int result;
    bool present;
    std::vector<std::string> commands;
    std::string message;
    PromptIcon icon;
    const char* why;
  } steps[] = {
      {"offline", InstallNtService, 1, true, {"systemctl --user is-system-running"}, "", PromptIcon::kNone,
       "no user manager: written and enabled all the same"},
      {"running", InstallNtService, 1, true, {}, "Could not create new service. Check to see if it is already installed.",
       PromptIcon::kInformation, "a second install finds it enabled"},
      {"running", RemoveNtService, 1, false,
       {"systemctl --user is-system-running", "systemctl --user stop tarvix-brel.service",
        "systemctl --user daemon-reload"},
       "Tarvix, TarvixSrvSrv, Service is uninstalled!", PromptIcon::kInformation,
       "removed: stopped, disabled and deleted"},
      {"running", RemoveNtService, 0, false, {}, "OpenService to DeleteService failed.", PromptIcon::kError,
       "nothing left to remove"},
      {"running", InstallNtService, 1, true,
       {"systemctl --user is-system-running", "systemctl --user daemon-reload"}, "", PromptIcon::kNone,
       "with a user manager it is told about the new unit"},
  };
  for (const Step& s : steps) {
    prompter_.Clear();
    // The runner answers the state query with this step's manager state.
    RecordingRunner run(s.manager);
    EXPECT_EQ(s.action(run), s.result) << s.why;
    EXPECT_EQ(run.commands, s.commands) << s.why;
    EXPECT_EQ(fs::exists(unit), s.present) << s.why;
    EXPECT_EQ(fs::is_symlink(link), s.present) << s.why;
    if (s.present) {
      // When installed, the stale text has been replaced, and the link is the relative
      // "../tarvix-brel.service" inside the wants folder, which resolves to the unit.
      EXPECT_EQ(Slurp(unit), UserUnitText(BrelProgramPath(), folder)) << s.why;
      EXPECT_EQ(fs::read_symlink(link).string(), "../tarvix-brel.service") << s.why;
      EXPECT_TRUE(fs::equivalent(link, unit)) << s.why;
    }
    if (s.message.empty()) {
      EXPECT_EQ(prompter_.Count(), 0u) << s.why;
    } else {
      ASSERT_EQ(prompter_.Count(), 1u) << s.why;
      EXPECT_EQ(prompter_.Last().text, s.message) << s.why;
      EXPECT_EQ(prompter_.Last().icon, s.icon) << s.why;
    }
  }
}

// Folders made in the user's configuration are this user's alone, and the entries
// readable, whatever the umask: under umask 000 nothing becomes writable by others.
TEST_F(DesktopTest, ConfigurationFoldersArePrivateUnderAnyUmask) {
  MakeProgramFolder();
  const std::string config = dir_.Sub("fresh home/.config");
  ASSERT_FALSE(fs::exists(config));
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // With umask 0, created modes come only from the modes the code chooses. The old mask, which
  // umask returns, is restored after both calls.
  const mode_t before = umask(0);
  EXPECT_EQ(SetAutoStartShortcut(1), 1);
  RecordingRunner run("offline");
  EXPECT_EQ(InstallNtService(run), 1);
  umask(before);
  struct Case {
    std::string path;
    unsigned mode;
    const char* why;
  } cases[] = {
      {config, 0700, "the configuration folder, missing before"},
      {config + "/autostart", 0700, "the autostart folder"},
      {config + "/systemd", 0700, "the systemd folder"},
      {config + "/systemd/user", 0700, "the user unit folder"},
      {config + "/systemd/user/default.target.wants", 0700, "the folder of enabled units"},
      {config + "/autostart/tarvix-brel.desktop", 0644, "the autostart entry"},
      {config + "/systemd/user/tarvix-brel.service", 0644, "the user unit"},
  };
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(stat(c.path.c_str(), &st), 0) << c.why;
    // The 07777 mask also covers the setuid, setgid and sticky bits, so none of them may be set
    // either.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.why << ": " << c.path;
  }
  // A folder that was there before keeps its mode: it is not ours to change.
  const std::string shared = dir_.Sub("shared config");
  fs::create_directories(shared);
  // A folder that already exists at 0755 must keep that mode, while the autostart folder newly
  // created inside it gets 0700.
  chmod(shared.c_str(), 0755);
  setenv("XDG_CONFIG_HOME", shared.c_str(), 1);
  EXPECT_EQ(SetAutoStartShortcut(1), 1);
  struct stat st {};
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat((shared + "/autostart").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(prompter_.Count(), 0u);
}

// RecordingRunner exits 1 for every state other than "running". Expecting "degraded" and
// "starting" to count as running therefore requires UserManagerRunning to judge by the printed
// word and not by the exit code.
TEST(UserManager, AnswersOfIsSystemRunning) {
  struct Case {
    const char* state;
    bool running;
    const char* why;
  } cases[] = {
      {"running", true, "all units up"},
      {"degraded", true, "a failed unit elsewhere: the manager still runs"},
      {"starting", true, "still booting the session"},
      {"offline", false, "no user manager (a container, a login without a session)"},
      {"", false, "no answer at all"},
  };
  for (const Case& c : cases) {
    RecordingRunner run(c.state);
    EXPECT_EQ(UserManagerRunning(run), c.running) << c.why;
  }
}

}  // namespace
