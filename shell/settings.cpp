/*
 * Every stored setting of section Configure is one row of kSettingRows. Each row holds the name,
 * kind, width and default, accessors for a number member of SettingsGlobals or a text field of
 * TextSettings, and its fallback, correction and save rules. Loading, correcting, saving, lookup
 * by name and applying new values all walk that table. Texts live in a shared TextSettings that is
 * copied, changed and published whole; numbers sit in g_Settings and are set one at a time. The
 * file also builds g_Paths, creates the program folders with owner-only modes, and keeps the
 * e-mail placeholder rules.
 */
#include "shell/settings.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "platform/settings_store.h"
#include "shell/captions.h"
#include "shell/registry.h"
#include "shell/utils.h"

namespace tarvix {

namespace {

// ---- Building rows: the member a row names, its kind and its width are checked here ----

// The member type of each number kind, in the order of SettingKind.
template <SettingKind K>
using NumberOfKind =
    std::tuple_element_t<static_cast<size_t>(K), std::tuple<uint8_t, uint16_t, uint32_t, int32_t>>;

// The member's value_type, the same type its load and store use.
template <auto M>
using NumberOf = typename std::remove_cvref_t<decltype(std::declval<SettingsGlobals&>().*M)>::value_type;

template <auto M>
int64_t GetNumber(const SettingsGlobals& s) {
  // The value is widened to int64_t so one getter signature serves all four widths, the signed
  // 32-bit kind included.
  return (s.*M).load();
}
// The value keeps the low bits of the member's width.
template <auto M>
void SetNumber(SettingsGlobals& s, int64_t v) {
  (s.*M).store(static_cast<NumberOf<M>>(v));
}

template <SettingKind K, auto M>
constexpr SettingRow Number(const char* name, int64_t default_value) {
  // A row whose kind names another type than its member fails to compile; NUMBER(kByte, X) on a
  // uint16_t member is rejected here.
  static_assert(std::is_same_v<NumberOf<M>, NumberOfKind<K>>, "kind and member differ");
  SettingRow r;
  r.name = name;
  r.kind = K;
  r.width = sizeof(NumberOf<M>);
  r.number_default = default_value;
  r.get_number = &GetNumber<M>;
  r.set_number = &SetNumber<M>;
  return r;
}

// Where a text lives in TextSettings (Of reads it, At changes it): a member, a field of a
// speed dial, a field of the picked entry.
template <auto M>
struct Member {
  static constexpr const char* Of(const TextSettings& t) { return t.*M; }
  static constexpr char* At(TextSettings& t) { return t.*M; }
  // kSize is the size of the char array member, which Text compares with the width written in the
  // row.
  static constexpr size_t kSize = sizeof(std::declval<TextSettings&>().*M);
};
template <int I, auto M>
struct SpeedDialField {
  static constexpr const char* Of(const TextSettings& t) { return t.SpeedDial[I].*M; }
  static constexpr char* At(TextSettings& t) { return t.SpeedDial[I].*M; }
  static constexpr size_t kSize = sizeof(std::declval<SpeedDialEntry&>().*M);
};
template <auto M>
struct PickedField {
  static constexpr const char* Of(const TextSettings& t) { return t.PickedFaxBookEntry.*M; }
  static constexpr char* At(TextSettings& t) { return t.PickedFaxBookEntry.*M; }
  static constexpr size_t kSize = sizeof(std::declval<PickedFaxBookEntryRecord&>().*M);
};

template <class Place, size_t Width>
constexpr SettingRow Text(const char* name, const char* default_text) {
  // TEXT(PaintProgram, 261, "") compiles only when PaintProgram is a char[261], so the width used
  // for cutting and reading always matches the buffer.
  static_assert(Place::kSize == Width, "width and member differ");
  SettingRow r;
  r.name = name;
  r.kind = SettingKind::kText;
  r.width = Width;
  r.text_default = default_text;
  r.text_of = &Place::Of;
  r.text_at = &Place::At;
  return r;
}

// #member makes the stored value's name exactly the member's name, so renaming a member also
// renames what is read from the store.
#define NUMBER(kind, member, default_value) \
  Number<SettingKind::kind, &SettingsGlobals::member>(#member, default_value)
#define TEXT(member, width, default_text) Text<Member<&TextSettings::member>, width>(#member, default_text)
#define SPEED_DIAL(n, field) \
  Text<SpeedDialField<n - 1, &SpeedDialEntry::field>, 129>("SpeedDial" #field #n, "").EmptiedFirst()
// Picked-entry fields take an explicit stored name instead of the member's name.
#define PICKED(name, field) Text<PickedField<&PickedFaxBookEntryRecord::field>, 129>(name, "").EmptiedFirst()

using C = SettingCorrection;
using Save = SettingSave;
using P = ProgramPaths;

// Every setting of section Configure, in load order: kind, member (named as the stored
// value), default, width for texts, then what LoadSettings and SaveRuntimeSettings do
// beyond reading and writing it.
constexpr SettingRow kSettingRows[] = {
    // Sounds and tools
    TEXT(PaintProgram, 261, ""),
    TEXT(FaxSndOkWav, 260, "").EmptiedFirst(),
    TEXT(FaxSndErWav, 260, "").EmptiedFirst(),
    TEXT(FaxRcvOkWav, 260, "").EmptiedFirst(),
    TEXT(FaxRcvErWav, 260, "").EmptiedFirst(),
    // Dialling
    TEXT(FaxNumberPrefix, 129, ""),
    TEXT(FaxNumberSuffix, 129, ""),
    // Modem
    NUMBER(kByte, FaxFileFormat, 0),
    NUMBER(kByte, Modem1ComPort, 0),  // 0: no port chosen
    NUMBER(kByte, Modem1Usage, 3),    // 0 off, 1 send, 2 receive, 3 both
    NUMBER(kWord, Modem1SndFlowControl, 0),
    NUMBER(kWord, Modem1RcvFlowControl, 0),
    NUMBER(kByte, Modem1TypeOfRingToAnswer, 1),
    NUMBER(kByte, Modem1Rings, 1),
    NUMBER(kWord, Modem1SecondsUntilReDial, 3),
    NUMBER(kByte, Modem1ToneDial, 1),
    NUMBER(kByte, Modem1TimesToReDial, 3),
    NUMBER(kByte, Modem1Sound, 1),
    TEXT(Modem1OurTSI_CSI, 21, "").EmptiedFirst().Corrected(C::kKeepDigits),
    TEXT(Modem1SndExtInitString, 128, ""),
    TEXT(Modem1RcvExtInitString, 128, ""),
    TEXT(Modem1ExitString, 128, "AT&F"),
    NUMBER(kWord, Modem1SndModemNameIdx, 6500),  // 6500: none chosen
    NUMBER(kWord, Modem1RcvModemNameIdx, 6500),
    NUMBER(kWord, Modem1SndClassOverRide, 0),
    NUMBER(kWord, Modem1RcvClassOverRide, 0),
    NUMBER(kByte, Modem1SndForceSafePortSpeedOn, 1),
    NUMBER(kByte, Modem1RcvForceSafePortSpeedOn, 1),
    NUMBER(kByte, Modem1SndForceSafeLineSpeedOn, 1),
    NUMBER(kByte, Modem1RcvForceSafeLineSpeedOn, 1),
    NUMBER(kByte, Modem1WaitForDialTone, 1),
    NUMBER(kByte, Modem1IgnoreBusySignal, 0),
    // Counters (the last numbers drawn; the store holds the truth)
    NUMBER(kUlong, EventReceiveHandle, 0),
    NUMBER(kUlong, EventSendHandle, 0),
    NUMBER(kUlong, SndFutQueueFileNameSND, 0),
    NUMBER(kUlong, FileNameDCX, 0),
    NUMBER(kUlong, UnqNumTXT, 0),
    // Display and fax defaults
    NUMBER(kByte, DateFormat, 1),  // 1 m/d/y, 2 d.m.y, other y-m-d
    NUMBER(kByte, TimeFormat, 1),  // 1: 12-hour
    NUMBER(kUlong, AutoPrintIncomingFax, 0),
    NUMBER(kByte, CoverPage, 0),
    NUMBER(kByte, CoarseOrFine, 0),
    NUMBER(kByte, SendAndDel, 0),
    NUMBER(kByte, ScalingFactor, 1),
    NUMBER(kByte, PrnAspect, 1),
    NUMBER(kByte, Dither, 2),
    NUMBER(kUlong, TopMost, 0),
    // Files
    TEXT(FaxFromName, 80, ""),
    TEXT(DftFaxBook, 261, "").FromFolder(&P::FaxNumsDir, "/sample.fbk"),
    TEXT(DftGroupFaxBook, 261, "").Saved(Save::kAtExit),
    TEXT(DftListOfFaxNumbers, 261, "").Saved(Save::kAtExit),
    TEXT(DftFax, 261, "").FromFolder(&P::ThisProgramDir, "/sample.dcx").Saved(Save::kAtExit),
    TEXT(DftCvr, 261, "").FromFolder(&P::MessagesDir, "/sample.cvr"),
    TEXT(PrintFaxPrnDrv, 181, ""),
    TEXT(TextFilePrnDrv, 181, "").Saved(Save::kAtExit),
    NUMBER(kByte, PageHeader, 1),
    // Behaviour
    NUMBER(kInt, WinInteraction, 500).Saved(Save::kAtExit),
    NUMBER(kUlong, InstallingTheProgram, 1).Saved(Save::kZeroAtExit),
    NUMBER(kInt, LogAction, 2),
    NUMBER(kUlong, PromptBeforeDelete, 1),
    NUMBER(kUlong, PrintBlankPage, 0),
    NUMBER(kUlong, IncomingFaxCompletedDialogBox, 1),
    NUMBER(kUlong, DelAllLogFilesOnExit, 0),
    NUMBER(kUlong, MessageBoxAndStopOnError, 0),
    NUMBER(kInt, MakeSoundAfterEachEvent, 0),
    NUMBER(kUlong, ShowMoreOptions, 0),
    NUMBER(kUlong, UseSystemTray, 1),
    NUMBER(kUlong, HideInTrayOnStartup, 0),
    NUMBER(kInt, AutoStart, 1),
    NUMBER(kUlong, RunAsNtService, 0),
    NUMBER(kUlong, AddWhiteToBottomOfPrintToFaxPage, 1),
    NUMBER(kUlong, WantToolTip, 1),
    NUMBER(kUlong, Modem1DoReDial, 1),
    // Internet fax service account
    TEXT(ConcordUsername, 64, "").EmptiedFirst(),
    TEXT(ConcordPinNumber, 64, "").EmptiedFirst(),
    // Number rules
    TEXT(LocalCountryCode, 32, "1"),
    TEXT(LocalAreaCode, 32, "").EmptiedFirst(),
    TEXT(InternationalAccess, 32, "011"),
    TEXT(LongdistanceAccess, 32, "1"),
    NUMBER(kUlong, DeferInternetSendResults, 1),
    // Send Fax state (the picked FaxBook entry is emptied whole before its texts are read)
    PICKED("CurrentRecipient", Recipient),
    PICKED("CurrentFaxNumber", FaxNumber),
    NUMBER(kUlong, SendFaxByInternet, 0).Saved(Save::kAtExit),
    NUMBER(kUlong, Modem1SendByInternetOk, 0).Saved(Save::kAtExit),
    NUMBER(kUlong, Modem1SendByEmailOk, 1).Saved(Save::kAtExit),
    NUMBER(kUlong, Modem1SendByEmailOffByUser, 0),
    NUMBER(kUlong, FaxBroadcastMethod, 0),
    // Speed dials
    // clang-format off
    SPEED_DIAL(1, Recipient), SPEED_DIAL(1, VoiceNum), SPEED_DIAL(1, FaxNum),
    SPEED_DIAL(2, Recipient), SPEED_DIAL(2, VoiceNum), SPEED_DIAL(2, FaxNum),
    SPEED_DIAL(3, Recipient), SPEED_DIAL(3, VoiceNum), SPEED_DIAL(3, FaxNum),
    SPEED_DIAL(4, Recipient), SPEED_DIAL(4, VoiceNum), SPEED_DIAL(4, FaxNum),
    SPEED_DIAL(5, Recipient), SPEED_DIAL(5, VoiceNum), SPEED_DIAL(5, FaxNum),
    SPEED_DIAL(6, Recipient), SPEED_DIAL(6, VoiceNum), SPEED_DIAL(6, FaxNum),
    // clang-format on
    TEXT(GlobalPhoneNumber, 129, "").Saved(Save::kAtExit),
    // Merge fields
    NUMBER(kUlong, MergeFieldTopMost, 0),
    NUMBER(kUlong, MergeFieldMinOnCopy, 0),
    NUMBER(kUlong, InsertMergeFieldsDlgFont, 2),
    // E-mail
    TEXT(EditFaxEmailText, 260, "notepad"),
    TEXT(EditFaxEmailHtml, 260, "notepad"),
    TEXT(EmailSubject, 128, "Fax attached to email message"),
    TEXT(CurrentFromName, 81, "").EmptiedFirst(),
    TEXT(CurrentFromEmailAddress, 128, "").EmptiedFirst(),
    TEXT(EmailServer, 256, "").Corrected(C::kPlaceholderIsEmpty),
    TEXT(Pop3Server, 256, "").Corrected(C::kPlaceholderIsEmpty),  // empty: the SMTP server's host
    TEXT(EmailMessageFile, 260, "")
        .FromFolder(&P::MessagesDir, "/faxmsg.txt")
        .Corrected(C::kMissingFileIsDefault),
    NUMBER(kUlong, SendType, 0).Corrected(C::kAbove2Is0Stored),
    NUMBER(kInt, SubjectFromSendFaxBox, 1).Corrected(C::kAbove1Is1),
    NUMBER(kUlong, SleepSecondsBetweenEachEmailSent, 0),
    TEXT(EmailServeUsername, 64, "").Corrected(C::kPlaceholderIsEmpty),
    TEXT(EmailServePassword, 64, "").Corrected(C::kPlaceholderIsEmpty),
    NUMBER(kInt, EmailServerSmtpRequirements, 2),
    NUMBER(kUlong, SecondsBetweenPop3, 55),
    NUMBER(kInt, HeloAndDomain, 1),
    TEXT(HeloAndDomainLh, 80, ""),
    NUMBER(kUlong, SendEhloAndHelo, 1),
    NUMBER(kInt, SlowAuthLoginDelay, 1),
    // Forwarding
    NUMBER(kUlong, ForwardFaxToEmail, 0).Corrected(C::kOnTurnsSendByEmailOn),
    NUMBER(kUlong, EmailFileFormat, 1),
    NUMBER(kInt, ForwardFaxToFax, 0).Corrected(C::kOnNeedsForwardNumber),
    TEXT(ForwardFaxToFaxFaxNumber, 129, ""),
    TEXT(ForwardFaxToFaxRecipient, 129, ""),
    TEXT(ForwardFaxToFaxSubject, 129, ""),
    NUMBER(kInt, ForwardFaxToFaxByInternet, 0),
};

#undef NUMBER
#undef TEXT
#undef SPEED_DIAL
#undef PICKED

bool JoinPath(char* dst, const char* base, const char* tail) {
  // snprintf returns the full length it wanted, so n >= kPathSize means the join was cut. dst is
  // then emptied so no cut path is ever used.
  int n = snprintf(dst, kPathSize, "%s%s", base, tail);
  if (n < 0 || n >= kPathSize) {
    dst[0] = '\0';
    return false;
  }
  return true;
}

// snprintf that may cut: every buffer here is a bounded path field.
void BoundedFormat(char* dst, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void BoundedFormat(char* dst, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(dst, size, format, ap);
  va_end(ap);
}

bool FileExists(const char* path) {
  struct stat st;
  // An empty path gives false without calling stat. Only a regular file counts, so a folder at the
  // path counts as missing.
  return path[0] != '\0' && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

std::shared_ptr<const TextSettings> DefaultTexts() {
  auto texts = std::make_shared<TextSettings>();
  for (const SettingRow& row : kSettingRows)
    if (row.kind == SettingKind::kText && row.fallback != SettingFallback::kFolder)
      SafeStrCpy(row.text_at(*texts), row.text_default, row.width);
  return texts;
}

void SetNumberDefaults(SettingsGlobals& s) {
  for (const SettingRow& row : kSettingRows)
    if (row.kind != SettingKind::kText) row.set_number(s, row.number_default);
}

void BuildFolderDefault(const SettingRow& row, char* text) {
  // Example: a MessagesDir of /p/messages with "/faxmsg.txt" gives /p/messages/faxmsg.txt, cut to
  // row.width.
  BoundedFormat(text, row.width, "%s%s", g_Paths.*row.folder, row.text_default);
}

// Reads one value from the store, with what is in memory (or the row's fallback) as its
// default, into g_Settings (numbers) or texts.
void LoadRow(const SettingRow& row, TextSettings& texts) {
  if (row.kind == SettingKind::kInt) {
    // The in-memory value is the default when the store has no entry, so a value set by defaults
    // or an earlier load survives.
    row.set_number(g_Settings,
                   RegReadInt(kSectionConfigure, row.name, static_cast<int32_t>(row.get_number(g_Settings))));
    return;
  }
  // Byte, word and unsigned rows are all read as unsigned 32-bit values, and set_number keeps the
  // member's low bits. A stored 300 in a byte member becomes 44.
  if (row.kind != SettingKind::kText) {
    row.set_number(g_Settings, RegReadUlong(kSectionConfigure, row.name,
                                            static_cast<uint32_t>(row.get_number(g_Settings))));
    return;
  }
  char* text = row.text_at(texts);
  // kEmpty makes a missing entry load as empty instead of keeping the previous value, and kFolder
  // makes the built folder path the default. Any other text keeps what memory holds as its
  // default.
  if (row.fallback == SettingFallback::kEmpty) text[0] = '\0';
  if (row.fallback == SettingFallback::kFolder) BuildFolderDefault(row, text);
  // text is both the default and the destination, so the default is whatever the lines above left
  // there.
  RegReadString(kSectionConfigure, row.name, text, text, row.width);
}

void CorrectRow(const SettingRow& row, TextSettings& texts) {
  SettingsGlobals& S = g_Settings;
  switch (row.correction) {
    case SettingCorrection::kNone:
      break;
    case SettingCorrection::kKeepDigits:
      KeepDigits(row.text_at(texts), row.width);
      break;
    case SettingCorrection::kAbove2Is0Stored:
      // Example: a SendType of 5 becomes 0 and is written back, so the next load reads 0.
      // kAbove1Is1 below changes memory only.
      if (row.get_number(S) > 2) {
        row.set_number(S, 0);
        RegWriteUlong(kSectionConfigure, row.name, 0);
      }
      break;
    case SettingCorrection::kAbove1Is1:
      if (row.get_number(S) > 1) row.set_number(S, 1);
      break;
    case SettingCorrection::kMissingFileIsDefault:
      // A missing file, an empty text included, is replaced by the folder default, which is stored
      // as well.
      if (!FileExists(row.text_of(texts))) {
        BuildFolderDefault(row, row.text_at(texts));
        RegWriteString(kSectionConfigure, row.name, row.text_of(texts));
      }
      break;
    case SettingCorrection::kOnTurnsSendByEmailOn:
      // Forwarding to e-mail forces Modem1SendByEmailOk on in memory only; the store keeps its own
      // value.
      if (row.get_number(S) == 1 && S.Modem1SendByEmailOk == 0) S.Modem1SendByEmailOk = 1;
      break;
    case SettingCorrection::kPlaceholderIsEmpty:
      // A store written before the placeholders became hints holds them as values.
      if (IsEmailPlaceholder(row.name, row.text_of(texts))) row.text_at(texts)[0] = '\0';
      break;
    case SettingCorrection::kOnNeedsForwardNumber:
      // With no forward number, forwarding to fax is turned off in memory only.
      if (row.get_number(S) == 1 && texts.ForwardFaxToFaxFaxNumber[0] == '\0') row.set_number(S, 0);
      break;
  }
}

// The raw result of the store call is returned; ApplySettings counts only 1 as stored.
int StoreRow(const SettingRow& row, const TextSettings& texts) {
  switch (row.kind) {
    case SettingKind::kText:
      return RegWriteString(kSectionConfigure, row.name, row.text_of(texts));
    case SettingKind::kInt:
      return RegWriteInt(kSectionConfigure, row.name, static_cast<int32_t>(row.get_number(g_Settings)));
    default:
      return RegWriteUlong(kSectionConfigure, row.name, static_cast<uint32_t>(row.get_number(g_Settings)));
  }
}

}  // namespace

SettingsGlobals g_Settings;
ProgramPaths g_Paths;

// The texts are published first from the table's fixed defaults, then every number is set to its
// row default.
SettingsGlobals::SettingsGlobals() : texts_(DefaultTexts()) {
  SetNumberDefaults(*this);
}

void ResetSettingsToDefaults() {
  SetNumberDefaults(g_Settings);
  // Numbers change one at a time, while the texts are swapped in whole.
  g_Settings.SetTexts(DefaultTexts());
}

std::span<const SettingRow> SettingTable() {
  return kSettingRows;
}

const SettingRow* FindSetting(std::string_view name) {
  // This is a linear, case-sensitive exact match; it returns null when no row has the name.
  for (const SettingRow& row : kSettingRows)
    if (name == row.name) return &row;
  return nullptr;
}

bool SettingsStoreUnusable(std::string* message) {
  // When the store is open this returns false and leaves message untouched. Otherwise message is
  // built from the store's path and its open error.
  if (SettingsStore::Current() != nullptr) return false;
  const std::string path = SettingsStore::DefaultPath();
  const std::string why = SettingsStore::CurrentOpenError();
  *message = "The settings store cannot be used:\n" + path + "\n\n" + why +
             "\n\nThe file was left as it is. If it is damaged, move it aside (with the program closed):\n\n"
             "    mv \"" + path + "\" \"" + path + ".damaged\"\n\nthen start the program again with "
             "scripts/run-brel.sh or install it again with brelset: a new settings store is made, and the faxes "
             "in the program folder stay.";
  return true;
}

bool LoadThisProgramDir() {
  char dir[kPathSize];
  // The default is empty. After trailing slashes are trimmed, anything not starting with '/' (an
  // empty value included) clears ThisProgramDir and gives false.
  RegReadString(kSectionConfigure, "ThisProgramDir", "", dir, sizeof dir);
  TrimTrailingSlashes(dir);
  if (dir[0] != '/') {
    g_Paths.ThisProgramDir[0] = '\0';
    return false;
  }
  SafeStrCpy(g_Paths.ThisProgramDir, dir);
  return true;
}

bool BuildProgramPaths() {
  ProgramPaths& p = g_Paths;
  const char* P = p.ThisProgramDir;
  // &= does not short-circuit, so every join runs even after a failure, and a failed join empties
  // its own field. The order matters because later joins read fields such as QueueDir, EventLogDir
  // and DataDir built above them.
  bool ok = P[0] != '\0';
  ok &= JoinPath(p.EventLogDir, P, "/eventlog");
  ok &= JoinPath(p.QueueDir, P, "/queue");
  ok &= JoinPath(p.SendNowQueue, p.QueueDir, "/sendnow.q");
  ok &= JoinPath(p.SendNowQueueTmp, p.QueueDir, "/sendnow.tmp");
  ok &= JoinPath(p.FutureSendQueue, p.QueueDir, "/sendfut.q");
  ok &= JoinPath(p.FutureSendQueueTmp, p.QueueDir, "/sendfut.tmp");
  ok &= JoinPath(p.SndFilePattern, p.QueueDir, "/*.snd");
  ok &= JoinPath(p.OutBoxLog, p.EventLogDir, "/eventout.log");
  ok &= JoinPath(p.OutBoxLogTmp, p.EventLogDir, "/eventout.tmp");
  ok &= JoinPath(p.InBoxLog, p.EventLogDir, "/eventin.log");
  ok &= JoinPath(p.InBoxLogTmp, p.EventLogDir, "/eventin.tmp");
  ok &= JoinPath(p.SessionsDir, P, "/sessions");
  ok &= JoinPath(p.LastFeeFile, p.SessionsDir, "/lastfee.txt");
  ok &= JoinPath(p.MessagesDir, P, "/messages");
  ok &= JoinPath(p.FaxNumsDir, P, "/faxnums");
  ok &= JoinPath(p.StopFaxFile, p.FaxNumsDir, "/stopfax.txt");
  ok &= JoinPath(p.GlobalFaxBookPattern, p.FaxNumsDir, "/global*.fbk");
  ok &= JoinPath(p.FaxInDir, P, "/faxin");
  ok &= JoinPath(p.FaxOutDir, P, "/faxout");
  ok &= JoinPath(p.TmpFilesDir, P, "/tmpfiles");
  ok &= JoinPath(p.Send2FaxDelFile, p.TmpFilesDir, "/send2fax.del");
  ok &= JoinPath(p.DataDir, P, "/data");
  ok &= JoinPath(p.FaxAccumDir, p.DataDir, "/faxaccum");
  ok &= JoinPath(p.SendAndDelFile, p.DataDir, "/send_and.del");
  ok &= JoinPath(p.HelpDir, P, "/help");
  ok &= JoinPath(p.HelpImagesDir, p.HelpDir, "/images");
  ok &= JoinPath(p.QlFaxDir, P, "/qlfax");
  ok &= JoinPath(p.QlFaxPortFile, p.QlFaxDir, "/fax");
  ok &= JoinPath(p.QlFaxContoFaxFile, p.QlFaxDir, "/contofax.prn");
  return ok;
}

int CreatePath(PromptOwner owner, const char* path, int show_error) {
  auto fail = [&](const char* part) {
    if (show_error == 1)
      Prompt(owner, kProductName,
             StrFormat("Main18, The Path you Specified:\n%s\ncould not be created.", part),
             PromptButtons::kOk, PromptIcon::kError);
    return 0;
  };
  // A null or empty path fails and reports an empty name.
  if (!path || path[0] == '\0') return fail("");
  char copy[kPathSize];
  if (strlen(path) >= sizeof copy) return fail(path);
  SafeStrCpy(copy, path);
  size_t len = strlen(copy);
  while (len > 1 && copy[len - 1] == '/') copy[--len] = '\0';
  // Each prefix that ends before a slash, and then the whole path, is checked and made in turn,
  // starting past the root. For /a/b the loop checks /a and then /a/b.
  for (size_t i = 1; i <= len; ++i) {
    if (i < len && copy[i] != '/') continue;
    char saved = copy[i];
    copy[i] = '\0';
    struct stat st;
    if (stat(copy, &st) != 0 || !S_ISDIR(st.st_mode)) {
      // A file (or a dangling link) standing where the folder belongs is removed first.
      if (lstat(copy, &st) == 0 && !S_ISDIR(st.st_mode)) unlink(copy);
      mkdir(copy, 0700);  // the program's folders hold faxes and logs: private
      // The message names the prefix that could not be made, not the whole path.
      if (stat(copy, &st) != 0 || !S_ISDIR(st.st_mode)) return fail(copy);
    }
    copy[i] = saved;
  }
  return 1;
}

int CreateFolderTree(PromptOwner owner, PromptOwner) {
  // This fails when ThisProgramDir is empty or any joined path is cut, and the message names
  // ThisProgramDir.
  if (!BuildProgramPaths()) {
    Prompt(owner, kProductName,
           StrFormat("Main18, The Path you Specified:\n%s\ncould not be created.", g_Paths.ThisProgramDir),
           PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  // The print-to-fax port must be a file: a folder in its place goes.
  struct stat st;
  // rmdir removes only an empty folder. The qlfax folder is made with show_error 0, so a failure
  // there is silent and does not stop the tree.
  if (lstat(g_Paths.QlFaxPortFile, &st) == 0 && S_ISDIR(st.st_mode)) rmdir(g_Paths.QlFaxPortFile);
  CreatePath(owner, g_Paths.QlFaxDir, 0);

  const char* P = g_Paths.ThisProgramDir;
  if (!CreatePath(owner, P, 1)) return 0;
  if (chdir(P) != 0) {
    // Everything below uses absolute paths; the current folder is only a convenience.
  }
  // CreatePath makes missing parents itself, so /help/images/dialogs also makes /help and
  // /help/images.
  const char* tails[] = {"/eventlog",
                         "/queue",
                         "/sessions",
                         "/messages",
                         "/faxnums",
                         "/faxin",
                         "/faxout",
                         "/tmpfiles",
                         "/data",
                         "/data/faxaccum",
                         "/help/images/dialogs",
                         "/help/images/menus",
                         "/help/images/ui"};
  for (const char* tail : tails) {
    char path[kPathSize];
    if (!JoinPath(path, P, tail)) {
      Prompt(owner, kProductName,
             StrFormat("Main18, The Path you Specified:\n%s%s\ncould not be created.", P, tail),
             PromptButtons::kOk, PromptIcon::kError);
      return 0;
    }
    if (!CreatePath(owner, path, 1)) return 0;
  }
  // Modes are tightened after creation, which also covers folders that already existed with wider
  // modes.
  MakeProgramFolderPrivate(P);
  return 1;
}

namespace {
int TightenEntry(const char* path, const struct stat* st, int type, FTW*) {
  if (type == FTW_D || type == FTW_DP) {
    // A folder with any group or other bit set becomes 0700. A regular file keeps only its owner
    // bits, so 0644 becomes 0600 and 0755 becomes 0700.
    if ((st->st_mode & 077) != 0) chmod(path, 0700);
  } else if (type == FTW_F && S_ISREG(st->st_mode)) {
    if ((st->st_mode & 077) != 0) chmod(path, st->st_mode & 0700);
  }
  return 0;  // a file that cannot be changed does not stop the walk
}
}  // namespace

void MakeProgramFolderPrivate(const char* folder) {
  if (!folder || folder[0] != '/') return;
  // The program's own folders only (the program folder may be one the user shares with
  // other things); symbolic links are not followed.
  for (const char* tail : {"/eventlog", "/queue", "/sessions", "/messages", "/faxnums", "/faxin", "/faxout",
                           "/tmpfiles", "/data", "/help", "/qlfax"}) {
    char path[kPathSize];
    if (!JoinPath(path, folder, tail)) continue;
    struct stat st;
    // lstat skips a symbolic link standing in a folder's place, and FTW_PHYS keeps the walk from
    // following links inside. 16 is the most descriptors nftw may hold open at once.
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    nftw(path, &TightenEntry, 16, FTW_PHYS);
  }
}

int LoadSettings() {
  // MessagesDir is set here from ThisProgramDir because the folder defaults of DftCvr and
  // EmailMessageFile read it during the load.
  BoundedFormat(g_Paths.MessagesDir, sizeof g_Paths.MessagesDir, "%s/messages", g_Paths.ThisProgramDir);
  // Read into a private copy, published whole at the end: readers never see half a load.
  auto texts = std::make_shared<TextSettings>(*g_Settings.Texts());
  texts->PickedFaxBookEntry = PickedFaxBookEntryRecord{};
  // Numbers are stored into g_Settings as each row loads. Only the texts wait in the private copy.
  for (const SettingRow& row : kSettingRows) LoadRow(row, *texts);
  // Corrections run after every row has loaded, because some read other rows.
  // kOnNeedsForwardNumber on ForwardFaxToFax reads ForwardFaxToFaxFaxNumber, whose row comes later
  // in the table.
  for (const SettingRow& row : kSettingRows) CorrectRow(row, *texts);
  g_Settings.SetTexts(std::move(texts));
  return 1;
}

void SaveRuntimeSettings() {
  const auto texts = g_Settings.Texts();
  for (const SettingRow& row : kSettingRows)
    if (row.save == SettingSave::kAtExit) StoreRow(row, *texts);
  for (const SettingRow& row : kSettingRows) {
    if (row.save != SettingSave::kZeroAtExit) continue;
    row.set_number(g_Settings, 0);
    StoreRow(row, *texts);
  }
}

bool SettingText(std::string_view name, std::string* text) {
  const SettingRow* row = FindSetting(name);
  if (!row) return false;
  // Texts come back as held, kInt values as signed decimal, and every other number as unsigned
  // decimal.
  if (row->kind == SettingKind::kText)
    *text = row->text_of(*g_Settings.Texts());
  else if (row->kind == SettingKind::kInt)
    *text = StrFormat("%i", static_cast<int32_t>(row->get_number(g_Settings)));
  else
    *text = StrFormat("%lu", static_cast<unsigned long>(row->get_number(g_Settings)));
  return true;
}

bool LoadSetting(std::string_view name) {
  const SettingRow* row = FindSetting(name);
  if (!row) return false;
  // The copy is made even for a number row, but it is published only for a text row; LoadRow has
  // already set a number in g_Settings.
  auto texts = std::make_shared<TextSettings>(*g_Settings.Texts());
  LoadRow(*row, *texts);
  CorrectRow(*row, *texts);
  if (row->kind == SettingKind::kText) g_Settings.SetTexts(std::move(texts));
  return true;
}

bool ApplySettings(const std::vector<std::pair<std::string, std::string>>& values) {
  // Every name and number is checked before anything changes.
  std::vector<const SettingRow*> rows;
  // Any unknown name or unparsable number returns false here, before any text or number changes.
  // Texts are not checked and are only cut to their width below.
  std::vector<int64_t> numbers;
  for (const auto& [name, text] : values) {
    const SettingRow* row = FindSetting(name);
    if (!row) return false;
    int64_t number = 0;
    if (row->kind == SettingKind::kInt) {
      int32_t v;
      if (!ParseIntText(text.c_str(), &v)) return false;
      number = v;
    } else if (row->kind != SettingKind::kText) {
      uint32_t v;
      if (!ParseUlongText(text.c_str(), &v)) return false;
      number = v;
    }
    rows.push_back(row);
    numbers.push_back(number);
  }
  // All text changes go through one ChangeTexts call, so a reader sees either none of them or all
  // of them.
  g_Settings.ChangeTexts([&](TextSettings& t) {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i]->kind == SettingKind::kText) {
        SafeStrCpy(rows[i]->text_at(t), values[i].second.c_str(), rows[i]->width);
        // A text the loader reduces to its digits is reduced now too: the run uses (and the
        // store keeps) what the next start will load.
        if (rows[i]->correction == SettingCorrection::kKeepDigits) KeepDigits(rows[i]->text_at(t), rows[i]->width);
      }
  });
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i]->kind != SettingKind::kText) rows[i]->set_number(g_Settings, numbers[i]);
  const auto texts = g_Settings.Texts();
  bool stored = true;
  // Every row is written even after a failed write; the result is true only when each write
  // returned 1.
  for (const SettingRow* row : rows) stored &= StoreRow(*row, *texts) == 1;
  return stored;
}

bool ApplySetting(std::string_view name, std::string_view text) {
  return ApplySettings({{std::string(name), std::string(text)}});
}

const char* EmailPlaceholder(const char* name) {
  // Only these four names have a placeholder; any other name gives null.
  if (std::strcmp(name, "EmailServer") == 0) return "smtp.example.com:587";
  if (std::strcmp(name, "Pop3Server") == 0) return "pop.example.com";
  if (std::strcmp(name, "EmailServeUsername") == 0) return "Enter_Your_Username@example.com";
  if (std::strcmp(name, "EmailServePassword") == 0) return "owuwy_ttbu_jjvzz_Hflqsapr_bqs";
  return nullptr;
}

bool IsEmailPlaceholder(const char* name, const char* value) {
  const char* p = EmailPlaceholder(name);
  // Only an exact match counts, and a name without a placeholder never matches.
  return p != nullptr && value != nullptr && std::strcmp(p, value) == 0;
}

bool EmailIsSetUp() {
  // E-mail counts as set up when a server is entered or SendType is not 0.
  return g_Settings.Texts()->EmailServer[0] != '\0' || g_Settings.SendType.load() != 0;
}

bool SendingByEmailIsOn() {
  return g_Settings.Modem1SendByEmailOk.load() == 1 || g_Settings.ForwardFaxToEmail.load() == 1;
}

bool SendByEmailFollowsSetUp() {
  // Nothing changes when e-mail is not set up, the user turned sending by e-mail off, or it is
  // already on. True means it was just turned on and stored.
  if (!EmailIsSetUp() || g_Settings.Modem1SendByEmailOffByUser.load() == 1) return false;
  if (g_Settings.Modem1SendByEmailOk.load() == 1) return false;
  g_Settings.Modem1SendByEmailOk = 1;
  RegWriteUlong(kSectionConfigure, "Modem1SendByEmailOk", 1);
  return true;
}

void ChooseSendingByEmail(bool on) {
  // Both words are written, so an explicit off sets Modem1SendByEmailOffByUser, which stops
  // SendByEmailFollowsSetUp from turning sending back on.
  g_Settings.Modem1SendByEmailOk = on ? 1 : 0;
  g_Settings.Modem1SendByEmailOffByUser = on ? 0 : 1;
  RegWriteUlong(kSectionConfigure, "Modem1SendByEmailOk", on ? 1 : 0);
  RegWriteUlong(kSectionConfigure, "Modem1SendByEmailOffByUser", on ? 0 : 1);
}

}  // namespace tarvix
