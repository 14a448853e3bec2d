// E-mail fax jobs from drop files through the scheduler and the engine thread to aiosmtpd
// on loopback: the attachment decoded by libtiff equals the fax's pages pixel for pixel;
// the PDF form read by poppler and qpdf; a domain's mail exchangers found through
// dnsmasq; a refused mail going back to the queue for its one retry; and a load of 1,000
// events, each reaching the server exactly once (counted by Message-Id) with 1,000 OutBox
// records. The attachment is made in the program's temporary folder, never beside the
// user's fax file; a FIFO in a fax file's place ends its own job, not the engine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "faxengine/engine_test_util.h"
#include "faxengine/engine_thread.h"
#include "faximage/fax_errors.h"
#include "internet/mail_config.h"
#include "platform/sound_sink.h"
#include "shell/watchdog.h"
#include "support/scheduler_fixture.h"
#include "tools/fax_tiff.h"
#include "../internet/mail_test_util.h"

using namespace tarvix;
using namespace std::chrono_literals;
using tarvix::testtools::FaxBitmap;

namespace {

constexpr int kRows = 400;

bool MakePatternDcx(const std::string& path, int pages) {
  return enginetest::MakePatternDcx(path, pages, kRows);
}

// The attachment of a stored message, by Python's email package; *name its file name.
bool ExtractAttachment(const std::string& eml, const std::string& out, std::string* name) {
  mailtest::RunResult r = mailtest::Run(
      "/usr/bin/python3 -c \"import email,sys\n"
      "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
      "for p in m.walk():\n"
      "  if p.get_filename():\n"
      "    open(sys.argv[2],'wb').write(p.get_payload(decode=True)); print(p.get_filename())\n\" " +
      eml + " " + out);
  if (name) *name = r.output;
  if (r.status != 0 || !std::filesystem::exists(out)) {
    std::fprintf(stderr, "%s\n%s\n", r.output.c_str(), mailtest::ReadTextFile(eml).substr(0, 3000).c_str());
    return false;
  }
  return true;
}

// Message-Id header of each stored message.
std::vector<std::string> MessageIds(const std::vector<std::string>& paths) {
  std::vector<std::string> ids;
  for (const std::string& p : paths) {
    std::string text = mailtest::ReadTextFile(p);
    size_t at = text.find("Message-Id: ");
    if (at == std::string::npos) {
      ids.push_back("");
      continue;
    }
    ids.push_back(text.substr(at, text.find('\r', at) - at));
  }
  return ids;
}

int64_t SizeOf(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

uint16_t g_dnsPort = 0;
uint16_t g_mxPort = 0;
void PointMailAtTestServers(internet::MailConfig* c) {
  c->dns_servers = "127.0.0.1";
  c->dns_port = g_dnsPort;
  c->dns_wait_ms = 2000;
  c->mx_port = g_mxPort;
}

class EngineEmailTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    SetSoundSink(&sounds_);
    g_Settings.MakeSoundAfterEachEvent = 2;
    g_Settings.Modem1Usage = 0;  // no modem: e-mail runs all the same
    g_Settings.Modem1SendByEmailOk = 1;
    g_Settings.SendType = 0;
    g_Settings.EmailServerSmtpRequirements = 0;
    g_Settings.HeloAndDomain = 1;
    g_Settings.SleepSecondsBetweenEachEmailSent = 0;
    g_ChannelTimeoutSeconds = 30;
    message_ = std::string(g_Paths.DataDir) + "/message.txt";
    std::ofstream(message_) << "Hello,\n\nthe fax is attached.\n";
    g_Settings.ChangeTexts([&](TextSettings& t) {
      SafeStrCpy(t.CurrentFromEmailAddress, "sender@here.test");
      SafeStrCpy(t.CurrentFromName, "Fax Sender");
      SafeStrCpy(t.HeloAndDomainLh, "client.test");
      SafeStrCpy(t.EmailMessageFile, message_.c_str());
    });
    fax_ = std::string(g_Paths.FaxOutDir) + "/00000001.dcx";
    ASSERT_TRUE(MakePatternDcx(fax_, 2));
  }
  void TearDown() override {
    EngineStopRequest = 1;
    JoinModemThread();
    EngineStopRequest = 0;
    SetEngineSteps(DefaultEngineSteps());
    SetMailConfigAdjust(nullptr);
    SetEngineTiming(EngineTiming{});
    SetSoundSink(nullptr);
    SchedulerFixture::TearDown();
  }
  void UseServer(const mailtest::SmtpServer& s) {
    std::string server = "localhost:" + std::to_string(s.port());
    g_Settings.ChangeTexts([&](TextSettings& t) { SafeStrCpy(t.EmailServer, server.c_str()); });
  }
  FaxEvent EmailJob(const char* to, const char* subject) {
    FaxEvent e = MakeSend(kEventByEmail, to, "Ann Smith");
    SafeStrCpy(e.Subject, subject);
    SafeStrCpy(e.DestinationFile, fax_.c_str());
    e.Pages = 2;
    return e;
  }
  void StartAll() {
    ASSERT_TRUE(StartModemThread());
    StartScheduler();
  }
  // Every page of the attachment (decoded by libtiff) against the pattern of the DCX.
  void ExpectPagesOfThePattern(const std::string& tiff) {
    std::vector<FaxBitmap> pages;
    std::string error;
    ASSERT_TRUE(testtools::readFaxTiff(tiff, &pages, &error)) << error;
    ASSERT_EQ(pages.size(), 2u);
    for (int p = 0; p < 2; ++p) {
      EXPECT_EQ(pages[p].width, 1728);
      EXPECT_EQ(pages[p].rows, kRows);
      EXPECT_EQ(testtools::comparePage(pages[p], p, kRows), 0) << "page " << p;
    }
  }

