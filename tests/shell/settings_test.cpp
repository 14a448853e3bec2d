/*
 * Tests for how settings move between the fixture's temporary store and the globals g_Settings and
 * g_Paths. Raw values are written with RegWriteString, the program folder is set through
 * ThisProgramDir or MakeProgramFolder, and then LoadSettings, LoadSetting or ApplySetting(s) fill
 * memory. Calling ResetSettingsToDefaults before a second LoadSettings plays the part of a new
 * start. Text settings are read through Texts() copies and changed only through ChangeTexts or an
 * apply. The Stored helper then checks what reached the store, apart from what memory holds.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "support/temp_store.h"

using namespace tarvix;

namespace {

class SettingsTest : public TempStoreTest {
 protected:
  // Reads the raw stored text of one Configure value. It returns "<missing>" when there is no
  // current store or the name was never written, so a case can tell an unstored value from a
  // stored empty string.
  std::string Stored(const char* name) {
    std::string v;
    SettingsStore* s = SettingsStore::Current();
    if (!s || !s->Get(RegKeyPath(kSectionConfigure), name, &v)) return "<missing>";
    return v;
  }
  // True only when the path exists and is a directory. A plain file at that path gives false.
  static bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
};

// With nothing stored the load fails, and a relative path fails too. Trailing slashes, spaces, CR
// and LF are trimmed, so "/opt/brel// \r\n" becomes "/opt/brel".
TEST_F(SettingsTest, ProgramDirMustBeSetAndAbsolute) {
  EXPECT_FALSE(LoadThisProgramDir());
  RegWriteString(kSectionConfigure, "ThisProgramDir", "relative/brel");
  EXPECT_FALSE(LoadThisProgramDir());
  RegWriteString(kSectionConfigure, "ThisProgramDir", "/opt/brel// \r\n");
  EXPECT_TRUE(LoadThisProgramDir());
  EXPECT_STREQ(g_Paths.ThisProgramDir, "/opt/brel");
}

// The empty entry in the list checks P itself. Each file path in g_Paths is derived from P, and a
// prompter count of 0 means building the tree showed no error box.
TEST_F(SettingsTest, FolderTreeIsBuiltUnderTheProgramFolder) {
  std::string P = MakeProgramFolder();
  for (const char* sub :
       {"", "/eventlog", "/queue", "/sessions", "/messages", "/faxnums", "/faxin", "/faxout", "/tmpfiles",
        "/data", "/data/faxaccum", "/help/images/dialogs", "/help/images/menus", "/help/images/ui", "/qlfax"})
    EXPECT_TRUE(IsDir(P + sub)) << sub;
  EXPECT_EQ(std::string(g_Paths.FutureSendQueue), P + "/queue/sendfut.q");
  EXPECT_EQ(std::string(g_Paths.SendNowQueueTmp), P + "/queue/sendnow.tmp");
  EXPECT_EQ(std::string(g_Paths.OutBoxLog), P + "/eventlog/eventout.log");
  EXPECT_EQ(std::string(g_Paths.InBoxLogTmp), P + "/eventlog/eventin.tmp");
  EXPECT_EQ(std::string(g_Paths.QlFaxPortFile), P + "/qlfax/fax");
  EXPECT_EQ(std::string(g_Paths.GlobalFaxBookPattern), P + "/faxnums/global*.fbk");
  EXPECT_EQ(prompter_.Count(), 0u);
}

// Two obstacles are set up: a plain file named faxin where a folder belongs, and a folder at
// qlfax/fax where the port file's path points.
TEST_F(SettingsTest, AFileWhereAFolderBelongsIsReplacedAndAPortFolderRemoved) {
  std::string P = dir_.Sub("brel");
  ASSERT_EQ(mkdir(P.c_str(), 0755), 0);
  std::ofstream(P + "/faxin") << "in the way";
  ASSERT_EQ(mkdir((P + "/qlfax").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((P + "/qlfax/fax").c_str(), 0755), 0);
  RegWriteString(kSectionConfigure, "ThisProgramDir", P.c_str());
  ASSERT_TRUE(LoadThisProgramDir());
  ASSERT_EQ(CreateFolderTree(nullptr), 1);
  EXPECT_TRUE(IsDir(P + "/faxin"));
  struct stat st;
  // After the tree is built nothing at all exists at qlfax/fax, neither file nor folder.
  EXPECT_NE(stat((P + "/qlfax/fax").c_str(), &st), 0) << "the port file must not be a folder";
}

// The path is absolute, so LoadThisProgramDir accepts it. Creating it under /proc fails, and the
// one error box names the first level that could not be made, "/proc/tarvix-no-such", not the full
// path.
TEST_F(SettingsTest, AFolderThatCannotBeMadeGivesMain18) {
  RegWriteString(kSectionConfigure, "ThisProgramDir", "/proc/tarvix-no-such/brel");
  ASSERT_TRUE(LoadThisProgramDir());
  EXPECT_EQ(CreateFolderTree(nullptr), 0);
  ASSERT_GE(prompter_.Count(), 1u);
  PromptRequest r = prompter_.Last();
  EXPECT_EQ(r.caption, "Tarvix for Windows");
  EXPECT_EQ(r.text, "Main18, The Path you Specified:\n/proc/tarvix-no-such\ncould not be created.");
  EXPECT_EQ(r.icon, PromptIcon::kError);

  prompter_.Clear();
  // With a third argument of 0 the failure is silent. With 1, a path holding a 300-character name
  // fails and shows exactly one box.
  EXPECT_EQ(CreatePath(nullptr, "/proc/tarvix-no-such/x", 0), 0);
  EXPECT_EQ(prompter_.Count(), 0u) << "show-error 0 stays silent";
  std::string too_long = dir_.path() + "/" + std::string(300, 'a');
  EXPECT_EQ(CreatePath(nullptr, too_long.c_str(), 1), 0);
  EXPECT_EQ(prompter_.Count(), 1u);
}

// Numeric and text defaults of a fresh start. The e-mail fields stay empty, so EmailIsSetUp is
// false, and the sample file paths are built under the program folder.
TEST_F(SettingsTest, EmptyStoreLoadsTheDefaults) {
  std::string P = MakeProgramFolder();
  ASSERT_EQ(LoadSettings(), 1);
  const SettingsGlobals& S = g_Settings;
  const auto T = g_Settings.Texts();
  EXPECT_EQ(S.Modem1Usage, 3);
  EXPECT_EQ(S.Modem1SndModemNameIdx, 6500);
  EXPECT_EQ(S.Modem1SecondsUntilReDial, 3);
  EXPECT_EQ(S.Dither, 2);
  EXPECT_EQ(S.WinInteraction, 500);
  EXPECT_EQ(S.LogAction, 2);
  EXPECT_EQ(S.InstallingTheProgram, 1u);
  EXPECT_EQ(S.SecondsBetweenPop3, 55u);
  EXPECT_EQ(S.InsertMergeFieldsDlgFont, 2u);
  EXPECT_STREQ(T->Modem1ExitString, "AT&F");
  EXPECT_STREQ(T->InternationalAccess, "011");
  EXPECT_STREQ(T->LocalCountryCode, "1");
  EXPECT_STREQ(T->EmailSubject, "Fax attached to email message");
  EXPECT_STREQ(T->EmailServePassword, "") << "the example password is a hint, never a value";
  EXPECT_STREQ(T->EmailServer, "") << "e-mail is not set up until the user gives a server";
  EXPECT_FALSE(EmailIsSetUp());
  EXPECT_EQ(std::string(T->DftFaxBook), P + "/faxnums/sample.fbk");
  EXPECT_EQ(std::string(T->DftFax), P + "/sample.dcx");
  EXPECT_EQ(std::string(T->DftCvr), P + "/messages/sample.cvr");
  EXPECT_EQ(std::string(T->EmailMessageFile), P + "/messages/faxmsg.txt");
  // The message file named by default does not exist yet, so loading also writes its default path
  // back into the store.
  EXPECT_EQ(Stored("EmailMessageFile"), P + "/messages/faxmsg.txt") << "a missing message file is reset";
}

// Each stored value tests a different load rule: width truncation, range correction, a correction
// written back or kept in memory only, C number notations, a text that is not a number, digit
// filtering, and texts sharing one buffer.
TEST_F(SettingsTest, StoredValuesAreLoadedInTheirWidthAndCorrected) {
  MakeProgramFolder();
  struct {
    const char* name;
    const char* value;
  } stored[] = {
      {"Modem1Usage", "259"},
      {"Modem1SecondsUntilReDial", "65537"},
      {"SendType", "7"},
      {"SubjectFromSendFaxBox", "5"},
      {"ForwardFaxToEmail", "1"},
      {"Modem1SendByEmailOk", "0"},
      {"ForwardFaxToFax", "1"},
      {"Modem1OurTSI_CSI", "+1 (555) 010-99"},
      {"WinInteraction", "-20"},
      {"TimeFormat", "0x0"},
      {"FaxFromName", "Ann"},
      {"SpeedDialFaxNum3", "555-3"},
      {"CurrentRecipient", "Bob"},
      {"CurrentFaxNumber", "555-1000"},
      {"DateFormat", "not a number"},
      {"EventSendHandle", "123"},
  };
  // Each raw write must succeed (return 1) before loading starts.
  for (auto& s : stored) ASSERT_EQ(RegWriteString(kSectionConfigure, s.name, s.value), 1);
  // The message file is created inside the program folder, so it exists when loaded and must be
  // kept.
  std::string msg = dir_.Sub("brel/messages/mine.txt");
  std::ofstream(msg) << "hello";
  RegWriteString(kSectionConfigure, "EmailMessageFile", msg.c_str());

  ASSERT_EQ(LoadSettings(), 1);
  const SettingsGlobals& S = g_Settings;
  const auto T = g_Settings.Texts();
  // 259 is 256 + 3, so the byte keeps 3. Likewise 65537 is 65536 + 1, so the 16-bit value keeps 1.
  EXPECT_EQ(S.Modem1Usage, 3) << "a byte keeps the low 8 bits";
  EXPECT_EQ(S.Modem1SecondsUntilReDial, 1);
  // SendType 7 is corrected to 0 and the corrected value is also written back to the store.
  EXPECT_EQ(S.SendType, 0u);
  EXPECT_EQ(Stored("SendType"), "0");
  EXPECT_EQ(S.SubjectFromSendFaxBox, 1);
  EXPECT_EQ(Stored("SubjectFromSendFaxBox"), "5") << "corrected in memory only";
  // This loads as 1 although 0 was stored.
  EXPECT_EQ(S.Modem1SendByEmailOk, 1u);
  EXPECT_EQ(S.ForwardFaxToFax, 0) << "no forward number";
  // Only the digits of "+1 (555) 010-99" are kept: 1, 555, 010, 99 give "155501099".
  EXPECT_STREQ(T->Modem1OurTSI_CSI, "155501099");
  EXPECT_EQ(S.WinInteraction, -20);
  EXPECT_EQ(S.TimeFormat, 0);
  EXPECT_EQ(S.DateFormat, 1) << "not a number keeps the default";
  EXPECT_STREQ(T->FaxFromName, "Ann");
  EXPECT_STREQ(T->SpeedDial[2].FaxNum, "555-3");
  EXPECT_STREQ(T->SpeedDial[0].FaxNum, "");
  EXPECT_STREQ(T->CurrentRecipient(), "Bob");
  // CurrentRecipient() and PickedFaxBookEntry.Recipient are the same storage, so one stored name
  // shows through both.
  EXPECT_STREQ(T->PickedFaxBookEntry.Recipient, "Bob") << "one storage with the picked entry";
  EXPECT_STREQ(T->PickedFaxBookEntry.FaxNumber, "555-1000");
  EXPECT_EQ(S.EventSendHandle, 123u);
  EXPECT_EQ(std::string(T->EmailMessageFile), msg) << "an existing message file is kept";
}

// This is the counterpart of the correction above: with a forward number stored, ForwardFaxToFax
// stays at 1.
TEST_F(SettingsTest, ForwardToFaxWithANumberStaysOn) {
  MakeProgramFolder();
  RegWriteString(kSectionConfigure, "ForwardFaxToFax", "1");
  RegWriteString(kSectionConfigure, "ForwardFaxToFaxFaxNumber", "555");
  LoadSettings();
  EXPECT_EQ(g_Settings.ForwardFaxToFax, 1);
}

// Buffers of 21 and 80 bytes hold 20 and 79 characters plus the terminator, so longer stored texts
// are cut.
TEST_F(SettingsTest, OverlongTextsAreCutToTheirBuffers) {
  MakeProgramFolder();
  std::string id(50, '7');
  RegWriteString(kSectionConfigure, "Modem1OurTSI_CSI", id.c_str());
  std::string name(200, 'n');
  RegWriteString(kSectionConfigure, "FaxFromName", name.c_str());
  LoadSettings();
  EXPECT_EQ(strlen(g_Settings.Texts()->Modem1OurTSI_CSI), 20u);
  EXPECT_EQ(strlen(g_Settings.Texts()->FaxFromName), 79u);
}

// SaveRuntimeSettings writes the values changed during the run. It also stores
// InstallingTheProgram as 0 and clears it in memory, so the next start is not treated as an
// install.
TEST_F(SettingsTest, RuntimeSettingsAreSaved) {
  MakeProgramFolder();
  LoadSettings();
  g_Settings.ChangeTexts([](TextSettings& t) {
    SafeStrCpy(t.DftFax, "/x/last.dcx");
    SafeStrCpy(t.GlobalPhoneNumber, "5551234");
  });
  g_Settings.WinInteraction = -7;
  g_Settings.SendFaxByInternet = 1;
  SaveRuntimeSettings();
  EXPECT_EQ(Stored("DftFax"), "/x/last.dcx");
  EXPECT_EQ(Stored("GlobalPhoneNumber"), "5551234");
  EXPECT_EQ(Stored("WinInteraction"), "-7");
  EXPECT_EQ(Stored("SendFaxByInternet"), "1");
  // Modem1SendByEmailOk is among the values saved, stored as "1" here.
  EXPECT_EQ(Stored("Modem1SendByEmailOk"), "1");
  EXPECT_EQ(Stored("InstallingTheProgram"), "0");
  EXPECT_EQ(g_Settings.InstallingTheProgram, 0u);
  // A second start reads them back.
  ResetSettingsToDefaults();
  LoadSettings();
  EXPECT_STREQ(g_Settings.Texts()->DftFax, "/x/last.dcx");
  EXPECT_EQ(g_Settings.WinInteraction, -7);
}

}  // namespace

namespace {

// The table against the layout the store and the other programs expect (our own literal
// copy: the table must not be its own check).
TEST_F(SettingsTest, TheTableGivesEachSettingItsKindWidthAndDefault) {
  // Expected layout: width is the size in bytes, and text widths include the terminator (21 holds
  // 20 digits). default_text is what SettingText reports after a fresh start.
  struct Row {
    const char* name;
    SettingKind kind;
    size_t width;
    const char* default_text;  // SettingText of a fresh start
  } rows[] = {
      {"PaintProgram", SettingKind::kText, 261, ""},             // first in load order
      {"Modem1Usage", SettingKind::kByte, 1, "3"},               // send and receive
      {"Modem1SecondsUntilReDial", SettingKind::kWord, 2, "3"},  // 16-bit
      {"Modem1OurTSI_CSI", SettingKind::kText, 21, ""},          // 20 digits
      {"Modem1ExitString", SettingKind::kText, 128, "AT&F"},     // a non-empty text default
      {"Modem1SndModemNameIdx", SettingKind::kWord, 2, "6500"},  // none chosen
      {"EventSendHandle", SettingKind::kUlong, 4, "0"},          // counter
      {"FaxFromName", SettingKind::kText, 80, ""},               // an odd buffer size
      {"PrintFaxPrnDrv", SettingKind::kText, 181, ""},           // printer name
      {"WinInteraction", SettingKind::kInt, 4, "500"},           // signed
      {"LocalCountryCode", SettingKind::kText, 32, "1"},         // number rules
      {"CurrentRecipient", SettingKind::kText, 129, ""},         // the picked entry
      {"SpeedDialVoiceNum4", SettingKind::kText, 129, ""},       // built name "%s%u"
      {"GlobalPhoneNumber", SettingKind::kText, 129, ""},        // the dial pad
      {"CurrentFromName", SettingKind::kText, 81, ""},           // 80 characters
      {"SubjectFromSendFaxBox", SettingKind::kInt, 4, "1"},      // signed
      {"EmailServePassword", SettingKind::kText, 64, ""},
      {"ForwardFaxToFaxByInternet", SettingKind::kInt, 4, "0"},  // last in load order
  };
  // Each row must be found by name, with a matching kind and width, and must give its default as
  // text.
  for (const Row& r : rows) {
    const SettingRow* row = FindSetting(r.name);
    ASSERT_NE(row, nullptr) << r.name;
    EXPECT_EQ(row->kind, r.kind) << r.name;
    EXPECT_EQ(row->width, r.width) << r.name;
    std::string text;
    ASSERT_TRUE(SettingText(r.name, &text));
    EXPECT_EQ(text, r.default_text) << r.name;
  }
  // The first and last rows pin the load order at both ends.
  EXPECT_STREQ(SettingTable().front().name, "PaintProgram");
  EXPECT_STREQ(SettingTable().back().name, "ForwardFaxToFaxByInternet");
  // ThisProgramDir is not a table row; it is read only through LoadThisProgramDir.
  EXPECT_EQ(FindSetting("ThisProgramDir"), nullptr) << "written by the setup, read on its own";
  EXPECT_EQ(FindSetting("NoSuchValue"), nullptr);
  std::string text;
  EXPECT_FALSE(SettingText("NoSuchValue", &text));
  // An unknown name fails in all three lookups instead of yielding an empty value.
  EXPECT_FALSE(LoadSetting("NoSuchValue"));
}

// Every row: a value applied as a settings dialog would is stored, and a fresh start loads
// it back. Rows whose loading corrects the value are proved by their own cases.
TEST_F(SettingsTest, EverySettingAppliedIsStoredAndLoadedBack) {
  // Walks the whole table: each name appears once, and FindSetting returns that very row (compared
  // by address).
  MakeProgramFolder();
  std::set<std::string> names;
  std::vector<std::pair<std::string, std::string>> applied;
  int i = 0;
  for (const SettingRow& row : SettingTable()) {
    EXPECT_TRUE(names.insert(row.name).second) << "named twice: " << row.name;
    EXPECT_EQ(FindSetting(row.name), &row);
    // i counts every row, skipped ones included, so each applied value differs from the others.
    ++i;
    // Rows with other corrections would change the value on load; their own cases cover them.
    if (row.correction != SettingCorrection::kNone && row.correction != SettingCorrection::kKeepDigits)
      continue;
    std::string value;
    switch (row.kind) {
      case SettingKind::kByte:
        // The values are chosen to fit each kind unchanged. 100 + i % 100 stays in 100..199 for a
        // byte. 40000 + i exceeds the signed 16-bit range. 3000000000 + i exceeds the signed
        // 32-bit range. Kind int gets negatives such as -1005 for i = 5. Texts get plain digits,
        // so KeepDigits rows keep them whole.
        value = std::to_string(100 + i % 100);
        break;
      case SettingKind::kWord:
        value = std::to_string(40000 + i);
        break;
      case SettingKind::kUlong:
        value = std::to_string(3000000000u + i);
        break;
      case SettingKind::kInt:
        value = std::to_string(-1000 - i);
        break;
      case SettingKind::kText:
        value = std::to_string(5550000 + i);
        break;
    }
    ASSERT_TRUE(ApplySetting(row.name, value)) << row.name;
    applied.emplace_back(row.name, value);
  }
  // More than 120 rows must have been applied.
  EXPECT_GT(applied.size(), 120u);
  ResetSettingsToDefaults();
  ASSERT_EQ(LoadSettings(), 1);
  // After the simulated restart, each applied value must read back unchanged both from memory and
  // from the store.
  for (const auto& [name, value] : applied) {
    std::string loaded;
    ASSERT_TRUE(SettingText(name, &loaded));
    EXPECT_EQ(loaded, value) << name;
    EXPECT_EQ(Stored(name.c_str()), value) << name;
  }
}

// Cases with a null in_memory only check the return value. Only accepted values are checked in the
// store.
TEST_F(SettingsTest, ApplyKeepsTheWidthAndRefusesWhatIsNoNumber) {
  MakeProgramFolder();
  const std::string long_name(200, 'n');
  struct Case {
    const char* name;
    const char* value;
    bool ok;
    const char* in_memory;
    const char* why;
  } cases[] = {
      {"Modem1Usage", "259", true, "3", "a byte keeps the low 8 bits"},
      {"Modem1SecondsUntilReDial", "65537", true, "1", "a 16-bit value keeps the low 16"},
      {"TopMost", "0x10", true, "16", "unsigned texts take the C notations"},
      {"WinInteraction", "-20", true, "-20", "signed"},
      {"DateFormat", "not a number", false, "1", "nothing changes"},
      {"FaxFromName", long_name.c_str(), true, nullptr, "cut to 79 characters"},
      {"NoSuchValue", "1", false, nullptr, "unknown name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ApplySetting(c.name, c.value), c.ok) << c.why;
    if (!c.in_memory) continue;
    std::string text;
    ASSERT_TRUE(SettingText(c.name, &text));
    EXPECT_EQ(text, c.in_memory) << c.why;
    if (c.ok) EXPECT_EQ(Stored(c.name), c.in_memory) << c.why;
  }
  EXPECT_EQ(strlen(g_Settings.Texts()->FaxFromName), 79u);
  // A refused apply writes nothing to the store.
  EXPECT_EQ(Stored("DateFormat"), "<missing>");

  // Several at once: one refused name changes none of them.
  EXPECT_FALSE(ApplySettings({{"LocalAreaCode", "030"}, {"Modem1Rings", "x"}}));
  // A refused value in a batch leaves the accepted one unapplied as well: LocalAreaCode stays
  // empty until the whole batch is valid.
  EXPECT_STREQ(g_Settings.Texts()->LocalAreaCode, "");
  EXPECT_TRUE(ApplySettings({{"LocalAreaCode", "030"}, {"Modem1Rings", "4"}}));
  EXPECT_STREQ(g_Settings.Texts()->LocalAreaCode, "030");
  EXPECT_EQ(g_Settings.Modem1Rings, 4);
}

// LoadSetting applies the same correction for one value as the full load. SendType 7 becomes 0 and
// is written back, and "+49 (30) 1234" keeps only the digits 49301234.
TEST_F(SettingsTest, LoadingOneSettingAppliesItsCorrection) {
  MakeProgramFolder();
  RegWriteString(kSectionConfigure, "SendType", "7");
  RegWriteString(kSectionConfigure, "Modem1OurTSI_CSI", "+49 (30) 1234");
  RegWriteString(kSectionConfigure, "Pop3Server", "pop.example.net");
  ASSERT_TRUE(LoadSetting("SendType"));
  ASSERT_TRUE(LoadSetting("Modem1OurTSI_CSI"));
  ASSERT_TRUE(LoadSetting("Pop3Server"));
  EXPECT_EQ(g_Settings.SendType, 0u);
  EXPECT_EQ(Stored("SendType"), "0");
  EXPECT_STREQ(g_Settings.Texts()->Modem1OurTSI_CSI, "49301234");
  EXPECT_STREQ(g_Settings.Texts()->Pop3Server, "pop.example.net");
  // EmailServer was not named in a LoadSetting call, so it keeps its default.
  EXPECT_STREQ(g_Settings.Texts()->EmailServer, "") << "the others stay";
}

// Placeholder values in the store load as empty, so e-mail counts as not set up.
TEST_F(SettingsTest, AStoreHoldingTheEmailPlaceholdersReadsAsNotSetUp) {
  MakeProgramFolder();
  // What earlier versions stored as values at the first start.
  RegWriteString(kSectionConfigure, "EmailServer", "smtp.example.com:587");
  RegWriteString(kSectionConfigure, "Pop3Server", "pop.example.com");
  RegWriteString(kSectionConfigure, "EmailServeUsername", "Enter_Your_Username@example.com");
  RegWriteString(kSectionConfigure, "EmailServePassword", "owuwy_ttbu_jjvzz_Hflqsapr_bqs");
  ResetSettingsToDefaults();
  LoadSettings();
  const auto t = g_Settings.Texts();
  EXPECT_STREQ(t->EmailServer, "");
  EXPECT_STREQ(t->Pop3Server, "");
  EXPECT_STREQ(t->EmailServeUsername, "");
  EXPECT_STREQ(t->EmailServePassword, "");
  EXPECT_FALSE(EmailIsSetUp());
  // A real server is kept, and so is delivery by MX without one.
  RegWriteString(kSectionConfigure, "EmailServer", "mail.example.net:587");
  ResetSettingsToDefaults();
  LoadSettings();
  EXPECT_STREQ(g_Settings.Texts()->EmailServer, "mail.example.net:587");
  EXPECT_TRUE(EmailIsSetUp());
  // An empty server with SendType 1 still counts as set up.
  RegWriteString(kSectionConfigure, "EmailServer", "");
  RegWriteString(kSectionConfigure, "SendType", "1");
  ResetSettingsToDefaults();
  LoadSettings();
  EXPECT_TRUE(EmailIsSetUp());
}

// Texts() hands out a copy that ChangeTexts never writes. ChangeTexts builds a new copy with every
// other field carried over.
TEST_F(SettingsTest, AReaderKeepsItsCopyWhileTheTextsChange) {
  ASSERT_TRUE(ApplySetting("GlobalPhoneNumber", "5550100"));
  const auto before = g_Settings.Texts();
  g_Settings.ChangeTexts([](TextSettings& t) { SafeStrCpy(t.GlobalPhoneNumber, "5550199"); });
  EXPECT_STREQ(before->GlobalPhoneNumber, "5550100") << "a copy taken is never written";
  EXPECT_STREQ(g_Settings.Texts()->GlobalPhoneNumber, "5550199");
  EXPECT_STREQ(g_Settings.Texts()->Modem1ExitString, "AT&F") << "the rest is carried over";
}

}  // namespace
