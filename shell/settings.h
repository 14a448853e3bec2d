// brel's settings, the program's folder tree, and their loading and saving.
//
// Every setting is described once, in the table of settings.cpp (value name, member, kind,
// default, width, correction); loading, saving and the settings dialogs all work from it.
//
//   g_Settings.<ValueName>   numbers: one std::atomic of the value's width per stored value of
//                            section Configure, named as the value; read and written from any
//                            thread (write with = and also store with RegWrite*, or use
//                            ApplySetting, which does both).
//   g_Settings.Texts()       texts: an immutable copy of every text setting, taken whole, safe
//                            on any thread. Hold the returned pointer while using its texts:
//                              auto texts = g_Settings.Texts();
//                              Dial(texts->FaxNumberPrefix, texts->GlobalPhoneNumber);
//   g_Settings.ChangeTexts(fn)  the GUI thread's way to change texts in memory: fn(TextSettings&)
//                            changes a private copy that is then published whole. fn only
//                            copies texts (no store access, no waiting).
//   TextSettings::CurrentRecipient() / CurrentFaxNumber() are the Recipient and FaxNumber
//                            fields of the picked FaxBook entry: one storage.
//   g_Paths.<Name>           absolute paths under ThisProgramDir, built by BuildProgramPaths
//                            (CreateFolderTree calls it): QueueDir, FutureSendQueue (sendfut.q),
//                            SendNowQueue (sendnow.q), OutBoxLog (eventout.log), InBoxLog
//                            (eventin.log), their *Tmp twins, FaxInDir, MessagesDir, ...
//
//   LoadThisProgramDir()     reads ThisProgramDir from the store into g_Paths; false if empty
//   CreateFolderTree(owner)  builds g_Paths and creates the missing folders; 0 after the
//                            "Main18" message when one cannot be created
//   CreatePath(owner, path, show_error)  creates every missing folder of path (0700); 1 or 0
//   LoadSettings()           fills every setting from the store with its corrections; 1
//   SaveRuntimeSettings()    writes the values that change while the program runs
//
// One setting by its value name (the settings dialogs' load and apply):
//   SettingText(name, &text)   the value in memory as the store holds it ("%lu" / "%i")
//   LoadSetting(name)          reads it from the store as LoadSettings does, with its correction
//   ApplySetting(name, text)   sets it in memory (kept in its width) and stores it; the
//                              load corrections are not applied (a dialog checks its input)
//   ApplySettings({{name, text}, ...})  the same for several; their texts are published at once
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/prompter.h"
#include "platform/snapshot_cell.h"