  std::string message_;
  std::string fax_;
  RecordingSoundSink sounds_;
};

}  // namespace

TEST_F(EngineEmailTest, DropFileEndsAsMailWithTheTiffAndAnOutBoxRecord) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(std::string(g_Paths.TmpFilesDir) + "/spool", {}));
  UseServer(server);
  g_Settings.EmailFileFormat = 0;  // TIFF
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, EmailJob("Ann Smith <ann@there.test>", "Fax for Ann")), 1);
  StartAll();
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == 1; }));
  const FaxEvent out = ReadLive(g_Paths.OutBoxLog)[0];
  EXPECT_EQ(out.State, 101);
  EXPECT_EQ(out.EventError, 0);
  EXPECT_EQ(out.Flags & kEventRetry, 0u);
  ASSERT_EQ(server.MessagePaths().size(), 1u);
  std::string type;
  const std::string got = std::string(g_Paths.TmpFilesDir) + "/got.tif";
  ASSERT_TRUE(ExtractAttachment(server.MessagePaths()[0], got, &type));
  EXPECT_NE(type.find(".tif"), std::string::npos) << type;
  ExpectPagesOfThePattern(got);
  EXPECT_FALSE(std::filesystem::exists(std::string(g_Paths.FaxOutDir) + "/00000001.tif"))
      << "the rendered TIFF is deleted after the send";
  EXPECT_TRUE(std::filesystem::exists(fax_)) << "the fax file stays";
}

TEST_F(EngineEmailTest, PdfAttachmentWhenTheSettingAsksForIt) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(std::string(g_Paths.TmpFilesDir) + "/spool", {}));
  UseServer(server);
  g_Settings.EmailFileFormat = 1;
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, EmailJob("ann@there.test", "Fax as PDF")), 1);
  StartAll();
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == 1; }));
  EXPECT_EQ(ReadLive(g_Paths.OutBoxLog)[0].State, 101);
  ASSERT_EQ(server.MessagePaths().size(), 1u);
  std::string type;
  const std::string got = std::string(g_Paths.TmpFilesDir) + "/got.pdf";
  ASSERT_TRUE(ExtractAttachment(server.MessagePaths()[0], got, &type));
  EXPECT_NE(type.find(".pdf"), std::string::npos) << type;
  mailtest::RunResult info = mailtest::Run("pdfinfo " + got);
  const size_t at = info.output.find("Pages:");
  ASSERT_NE(at, std::string::npos) << info.output;
  EXPECT_EQ(std::atoi(info.output.c_str() + at + 6), 2) << info.output;
  EXPECT_EQ(mailtest::Run("qpdf --check " + got).status, 0);
  EXPECT_FALSE(std::filesystem::exists(std::string(g_Paths.FaxOutDir) + "/00000001.pdf"));
  EXPECT_FALSE(std::filesystem::exists(std::string(g_Paths.FaxOutDir) + "/00000001.tif"));
}

