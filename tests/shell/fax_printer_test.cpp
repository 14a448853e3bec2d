// The fax printer's queue: the lpstat/lpadmin calls made to find, add and remove it,
// that nothing is ever written into CUPS's program folder, and the messages of the failures.
#include "shell/fax_printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>

#include "platform/prompter_fake.h"
#include "support/byte_files.h"

using namespace tarvix;

namespace {

// Answers commands from a table keyed by the first two words and records every call.
class FakeRunner final : public CommandRunner {
 public:
  int Run(const std::vector<std::string>& argv, std::string* output) override {
    calls.push_back(argv);
    std::string key = argv[0] + (argv.size() > 1 ? " " + argv[1] : "");
    auto& q = answers[key];
    if (q.empty()) {
      if (output) *output = "";
      return 0;
    }
    auto [code, text] = q.front();
    if (q.size() > 1) q.pop_front();
    if (output) *output = text;
    return code;
  }
  // The server's word on the queue's policy: the first answer, then the next after each
  // lpadmin that sets it.
  QueuePolicyAnswer AskQueuePolicy(const char* queue) override {
    asked.push_back(queue);
    const size_t sets = std::count_if(calls.begin(), calls.end(), [](const std::vector<std::string>& c) {
      return c[0] == "lpadmin" && std::find(c.begin(), c.end(), "printer-op-policy=authenticated") != c.end();
    });
    return policies[std::min(sets, policies.size() - 1)];
  }
  std::map<std::string, std::deque<std::pair<int, std::string>>> answers;
  std::vector<QueuePolicyAnswer> policies{{true, "authenticated", {"default", "authenticated"}}};
  std::vector<std::string> asked;
  std::vector<std::vector<std::string>> calls;
  size_t Count(const std::string& program) const {
    size_t n = 0;
    for (const auto& c : calls) n += c[0] == program;
    return n;
  }
};

class FaxPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "bin/filter");
    std::filesystem::create_directories(dir_ / "bin/backend");
    WriteAll(dir_ / "rastertoqlfax", {'f'});
    WriteAll(dir_ / "qlfax", {'b'});
    files_.ppd = dir_ / "quenlow_fax.ppd";
    files_.filter = dir_ / "rastertoqlfax";
    files_.backend = dir_ / "qlfax";
    files_.serverBin = dir_ / "bin";
  }
  ScratchDir dir_{"faxprinter"};
  FaxPrinterFiles files_;
  FakeRunner run_;
  RecordingPrompter prompter_;
  ScopedPrompter scoped_{&prompter_};
};

}  // namespace

TEST_F(FaxPrinterTest, AnInstalledQueueIsLeftAlone) {
  run_.answers["lpstat -p"] = {{0, "printer Quenlow_Print_to_Fax is idle."}};
  EXPECT_EQ(InstallFaxPrinter(nullptr, kFaxPrinterQueueName, 1, files_, run_), 1);
  EXPECT_EQ(run_.Count("lpadmin"), 0u);
  ASSERT_EQ(run_.calls.size(), 1u);
  EXPECT_EQ(run_.calls[0], (std::vector<std::string>{"lpstat", "-p", "Quenlow_Print_to_Fax"}));
}

TEST_F(FaxPrinterTest, AMissingQueueIsAddedWithOurPpdAndBackend) {
  run_.answers["lpstat -p"] = {{1, "lpstat: Invalid destination name"}, {0, "printer Quenlow_Print_to_Fax"}};
  EXPECT_EQ(InstallFaxPrinter(nullptr, kFaxPrinterQueueName, 1, files_, run_), 1);
  ASSERT_EQ(run_.Count("lpadmin"), 1u);
  EXPECT_EQ(run_.calls[1], (std::vector<std::string>{"lpadmin", "-p", "Quenlow_Print_to_Fax", "-E", "-v", "qlfax:/",
                                                     "-P", files_.ppd, "-D", "Quenlow Print to Fax", "-o",
                                                     "printer-is-shared=false", "-o",
                                                     "printer-op-policy=authenticated"}));
  EXPECT_TRUE(prompter_.Requests().empty());
  // Not even as root: the programs come from the administrator's script, once.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "bin/filter"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "bin/backend"));
}