namespace tarvix {

constexpr int kPathSize = 261;

// The FaxBook entry last picked (the layout of a FaxBook record, kept in memory).
struct PickedFaxBookEntryRecord {
  uint32_t Flags = 0;
  uint32_t EntryNumber = 0;
  char Recipient[129] = {};
  char FaxNumber[129] = {};
  char Field[6][129] = {};
};

struct SpeedDialEntry {
  char Recipient[129] = {};
  char VoiceNum[129] = {};
  char FaxNum[129] = {};
};

// Every text setting, one buffer of the value's size (terminator included) each.
struct TextSettings {
  // Sounds and tools
  char PaintProgram[261] = {};
  char FaxSndOkWav[260] = {};
  char FaxSndErWav[260] = {};
  char FaxRcvOkWav[260] = {};
  char FaxRcvErWav[260] = {};
  // Dialling
  char FaxNumberPrefix[129] = {};
  char FaxNumberSuffix[129] = {};
  // Modem
  char Modem1OurTSI_CSI[21] = {};
  char Modem1SndExtInitString[128] = {};
  char Modem1RcvExtInitString[128] = {};
  char Modem1ExitString[128] = {};
  // Files
  char FaxFromName[80] = {};
  char DftFaxBook[261] = {};
  char DftGroupFaxBook[261] = {};
  char DftListOfFaxNumbers[261] = {};
  char DftFax[261] = {};
  char DftCvr[261] = {};
  char PrintFaxPrnDrv[181] = {};
  char TextFilePrnDrv[181] = {};
  // Internet fax service account
  char ConcordUsername[64] = {};
  char ConcordPinNumber[64] = {};
  // Number rules
  char LocalCountryCode[32] = {};
  char LocalAreaCode[32] = {};
  char InternationalAccess[32] = {};
  char LongdistanceAccess[32] = {};
  // Send Fax state: CurrentRecipient and CurrentFaxNumber live in the picked entry.
  PickedFaxBookEntryRecord PickedFaxBookEntry;
  char* CurrentRecipient() { return PickedFaxBookEntry.Recipient; }
  const char* CurrentRecipient() const { return PickedFaxBookEntry.Recipient; }
  char* CurrentFaxNumber() { return PickedFaxBookEntry.FaxNumber; }
  const char* CurrentFaxNumber() const { return PickedFaxBookEntry.FaxNumber; }
  // Speed dials 1 to 6 (SpeedDialRecipient1.. SpeedDialVoiceNum1.. SpeedDialFaxNum1..)
  SpeedDialEntry SpeedDial[6];
  char GlobalPhoneNumber[129] = {};
  // E-mail
  char EditFaxEmailText[260] = {};
  char EditFaxEmailHtml[260] = {};
  char EmailSubject[128] = {};
  char CurrentFromName[81] = {};
  char CurrentFromEmailAddress[128] = {};
  char EmailServer[256] = {};
  char Pop3Server[256] = {};
  char EmailMessageFile[260] = {};
  char EmailServeUsername[64] = {};
  char EmailServePassword[64] = {};
  char HeloAndDomainLh[80] = {};
  // Forwarding
  char ForwardFaxToFaxFaxNumber[129] = {};
  char ForwardFaxToFaxRecipient[129] = {};
  char ForwardFaxToFaxSubject[129] = {};
};

// Every number setting, in its width, and the current copy of the texts.
struct SettingsGlobals {
  // Modem
  std::atomic<uint8_t> FaxFileFormat;
  std::atomic<uint8_t> Modem1ComPort;
  std::atomic<uint8_t> Modem1Usage;
  std::atomic<uint16_t> Modem1SndFlowControl;
  std::atomic<uint16_t> Modem1RcvFlowControl;
  std::atomic<uint8_t> Modem1TypeOfRingToAnswer;
  std::atomic<uint8_t> Modem1Rings;
  std::atomic<uint16_t> Modem1SecondsUntilReDial;
  std::atomic<uint8_t> Modem1ToneDial;
  std::atomic<uint8_t> Modem1TimesToReDial;
  std::atomic<uint8_t> Modem1Sound;
  std::atomic<uint16_t> Modem1SndModemNameIdx;
  std::atomic<uint16_t> Modem1RcvModemNameIdx;
  std::atomic<uint16_t> Modem1SndClassOverRide;
  std::atomic<uint16_t> Modem1RcvClassOverRide;
  std::atomic<uint8_t> Modem1SndForceSafePortSpeedOn;
  std::atomic<uint8_t> Modem1RcvForceSafePortSpeedOn;
  std::atomic<uint8_t> Modem1SndForceSafeLineSpeedOn;
  std::atomic<uint8_t> Modem1RcvForceSafeLineSpeedOn;
  std::atomic<uint8_t> Modem1WaitForDialTone;
  std::atomic<uint8_t> Modem1IgnoreBusySignal;
  // Counters (the last numbers drawn; the store holds the truth)
  std::atomic<uint32_t> EventReceiveHandle;
  std::atomic<uint32_t> EventSendHandle;
  std::atomic<uint32_t> SndFutQueueFileNameSND;
  std::atomic<uint32_t> FileNameDCX;
  std::atomic<uint32_t> UnqNumTXT;
  // Display and fax defaults
  std::atomic<uint8_t> DateFormat;
  std::atomic<uint8_t> TimeFormat;
  std::atomic<uint32_t> AutoPrintIncomingFax;
  std::atomic<uint8_t> CoverPage;
  std::atomic<uint8_t> CoarseOrFine;
  std::atomic<uint8_t> SendAndDel;
  std::atomic<uint8_t> ScalingFactor;
  std::atomic<uint8_t> PrnAspect;
  std::atomic<uint8_t> Dither;
  std::atomic<uint32_t> TopMost;
  // Files
  std::atomic<uint8_t> PageHeader;
  // Behaviour
  std::atomic<int32_t> WinInteraction;
  std::atomic<uint32_t> InstallingTheProgram;
  std::atomic<int32_t> LogAction;
  std::atomic<uint32_t> PromptBeforeDelete;
  std::atomic<uint32_t> PrintBlankPage;
  std::atomic<uint32_t> IncomingFaxCompletedDialogBox;
  std::atomic<uint32_t> DelAllLogFilesOnExit;
  std::atomic<uint32_t> MessageBoxAndStopOnError;
  std::atomic<int32_t> MakeSoundAfterEachEvent;
  std::atomic<uint32_t> ShowMoreOptions;
  std::atomic<uint32_t> UseSystemTray;
  std::atomic<uint32_t> HideInTrayOnStartup;
  std::atomic<int32_t> AutoStart;
  std::atomic<uint32_t> RunAsNtService;
  std::atomic<uint32_t> AddWhiteToBottomOfPrintToFaxPage;
  std::atomic<uint32_t> WantToolTip;
  std::atomic<uint32_t> Modem1DoReDial;
  // Number rules
  std::atomic<uint32_t> DeferInternetSendResults;
  // Send Fax state
  std::atomic<uint32_t> SendFaxByInternet;
  std::atomic<uint32_t> Modem1SendByInternetOk;
  std::atomic<uint32_t> Modem1SendByEmailOk;
  std::atomic<uint32_t> Modem1SendByEmailOffByUser;  // 1: the user turned sending by e-mail off
  std::atomic<uint32_t> FaxBroadcastMethod;
  // Merge fields
  std::atomic<uint32_t> MergeFieldTopMost;
  std::atomic<uint32_t> MergeFieldMinOnCopy;
  std::atomic<uint32_t> InsertMergeFieldsDlgFont;
  // E-mail
  std::atomic<uint32_t> SendType;
  std::atomic<int32_t> SubjectFromSendFaxBox;
  std::atomic<uint32_t> SleepSecondsBetweenEachEmailSent;
  std::atomic<int32_t> EmailServerSmtpRequirements;
  std::atomic<uint32_t> SecondsBetweenPop3;
  std::atomic<int32_t> HeloAndDomain;
  std::atomic<uint32_t> SendEhloAndHelo;
  std::atomic<int32_t> SlowAuthLoginDelay;
  // Forwarding
  std::atomic<uint32_t> ForwardFaxToEmail;
  std::atomic<uint32_t> EmailFileFormat;
  std::atomic<int32_t> ForwardFaxToFax;
  std::atomic<int32_t> ForwardFaxToFaxByInternet;