TEST_F(EngineEmailTest, RefusedMailGoesBackToTheQueueForOneRetry) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(std::string(g_Paths.TmpFilesDir) + "/spool", {"--refuse", "data"}));
  UseServer(server);
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, EmailJob("ann@there.test", "Refused")), 1);
  StartAll();
  // The scheduler writes the job back as a new drop file and queues it for later.
  ASSERT_TRUE(WaitUntil([] {
    for (const FaxEvent& e : ReadLive(g_Paths.FutureSendQueue))
      if (RetryCount(e) == 1) return true;
    return false;
  }));
  EXPECT_TRUE(ReadLive(g_Paths.OutBoxLog).empty()) << "a first failure is no OutBox record";
  const FaxEvent again = ReadLive(g_Paths.FutureSendQueue)[0];
  EXPECT_EQ(again.EventError, 2055);
  EXPECT_EQ(again.NumberOfErrors, 0);
}

TEST_F(EngineEmailTest, DomainMailGoesToItsExchangerThroughOurDnsClient) {
  // dnsmasq answers for fax.test: mx2 (preference 10, 127.0.0.3) has no server and
  // refuses; mx1 (preference 20, 127.0.0.2) takes the mail.
  const std::string dir = std::string(g_Paths.TmpFilesDir);
  g_dnsPort = mailtest::FreeLoopbackPort(SOCK_DGRAM);
  const std::string log = dir + "/queries.log";
  mailtest::ChildProcess dnsmasq;
  ASSERT_TRUE(mailtest::StartDaemon(
      dnsmasq,
      {"/usr/sbin/dnsmasq", "-k", "--conf-file=/dev/null", "--no-resolv", "--no-hosts",
       "--port=" + std::to_string(g_dnsPort), "--listen-address=127.0.0.1", "--bind-interfaces", "--local=/test/",
       "--mx-host=fax.test,mx1.fax.test,20", "--mx-host=fax.test,mx2.fax.test,10",
       "--host-record=mx1.fax.test,127.0.0.2", "--host-record=mx2.fax.test,127.0.0.3", "--log-queries",
       "--log-facility=" + log, "--pid-file=" + dir + "/dnsmasq.pid", "--user=root", "--group=root"},
      log, "cleared cache"));
  g_mxPort = 25;
  mailtest::SmtpServer mx1;
  ASSERT_TRUE(mx1.Start(dir + "/mx1", {"--host", "127.0.0.2", "--port", "25"}));
  SetMailConfigAdjust(&PointMailAtTestServers);
  g_Settings.SendType = 1;  // mail exchangers only
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, EmailJob("someone@fax.test", "Direct")), 1);
  StartAll();
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == 1; }));
  EXPECT_EQ(ReadLive(g_Paths.OutBoxLog)[0].State, 101);
  ASSERT_EQ(mx1.MessagePaths().size(), 1u);
  EXPECT_NE(mailtest::ReadTextFile(mx1.MessagePaths()[0]).find("someone@fax.test"), std::string::npos);
  const std::string queries = mailtest::ReadTextFile(log);
  EXPECT_NE(queries.find("query[MX] fax.test"), std::string::npos) << queries;
}

