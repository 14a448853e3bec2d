// email_rate: e-mail faxes at the program's own settings, beside Python's smtplib.
//
//   email_rate [messages]      (200 unless given)
//
// For TIFF and then PDF attachments: a private program folder and settings store, the real
// scheduler and fax engine threads with their shipped pass lengths and counters (nothing
// shortened), the user's pause at its default "0.00 Seconds Between Each Email Sent", and
// python3-aiosmtpd on loopback as the mail server. The messages are sent as the Send Fax
// window sends them: one drop file each (a two-page fax), the scheduler's pass counter set
// to 99. Timed from the drop files to the last OutBox record; every message must reach the
// server exactly once (counted by Message-Id). Then Python's smtplib sends the very
// messages the server stored, one connection each as the engine makes them, to a second
// aiosmtpd in the same run, and the two rates are printed side by side, with the rate of the
// sends after the first message (the drop files already queued).
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "faxengine/engine_test_util.h"
#include "faxengine/engine_thread.h"
#include "internet/mail_test_util.h"
#include "platform/sound_sink.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;
using Clock = std::chrono::steady_clock;

namespace {

int64_t SizeOf(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

std::string Header(const std::string& text, const char* name) {
  const size_t at = text.find(name);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\r', at) - at);
}

struct RunResult {
  bool ok = false;
  double seconds = 0;
  double first_seconds = 0;
  std::string spool;
};

class EmailRun : public SchedulerFixture {
 public:
  void TestBody() override {}

  RunResult Run(int messages, uint32_t format, const std::string& keep_spool) {
    RunResult r;
    SetUp();
    SetSoundSink(&sounds_);
    // The shipped timings: the fixture's shortened scheduler passes are put back.
    SetSchedulerTiming(SchedulerTiming{});
    SetEngineTiming(EngineTiming{});
    ResetSchedulerState();
    g_Settings.Modem1Usage = 0;
    g_Settings.Modem1SendByEmailOk = 1;
    g_Settings.SendType = 0;
    g_Settings.EmailServerSmtpRequirements = 0;
    g_Settings.HeloAndDomain = 1;
    g_Settings.SleepSecondsBetweenEachEmailSent = 0;
    g_Settings.EmailFileFormat = format;
    const std::string message = std::string(g_Paths.DataDir) + "/message.txt";
    std::ofstream(message) << "Hello,\n\nthe fax is attached.\n";
    g_Settings.ChangeTexts([&](TextSettings& t) {
      SafeStrCpy(t.CurrentFromEmailAddress, "sender@here.test");
      SafeStrCpy(t.CurrentFromName, "Fax Sender");
      SafeStrCpy(t.HeloAndDomainLh, "client.test");
      SafeStrCpy(t.EmailMessageFile, message.c_str());
    });
    const std::string fax = std::string(g_Paths.FaxOutDir) + "/00000001.dcx";
    if (!enginetest::MakePatternDcx(fax, 2, 2200)) return r;  // two fine A4 pages
    mailtest::SmtpServer server;
    r.spool = keep_spool;
    std::filesystem::remove_all(keep_spool);
    if (!server.Start(keep_spool, {})) return r;
    const std::string host = "localhost:" + std::to_string(server.port());
    g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.EmailServer, host.c_str()); });

    if (!StartModemThread()) return r;
    StartScheduler();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the threads have settled