  // Texts: see the head of this file.
  std::shared_ptr<const TextSettings> Texts() const { return texts_.Get(); }
  template <class Fn>
  void ChangeTexts(Fn&& change) {
    texts_.Change(change);
  }
  void SetTexts(std::shared_ptr<const TextSettings> texts) { texts_.Set(std::move(texts)); }

  // Every setting at its default.
  SettingsGlobals();
  SettingsGlobals(const SettingsGlobals&) = delete;
  SettingsGlobals& operator=(const SettingsGlobals&) = delete;

 private:
  SnapshotCell<TextSettings> texts_;
};
extern SettingsGlobals g_Settings;

// Puts every global back to its default (tests; a fresh start).
void ResetSettingsToDefaults();

struct ProgramPaths {
  char ThisProgramDir[kPathSize] = {};
  char EventLogDir[kPathSize] = {};
  char QueueDir[kPathSize] = {};
  char SendNowQueue[kPathSize] = {};
  char SendNowQueueTmp[kPathSize] = {};
  char FutureSendQueue[kPathSize] = {};
  char FutureSendQueueTmp[kPathSize] = {};
  char SndFilePattern[kPathSize] = {};  // <queue>/*.snd
  char OutBoxLog[kPathSize] = {};
  char OutBoxLogTmp[kPathSize] = {};
  char InBoxLog[kPathSize] = {};
  char InBoxLogTmp[kPathSize] = {};
  char SessionsDir[kPathSize] = {};
  char LastFeeFile[kPathSize] = {};
  char MessagesDir[kPathSize] = {};
  char FaxNumsDir[kPathSize] = {};
  char StopFaxFile[kPathSize] = {};
  char GlobalFaxBookPattern[kPathSize] = {};  // <faxnums>/global*.fbk
  char FaxInDir[kPathSize] = {};
  char FaxOutDir[kPathSize] = {};
  char TmpFilesDir[kPathSize] = {};
  char Send2FaxDelFile[kPathSize] = {};
  char DataDir[kPathSize] = {};
  char FaxAccumDir[kPathSize] = {};
  char SendAndDelFile[kPathSize] = {};
  char HelpDir[kPathSize] = {};
  char HelpImagesDir[kPathSize] = {};
  char QlFaxDir[kPathSize] = {};       // print-to-fax port folder
  char QlFaxPortFile[kPathSize] = {};  // <qlfax>/fax
  char QlFaxContoFaxFile[kPathSize] = {};
};
extern ProgramPaths g_Paths;

// Reads ThisProgramDir (section Configure) into g_Paths.ThisProgramDir, trailing slashes
// removed. False when it is missing, empty or not an absolute path.
// When the settings store cannot be opened (a damaged or truncated file, one that is not a
// store, a folder that cannot be made): true, with the message that names the file and
// what to do. The file itself is left as it is.
bool SettingsStoreUnusable(std::string* message);
bool LoadThisProgramDir();
// Fills every path of g_Paths from g_Paths.ThisProgramDir. False when one would not fit.
bool BuildProgramPaths();

int CreateFolderTree(PromptOwner owner, PromptOwner unused = nullptr);
int CreatePath(PromptOwner owner, const char* path, int show_error);
// Takes from the program folder's own folders (eventlog, queue, sessions, messages,
// faxnums, faxin, faxout, tmpfiles, data, help, qlfax) and everything in them every
// right of other users (folders 0700, files at most 0700): faxes, queues and logs are
// private. Links are not followed. CreateFolderTree calls it at every start, so an
// older tree is tightened.
void MakeProgramFolderPrivate(const char* folder);
int LoadSettings();
void SaveRuntimeSettings();

// ---- The table of settings ----

// How a setting is stored: numbers as decimal text ("%lu" unsigned, "%i" signed), texts as
// they are. A number keeps the low bits of its width. (settings.cpp maps the number kinds to
// their member types in this order.)
enum class SettingKind : uint8_t { kByte, kWord, kUlong, kInt, kText };

// What LoadSettings gives a text whose stored value is missing or empty.
enum class SettingFallback : uint8_t {
  kCurrent,  // the value in memory (numbers always)
  kEmpty,    // the text is emptied before loading
  kFolder,   // folder of g_Paths followed by the row's tail: the default built from the folders
};

// How a value is put right after LoadSettings has read it.
enum class SettingCorrection : uint8_t {
  kNone,
  kKeepDigits,            // only its digits stay
  kAbove2Is0Stored,       // above 2 becomes 0, and 0 is stored
  kAbove1Is1,             // above 1 becomes 1 (in memory)
  kMissingFileIsDefault,  // a file that does not exist gives the folder default, which is stored
  kOnTurnsSendByEmailOn,  // 1 turns Modem1SendByEmailOk on (in memory)
  kOnNeedsForwardNumber,  // 1 with an empty ForwardFaxToFaxFaxNumber becomes 0 (in memory)
  kPlaceholderIsEmpty,    // the e-mail set-up's placeholder text reads as empty (in memory)
};

// The e-mail set-up's placeholders (shown as hints in its edits, never stored as values):
// the text for EmailServer, Pop3Server, EmailServeUsername and EmailServePassword, else null.
const char* EmailPlaceholder(const char* name);
bool IsEmailPlaceholder(const char* name, const char* value);
// E-mail is set up once the user has given an SMTP server or chosen a delivery by MX
// (SendType 1 or 2). Until then no e-mail fax is queued.
bool EmailIsSetUp();
// Whether the scheduler hands e-mail jobs to the engine (a forward to e-mail counts as on).
bool SendingByEmailIsOn();
// Sending by e-mail follows the set-up: once e-mail is set up it is on, unless the user
// turned it off on the Configure page. Run after the e-mail set-up changed; true when it
// turned sending by e-mail on (stored).
bool SendByEmailFollowsSetUp();
// The user's own choice on the Configure page (or in answer to a question): stored, and
// remembered so that setting up e-mail later does not undo an off.
void ChooseSendingByEmail(bool on);
// The message when an e-mail fax is asked for before e-mail is set up.
inline constexpr const char* kEmailNotSetUpText =
    "Email is not set up yet.\n\nTo send a fax by email, give your SMTP server (or choose delivery by MX) in "
    "Email Fax Setup, which opens now. Nothing was queued.";
// The question when an e-mail fax is queued while sending by e-mail is off.
inline constexpr const char* kSendingByEmailOffText =
    "Sending faxes by email is turned off ([Tools], [Configure], [Fax Settings], Also send by: [Email]), "
    "so this fax would wait in the Send Queue.\n\nDo you want to turn sending by email on now?";

// What SaveRuntimeSettings does with it.
enum class SettingSave : uint8_t { kNever, kAtExit, kZeroAtExit };

struct SettingRow {
  const char* name = nullptr;  // stored value name, section Configure
  SettingKind kind = SettingKind::kText;
  size_t width = 0;  // numbers: bytes; texts: buffer size, terminator included
  int64_t number_default = 0;
  const char* text_default = "";  // kFolder: the tail after the folder
  SettingFallback fallback = SettingFallback::kCurrent;
  char (ProgramPaths::*folder)[kPathSize] = nullptr;  // kFolder
  SettingCorrection correction = SettingCorrection::kNone;
  SettingSave save = SettingSave::kNever;
  // The member: numbers in SettingsGlobals, texts in TextSettings.
  int64_t (*get_number)(const SettingsGlobals&) = nullptr;
  void (*set_number)(SettingsGlobals&, int64_t) = nullptr;
  const char* (*text_of)(const TextSettings&) = nullptr;
  char* (*text_at)(TextSettings&) = nullptr;