TEST_F(EngineEmailTest, ThousandEventsDroppedAtOnceReachTheServerExactlyOnceEach) {
  constexpr int kEvents = 1000;
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(std::string(g_Paths.TmpFilesDir) + "/spool", {}));
  UseServer(server);
  // A one-page fax keeps the run on the mail path, not on rendering.
  fax_ = std::string(g_Paths.FaxOutDir) + "/00000002.dcx";
  ASSERT_TRUE(MakePatternDcx(fax_, 1));
  for (int i = 0; i < kEvents; ++i) {
    std::string subject = "Load " + std::to_string(i);
    FaxEvent e = EmailJob("ann@there.test", subject.c_str());
    e.Pages = 1;
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, e), 1);
  }
  // The engine's pass and the scheduler's are shortened (the fixture's 1 ms scheduler
  // pass); what is measured is the work of each send.
  EngineTiming t;
  t.pass_ms = 1;
  SetEngineTiming(t);
  const auto start = std::chrono::steady_clock::now();
  StartAll();
  // Polled by the file's size (a whole read of 1,000 records each time would load the run).
  const auto deadline = start + 500s;
  while (SizeOf(g_Paths.OutBoxLog) < static_cast<int64_t>(kEvents * kFaxEventSize)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "only " << SizeOf(g_Paths.OutBoxLog) / kFaxEventSize;
    std::this_thread::sleep_for(50ms);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ figure ] %d e-mail fax events: %.1f s, %.1f messages/s\n", kEvents, seconds, kEvents / seconds);

  const std::vector<FaxEvent> out = ReadAll(g_Paths.OutBoxLog);
  EXPECT_EQ(out.size(), static_cast<size_t>(kEvents));
  std::set<int32_t> numbers;
  std::set<std::string> subjects;
  for (const FaxEvent& e : out) {
    EXPECT_EQ(e.State, 101);
    numbers.insert(e.EventNumber);
    subjects.insert(e.Subject);
  }
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kEvents)) << "no OutBox record twice";
  EXPECT_EQ(subjects.size(), static_cast<size_t>(kEvents));

  const std::vector<std::string> paths = server.MessagePaths();
  EXPECT_EQ(paths.size(), static_cast<size_t>(kEvents));
  const std::vector<std::string> ids = MessageIds(paths);
  std::map<std::string, int> seen;
  for (const std::string& id : ids) ++seen[id];
  EXPECT_EQ(seen.size(), static_cast<size_t>(kEvents)) << "each message once, by Message-Id";
  EXPECT_EQ(seen.count(""), 0u);
  EXPECT_EQ(CountLiveEvents(g_Paths.SendNowQueue) + CountLiveEvents(g_Paths.FutureSendQueue), 0u);
}

// With the shipped pass lengths and the default "0.00 Seconds Between Each Email Sent", the
// next e-mail goes out as soon as the engine has finished the last one: the logging and
// dispatch step does not wait for its counter, which would allow one send per 8 passes.
// Counted in the scheduler's own passes, not in time.
TEST_F(EngineEmailTest, AtFullSpeedEachSendFollowsTheLastWithoutWaitingForTheCounter) {
  constexpr int kEvents = 12;
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(std::string(g_Paths.TmpFilesDir) + "/spool", {}));
  UseServer(server);
  SetSchedulerTiming(SchedulerTiming{});
  SetEngineTiming(EngineTiming{});
  ResetSchedulerState();
  StartAll();
  for (int i = 0; i < kEvents; ++i) {
    std::string subject = "Speed " + std::to_string(i);
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, EmailJob("ann@there.test", subject.c_str())), 1);
  }
  g_DropScanTick = 99;  // as the Send Fax window does
  WakeBlockedWaits();
  // The drop scan and the due scan (pass counter back to 0) move all of them at once.
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.SendNowQueue).size() + ReadLive(g_Paths.OutBoxLog).size() > 0; }));
  ASSERT_TRUE(WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == kEvents; }, 120s));
  const int32_t passes = g_DropScanTick.load();
  EXPECT_LT(passes, 8 * (kEvents - 1)) << "sends were handed over only at the counter's turns";
  EXPECT_EQ(server.MessagePaths().size(), static_cast<size_t>(kEvents));
}

namespace {

std::string FileText(const std::string& path) {
  return mailtest::ReadTextFile(path);
}

// What the program's temporary folder holds of attachment folders.
std::vector<std::string> AttachmentFolders() {
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(g_Paths.TmpFilesDir))
    if (e.path().filename().string().rfind("attach-", 0) == 0) left.push_back(e.path().string());
  return left;
}

