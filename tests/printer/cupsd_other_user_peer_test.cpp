// Only the owner's own prints become the owner's faxes. A print server of the test's own
// (with the "authenticated" operation policy of the system's standard configuration) and
// real local users added by the test: another user's `lp -U <owner>` is refused and never
// reaches the owner's program folder, while the owner's own `lp`, a raw print of a
// printer stream and the cover page editor's render (Daskin, printing through Qt and
// CUPS as the owner) still arrive there, written as the owner. Run with the owner root
// and with the owner an ordinary user. A queue added earlier without the policy is
// brought to it by the check brel runs at its start.
// Adding users needs root; elsewhere the test is skipped.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "coverpage/daskin_record.h"
#include "coverpage/rtf_writer.h"
#include "faximage/dcx.h"
#include "faxengine/print_capture.h"
#include "platform/settings_store.h"
#include "shell/fax_printer.h"
#include "shell/registry.h"
#include "shell/watchdog.h"
#include "support/daskin_fixture.h"
#include "support/folder_listing.h"
#include "support/local_user.h"
#include "support/private_cupsd.h"
#include "support/temp_store.h"

using namespace tarvix;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string Bin() {
  const char* b = std::getenv("TARVIX_BINARY_DIR");
  return b ? b : TARVIX_BINARY_DIR;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A PDF of n pages, each saying what it is.
void WritePdf(const std::string& dir, const std::string& name, const std::string& text, int n) {
  const std::string ps = dir + "/" + name + ".ps";
  std::ofstream f(ps);
  f << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n/Helvetica-Bold findfont 48 scalefont setfont\n";
  for (int i = 1; i <= n; ++i) f << "72 600 moveto (" << text << " " << i << ") show showpage\n";
  f.close();
  SpawnCommandRunner run;
  std::string out;
  ASSERT_EQ(run.Run({"ps2pdf", ps, dir + "/" + name + ".pdf"}, &out), 0) << out;
  chmod((dir + "/" + name + ".pdf").c_str(), 0644);
}

// A printer stream of two pages, as the filter writes it: a few black lines and a few
// blank ones each.
std::string TwoPageStream() {
  std::string s;
  for (int page = 0; page < 2; ++page) {
    s += "\x1b<";
    for (int line = 0; line < 8; ++line) {
      s += "\x1bZ";
      s += static_cast<char>(216);
      s += '\0';
      s += std::string(216, static_cast<char>(0xF0));
    }
    s += std::string("\x1bJ") + static_cast<char>(40) + '\0';
    s += "\x1b>";
  }
  return s + "\x1b.";
}

std::string JobId(const std::string& lpOutput) {
  const std::string mark = "request id is ";
  const size_t at = lpOutput.find(mark);
  if (at == std::string::npos) return "";
  const size_t start = at + mark.size();
  return lpOutput.substr(start, lpOutput.find(' ', start) - start);
}

enum class Owner { kRoot, kUser };
void PrintTo(Owner owner, std::ostream* os) { *os << (owner == Owner::kRoot ? "root" : "an ordinary user"); }

class CupsdOtherUserTest : public TempStoreTest, public ::testing::WithParamInterface<Owner> {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "adding local users needs root";
    chmod(dir_.path().c_str(), 0755);  // the server, its filters and the users reach in here
    intruder_ = std::make_unique<LocalUser>("tvxin");
    if (!intruder_->Added()) GTEST_SKIP() << intruder_->Why();
    if (GetParam() == Owner::kUser) {
      ownerUser_ = std::make_unique<LocalUser>("tvxown");
      if (!ownerUser_->Added()) GTEST_SKIP() << ownerUser_->Why();
      owner_ = ownerUser_->Name();
      uid_ = ownerUser_->Uid();
      gid_ = ownerUser_->Gid();
    }
    // The owner's own folder: the settings store the backend reads and the program folder,
    // as the run command leaves them for a user.
    home_ = dir_.Sub("owner");
    fs::create_directories(home_);
    serverStore_ = home_ + "/registry.db";
    program_ = home_ + "/brel";
    fs::create_directories(home_ + "/runtime");
    chmod((home_ + "/runtime").c_str(), 0700);
    {
      std::unique_ptr<SettingsStore> store = SettingsStore::Open(serverStore_);
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->Set(std::string(kRegHive) + "\\" + kRegRoot + "\\" + kSectionConfigure, "ThisProgramDir",
                             program_));
    }
    // The test reads the port file through the capture, as the owner's brel would.
    RegWriteString(kSectionConfigure, "ThisProgramDir", program_.c_str());
    ASSERT_TRUE(LoadThisProgramDir());
    ASSERT_EQ(CreateFolderTree(nullptr), 1);
    docs_ = dir_.Sub("docs");
    fs::create_directories(docs_);
    chmod(docs_.c_str(), 0755);
    WritePdf(docs_, "intruder", "Not yours", 3);
    WritePdf(docs_, "owner", "Invoice", 1);
    std::string why;
    ASSERT_TRUE(cupsd_.Start(dir_.Sub("cups"), serverStore_, &why)) << why;
    files_ = FaxPrinterFilesBeside(Bin());
    files_.serverBin = cupsd_.ServerBin();
  }
  void TearDown() override {
    cupsd_.Stop();
    CancelCapturePrintMode();
    CaptureProducedFax = 0;
    CaptureCoverPrint = 0;
    TempStoreTest::TearDown();
  }

  // The owner's folder belongs to the owner, whatever the test wrote into it.
  void GiveHomeToOwner() {
    chown(home_.c_str(), uid_, gid_);
    for (const auto& e : fs::recursive_directory_iterator(home_)) chown(e.path().c_str(), uid_, gid_);
  }

  int RunAsOwner(const std::vector<std::string>& argv, std::string* out) {
    SpawnCommandRunner run;
    return run.Run(LocalUser::AsUser(owner_, argv), out);
  }

  // The other user's print in the owner's name: refused by the server.
  void ExpectTheClaimedNameIsRefused() {
    SpawnCommandRunner run;
    std::string out;
    const int rc = run.Run(intruder_->Command({"lp", "-U", owner_, "-d", kFaxPrinterQueueName,
                                               docs_ + "/intruder.pdf"}),
                           &out);
    EXPECT_NE(rc, 0) << "the print server took " << intruder_->Name() << "'s job as " << owner_ << "'s: " << out;
    EXPECT_NE(out.find("Unauthorized"), std::string::npos) << out;
  }

  std::string PrinterState() {
    SpawnCommandRunner run;
    std::string out;
    run.Run({"lpstat", "-p", kFaxPrinterQueueName}, &out);
    return out;
  }

  // The server's log line for a job whose backend failed (to be tried again or not).
  bool AJobFailed() {
    return Slurp(cupsd_.Root() + "/log/error_log").find("] Backend returned status") != std::string::npos;
  }

  // Waits (bounded) until a stream is in the owner's port file, or a job failed, or the
  // printer stopped; true for a stream.
  bool WaitForStream() {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    struct stat st {};
    while (std::chrono::steady_clock::now() < deadline) {
      if (stat(g_Paths.QlFaxPortFile, &st) == 0 && st.st_size > 0) return true;
      if (AJobFailed() || PrinterState().find("disabled") != std::string::npos) return false;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The stream becomes a fax: its page count (0 when none was made).
  uint32_t CaptureFaxPages() {
    PrintCaptureThreadProc();
    if (CaptureProducedFax.exchange(0) == 0) return 0;
    faximage::FaxFileReader reader;
    if (reader.OpenFile(CapturedFileName()) != faximage::FaxReadError::None) return 0;
    return reader.PageCount();
  }

  // Waits (bounded) until the queue holds no job that has not ended.
  bool WaitForNoJobs() {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    SpawnCommandRunner run;
    while (std::chrono::steady_clock::now() < deadline) {
      std::string out;
      if (run.Run({"lpstat", "-o", kFaxPrinterQueueName}, &out) == 0 && out.empty()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // The ended jobs of the queue: one line each, with the name of its owner.
  std::vector<std::string> CompletedJobs() {
    SpawnCommandRunner run;
    std::string out;
    run.Run({"lpstat", "-W", "completed", "-o", kFaxPrinterQueueName}, &out);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }

  // Daskin prints the cover page in print mode as the owner, started as brel starts it;
  // its exit status, or -1.
  int RenderCoverPageAsOwner(const std::string& page) {
    const std::string home = home_, store = serverStore_, owner = owner_;
    const uid_t uid = uid_;
    const gid_t gid = gid_;
    return RunDaskinProgram(Bin() + "/Daskin", program_, page, [&] {
      setenv("HOME", home.c_str(), 1);
      setenv("QUENLOW_REGISTRY", store.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
      return initgroups(owner.c_str(), gid) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
    });
  }

  std::unique_ptr<LocalUser> intruder_, ownerUser_;
  std::string owner_ = "root";
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string home_, serverStore_, program_, docs_;
  PrivateCupsd cupsd_;
  FaxPrinterFiles files_;
};

std::string OwnerName(const ::testing::TestParamInfo<Owner>& info) {
  return info.param == Owner::kRoot ? "OwnerRoot" : "OwnerAUser";
}

}  // namespace

TEST_P(CupsdOtherUserTest, AnotherUsersJobInTheOwnersNameIsRefusedAndTheOwnersOwnPrintsArrive) {
  // The queue as brel adds it at its start.
  SpawnCommandRunner run;
  const FaxPrinterCheck check = CheckFaxPrinterQuietly(run, files_);
  ASSERT_EQ(check.installed, 1) << check.message;
  EXPECT_EQ(check.message, "");
  // The test wrote the store and the pages: they are the owner's.
  DaskinProgramFolder prog(home_);
  ASSERT_EQ(prog.root, program_);
  const std::string page = prog.Page("cover.cvr");
  ASSERT_EQ(coverpage::WriteCoverPageFile(page, DaskinSampleCoverPage(false)), coverpage::RtfWriteError::None);
  const std::string target = program_ + "/tmpfiles/cover_print.pcx";
  coverpage::DaskinStrucRecord rec = prog.Record(coverpage::kDaskinModePrint, page);
  rec.captureTarget = RequestCapturePrintMode(target);
  prog.WriteRecord(rec);
  GiveHomeToOwner();
  const std::string log = "; see " + cupsd_.Root() + "/log/error_log";

  ExpectTheClaimedNameIsRefused();

  // The owner's own print: the owner's one page, written as the owner.
  std::string out;
  ASSERT_EQ(RunAsOwner({"lp", "-d", kFaxPrinterQueueName, docs_ + "/owner.pdf"}, &out), 0) << out;
  ASSERT_TRUE(WaitForStream()) << "the owner's print did not arrive" << log;
  struct stat st {};
  ASSERT_EQ(stat(g_Paths.QlFaxPortFile, &st), 0);
  EXPECT_EQ(st.st_uid, uid_) << "written as the owner";
  EXPECT_EQ(CaptureFaxPages(), 1u) << "the owner's page, not the other user's three";

  // A raw print of the owner's printer stream arrives as it is.
  const std::string stream = TwoPageStream();
  std::ofstream(docs_ + "/stream.prn", std::ios::binary) << stream;
  chmod((docs_ + "/stream.prn").c_str(), 0644);
  ASSERT_EQ(RunAsOwner({"lp", "-o", "raw", "-d", kFaxPrinterQueueName, docs_ + "/stream.prn"}, &out), 0) << out;
  const std::string rawJob = JobId(out);
  ASSERT_TRUE(WaitForStream()) << "the raw job " << rawJob << " did not arrive: " << PrinterState() << log;
  const std::string arrived = Slurp(g_Paths.QlFaxPortFile);
  EXPECT_TRUE(arrived == stream) << "the stream as printed (" << stream.size() << " bytes), not " << arrived.size()
                                 << " other bytes";
  EXPECT_EQ(CaptureFaxPages(), 2u);

  // The cover page editor's render, printed as the owner through Qt and CUPS.
  ASSERT_EQ(RenderCoverPageAsOwner(page), 0);
  ASSERT_TRUE(WaitForStream()) << "the cover page render did not arrive" << log;
  PrintCaptureThreadProc();
  EXPECT_EQ(CaptureProducedFax.exchange(0), 1);
  EXPECT_EQ(CaptureCoverPrint.exchange(0), 1);
  EXPECT_EQ(CapturePrintModeOutcome(rec.captureTarget), CapturePrintOutcome::Written);

  // Every job has ended; the owner's three, and nothing else ever came.
  ASSERT_TRUE(WaitForNoJobs()) << PrinterState() << log;
  EXPECT_EQ(PrinterState().find("disabled"), std::string::npos) << PrinterState();
  EXPECT_FALSE(AJobFailed()) << log;
  const std::vector<std::string> jobs = CompletedJobs();
  EXPECT_EQ(jobs.size(), 3u) << ::testing::PrintToString(jobs);
  for (const std::string& job : jobs)
    EXPECT_NE(job.find(" " + owner_ + " "), std::string::npos) << job;
  std::set<std::string> left = FolderListing(program_ + "/qlfax");
  left.erase("contofax.prn");  // the capture's copy of the last stream
  EXPECT_EQ(left, std::set<std::string>{}) << "no stream, no part of one, is left";
}

// A queue an earlier version added without the policy: brel's start brings it to the
// policy, and from then on the claimed name is refused.
TEST_P(CupsdOtherUserTest, AQueueAddedWithoutThePolicyIsBroughtToItAtBrelsStart) {
  SpawnCommandRunner run;
  std::string out;
  ASSERT_EQ(run.Run({"lpadmin", "-p", kFaxPrinterQueueName, "-E", "-v", kFaxPrinterDeviceUri, "-P", files_.ppd, "-D",
                     kFaxPrinterDescription, "-o", "printer-is-shared=false"},
                    &out),
            0)
      << out;
  GiveHomeToOwner();
  const FaxPrinterCheck check = CheckFaxPrinterQuietly(run, files_);
  EXPECT_EQ(check.installed, 1);
  EXPECT_EQ(check.added, 0) << "the queue was there";
  EXPECT_EQ(check.message, "");

  ExpectTheClaimedNameIsRefused();
  ASSERT_EQ(RunAsOwner({"lp", "-d", kFaxPrinterQueueName, docs_ + "/owner.pdf"}, &out), 0) << out;
  ASSERT_TRUE(WaitForStream()) << "the owner's print did not arrive; see " << cupsd_.Root() << "/log/error_log";
  EXPECT_EQ(CaptureFaxPages(), 1u) << "the owner's page, not the other user's three";
  ASSERT_TRUE(WaitForNoJobs()) << PrinterState();
  EXPECT_EQ(CompletedJobs().size(), 1u) << ::testing::PrintToString(CompletedJobs());
}

INSTANTIATE_TEST_SUITE_P(Owners, CupsdOtherUserTest, ::testing::Values(Owner::kRoot, Owner::kUser), OwnerName);

// A print server without the "authenticated" policy: no queue is added that would take
// jobs in any name, and a queue that is there already is named as such; both messages say
// what the administrator adds.
class CupsdWithoutPolicyTest : public TempStoreTest {};

TEST_F(CupsdWithoutPolicyTest, NoQueueWithoutThePolicyAndTheMessageSaysWhatToAdd) {
  if (!MayAddPrinters()) GTEST_SKIP() << "this user may not add printers";
  chmod(dir_.path().c_str(), 0755);
  PrivateCupsd cupsd;
  PrivateCupsd::Options options;
  options.withoutAuthenticatedPolicy = true;
  std::string why;
  ASSERT_TRUE(cupsd.Start(dir_.Sub("cups"), store_path_, options, &why)) << why;
  FaxPrinterFiles files = FaxPrinterFilesBeside(Bin());
  files.serverBin = cupsd.ServerBin();
  SpawnCommandRunner run;

  const FaxPrinterCheck missing = CheckFaxPrinterQuietly(run, files);
  EXPECT_EQ(missing.installed, 0);
  EXPECT_EQ(IsPrinterInstalled(kFaxPrinterQueueName, run), 0) << "no queue that takes jobs in any name";
  EXPECT_EQ(missing.caption, "Adding Quenlow Print to Fax");
  EXPECT_EQ(missing.message.rfind("The [Quenlow Print to Fax] printer is not installed: the print server has no "
                                  "\"authenticated\" operation policy",
                                  0),
            0u)
      << missing.message;

  std::string out;
  ASSERT_EQ(run.Run({"lpadmin", "-p", kFaxPrinterQueueName, "-E", "-v", kFaxPrinterDeviceUri, "-P", files.ppd, "-D",
                     kFaxPrinterDescription},
                    &out),
            0)
      << out;
  const QueuePolicyAnswer answer = run.AskQueuePolicy(kFaxPrinterQueueName);
  EXPECT_TRUE(answer.answered);
  EXPECT_EQ(answer.policy, "default");
  EXPECT_EQ(answer.known, std::vector<std::string>{"default"});
  const FaxPrinterCheck open = CheckFaxPrinterQuietly(run, files);
  EXPECT_EQ(open.installed, 1);
  EXPECT_EQ(open.message.rfind("The [Quenlow Print to Fax] printer takes print jobs in any user's name: the print "
                               "server has no \"authenticated\" operation policy",
                               0),
            0u)
      << open.message;
  EXPECT_NE(open.message.find("<Policy authenticated> section of /usr/share/cups/cupsd.conf.default"),
            std::string::npos);
  cupsd.Stop();
}