// A queue that is there is asked for its operation policy: one with the "authenticated"
// policy is left alone, one without it is given it where this user may change printers,
// and otherwise the message says why not and what to do.
TEST_F(FaxPrinterTest, AQueueThatIsThereIsBroughtToTheAuthenticatedPolicy) {
  const QueuePolicyAnswer kAuthenticated{true, "authenticated", {"default", "authenticated"}};
  const QueuePolicyAnswer kDefault{true, "default", {"default", "authenticated"}};
  const QueuePolicyAnswer kServerWithout{true, "default", {"default"}};
  const std::vector<std::string> kSet{"lpadmin", "-p", "Quenlow_Print_to_Fax", "-o",
                                      "printer-op-policy=authenticated"};
  struct Case {
    const char* why;
    std::vector<QueuePolicyAnswer> policies;
    int mayChange;
    std::pair<int, std::string> lpadmin;
    bool setTried;
    const char* messageHas;  // empty: no message
  } cases[] = {
      {"has it: left alone", {kAuthenticated}, 1, {0, ""}, false, ""},
      {"without it: set", {kDefault, kAuthenticated}, 1, {0, ""}, true, ""},
      {"without it, not answered: set", {QueuePolicyAnswer{}, kAuthenticated}, 1, {0, ""}, true, ""},
      {"without it, the user may not change it: the command",
       {kDefault},
       0,
       {0, ""},
       false,
       "takes print jobs in any user's name. To let it take only each user's own prints, run this command once (it "
       "needs the administrator's password):\n\n    sudo lpadmin -p Quenlow_Print_to_Fax -o "
       "printer-op-policy=authenticated"},
      {"the server has no such policy: what the administrator adds",
       {kServerWithout},
       1,
       {0, ""},
       false,
       "the print server has no \"authenticated\" operation policy"},
      {"the server refuses the policy it lacks",
       {QueuePolicyAnswer{}},
       1,
       {1, "lpadmin: Unknown printer-op-policy \"authenticated\"."},
       true,
       "copy the <Policy authenticated> section of /usr/share/cups/cupsd.conf.default"},
      {"the change is refused: the command and the server's answer",
       {kDefault},
       1,
       {1, "lpadmin: Forbidden"},
       true,
       "sudo lpadmin -p Quenlow_Print_to_Fax -o printer-op-policy=authenticated\n\nThe print server answered:\n"
       "lpadmin: Forbidden"},
      {"set, but the server still says otherwise", {kDefault}, 1, {0, ""}, true, "takes print jobs in any user's"},
  };
  for (const Case& c : cases) {
    FakeRunner run;
    run.policies = c.policies;
    run.answers["lpadmin -p"] = {c.lpadmin};
    const std::string message = BringQueueToPolicy(kFaxPrinterQueueName, c.mayChange, run);
    EXPECT_EQ(run.calls.size(), c.setTried ? 1u : 0u) << c.why;
    if (c.setTried && !run.calls.empty()) {
      EXPECT_EQ(run.calls[0], kSet) << c.why;
    }
    if (*c.messageHas == 0) {
      EXPECT_EQ(message, "") << c.why;
    } else {
      EXPECT_NE(message.find(c.messageHas), std::string::npos) << c.why << "\n" << message;
    }
  }
  // brel's start: the queue is there without the policy; the check brings it (when this
  // user may change printers) or says so.
  run_.answers["lpstat -r"] = {{0, "scheduler is running"}};
  run_.answers["lpstat -p"] = {{0, ""}};
  run_.policies = {kDefault, kAuthenticated};
  const FaxPrinterCheck check = CheckFaxPrinterQuietly(run_, files_);
  EXPECT_EQ(check.installed, 1);
  EXPECT_EQ(check.added, 0);
  ASSERT_FALSE(run_.asked.empty());
  EXPECT_EQ(run_.asked[0], "Quenlow_Print_to_Fax");
  if (MayAddPrinters()) {
    EXPECT_EQ(check.message, "");
    EXPECT_EQ(run_.calls.back(), kSet);
  } else {
    EXPECT_EQ(check.caption, "Adding Quenlow Print to Fax");
    EXPECT_NE(check.message.find("sudo lpadmin -p Quenlow_Print_to_Fax -o printer-op-policy=authenticated"),
              std::string::npos);
  }
  // The same for the function the setup program and the tests use; silent without report.
  FakeRunner open;
  open.answers["lpstat -p"] = {{0, ""}};
  open.policies = {kServerWithout};
  EXPECT_EQ(InstallFaxPrinter(nullptr, kFaxPrinterQueueName, 1, files_, open), 0);
  ASSERT_EQ(prompter_.Requests().size(), 1u);
  EXPECT_EQ(prompter_.Requests()[0].caption, "Adding Quenlow Print to Fax");
  EXPECT_NE(prompter_.Requests()[0].text.find("sudo systemctl restart cups"), std::string::npos);
  EXPECT_EQ(InstallFaxPrinter(nullptr, kFaxPrinterQueueName, 0, files_, open), 0);
  EXPECT_EQ(prompter_.Requests().size(), 1u);
}

