#include "shell/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "shell/registry.h"
#include "shell/utils.h"

PickedFaxBookEntryRecord g_PickedFaxBookEntry;
SettingsGlobals g_Settings;
ProgramPaths g_Paths;

void ResetSettingsToDefaults() {
  g_PickedFaxBookEntry = PickedFaxBookEntryRecord{};
  g_Settings.~SettingsGlobals();
  new (&g_Settings) SettingsGlobals();
}

namespace {

bool JoinPath(char* dst, const char* base, const char* tail) {
  int n = snprintf(dst, kPathSize, "%s%s", base, tail);
  if (n < 0 || n >= kPathSize) {
    dst[0] = '\0';
    return false;
  }
  return true;
}

// Loaders: each value read with the global's current value as its default, kept in the
// global's width.
void Load(const char* name, char* text, size_t size) {
  RegReadString(kSectionConfigure, name, text, text, size);
}
template <size_t N>
void Load(const char* name, char (&text)[N]) {
  Load(name, text, N);
}
void Load(const char* name, std::atomic<uint8_t>& v) {
  v = static_cast<uint8_t>(RegReadUlong(kSectionConfigure, name, v.load()));
}
void Load(const char* name, std::atomic<uint16_t>& v) {
  v = static_cast<uint16_t>(RegReadUlong(kSectionConfigure, name, v.load()));
}
void Load(const char* name, std::atomic<uint32_t>& v) {
  v = RegReadUlong(kSectionConfigure, name, v.load());
}
void Load(const char* name, std::atomic<int32_t>& v) {
  v = RegReadInt(kSectionConfigure, name, v.load());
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
  return path[0] != '\0' && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool LoadThisProgramDir() {
  char dir[kPathSize];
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
      Prompt(owner, "Tarvix for Windows",
             StrFormat("Main18, The Path you Specified:\n%s\ncould not be created.", part),
             PromptButtons::kOk, PromptIcon::kError);
    return 0;
  };
  if (!path || path[0] == '\0') return fail("");
  char copy[kPathSize];
  if (strlen(path) >= sizeof copy) return fail(path);
  SafeStrCpy(copy, path);
  size_t len = strlen(copy);
  while (len > 1 && copy[len - 1] == '/') copy[--len] = '\0';
  for (size_t i = 1; i <= len; ++i) {
    if (i < len && copy[i] != '/') continue;
    char saved = copy[i];
    copy[i] = '\0';
    struct stat st;
    if (stat(copy, &st) != 0 || !S_ISDIR(st.st_mode)) {
      // A file (or a dangling link) standing where the folder belongs is removed first.
      if (lstat(copy, &st) == 0 && !S_ISDIR(st.st_mode)) unlink(copy);
      mkdir(copy, 0755);
      if (stat(copy, &st) != 0 || !S_ISDIR(st.st_mode)) return fail(copy);
    }
    copy[i] = saved;
  }
  return 1;
}

int CreateFolderTree(PromptOwner owner, PromptOwner) {
  if (!BuildProgramPaths()) {
    Prompt(owner, "Tarvix for Windows",
           StrFormat("Main18, The Path you Specified:\n%s\ncould not be created.", g_Paths.ThisProgramDir),
           PromptButtons::kOk, PromptIcon::kError);
    return 0;
  }
  // The print-to-fax port must be a file: a folder in its place goes.
  struct stat st;
  if (lstat(g_Paths.QlFaxPortFile, &st) == 0 && S_ISDIR(st.st_mode)) rmdir(g_Paths.QlFaxPortFile);
  CreatePath(owner, g_Paths.QlFaxDir, 0);

  const char* P = g_Paths.ThisProgramDir;
  if (!CreatePath(owner, P, 1)) return 0;
  if (chdir(P) != 0) {
    // Everything below uses absolute paths; the current folder is only a convenience.
  }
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
      Prompt(owner, "Tarvix for Windows",
             StrFormat("Main18, The Path you Specified:\n%s%s\ncould not be created.", P, tail),
             PromptButtons::kOk, PromptIcon::kError);
      return 0;
    }
    if (!CreatePath(owner, path, 1)) return 0;
  }
  return 1;
}