    const Clock::time_point start = Clock::now();
    for (int i = 0; i < messages; ++i) {
      FaxEvent e = MakeSend(kEventByEmail, "ann@there.test", "Ann Smith");
      const std::string subject = "Rate " + std::to_string(i);
      SafeStrCpy(e.Subject, subject.c_str());
      SafeStrCpy(e.DestinationFile, fax.c_str());
      e.Pages = 2;
      if (WriteDropFile(g_Paths.QueueDir, e) != 1) return r;
    }
    g_DropScanTick.store(99);  // as the Send Fax window does after writing its drop files
    WakeBlockedWaits();
    const int64_t want = static_cast<int64_t>(messages) * kFaxEventSize;
    const Clock::time_point deadline = start + std::chrono::seconds(30 + messages * 2);
    bool first = false;
    while (SizeOf(g_Paths.OutBoxLog) < want && Clock::now() < deadline) {
      if (!first && SizeOf(g_Paths.OutBoxLog) > 0) {
        first = true;
        r.first_seconds = std::chrono::duration<double>(Clock::now() - start).count();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const int64_t logged = SizeOf(g_Paths.OutBoxLog) / kFaxEventSize;

    // Each message exactly once, by Message-Id, each subject once; every OutBox record sent.
    std::map<std::string, int> ids;
    std::set<std::string> subjects;
    const std::vector<std::string> paths = server.MessagePaths();
    for (const std::string& p : paths) {
      const std::string text = mailtest::ReadTextFile(p);
      ++ids[Header(text, "Message-Id: ")];
      subjects.insert(Header(text, "Subject: "));
    }
    int sent = 0;
    for (const FaxEvent& e : ReadAll(g_Paths.OutBoxLog))
      if (e.State == 101) ++sent;
    r.ok = logged == messages && sent == messages && static_cast<int>(paths.size()) == messages &&
           static_cast<int>(ids.size()) == messages && ids.count("") == 0 &&
           static_cast<int>(subjects.size()) == messages;
    if (!r.ok) {
      std::printf("  check failed: %lld OutBox records (%d sent), %zu messages stored, %zu distinct Message-Ids, "
                  "%zu distinct subjects\n",
                  static_cast<long long>(logged), sent, paths.size(), ids.size(), subjects.size());
    }
    EngineStopRequest = 1;
    JoinModemThread();
    EngineStopRequest = 0;
    server.Stop();
    SetSoundSink(nullptr);
    TearDown();
    return r;
  }

 private:
  RecordingSoundSink sounds_;
};

// Python's smtplib sending the stored messages again, one connection per message.
double SmtplibRate(const std::string& stored, const std::string& spool, int messages) {
  mailtest::SmtpServer server;
  std::filesystem::remove_all(spool);
  if (!server.Start(spool, {})) return 0;
  const std::string script =
      "import smtplib,sys,time,glob\n"
      "port=int(sys.argv[1]); files=sorted(glob.glob(sys.argv[2]+'/msg-*.eml'))\n"
      "msgs=[open(f,'rb').read() for f in files]\n"
      "t=time.monotonic()\n"
      "for m in msgs:\n"
      "  s=smtplib.SMTP('127.0.0.1',port); s.ehlo('client.test')\n"
      "  s.sendmail('sender@here.test',['ann@there.test'],m); s.quit()\n"
      "print(len(msgs)/(time.monotonic()-t))\n";
  const std::string path = spool + "-send.py";
  std::ofstream(path) << script;
  mailtest::RunResult r =
      mailtest::Run("/usr/bin/python3 " + path + " " + std::to_string(server.port()) + " " + stored);
  const int got = static_cast<int>(server.MessagePaths().size());
  server.Stop();
  if (r.status != 0 || got != messages) {
    std::printf("  smtplib run failed (%d stored): %s\n", got, r.output.c_str());
    return 0;
  }
  return std::atof(r.output.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string base = std::filesystem::temp_directory_path() / ("email_rate." + std::to_string(getpid()));
  std::filesystem::create_directories(base);
  std::printf("%d e-mail faxes (2 fine pages each) to aiosmtpd on loopback, shipped settings\n", messages);
  std::printf("%-6s %10s %12s %12s %14s %14s %8s  %s\n", "format", "seconds", "first (s)", "messages/s",
              "after first/s", "smtplib msg/s", "ratio", "each once");
  bool all_ok = true;
  const struct {
    const char* name;
    uint32_t format;
    double goal;
  } formats[] = {{"TIFF", 0, 30}, {"PDF", 1, 20}};
  for (const auto& f : formats) {
    EmailRun run;
    const RunResult r = run.Run(messages, f.format, base + "/" + f.name);
    const double rate = r.seconds > 0 ? messages / r.seconds : 0;
    // The rate once the first message is out: the sends alone, without the queueing of the
    // drop files before them.
    const double after_first =
        r.seconds > r.first_seconds && messages > 1 ? (messages - 1) / (r.seconds - r.first_seconds) : 0;
    const double peer = SmtplibRate(r.spool, base + "/" + f.name + "-smtplib", messages);
    std::printf("%-6s %10.2f %12.2f %12.1f %14.1f %14.1f %8.2f  %s (goal %.0f/s: %s)\n", f.name, r.seconds,
                r.first_seconds, rate, after_first, peer, peer > 0 ? rate / peer : 0.0, r.ok ? "yes" : "NO",
                f.goal, rate >= f.goal ? "met" : "NOT met");
    std::fflush(stdout);
    all_ok = all_ok && r.ok;
  }
  std::filesystem::remove_all(base);
  return all_ok ? 0 : 1;
}