// A server without the policy refuses the queue; the message says what the administrator
// adds, and no queue without the policy is left.
TEST_F(FaxPrinterTest, AServerWithoutThePolicyGetsNoQueueAndTheMessageSaysWhatToAdd) {
  run_.answers["lpstat -r"] = {{0, "scheduler is running"}};
  run_.answers["lpstat -p"] = {{1, ""}};
  run_.answers["lpadmin -p"] = {{1, "lpadmin: Unknown printer-op-policy \"authenticated\"."}};
  WriteAll(dir_ / "bin/filter/rastertoqlfax", {'f'});
  WriteAll(dir_ / "bin/backend/qlfax", {'b'});
  const FaxPrinterCheck c = CheckFaxPrinterQuietly(run_, files_);
  EXPECT_EQ(c.installed, 0);
  if (!MayAddPrinters()) return;  // then the message is the one about the right
  EXPECT_EQ(c.caption, "Adding Quenlow Print to Fax");
  EXPECT_EQ(c.message.rfind("The [Quenlow Print to Fax] printer is not installed: the print server has no "
                            "\"authenticated\" operation policy",
                            0),
            0u)
      << c.message;
  EXPECT_NE(c.message.find("\n\n    sudo systemctl restart cups\n\nThe printer is then added at the next start"),
            std::string::npos)
      << c.message;
  EXPECT_EQ(InstallFaxPrinter(nullptr, kFaxPrinterQueueName, 1, files_, run_), 0);
  ASSERT_EQ(prompter_.Requests().size(), 1u);
  EXPECT_EQ(prompter_.Requests()[0].text, c.message);
}

TEST_F(FaxPrinterTest, AFailedAddIsReportedWithTheServersAnswer) {
  run_.answers["lpstat -p"] = {{1, ""}};
  run_.answers["lpadmin -p"] = {{1, "lpadmin: Forbidden"}};
  EXPECT_EQ(InstallFaxPrinter(nullptr, kFaxPrinterQueueName, 1, files_, run_), 0);
  ASSERT_EQ(prompter_.Requests().size(), 1u);
  const PromptRequest r = prompter_.Requests()[0];
  EXPECT_EQ(r.caption, "Adding Quenlow Print to Fax");
  EXPECT_EQ(r.text.rfind("The AddPrinter() function returned error-code[1] and message:\nlpadmin: Forbidden\n\n"
                         "AddPrinter failed to create the [Quenlow_Print_to_Fax]!",
                         0),
            0u)
      << r.text;
  EXPECT_EQ(InstallFaxPrinter(nullptr, kFaxPrinterQueueName, 0, files_, run_), 0);
  EXPECT_EQ(prompter_.Requests().size(), 1u) << "silent without the report flag";
}