int LoadSettings() {
  SettingsGlobals& S = g_Settings;
  // Texts with empty defaults start empty.
  for (char* t :
       {S.FaxSndOkWav, S.FaxSndErWav, S.FaxRcvOkWav, S.FaxRcvErWav, S.Modem1OurTSI_CSI, S.ConcordUsername,
        S.ConcordPinNumber, S.LocalAreaCode, S.CurrentFromName, S.CurrentFromEmailAddress})
    t[0] = '\0';
  for (SpeedDialEntry& e : S.SpeedDial) e = SpeedDialEntry{};

  Load("PaintProgram", S.PaintProgram);
  Load("FaxSndOkWav", S.FaxSndOkWav);
  Load("FaxSndErWav", S.FaxSndErWav);
  Load("FaxRcvOkWav", S.FaxRcvOkWav);
  Load("FaxRcvErWav", S.FaxRcvErWav);
  Load("FaxNumberPrefix", S.FaxNumberPrefix);
  Load("FaxNumberSuffix", S.FaxNumberSuffix);
  Load("FaxFileFormat", S.FaxFileFormat);
  Load("Modem1ComPort", S.Modem1ComPort);
  Load("Modem1Usage", S.Modem1Usage);
  Load("Modem1SndFlowControl", S.Modem1SndFlowControl);
  Load("Modem1RcvFlowControl", S.Modem1RcvFlowControl);
  Load("Modem1TypeOfRingToAnswer", S.Modem1TypeOfRingToAnswer);
  Load("Modem1Rings", S.Modem1Rings);
  Load("Modem1SecondsUntilReDial", S.Modem1SecondsUntilReDial);
  Load("Modem1ToneDial", S.Modem1ToneDial);
  Load("Modem1TimesToReDial", S.Modem1TimesToReDial);
  Load("Modem1Sound", S.Modem1Sound);
  Load("Modem1OurTSI_CSI", S.Modem1OurTSI_CSI);
  KeepDigits(S.Modem1OurTSI_CSI, sizeof S.Modem1OurTSI_CSI);
  Load("Modem1SndExtInitString", S.Modem1SndExtInitString);
  Load("Modem1RcvExtInitString", S.Modem1RcvExtInitString);
  Load("Modem1ExitString", S.Modem1ExitString);
  Load("Modem1SndModemNameIdx", S.Modem1SndModemNameIdx);
  Load("Modem1RcvModemNameIdx", S.Modem1RcvModemNameIdx);
  Load("Modem1SndClassOverRide", S.Modem1SndClassOverRide);
  Load("Modem1RcvClassOverRide", S.Modem1RcvClassOverRide);
  Load("Modem1SndForceSafePortSpeedOn", S.Modem1SndForceSafePortSpeedOn);
  Load("Modem1RcvForceSafePortSpeedOn", S.Modem1RcvForceSafePortSpeedOn);
  Load("Modem1SndForceSafeLineSpeedOn", S.Modem1SndForceSafeLineSpeedOn);
  Load("Modem1RcvForceSafeLineSpeedOn", S.Modem1RcvForceSafeLineSpeedOn);
  Load("Modem1WaitForDialTone", S.Modem1WaitForDialTone);
  Load("Modem1IgnoreBusySignal", S.Modem1IgnoreBusySignal);
  Load("EventReceiveHandle", S.EventReceiveHandle);
  Load("EventSendHandle", S.EventSendHandle);
  Load("SndFutQueueFileNameSND", S.SndFutQueueFileNameSND);
  Load("FileNameDCX", S.FileNameDCX);
  Load("UnqNumTXT", S.UnqNumTXT);
  Load("DateFormat", S.DateFormat);
  Load("TimeFormat", S.TimeFormat);
  Load("AutoPrintIncomingFax", S.AutoPrintIncomingFax);
  Load("CoverPage", S.CoverPage);
  Load("CoarseOrFine", S.CoarseOrFine);
  Load("SendAndDel", S.SendAndDel);
  Load("ScalingFactor", S.ScalingFactor);
  Load("PrnAspect", S.PrnAspect);
  Load("Dither", S.Dither);
  Load("TopMost", S.TopMost);
  Load("FaxFromName", S.FaxFromName);
  BoundedFormat(S.DftFaxBook, sizeof S.DftFaxBook, "%s%s%s%s", g_Paths.FaxNumsDir, "/", "sample", ".fbk");
  Load("DftFaxBook", S.DftFaxBook);
  Load("DftGroupFaxBook", S.DftGroupFaxBook);
  Load("DftListOfFaxNumbers", S.DftListOfFaxNumbers);
  BoundedFormat(S.DftFax, sizeof S.DftFax, "%s%s%s%s", g_Paths.ThisProgramDir, "/", "sample", ".dcx");
  Load("DftFax", S.DftFax);
  BoundedFormat(S.DftCvr, sizeof S.DftCvr, "%s%s%s%s", g_Paths.MessagesDir, "/", "sample", ".cvr");
  Load("DftCvr", S.DftCvr);
  Load("PrintFaxPrnDrv", S.PrintFaxPrnDrv);
  Load("TextFilePrnDrv", S.TextFilePrnDrv);
  Load("PageHeader", S.PageHeader);
  Load("WinInteraction", S.WinInteraction);
  Load("InstallingTheProgram", S.InstallingTheProgram);
  Load("LogAction", S.LogAction);
  Load("PromptBeforeDelete", S.PromptBeforeDelete);
  Load("PrintBlankPage", S.PrintBlankPage);
  Load("IncomingFaxCompletedDialogBox", S.IncomingFaxCompletedDialogBox);
  Load("DelAllLogFilesOnExit", S.DelAllLogFilesOnExit);
  Load("MessageBoxAndStopOnError", S.MessageBoxAndStopOnError);
  Load("MakeSoundAfterEachEvent", S.MakeSoundAfterEachEvent);
  Load("ShowMoreOptions", S.ShowMoreOptions);
  Load("UseSystemTray", S.UseSystemTray);
  Load("HideInTrayOnStartup", S.HideInTrayOnStartup);
  Load("AutoStart", S.AutoStart);
  Load("RunAsNtService", S.RunAsNtService);
  Load("AddWhiteToBottomOfPrintToFaxPage", S.AddWhiteToBottomOfPrintToFaxPage);
  Load("WantToolTip", S.WantToolTip);
  Load("Modem1DoReDial", S.Modem1DoReDial);
  Load("ConcordUsername", S.ConcordUsername);
  Load("ConcordPinNumber", S.ConcordPinNumber);
  Load("LocalCountryCode", S.LocalCountryCode);
  Load("LocalAreaCode", S.LocalAreaCode);
  Load("InternationalAccess", S.InternationalAccess);
  Load("LongdistanceAccess", S.LongdistanceAccess);
  Load("DeferInternetSendResults", S.DeferInternetSendResults);
  // The picked FaxBook entry is cleared just before its two texts are read.
  g_PickedFaxBookEntry = PickedFaxBookEntryRecord{};
  Load("CurrentRecipient", S.CurrentRecipient);
  Load("CurrentFaxNumber", S.CurrentFaxNumber);
  Load("SendFaxByInternet", S.SendFaxByInternet);
  Load("Modem1SendByInternetOk", S.Modem1SendByInternetOk);
  Load("Modem1SendByEmailOk", S.Modem1SendByEmailOk);
  Load("FaxBroadcastMethod", S.FaxBroadcastMethod);
  for (unsigned n = 1; n <= 6; ++n) {
    SpeedDialEntry& e = S.SpeedDial[n - 1];
    char name[48];
    snprintf(name, sizeof name, "%s%u", "SpeedDialRecipient", n);
    Load(name, e.Recipient, 129);
    snprintf(name, sizeof name, "%s%u", "SpeedDialVoiceNum", n);
    Load(name, e.VoiceNum, 129);
    snprintf(name, sizeof name, "%s%u", "SpeedDialFaxNum", n);
    Load(name, e.FaxNum, 129);
  }
  Load("GlobalPhoneNumber", S.GlobalPhoneNumber);
  Load("MergeFieldTopMost", S.MergeFieldTopMost);
  Load("MergeFieldMinOnCopy", S.MergeFieldMinOnCopy);
  Load("InsertMergeFieldsDlgFont", S.InsertMergeFieldsDlgFont);
  Load("EditFaxEmailText", S.EditFaxEmailText);
  Load("EditFaxEmailHtml", S.EditFaxEmailHtml);
  Load("EmailSubject", S.EmailSubject);
  Load("CurrentFromName", S.CurrentFromName);
  Load("CurrentFromEmailAddress", S.CurrentFromEmailAddress);
  Load("EmailServer", S.EmailServer);
  Load("Pop3Server", S.Pop3Server);
  char message_default[kPathSize];
  BoundedFormat(g_Paths.MessagesDir, sizeof g_Paths.MessagesDir, "%s/messages", g_Paths.ThisProgramDir);
  BoundedFormat(message_default, sizeof message_default, "%s/faxmsg.txt", g_Paths.MessagesDir);
  SafeStrCpy(S.EmailMessageFile, message_default);
  Load("EmailMessageFile", S.EmailMessageFile);
  if (!FileExists(S.EmailMessageFile)) {
    SafeStrCpy(S.EmailMessageFile, message_default);
    RegWriteString(kSectionConfigure, "EmailMessageFile", S.EmailMessageFile);
  }
  Load("SendType", S.SendType);
  Load("SubjectFromSendFaxBox", S.SubjectFromSendFaxBox);
  Load("SleepSecondsBetweenEachEmailSent", S.SleepSecondsBetweenEachEmailSent);
  Load("EmailServeUsername", S.EmailServeUsername);
  Load("EmailServePassword", S.EmailServePassword);
  Load("EmailServerSmtpRequirements", S.EmailServerSmtpRequirements);
  Load("SecondsBetweenPop3", S.SecondsBetweenPop3);
  Load("HeloAndDomain", S.HeloAndDomain);
  Load("HeloAndDomainLh", S.HeloAndDomainLh);
  Load("SendEhloAndHelo", S.SendEhloAndHelo);
  Load("SlowAuthLoginDelay", S.SlowAuthLoginDelay);
  Load("ForwardFaxToEmail", S.ForwardFaxToEmail);
  Load("EmailFileFormat", S.EmailFileFormat);
  Load("ForwardFaxToFax", S.ForwardFaxToFax);
  Load("ForwardFaxToFaxFaxNumber", S.ForwardFaxToFaxFaxNumber);
  Load("ForwardFaxToFaxRecipient", S.ForwardFaxToFaxRecipient);
  Load("ForwardFaxToFaxSubject", S.ForwardFaxToFaxSubject);
  Load("ForwardFaxToFaxByInternet", S.ForwardFaxToFaxByInternet);

  // Corrections.
  if (S.SendType > 2) {
    S.SendType = 0;
    RegWriteUlong(kSectionConfigure, "SendType", 0);
  }
  if (S.SubjectFromSendFaxBox > 1) S.SubjectFromSendFaxBox = 1;
  if (S.ForwardFaxToEmail == 1 && S.Modem1SendByEmailOk == 0) S.Modem1SendByEmailOk = 1;
  if (S.ForwardFaxToFax == 1 && S.ForwardFaxToFaxFaxNumber[0] == '\0') S.ForwardFaxToFax = 0;
  return 1;
}

void SaveRuntimeSettings() {
  SettingsGlobals& S = g_Settings;
  RegWriteString(kSectionConfigure, "DftGroupFaxBook", S.DftGroupFaxBook);
  RegWriteString(kSectionConfigure, "DftListOfFaxNumbers", S.DftListOfFaxNumbers);
  RegWriteString(kSectionConfigure, "DftFax", S.DftFax);
  RegWriteString(kSectionConfigure, "TextFilePrnDrv", S.TextFilePrnDrv);
  RegWriteInt(kSectionConfigure, "WinInteraction", S.WinInteraction);
  RegWriteUlong(kSectionConfigure, "SendFaxByInternet", S.SendFaxByInternet);
  RegWriteUlong(kSectionConfigure, "Modem1SendByInternetOk", S.Modem1SendByInternetOk);
  RegWriteUlong(kSectionConfigure, "Modem1SendByEmailOk", S.Modem1SendByEmailOk);
  RegWriteString(kSectionConfigure, "GlobalPhoneNumber", S.GlobalPhoneNumber);
  S.InstallingTheProgram = 0;
  RegWriteUlong(kSectionConfigure, "InstallingTheProgram", 0);
}