struct SeenAttachment {
  std::string path;
  mode_t file_mode = 0;
  mode_t folder_mode = 0;
};
std::vector<SeenAttachment> g_seen;

}  // namespace

// An e-mail send of report.dcx attaches report.tif (or report.pdf), made in the program's
// temporary folder: the user's own file of that name beside the fax, or a link planted
// there by another user, is neither written through, replaced nor deleted, and the
// temporary file and its folder are gone after the send. The mail carries the attachment
// under the name it always had.
TEST_F(EngineEmailTest, TheAttachmentIsMadeInTheTemporaryFolderNeverBesideTheFaxFile) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(std::string(g_Paths.TmpFilesDir) + "/spool", {}));
  UseServer(server);
  g_seen.clear();
  EngineSteps steps = DefaultEngineSteps();
  const auto send = steps.send_email;
  steps.send_email = [send](FaxEvent* session, const std::string& file) {
    SeenAttachment seen{file};
    struct stat st{};
    if (::lstat(file.c_str(), &st) == 0) seen.file_mode = st.st_mode;
    if (::lstat(file.substr(0, file.find_last_of('/')).c_str(), &st) == 0) seen.folder_mode = st.st_mode;
    g_seen.push_back(seen);
    return send(session, file);
  };
  SetEngineSteps(steps);
  StartAll();
  struct Case {
    uint32_t format;  // 0 TIFF, 1 PDF
    const char* beside;
    bool link;
    const char* why;
  } cases[] = {
      {0, "report.tif", false, "the user's own TIFF beside report.dcx"},
      {1, "report.pdf", false, "the user's own PDF beside it, a PDF attachment"},
      {1, "report.tif", false, "a PDF attachment, rendered by way of a TIFF, beside the user's TIFF"},
      {0, "report.tif", true, "a link planted where the TIFF used to be written"},
      {1, "report.pdf", true, "a link planted where the PDF used to be written"},
  };
  const std::string tmp = g_Paths.TmpFilesDir;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.why);
    const std::string folder = std::string(g_Paths.DataDir) + "/documents" + std::to_string(i);
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    const std::string fax = folder + "/report.dcx";
    ASSERT_TRUE(MakePatternDcx(fax, 2));
    const std::string victim = folder + "/private-notes.txt";
    std::ofstream(victim) << "the sender's own notes";
    ::chmod(victim.c_str(), 0600);
    const std::string beside = folder + "/" + c.beside;
    if (c.link) {
      ASSERT_EQ(::symlink(victim.c_str(), beside.c_str()), 0);
    } else {
      std::ofstream(beside) << "the user's own " << c.beside;
    }
    struct stat before{};
    ASSERT_EQ(::lstat(beside.c_str(), &before), 0);

    g_Settings.EmailFileFormat = c.format;
    FaxEvent job = EmailJob("ann@there.test", ("Report " + std::to_string(i)).c_str());
    SafeStrCpy(job.DestinationFile, fax.c_str());
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, job), 1);
    g_DropScanTick = 99;
    WakeBlockedWaits();
    ASSERT_TRUE(WaitUntil([&] { return ReadLive(g_Paths.OutBoxLog).size() == i + 1; }, 60s));
    EXPECT_EQ(ReadLive(g_Paths.OutBoxLog)[i].State, 101);

    // The user's files as they were: the same file (or link), the same bytes.
    struct stat after{};
    ASSERT_EQ(::lstat(beside.c_str(), &after), 0) << beside << " was deleted";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(S_ISLNK(after.st_mode), c.link);
    EXPECT_EQ(FileText(victim), "the sender's own notes");
    if (!c.link) EXPECT_EQ(FileText(beside), std::string("the user's own ") + c.beside);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"report.dcx", "private-notes.txt", c.beside}))
        << "nothing is written beside the fax file";

    // The file the mail engine attached: in a private folder of the temporary folder, 0600.
    ASSERT_EQ(g_seen.size(), i + 1);
    const SeenAttachment& seen = g_seen[i];
    const std::string wanted = c.format == 1 ? "report.pdf" : "report.tif";
    EXPECT_EQ(seen.path.rfind(tmp + "/", 0), 0u) << seen.path;
    EXPECT_EQ(seen.path.substr(seen.path.find_last_of('/') + 1), wanted);
    EXPECT_TRUE(S_ISREG(seen.file_mode));
    EXPECT_EQ(seen.file_mode & 0777, 0600u);
    EXPECT_EQ(seen.folder_mode & 0777, 0700u);
    EXPECT_TRUE(AttachmentFolders().empty()) << "the temporary file and its folder go after the send";

    // The recipient sees the name as before.
    ASSERT_EQ(server.MessagePaths().size(), i + 1);
    std::string name;
    const std::string got = tmp + "/got-" + std::to_string(i) + (c.format == 1 ? ".pdf" : ".tif");
    ASSERT_TRUE(ExtractAttachment(server.MessagePaths()[i], got, &name));
    EXPECT_EQ(name.substr(0, name.find_last_not_of("\r\n") + 1), wanted);
    if (c.format == 0) ExpectPagesOfThePattern(got);
  }
}

