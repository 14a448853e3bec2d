/*
 * Tests the cover page editor's start-up and editing session. PlanDaskinStart picks the first step
 * and the window features from the record's mode and whether the page exists. Other cases check
 * the printer name for each version code and the time stamp text. CoverPageSession's Save, SaveAs
 * and Open get their file chooser and their writer or loader as callables, so each case counts
 * dialogs and written paths without touching disk. Only the write-back case writes a real record
 * file.
 */
#include "coverpage/daskin_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/byte_files.h"

using namespace tarvix;

using namespace coverpage;

namespace {

// For mode 0 (edit), mode 1 (print) and any other mode such as 7, this checks the window, toolbar,
// print and write-back flags. Only mode 1 sets both print flags and hides the window. Only mode 0
// writes back. A missing page gives Exit in print mode and NewDocument otherwise.
TEST(DaskinStart, PlanByModeAndPath) {
  struct Case {
    int32_t mode;
    bool exists;
    DaskinStartStep first;
    bool show, toolbars, print, writeBack;
    const char* why;
  } cases[] = {
      {0, true, DaskinStartStep::OpenCommandLine, true, true, false, true, "edit an existing page"},
      {0, false, DaskinStartStep::NewDocument, true, true, false, true, "edit: no page gives an empty document"},
      {1, true, DaskinStartStep::OpenCommandLine, false, false, true, false, "print: no window, no write-back"},
      {1, false, DaskinStartStep::Exit, false, false, true, false, "print without a page ends at once"},
      {7, true, DaskinStartStep::OpenCommandLine, true, true, false, false,
       "another mode: window and toolbar, but no write-back"},
      {7, false, DaskinStartStep::NewDocument, true, true, false, false, "another mode without a page"},
  };
  for (const Case& c : cases) {
    DaskinStrucRecord rec;
    rec.mode = c.mode;
    DaskinStartPlan p = PlanDaskinStart(rec, c.exists);
    EXPECT_EQ(p.first, c.first) << c.why;
    EXPECT_EQ(p.showWindow, c.show) << c.why;
    EXPECT_EQ(p.toolbars, c.toolbars) << c.why;
    EXPECT_EQ(p.printToFax, c.print) << c.why;
    EXPECT_EQ(p.directPrint, c.print) << c.why;
    EXPECT_EQ(p.writeBackAtExit, c.writeBack) << c.why;
  }
  // After a failed open, print mode ends, while edit and any other mode fall back to an empty
  // document.
  EXPECT_EQ(DaskinStepAfterFailedOpen(1), DaskinStartStep::Exit);
  EXPECT_EQ(DaskinStepAfterFailedOpen(0), DaskinStartStep::NewDocument);
  EXPECT_EQ(DaskinStepAfterFailedOpen(5), DaskinStartStep::NewDocument);
}

TEST(DaskinStart, FaxPrinterNameByVersionCode) {
  const char* names[] = {"Quenlow Print to Fax",    "Quenlow Print to Fax",    "Quenlow Print to Fax",
                         "Quenlow Print to Fax",    "Quenlow NT Print to Fax", "Quenlow NT Print to Fax",
                         "Quenlow NT Print to Fax", "Quenlow NT Print to Fax", "Quenlow NT Print to Fax",
                         "Quenlow Vista Fax"};
  // Codes 0 to 3 share the first name, 4 to 8 the second and 9 the third; the Linux code maps to
  // the first.
  for (int code = 0; code < 10; ++code) EXPECT_STREQ(DaskinFaxPrinterName(code), names[code]) << code;
  EXPECT_STREQ(DaskinFaxPrinterName(kDaskinLinuxVersionCode), "Quenlow Print to Fax");
}

TEST(DaskinStart, TimeStampText) {
  std::tm t = {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 17;
  t.tm_min = 4;
  t.tm_sec = 9;
  // tm_mon is zero-based, so 0 prints as "01". The year shows two digits (2026 gives "26", 2000
  // gives "00"), and hours are 24-hour, so 17 stays 17.
  EXPECT_EQ(DaskinTimeStampText(t), "01/05/26, 17:04:09");
  t.tm_year = 2000 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 0;
  t.tm_min = 0;
  t.tm_sec = 0;
  EXPECT_EQ(DaskinTimeStampText(t), "12/31/00, 00:00:00");
}

struct Recorder {
  std::vector<std::string> written;
  bool succeed = true;
  std::function<bool(const std::string&)> Writer() {
    return [this](const std::string& p) {
      written.push_back(p);
      return succeed;
    };
  }
};

std::function<std::optional<std::string>()> Chooses(std::optional<std::string> v, int* asked) {
  return [v, asked]() {
    ++*asked;
    return v;
  };
}

// The default record file lies in a folder that does not exist, so a session from here cannot
// write back.
CoverPageSession EditSession(const std::string& path, const std::string& recordFile = "/nonexistent/x") {
  DaskinStrucRecord rec;
  rec.SetCoverPagePath(path);
  DaskinFolders f;
  f.recordFile = recordFile;
  return CoverPageSession(rec, f);
}

TEST(CoverPageSession, SaveWritesUnderTheRecordPathWithoutAsking) {
  CoverPageSession s = EditSession("/p/messages/a.cvr");
  Recorder w;
  int asked = 0;
  // The page already has a path, so the chooser is never called and its path is ignored.
  EXPECT_TRUE(s.Save(Chooses("/other.cvr", &asked), w.Writer()));
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(w.written.size(), 1u);
  EXPECT_EQ(w.written[0], "/p/messages/a.cvr");
  EXPECT_EQ(s.Record().savedFlag, 1);
}

TEST(CoverPageSession, UntitledSaveAsksAndCancelDoesNothing) {
  CoverPageSession s = EditSession("/p/messages/a.cvr");
  s.BeginNew();
  Recorder w;
  int asked = 0;
  // After BeginNew the session is untitled, so Save must ask. A cancel returns false, writes
  // nothing and leaves the session untitled.
  EXPECT_FALSE(s.Save(Chooses(std::nullopt, &asked), w.Writer()));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(w.written.empty());
  EXPECT_EQ(s.Record().savedFlag, 0) << "a cancelled dialog does not set the flag";
  EXPECT_TRUE(s.Untitled());
  EXPECT_TRUE(s.Save(Chooses("/p/messages/new.cvr", &asked), w.Writer()));
  EXPECT_EQ(s.Record().CoverPagePath(), "/p/messages/new.cvr");
  EXPECT_FALSE(s.Untitled());
}

TEST(CoverPageSession, FailedSaveSetsTheFlagButKeepsThePath) {
  CoverPageSession s = EditSession("/p/messages/a.cvr");
  Recorder w;
  w.succeed = false;
  int asked = 0;
  // Per the expectations, a failed write still sets savedFlag to 1 but does not take the chosen
  // path.
  EXPECT_FALSE(s.SaveAs(Chooses("/p/messages/b.cvr", &asked), w.Writer()));
  EXPECT_EQ(s.Record().savedFlag, 1);
  EXPECT_EQ(s.Record().CoverPagePath(), "/p/messages/a.cvr");
}

TEST(CoverPageSession, OpenTakesThePathOnlyWhenItLoads) {
  CoverPageSession s = EditSession("/p/messages/a.cvr");
  s.BeginNew();
  int asked = 0;
  // When the loader fails, the old path stays and the session remains untitled.
  EXPECT_FALSE(s.Open(Chooses("/p/messages/b.cvr", &asked), [](const std::string&) { return false; }));
  EXPECT_EQ(s.Record().CoverPagePath(), "/p/messages/a.cvr");
  EXPECT_TRUE(s.Untitled());
  EXPECT_TRUE(s.Open(Chooses("/p/messages/b.cvr", &asked), [](const std::string&) { return true; }));
  EXPECT_EQ(s.Record().CoverPagePath(), "/p/messages/b.cvr");
  EXPECT_FALSE(s.Untitled());
  EXPECT_EQ(s.Record().savedFlag, 0) << "opening is not saving";
}

TEST(CoverPageSession, WriteBackOnlyInEditMode) {
  ScratchDir dir("daskinapp");
  std::string file = dir / "DaskinStruc.tmp";
  // Each pass removes the file first, so the existence check reflects only this mode. Only mode 0
  // writes, and its record must carry savedFlag 1, the unchanged callerWindow and the saved path.
  for (int32_t mode : {0, 1, 2}) {
    std::filesystem::remove(file);
    DaskinStrucRecord rec;
    rec.mode = mode;
    rec.callerWindow = 0xCAFE;
    DaskinFolders f = DaskinFoldersFrom(dir / "");
    f.recordFile = file;
    CoverPageSession s(rec, f);
    Recorder w;
    int asked = 0;
    s.SaveAs(Chooses("/p/messages/c.cvr", &asked), w.Writer());
    EXPECT_EQ(s.WriteBackAtExit(), mode == 0) << mode;
    EXPECT_EQ(std::filesystem::exists(file), mode == 0) << mode;
    if (mode == 0) {
      DaskinStrucRecord back;
      ASSERT_EQ(ReadDaskinRecordFile(file, &back), DaskinReadResult::Whole);
      EXPECT_EQ(back.savedFlag, 1);
      EXPECT_EQ(back.callerWindow, 0xCAFEu);
      EXPECT_EQ(back.CoverPagePath(), "/p/messages/c.cvr");
    }
  }
  // A record file that cannot be written is skipped without a fault.
  CoverPageSession s = EditSession("/a.cvr", "/nonexistent-folder-for-test/DaskinStruc.tmp");
  EXPECT_FALSE(s.WriteBackAtExit());
}

}  // namespace
