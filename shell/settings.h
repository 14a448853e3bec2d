// brel's settings globals, the program's folder tree, and their loading and saving.
//
//   g_Settings.<ValueName>   one member per stored value of section Configure, named as the
//                            value, holding its default until LoadSettings runs. Numbers are
//                            std::atomic of the value's width (read from any thread; write
//                            with = and also store with RegWrite*); texts are char arrays of
//                            the value's buffer size (written only on the GUI thread).
//   g_Settings.CurrentRecipient / CurrentFaxNumber are the Recipient and FaxNumber fields of
//                            g_PickedFaxBookEntry (the FaxBook entry last picked): one storage.
//   g_Paths.<Name>           absolute paths under ThisProgramDir, built by BuildProgramPaths
//                            (CreateFolderTree calls it): QueueDir, FutureSendQueue (sendfut.q),
//                            SendNowQueue (sendnow.q), OutBoxLog (eventout.log), InBoxLog
//                            (eventin.log), their *Tmp twins, FaxInDir, MessagesDir, ...
//
//   LoadThisProgramDir()     reads ThisProgramDir from the store into g_Paths; false if empty
//   CreateFolderTree(owner)  builds g_Paths and creates the missing folders; 0 after the
//                            "Main18" message when one cannot be created
//   CreatePath(owner, path, show_error)  creates every missing folder of path; 1 or 0
//   LoadSettings()           fills every global from the store with its corrections; 1
//   SaveRuntimeSettings()    writes the values that change while the program runs
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/prompter.h"

constexpr int kPathSize = 261;

// The FaxBook entry last picked (the layout of a FaxBook record, kept in memory).
struct PickedFaxBookEntryRecord {
  uint32_t Flags = 0;
  uint32_t EntryNumber = 0;
  char Recipient[129] = {};
  char FaxNumber[129] = {};
  char Field[6][129] = {};
};
extern PickedFaxBookEntryRecord g_PickedFaxBookEntry;

struct SpeedDialEntry {
  char Recipient[129] = {};
  char VoiceNum[129] = {};
  char FaxNum[129] = {};
};