// A send killed with the program leaves its attachment folder behind; the engine's next
// start removes it, and touches nothing else in the temporary folder, nor what a link named
// like one points to.
TEST_F(EngineEmailTest, AttachmentFoldersLeftByAKilledSendGoWhenTheEngineStarts) {
  const std::string tmp = g_Paths.TmpFilesDir;
  const std::string left = tmp + "/attach-Ab12Cd";
  ASSERT_TRUE(std::filesystem::create_directories(left));
  std::ofstream(left + "/report.tif") << "half a TIFF";
  std::ofstream(left + "/report.pdf") << "half a PDF";
  const std::string other = tmp + "/elsewhere";
  ASSERT_TRUE(std::filesystem::create_directories(other));
  std::ofstream(other + "/keep.txt") << "not an attachment";
  ASSERT_EQ(::symlink(other.c_str(), (tmp + "/attach-link00").c_str()), 0);
  std::ofstream(tmp + "/attach-notes.txt") << "a file, not a folder";
  StartAll();
  EXPECT_FALSE(std::filesystem::exists(left)) << "the folder a killed send left goes";
  EXPECT_EQ(FileText(other + "/keep.txt"), "not an attachment") << "a link is never followed";
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(tmp + "/attach-notes.txt"));
}

// A FIFO where a fax file should be (nobody writes to it) ends its own job with the open
// error at once; the jobs queued behind it go out, and it gets the one retry of a failed
// e-mail send.
TEST_F(EngineEmailTest, AFifoInPlaceOfAFaxFileEndsItsJobAndTheJobsBehindItGoOut) {
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(std::string(g_Paths.TmpFilesDir) + "/spool", {}));
  UseServer(server);
  g_Settings.EmailFileFormat = 0;
  const std::string fifo = std::string(g_Paths.FaxOutDir) + "/00000009.dcx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FaxEvent blocked = EmailJob("ann@there.test", "From a FIFO");
  SafeStrCpy(blocked.DestinationFile, fifo.c_str());
  ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, blocked), 1);
  constexpr size_t kBehind = 3;
  for (size_t i = 0; i < kBehind; ++i)
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, EmailJob("ann@there.test", ("Behind " + std::to_string(i)).c_str())), 1);
  StartAll();
  const bool behindWentOut = WaitUntil([] { return ReadLive(g_Paths.OutBoxLog).size() == kBehind; }, 60s);
  // A reader still held on the FIFO is let go by a writer's open, so that the test ends.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (writer >= 0) ::close(writer);
  ASSERT_TRUE(behindWentOut) << "the jobs behind the FIFO did not go out";
  EXPECT_EQ(server.MessagePaths().size(), kBehind);
  for (const FaxEvent& e : ReadLive(g_Paths.OutBoxLog)) {
    EXPECT_EQ(e.State, 101);
    EXPECT_EQ(std::string(e.Subject).rfind("Behind ", 0), 0u) << e.Subject;
  }
  ASSERT_TRUE(WaitUntil([] {
    for (const FaxEvent& e : ReadLive(g_Paths.FutureSendQueue))
      if (std::string(e.Subject) == "From a FIFO" && RetryCount(e) == 1) return true;
    return false;
  }));
  for (const FaxEvent& e : ReadLive(g_Paths.FutureSendQueue))
    if (std::string(e.Subject) == "From a FIFO") EXPECT_EQ(e.EventError, faximage::Snd_OpenFaxFile);
  EXPECT_EQ(writer, -1) << "no reader was left waiting on the FIFO";
}