TEST_F(FaxPrinterTest, RemoveDeletesTheQueue) {
  run_.answers["lpstat -p"] = {{0, ""}, {1, ""}};
  EXPECT_EQ(RemoveFaxPrinter(nullptr, kFaxPrinterQueueName, 1, run_), 1);
  EXPECT_EQ(run_.calls[1], (std::vector<std::string>{"lpadmin", "-x", "Quenlow_Print_to_Fax"}));
  FakeRunner stuck;
  stuck.answers["lpadmin -x"] = {{1, "lpadmin: Forbidden"}};
  EXPECT_EQ(RemoveFaxPrinter(nullptr, kFaxPrinterQueueName, 1, stuck), 0);
  ASSERT_EQ(prompter_.Requests().size(), 1u);
  EXPECT_NE(prompter_.Requests()[0].text.find("lpadmin: Forbidden"), std::string::npos);
}

TEST_F(FaxPrinterTest, StartUpAddsThePrinterOnlyWhereItCanAndMay) {
  struct Case {
    const char* why;
    std::string serverAnswer;
    int installed;  // lpstat -p exit code
    size_t lpadmin;
  } cases[] = {
      {"no print server: nothing is tried", "scheduler is not running", 1, 0},
      {"the printer is there: nothing to do", "scheduler is running", 0, 0},
      {"missing: added when this user may add printers", "scheduler is running", 1, MayAddPrinters() ? 1u : 0u},
  };
  // The programs are in the print server's folder (the administrator ran the script).
  WriteAll(dir_ / "bin/filter/rastertoqlfax", {'f'});
  WriteAll(dir_ / "bin/backend/qlfax", {'b'});
  for (const Case& c : cases) {
    FakeRunner run;
    run.answers["lpstat -r"] = {{0, c.serverAnswer}};
    run.answers["lpstat -p"] = {{c.installed, ""}};
    RecordingPrompter prompter;
    ScopedPrompter scoped(&prompter);
    CheckFaxPrinterAtStartUp(nullptr, run, files_);
    EXPECT_EQ(run.Count("lpadmin"), c.lpadmin) << c.why;
    if (c.installed != 0 && c.serverAnswer == "scheduler is running" && !MayAddPrinters()) {
      ASSERT_EQ(prompter.Requests().size(), 1u) << c.why;
      EXPECT_NE(prompter.Requests()[0].text.find("may not add printers"), std::string::npos);
    }
  }
}

TEST_F(FaxPrinterTest, WithoutItsProgramsInCupsTheMessageNamesTheOneCommand) {
  // The print server runs, the queue is missing, and the administrator has not put the
  // filter and backend into CUPS's folder yet.
  run_.answers["lpstat -r"] = {{0, "scheduler is running"}};
  run_.answers["lpstat -p"] = {{1, ""}};
  const FaxPrinterCheck c = CheckFaxPrinterQuietly(run_, files_);
  EXPECT_EQ(c.installed, 0);
  EXPECT_EQ(run_.Count("lpadmin"), 0u) << "CUPS would refuse the qlfax:/ device";
  EXPECT_TRUE(prompter_.Requests().empty()) << "the quiet check shows nothing itself";
  EXPECT_EQ(c.caption, "Adding Quenlow Print to Fax");
  const std::string command = "sudo sh '" + dir_ / "install-cups-programs.sh" + "'";
  EXPECT_NE(c.message.find("\n\n    " + command), std::string::npos) << c.message;
  EXPECT_NE(c.message.find("the print server does not have its programs"), std::string::npos) << c.message;
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "bin/filter"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "bin/backend"));
  // The command with a user name also gives the right to add printers.
  EXPECT_EQ(CupsProgramsCommand(files_, "ann"), command + " ann");
  // The showing variant shows the same text once.
  FakeRunner again;
  again.answers = run_.answers;
  EXPECT_EQ(CheckFaxPrinterAtStartUp(nullptr, again, files_), 0);
  ASSERT_EQ(prompter_.Requests().size(), 1u);
  EXPECT_EQ(prompter_.Requests()[0].text, c.message);
}