  // Builders for the table.
  constexpr SettingRow Corrected(SettingCorrection c) const {
    SettingRow r = *this;
    r.correction = c;
    return r;
  }
  constexpr SettingRow EmptiedFirst() const {
    SettingRow r = *this;
    r.fallback = SettingFallback::kEmpty;
    return r;
  }
  constexpr SettingRow FromFolder(char (ProgramPaths::*in)[kPathSize], const char* tail) const {
    SettingRow r = *this;
    r.fallback = SettingFallback::kFolder;
    r.folder = in;
    r.text_default = tail;
    return r;
  }
  constexpr SettingRow Saved(SettingSave how) const {
    SettingRow r = *this;
    r.save = how;
    return r;
  }
};

// Every setting, in the order LoadSettings reads them.
std::span<const SettingRow> SettingTable();
// The row of a stored value name; null when there is none.
const SettingRow* FindSetting(std::string_view name);

bool SettingText(std::string_view name, std::string* text);
bool LoadSetting(std::string_view name);
// A number's text is read as the store's texts are ("0x10" is 16 for an unsigned one); a
// text is cut to its buffer. False for an unknown name, a number that is not one (nothing
// changes then), or a failed store write.
bool ApplySetting(std::string_view name, std::string_view text);
bool ApplySettings(const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace tarvix