struct SettingsGlobals {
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
  std::atomic<uint8_t> FaxFileFormat{0};
  std::atomic<uint8_t> Modem1ComPort{0};
  std::atomic<uint8_t> Modem1Usage{3};
  std::atomic<uint16_t> Modem1SndFlowControl{0};
  std::atomic<uint16_t> Modem1RcvFlowControl{0};
  std::atomic<uint8_t> Modem1TypeOfRingToAnswer{1};
  std::atomic<uint8_t> Modem1Rings{1};
  std::atomic<uint16_t> Modem1SecondsUntilReDial{3};
  std::atomic<uint8_t> Modem1ToneDial{1};
  std::atomic<uint8_t> Modem1TimesToReDial{3};
  std::atomic<uint8_t> Modem1Sound{1};
  char Modem1OurTSI_CSI[21] = {};
  char Modem1SndExtInitString[128] = {};
  char Modem1RcvExtInitString[128] = {};
  char Modem1ExitString[128] = "AT&F";
  std::atomic<uint16_t> Modem1SndModemNameIdx{6500};
  std::atomic<uint16_t> Modem1RcvModemNameIdx{6500};
  std::atomic<uint16_t> Modem1SndClassOverRide{0};
  std::atomic<uint16_t> Modem1RcvClassOverRide{0};
  std::atomic<uint8_t> Modem1SndForceSafePortSpeedOn{1};
  std::atomic<uint8_t> Modem1RcvForceSafePortSpeedOn{1};
  std::atomic<uint8_t> Modem1SndForceSafeLineSpeedOn{1};
  std::atomic<uint8_t> Modem1RcvForceSafeLineSpeedOn{1};
  std::atomic<uint8_t> Modem1WaitForDialTone{1};
  std::atomic<uint8_t> Modem1IgnoreBusySignal{0};
  // Counters (the last numbers drawn; the store holds the truth)
  std::atomic<uint32_t> EventReceiveHandle{0};
  std::atomic<uint32_t> EventSendHandle{0};
  std::atomic<uint32_t> SndFutQueueFileNameSND{0};
  std::atomic<uint32_t> FileNameDCX{0};
  std::atomic<uint32_t> UnqNumTXT{0};
  // Display and fax defaults
  std::atomic<uint8_t> DateFormat{1};
  std::atomic<uint8_t> TimeFormat{1};
  std::atomic<uint32_t> AutoPrintIncomingFax{0};
  std::atomic<uint8_t> CoverPage{0};
  std::atomic<uint8_t> CoarseOrFine{0};
  std::atomic<uint8_t> SendAndDel{0};
  std::atomic<uint8_t> ScalingFactor{1};
  std::atomic<uint8_t> PrnAspect{1};
  std::atomic<uint8_t> Dither{2};
  std::atomic<uint32_t> TopMost{0};
  // Files
  char FaxFromName[80] = {};
  char DftFaxBook[261] = {};
  char DftGroupFaxBook[261] = {};
  char DftListOfFaxNumbers[261] = {};
  char DftFax[261] = {};
  char DftCvr[261] = {};
  char PrintFaxPrnDrv[181] = {};
  char TextFilePrnDrv[181] = {};
  std::atomic<uint8_t> PageHeader{1};
  // Behaviour
  std::atomic<int32_t> WinInteraction{500};
  std::atomic<uint32_t> InstallingTheProgram{1};
  std::atomic<int32_t> LogAction{2};
  std::atomic<uint32_t> PromptBeforeDelete{1};
  std::atomic<uint32_t> PrintBlankPage{0};
  std::atomic<uint32_t> IncomingFaxCompletedDialogBox{1};
  std::atomic<uint32_t> DelAllLogFilesOnExit{0};
  std::atomic<uint32_t> MessageBoxAndStopOnError{0};
  std::atomic<int32_t> MakeSoundAfterEachEvent{0};
  std::atomic<uint32_t> ShowMoreOptions{0};
  std::atomic<uint32_t> UseSystemTray{1};
  std::atomic<uint32_t> HideInTrayOnStartup{0};
  std::atomic<int32_t> AutoStart{1};
  std::atomic<uint32_t> RunAsNtService{0};
  std::atomic<uint32_t> AddWhiteToBottomOfPrintToFaxPage{1};
  std::atomic<uint32_t> WantToolTip{1};
  std::atomic<uint32_t> Modem1DoReDial{1};
  // Internet fax service account
  char ConcordUsername[64] = {};
  char ConcordPinNumber[64] = {};
  // Number rules
  char LocalCountryCode[32] = "1";
  char LocalAreaCode[32] = {};
  char InternationalAccess[32] = "011";
  char LongdistanceAccess[32] = "1";
  std::atomic<uint32_t> DeferInternetSendResults{1};
  // Send Fax state
  char (&CurrentRecipient)[129] = g_PickedFaxBookEntry.Recipient;
  char (&CurrentFaxNumber)[129] = g_PickedFaxBookEntry.FaxNumber;
  std::atomic<uint32_t> SendFaxByInternet{0};
  std::atomic<uint32_t> Modem1SendByInternetOk{0};
  std::atomic<uint32_t> Modem1SendByEmailOk{1};
  std::atomic<uint32_t> FaxBroadcastMethod{0};
  // Speed dials 1 to 6 (SpeedDialRecipient1.. SpeedDialVoiceNum1.. SpeedDialFaxNum1..)
  SpeedDialEntry SpeedDial[6];
  char GlobalPhoneNumber[129] = {};
  // Merge fields
  std::atomic<uint32_t> MergeFieldTopMost{0};
  std::atomic<uint32_t> MergeFieldMinOnCopy{0};
  std::atomic<uint32_t> InsertMergeFieldsDlgFont{2};
  // E-mail
  char EditFaxEmailText[260] = "notepad";
  char EditFaxEmailHtml[260] = "notepad";
  char EmailSubject[128] = "Fax attached to email message";
  char CurrentFromName[81] = {};
  char CurrentFromEmailAddress[128] = {};
  char EmailServer[256] = "smtp.gmail.com:587";
  char Pop3Server[256] = "pop.gmail.com";
  char EmailMessageFile[260] = {};
  std::atomic<uint32_t> SendType{0};
  std::atomic<int32_t> SubjectFromSendFaxBox{1};
  std::atomic<uint32_t> SleepSecondsBetweenEachEmailSent{0};
  char EmailServeUsername[64] = "Enter_Your_Username@gmail.com";
  char EmailServePassword[64] = "owuwy_ttbu_jjvzz_Hflqsapr_bqs";
  std::atomic<int32_t> EmailServerSmtpRequirements{2};
  std::atomic<uint32_t> SecondsBetweenPop3{55};
  std::atomic<int32_t> HeloAndDomain{1};
  char HeloAndDomainLh[80] = {};
  std::atomic<uint32_t> SendEhloAndHelo{1};
  std::atomic<int32_t> SlowAuthLoginDelay{1};
  // Forwarding
  std::atomic<uint32_t> ForwardFaxToEmail{0};
  std::atomic<uint32_t> EmailFileFormat{1};
  std::atomic<int32_t> ForwardFaxToFax{0};
  char ForwardFaxToFaxFaxNumber[129] = {};
  char ForwardFaxToFaxRecipient[129] = {};
  char ForwardFaxToFaxSubject[129] = {};
  std::atomic<int32_t> ForwardFaxToFaxByInternet{0};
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
bool LoadThisProgramDir();
// Fills every path of g_Paths from g_Paths.ThisProgramDir. False when one would not fit.
bool BuildProgramPaths();

int CreateFolderTree(PromptOwner owner, PromptOwner unused = nullptr);
int CreatePath(PromptOwner owner, const char* path, int show_error);
int LoadSettings();
void SaveRuntimeSettings();