// Without a print server the start-up check says so, with the command that starts it, and
// tries nothing else; the cover page's error gets the same word.
TEST_F(FaxPrinterTest, NoPrintServerIsToldWithTheCommandThatStartsIt) {
  run_.answers["lpstat -r"] = {{0, "scheduler is not running"}};
  const FaxPrinterCheck c = CheckFaxPrinterQuietly(run_, files_);
  EXPECT_EQ(c.installed, 0);
  EXPECT_EQ(run_.Count("lpadmin"), 0u);
  EXPECT_EQ(run_.Count("lpstat"), 1u) << "nothing asked after the server's answer";
  EXPECT_EQ(c.caption, "Tarvix for Windows");
  EXPECT_EQ(c.message, PrintServerNotRunningText());
  EXPECT_NE(c.message.find("\n\n    sudo systemctl enable --now cups\n\n"), std::string::npos) << c.message;
  EXPECT_NE(c.message.find("cover pages"), std::string::npos) << c.message;
  EXPECT_NE(CoverPagePrintServerNote(run_).find("sudo systemctl enable --now cups"), std::string::npos);
  // With a server running: no word about it.
  FakeRunner running;
  running.answers["lpstat -r"] = {{0, "scheduler is running"}};
  EXPECT_EQ(CoverPagePrintServerNote(running), "");
}

// The real lpstat, asking a print server at an address where none listens.
TEST_F(FaxPrinterTest, TheRealLpstatWithNoServerGivesTheNotice) {
  const std::string nowhere = dir_ / "no-print-server.sock";
  setenv("CUPS_SERVER", nowhere.c_str(), 1);
  SpawnCommandRunner run;
  const FaxPrinterCheck c = CheckFaxPrinterQuietly(run, files_);
  const std::string note = CoverPagePrintServerNote(run);
  unsetenv("CUPS_SERVER");
  EXPECT_EQ(c.installed, 0);
  EXPECT_EQ(c.message, PrintServerNotRunningText());
  EXPECT_NE(note.find("The print server (CUPS) is not running"), std::string::npos) << note;
}

TEST(SpawnCommandRunner, RunsAProgramAndCollectsItsOutputAndStatus) {
  SpawnCommandRunner run;
  std::string out;
  EXPECT_EQ(run.Run({"sh", "-c", "echo out; echo err >&2; exit 3"}, &out), 3);
  EXPECT_EQ(out, "out\nerr\n");
  EXPECT_EQ(run.Run({"no-such-program-here"}, &out), -1);
}

// An ordinary user's PATH on Debian has no /usr/sbin, where lpadmin lives: the queue is
// still added and changed for a user of the lpadmin group.
TEST(SpawnCommandRunner, FindsTheAdministratorsCommandsOutsideAnOrdinaryUsersPath) {
  const std::string lpadmin = "/usr/sbin/lpadmin";
  if (access(lpadmin.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << lpadmin;
  const char* old = std::getenv("PATH");
  const std::string saved = old != nullptr ? old : "";
  struct Case {
    const char* path;
    const char* why;
  } cases[] = {
      {"/usr/local/bin:/usr/bin:/bin:/usr/games", "Debian's PATH for a user"},
      {"", "no PATH at all"},
  };
  for (const Case& c : cases) {
    setenv("PATH", c.path, 1);
    SpawnCommandRunner run;
    std::string out;
    // lpadmin without arguments prints its usage and ends with status 1.
    const int rc = run.Run({"lpadmin"}, &out);
    EXPECT_NE(rc, -1) << c.why << ": " << out;
    EXPECT_EQ(out.find("cannot be started"), std::string::npos) << c.why;
    EXPECT_NE(out.find("lpadmin"), std::string::npos) << c.why << ": " << out;
  }
  setenv("PATH", saved.c_str(), 1);
}