// The OutBox record of an e-mail fax says what the message carried: the fax pages as pages
// transferred and the cover page as sent, counted against the attachment libtiff (or
// poppler, for the PDF) reads back.
TEST_F(EngineEmailTest, TheOutBoxRecordCountsThePagesAndTheCoverPageTheMessageCarried) {
  struct Case {
    const char* subject;
    uint8_t coverUse;  // 0 none, 1 with the fax, 2 the cover page alone
    int format;        // EmailFileFormat: 0 TIFF, 1 PDF
    int pages;         // pages transferred
    uint8_t coverSent;
    int attachmentPages;
    const char* why;
  };
  const Case cases[] = {
      {"No cover", 0, 0, 2, 0, 2, "the two fax pages"},
      {"Cover TIFF", 1, 0, 2, 1, 3, "the cover page and the two fax pages, in a TIFF"},
      {"Cover PDF", 1, 1, 2, 1, 3, "the cover page and the two fax pages, in a PDF"},
      {"Cover alone", 2, 0, 0, 1, 1, "the cover page alone"},
  };
  mailtest::SmtpServer server;
  ASSERT_TRUE(server.Start(std::string(g_Paths.TmpFilesDir) + "/spool", {}));
  UseServer(server);
  const std::string cover = std::string(g_Paths.FaxOutDir) + "/cover.dcx";
  ASSERT_TRUE(enginetest::MakePatternDcx(cover, 1, 300));
  bool started = false;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.subject);
    g_Settings.EmailFileFormat = c.format;
    FaxEvent job = EmailJob("ann@there.test", c.subject);
    job.CoverPageUse = c.coverUse;
    SafeStrCpy(job.CoverPageImage, cover.c_str());
    ASSERT_EQ(WriteDropFile(g_Paths.QueueDir, job), 1);
    if (!started) {
      StartAll();
      started = true;
    }
    ASSERT_TRUE(WaitUntil([i] { return ReadLive(g_Paths.OutBoxLog).size() == i + 1; }));
    const FaxEvent out = ReadLive(g_Paths.OutBoxLog)[i];
    EXPECT_EQ(out.State, 101) << c.why;
    EXPECT_EQ(out.EventError, 0) << c.why;
    EXPECT_EQ(out.PagesTransferred, c.pages) << c.why;
    EXPECT_EQ(out.CoverPageSent, c.coverSent) << c.why;
    // What the message carried, read back from its attachment.
    ASSERT_EQ(server.MessagePaths().size(), i + 1);
    std::string name;
    const std::string got = std::string(g_Paths.TmpFilesDir) + "/got" + std::to_string(i) + (c.format ? ".pdf" : ".tif");
    ASSERT_TRUE(ExtractAttachment(server.MessagePaths()[i], got, &name));
    int carried = -1;
    if (c.format == 1) {
      mailtest::RunResult info = mailtest::Run("pdfinfo " + got);
      const size_t at = info.output.find("Pages:");
      ASSERT_NE(at, std::string::npos) << info.output;
      carried = std::atoi(info.output.c_str() + at + 6);
    } else {
      std::vector<FaxBitmap> pages;
      std::string error;
      ASSERT_TRUE(testtools::readFaxTiff(got, &pages, &error)) << error;
      carried = static_cast<int>(pages.size());
    }
    EXPECT_EQ(carried, c.attachmentPages) << c.why;
    EXPECT_EQ(carried, out.PagesTransferred + out.CoverPageSent) << c.why;
  }
}
