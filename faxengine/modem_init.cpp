/*
 * Brings the fax modem on its port to a working state in stages: wake it with AT probes, send the
 * configured init string, set speaker and auto-answer, choose and set a fax class, then confirm
 * the port speed. When a stage fails, the engine thread puts a title and text in the shared
 * g_ModemError buffers and blocks in AskModemErrorChoice until the GUI thread stores a choice and
 * clears the waiting word. "I Fixed" repeats the failed stage, Configure posts the configure
 * command and gives up, and any other choice gives up. HangUpModem1 escalates from a plain ATH0 to
 * line drops and escapes, and ResetAndCloseModem1 sends the exit string before closing the port.
 */
#include "faxengine/modem_init.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "faxengine/class2.h"
#include "faxengine/engine_env.h"
#include "faxengine/engine_state.h"
#include "faxengine/modem_io.h"
#include "faxengine/modem_port.h"
#include "shell/app_state.h"
#include "shell/captions.h"

namespace tarvix {

const char kChannelTitle[] = "Tarvix for Windows Fax Driver Modem1";
const char* const kProgramTitle = kProductName;

char g_ModemErrorTitle[kModemErrorTitleSize];
char g_ModemErrorText[kModemErrorTextSize];
// Starts at kChoiceConfigure, the same value AskModemErrorChoice presets before each question.
std::atomic<int32_t> g_ModemErrorChoice{1};
std::atomic<int32_t> g_ModemErrorWaiting{0};
// Raised once per question, so the GUI can check with ModemErrorQuestionOpen that the question it
// shows is still the one being waited on.
std::atomic<uint32_t> g_ModemErrorAsk{0};

namespace {

// Poll step in milliseconds for every answer read in this file.
constexpr unsigned kPoll = 20;

// Sends text after delayMs and returns the first answer line that classifies as a result; when
// timeoutS seconds pass with none, the reader returns kResError.
uint8_t Cmd(const char* text, unsigned timeoutS, unsigned delayMs = 0) {
  SendModemCommand(text, delayMs);
  return ReadModemResponse(kPoll, timeoutS);
}

const char kInitChoiceText[] =
    "\r\nI want to:\r\n<Configure>: Put Modem1 [Out of Service] and bring up the [Modem1 Configure] dialog "
    "box so "
    "I can check the Modem1 configurations.\r\n<I Fixed>: I have fixed the problem and want Tarvix for "
    "Windows "
    "to try to initialize Modem1 again.\r\n<Run Without>: Put Modem1 [Out of Service] and run Tarvix for "
    "Windows without this modem.\r\n";

const char kPortAdvice[] =
    "o Be sure that Modem1 is turned on and connected to this COM-Port.\r\no Turn Modem1 off and then back "
    "on "
    "again.\r\no Be sure that no other program is using Modem1.\r\n";

std::string Title(const char* suffix) {
  return std::string(kChannelTitle) + suffix;
}

// The escapes that bring the line back: no break, RTS, DTR, output resumed.
void LineUp() {
  Modem1Port().SetBreak(false);
  Modem1Port().SetRts(true);
  Modem1Port().SetDtr(true);
  Modem1Port().SetXon(true);
}

// Port test error; returns the user's choice.
int PortTestError() {
  EngineWait(5);
  char head[kModemErrorTextSize];
  // Reports g_LastModemResult and g_LastModemLine as the last answer read left them.
  std::snprintf(head, sizeof head,
                "While testing your Modem1 on, <COM%u>, the following error code and Response Messages was "
                "returned:\r\nTarvix for Windows error code:<%i>\r\nResponse Message:<%s>\r\n\r\n",
                Modem1ComPortSetting(), static_cast<int>(g_LastModemResult.load()), g_LastModemLine);
  std::string text = std::string(head) + kPortAdvice + kInitChoiceText;
  return AskModemErrorChoice(Title(" - Testing Modem1 COM-Port Error").c_str(), text.c_str());
}

enum class Stage1 { kOk, kFailed, kNoPort };

// Up to six attempts, each reopening the port and cycling the port modes. Attempts 0 and 1 only
// wait; attempts 2 to 5 first send AT&F, ATV1, AT+FCLASS=0 and ATZ in turn. Each attempt then
// probes AT and ATH0 up to three times. kNoPort is returned only when the port does not open.
Stage1 WakeModem() {
  for (int attempt = 0; attempt < 6; ++attempt) {
    ResetModemSessionFlags();
    if (!OpenModem1Port()) return Stage1::kNoPort;
    SetModemPortMode(3);
    SetModemPortMode(4);
    SetModemPortMode(2);
    switch (attempt) {
      case 0:
        EngineWait(50);
        break;
      case 1:
        EngineWait(100);
        break;
      case 2:
        // The comma operator runs both; the answer to the preparing command is ignored, since only
        // the probes below decide.
        EngineWait(500), Cmd("AT&F\r", 2);
        break;
      case 3:
        EngineWait(500), Cmd("ATV1\r", 2);
        break;
      case 4:
        EngineWait(500), Cmd("AT+FCLASS=0\r", 2);
        break;
      default:
        EngineWait(500), Cmd("ATZ\r", 3);
        break;
    }
    for (int i = 0; i < 3; ++i) {
      if (Cmd("AT\r", 2) == kResOk) return Stage1::kOk;
      // ATH0 goes out after a 1000 ms delay, giving a modem still busy with a call time to settle.
      if (Cmd("ATH0\r", 3, 1000) == kResOk) return Stage1::kOk;
      if (EngineStopFlag()) return Stage1::kFailed;
    }
    SetModemPortMode(3);
    SetModemPortMode(4);
    SetModemPortMode(2);
    // The escape brings a modem left in a data phase back to command mode before the next attempt.
    SendModemCommand("+++");
    Cmd("ATH0\r", 5, 1000);
    SetModemPortMode(1);
    if (EngineStopFlag()) return Stage1::kFailed;
  }
  // A modem that answers with numeric result codes gives "0" for OK.
  if (g_LastModemResult.load() == kResOk || g_ModemZeroSeen) return Stage1::kOk;
  return Stage1::kFailed;
}

// After class 1 is accepted, the transmit and receive modulation lists are queried. While
// g_AwaitTxList or g_AwaitRxList is 1, the reader turns the digit line into g_DisTxByte or
// g_DisRxByte. Each flag is cleared at once so later lines are not taken for a list. Only the
// class command can make this fail.
bool SetClass1() {
  if (Cmd("AT+FCLASS=1\r", 4) != kResOk) return false;
  g_AwaitTxList = 1;
  Cmd("AT+FTM=?\r", 5, 4);
  g_AwaitTxList = 0;
  g_AwaitRxList = 1;
  Cmd("AT+FRM=?\r", 5, 4);
  g_AwaitRxList = 0;
  EngineWait(5);
  return true;
}

// twoZero picks the class 2.0 commands (+FLI, +FNR, +FIS, +FEA) over the class 2 ones (+FLID,
// +FDIS, +FREL). Only a failed class command returns false; the answers to the other commands are
// ignored.
bool SetClass2(bool twoZero) {
  if (Cmd(twoZero ? "AT+FCLASS=2.0\r" : "AT+FCLASS=2\r", 4) != kResOk) return false;
  ForgetModemBitOrder();
  EngineWait(5);
  Cmd("AT+FCR=1\r", 3);
  std::string id = Modem1OurTsiSetting();
  // The local id is cut to 20 characters before it is quoted into the command.
  if (id.size() > 20) id.resize(20);
  std::string lid = std::string(twoZero ? "AT+FLI=\"" : "AT+FLID=\"") + id + "\"\r";
  Cmd(lid.c_str(), 3);
  if (twoZero)
    Cmd("AT+FNR=1,1,1,0\r", 4);
  else
    SetModemBitOrder(false, 0, 3);
  // While set, a "(" line from the capability query updates g_MaxBitRateDigit, which the session
  // parameter command below then uses.
  g_AwaitCapList = 1;
  Cmd(twoZero ? "AT+FIS=?\r" : "AT+FDIS=?\r", 3);
  g_AwaitCapList = 0;
  Cmd(SessionParameterCommand(twoZero ? 3 : 2, true, g_MaxBitRateDigit).c_str(), 5);
  if (twoZero) {
    SetModemBitOrder(true, 1, 4);
    Cmd("AT+FEA=0\r", 4);
  } else {
    Cmd("AT+FREL=0\r", 4);
  }
  return true;
}

// Stage 4: 1 set, 0 give up.
int SetFaxClass() {
  int tries = 0;
  for (;;) {
    g_ReportedClassText[0] = 0;
    g_ClassCheckMode = 1;
    // In check mode the reader copies the first of "1", "2.0", "2", "0" found in a line into
    // g_ReportedClassText.
    Cmd("AT+FCLASS=?\r", 1);
    g_ClassCheckMode = 0;
    // 5 stands for a report other than 1, 2 or 2.0; it selects SetClass1 and the text "1". An
    // override of 1 to 3 wins over the report. Example: reported "2", override 0, gives cls 2,
    // SetClass2(false) and text "2".
    uint16_t cls = 5;
    if (std::strcmp(g_ReportedClassText, "1") == 0)
      cls = 1;
    else if (std::strcmp(g_ReportedClassText, "2") == 0)
      cls = 2;
    else if (std::strcmp(g_ReportedClassText, "2.0") == 0)
      cls = 3;
    if (g_ModemWork.classOverride >= 1 && g_ModemWork.classOverride <= 3) cls = g_ModemWork.classOverride;
    g_ClassInUse.store(cls);
    const char* text = cls == 3 ? "2.0" : cls == 2 ? "2" : "1";
    std::snprintf(g_ClassText, sizeof g_ClassText, "%s", text);
    bool set = cls == 3 ? SetClass2(true) : cls == 2 ? SetClass2(false) : SetClass1();
    g_ClassCheckMode = 1;
    // This query also overwrites g_ReportedClassText, which the error message shows as the class
    // the modem went to.
    uint8_t check = Cmd("AT+FCLASS?\r", 3);
    g_ClassCheckMode = 0;
    if (set && check == kResOk) return 1;
    if (EngineStopFlag()) return 0;
    // Three silent retries 5 s apart, then the user is asked; "I Fixed" resets the count.
    if (tries < 3) {
      ++tries;
      EngineWait(5000);
      continue;
    }
    char head[kModemErrorTextSize];
    std::snprintf(
        head, sizeof head,
        "While setting Modem1 into Fax Mode, an error ocured.\r\n\r\nTried to set Modem1 to "
        "CLASS<%s>\r\nIt went to CLASS<%s>\r\n\r\no Be sure that Modem1 supports CLASS<%s>. If it does "
        "not supports CLASS<%s>, click <Abort> and select another class from the [class override] combo "
        "box.\r\n",
        g_ClassText, g_ReportedClassText, g_ClassText, g_ClassText);
    std::string msg = std::string(head) + kInitChoiceText;
    int choice = AskModemErrorChoice(Title(" - Modem1 Set Fax Class Error").c_str(), msg.c_str());
    if (choice == kChoiceConfigure) {
      PostModemConfigure();
      return 0;
    }
    if (choice != kChoiceFixed) return 0;
    ModemTrace(1, "Modem1 I Fixed: setting the fax class again");
    tries = 0;
  }
}

// Stage 5: 1 ready, 0 give up.
int SettlePortSpeed() {
  // Unless safePortSpeed is 1, the check begins at 38400 directly.
  if (g_ModemWork.safePortSpeed != 1) g_Use38400.store(1);
  for (;;) {
    for (int t = 0; t < 3; ++t) {
      SetModemPortMode(2);
      ResetModemSessionFlags();
      if (t == 2) HangUpModem1(0);
      EngineWait(75);
      PurgeModemInput();
      PurgeModemOutput();
      // Any answer but ERROR counts as ready, as long as the link was not lost; a time-out also
      // comes back as ERROR.
      if (Cmd("AT\r", 2) != kResError && !g_LinkLost.load()) return 1;
      if (EngineStopFlag()) return 0;
    }
    // The first failed round at the lower speed switches to 38400 and tries again after an
    // information box; a failed round at 38400 asks the user.
    if (!g_Use38400.load()) {
      EngineShowInfo(
          kChannelTitle,
          "o The Modem1 was set to 2400 baud and initialized OK.\n\no The Modem1 was set to 19200 baud "
          "and an AT was sent to it 3 times, but it did not respond with the appropriate OK.\n\no We "
          "will try switching from 19200 to 38400 and try again.");
      g_Use38400.store(1);
      continue;
    }
    EngineWait(500);
    std::string text =
        "o The Modem1 was set to 2400 baud and initialized OK.\r\n\r\no The Modem1 was set to 19200 baud and "
        "an AT "
        "was sent to it 3 times, but it did not respond with the appropriate OK.\r\n\r\no The Modem1 was "
        "then set "
        "to 38400 baud and an AT was sent to it 3 times, but it did not respond either.\r\n";
    text += kInitChoiceText;
    int choice = AskModemErrorChoice(Title(" - Set Modem1 Baud Rate Error").c_str(), text.c_str());
    if (choice == kChoiceConfigure) {
      PostModemConfigure();
      return 0;
    }
    if (choice != kChoiceFixed) return 0;
  }
}

}  // namespace

// The GUI must store the choice before calling EndModemErrorWait, because the engine reads the
// choice as soon as the waiting word drops to 0.
void SetModemErrorChoice(int32_t choice) {
  g_ModemErrorChoice.store(choice);
}
void EndModemErrorWait() {
  g_ModemErrorWaiting.store(0);
}

bool ModemErrorQuestionOpen(uint32_t ask) {
  return g_ModemErrorWaiting.load() == 1 && g_ModemErrorAsk.load() == ask;
}

// Title and text are copied, cut to the buffer sizes, with null taken as empty. With no askChoice
// hook, or while stopping, the answer is Run Without at once. Otherwise the wait polls every 200
// ms, and any stored value but Configure or I Fixed becomes Run Without.
int AskModemErrorChoice(const char* title, const char* text, bool (*fixedWhen)()) {
  std::snprintf(g_ModemErrorTitle, sizeof g_ModemErrorTitle, "%s", title ? title : "");
  std::snprintf(g_ModemErrorText, sizeof g_ModemErrorText, "%s", text ? text : "");
  // Preset so that a wait ended without a stored choice reads as Configure.
  g_ModemErrorChoice.store(kChoiceConfigure);
  g_ModemErrorAsk.fetch_add(1);
  const ModemUiHooks& hooks = GetModemUiHooks();
  if (!hooks.askChoice || EngineStopFlag()) {  // nobody to ask
    g_ModemErrorWaiting.store(0);
    return kChoiceRunWithout;
  }
  g_ModemErrorWaiting.store(1);
  g_Modem1ProblemAsked.store(1);  // out of service until the user answers
  hooks.askChoice();
  while (g_ModemErrorWaiting.load() == 1) {
    if (EngineStopFlag()) {  // shutting down: the program runs without the modem
      g_ModemErrorWaiting.store(0);
      g_Modem1ProblemAsked.store(0);
      return kChoiceRunWithout;
    }
    if (fixedWhen && fixedWhen()) {  // fixed meanwhile: the question is taken back
      g_ModemErrorWaiting.store(0);
      g_Modem1ProblemAsked.store(0);
      return kChoiceFixed;
    }
    EngineWait(200);
  }
  g_Modem1ProblemAsked.store(0);
  int32_t choice = g_ModemErrorChoice.load();
  return (choice == kChoiceConfigure || choice == kChoiceFixed) ? choice : kChoiceRunWithout;
}

void PostModemConfigure() {
  const ModemUiHooks& hooks = GetModemUiHooks();
  if (hooks.postConfigure) hooks.postConfigure();
}

// Returns the attempt (0 to 2) whose command drew OK, or 3 after three failures or a stop. The
// second attempt appends V1 to the configured string for verbal results; strnlen keeps the copy
// inside the field. An empty string sends ATZ, AT&F and ATV1 instead, and only the answer to ATV1
// is judged.
int SendInitString() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    EngineWait(32);
    PurgeModemOutput();
    PurgeModemInput();
    if (g_ModemWork.initString[0]) {
      std::string s(g_ModemWork.initString, strnlen(g_ModemWork.initString, sizeof g_ModemWork.initString));
      if (attempt == 1) s += "V1";
      s += "\r";
      SendModemCommand(s.c_str());
    } else {
      Cmd("ATZ\r", 5);
      Cmd("AT&F\r", 4);
      SendModemCommand("ATV1\r");
    }
    if (ReadModemResponse(kPoll, 5) == kResOk) return attempt;
    if (EngineStopFlag()) return 3;
    bool open = true;
    // From the second failure on the port is reopened and the modem hung up before the next
    // attempt.
    if (attempt >= 1) open = OpenModem1Port() == 1;
    if (open) {
      SetModemPortMode(3);
      SetModemPortMode(4);
      SetModemPortMode(2);
      SetModemPortMode(1);
    }
    if (attempt >= 1) HangUpModem1(0);
  }
  return 3;
}

// Returns 0 when the port does not open or the user gives up, otherwise SettlePortSpeed's result.
int InitModem1() {
  for (;;) {  // stage 1, again after "I Fixed" on a port test error
    Stage1 woke = WakeModem();
    if (woke == Stage1::kNoPort) return 0;
    bool portOk = woke == Stage1::kOk;
    if (portOk) {
      // Stage 2: the init string.
      for (;;) {
        if (SendInitString() != 3) break;
        std::string text =
            "The last [Modem1 Initialization String] you chose returned an ERROR and apparently is not "
            "compatible "
            "with Modem1 or Modem1 is glitched and needs to be turned off and then back on again.\r\n";
        text += kInitChoiceText;
        int choice =
            AskModemErrorChoice(Title(" - Modem1 Initialization String Error").c_str(), text.c_str());
        if (choice == kChoiceConfigure) {
          PostModemConfigure();
          return 0;
        }
        if (choice != kChoiceFixed) return 0;
      }
      // Even after an accepted init string, a plain AT must still answer OK, or the port test
      // error is shown.
      portOk = Cmd("AT\r", 2, 4) == kResOk;
    }
    if (!portOk) {
      int choice = PortTestError();
      if (choice == kChoiceConfigure) {
        PostModemConfigure();
        return 0;
      }
      if (choice != kChoiceFixed) return 0;
      // A failure to clear the port errors is only logged; the retry goes on.
      if (!ClearModemPortErrors()) {
        char text[128];
        std::snprintf(text, sizeof text, "ClearCommError:\nhModem1CommDrv<%u>\ndwModem1CommError<%i>",
                      static_cast<unsigned>(Modem1Port().Handle()), Modem1Port().LastError());
        EngineLogError(kProgramTitle, text, true);
      }
      HangUpModem1(0);
      continue;
    }
    // Stage 3: speaker and auto-answer.
    unsigned sound = Modem1SoundSetting();
    char speaker[32];
    if (sound > 0)
      std::snprintf(speaker, sizeof speaker, "ATL%uM1\r", sound - 1);
    else
      std::snprintf(speaker, sizeof speaker, "ATL0M0\r");
    Cmd(speaker, 3);
    // S0=0 turns auto-answer off.
    Cmd("ATS0=0\r", 3);
    // Stage 4: the fax class; stage 5: the port speed.
    if (!SetFaxClass()) return 0;
    return SettlePortSpeed();
  }
}

// HangUpWord keeps g_HangUpInProgress raised until any return, so the reader stops only for the
// aborted session state. With restoreState 1 the session state reads 100 meanwhile and is restored
// afterwards.
void HangUpModem1(int restoreState) {
  struct HangUpWord {
    HangUpWord() { g_HangUpInProgress.store(1); }
    ~HangUpWord() { g_HangUpInProgress.store(0); }
  } hangingUp;
  uint32_t saved = 0;
  if (restoreState == 1) {
    saved = SessionState();
    SetSessionState(100);
  }
  g_LastModemResult.store(kLastResetting);
  ResetModemSessionFlags();
  if (Modem1Port().IsOpen()) {
    // A stop while the engine waited for the CONNECT of a transmit command leaves it owed: it
    // is read before the purge. An open transmit data phase is ended, and a pending receive,
    // each with its answer read: ATH0 then reaches the modem in command mode, whole. A modem
    // without a DTR line (a pty) leaves no other way out of a data phase.
    TakeOwedTransmitAnswer();
    PurgeModemInput();
    PurgeModemOutput();
    LineUp();
    EndTransmitDataPhase();
    CancelPendingReceive();
    uint8_t r = Cmd("ATH0\r", 2);
    // Neither OK nor NO CARRIER: class 1 or class 5 gets CR CAN CR; then XON, RTS and DTR drop and
    // a break is held 2.6 s before the line comes back, +++ is sent, and ATH0 is tried up to six
    // times in all.
    if (r != kResOk && r != kResNoCarrier) {
      g_LastModemResult.store(kLastResetting);
      ResetModemSessionFlags();
      SetModemPortMode(2);
      PurgeModemInput();
      PurgeModemOutput();
      uint16_t cls = g_ClassInUse.load();
      if (cls == 1 || cls == 5) {
        static const char kCancel[] = {'\r', 0x18, '\r'};
        WriteModemCommand(1, 1, kCancel, sizeof kCancel, 0);
        ReadModemResponse(kPoll, 2);
      }
      Modem1Port().SetXon(false);
      Modem1Port().SetRts(false);
      Modem1Port().SetDtr(false);
      Modem1Port().SetBreak(true);
      EngineWait(2600);
      LineUp();
      PurgeModemInput();
      PurgeModemOutput();
      SendModemCommand("+++");
      r = Cmd("ATH0\r", 2);
      for (int i = 0; i < 5 && r != kResOk && r != kResNoCarrier; ++i) {
        PurgeModemInput();
        PurgeModemOutput();
        r = Cmd("ATH0\r", 5, 1000);
      }
    }
  }
  if (restoreState == 1) SetSessionState(saved);
  SetModemPortMode(1);
}

int ResetAndCloseModem1(int clearBusy) {
  // EngineInitialising is raised while talking, so RING lines are not taken as results and an
  // abort does not cut the reads short.
  uint8_t wasInitialising = EngineInitialising.load();
  if (Modem1Port().IsOpen()) {
    EngineInitialising.store(1);
    SetModemPortMode(1);
    PurgeModemInput();
    PurgeModemOutput();
    ClearModemPortErrors();
    // Reads away whatever the modem still had to say before the exit commands.
    ReadModemResponse(kPoll, 1);
    std::string exitString = Modem1ExitStringSetting();
    if (!exitString.empty()) {
      SendModemCommand((exitString + "\r").c_str());
    } else {
      Cmd("AT+FCLASS=0\r", 1);
      Cmd("ATZ\r", 1);
      SendModemCommand("AT&F\r");
    }
    ReadModemResponse(kPoll, 1);
    CloseModemPort();
  }
  if (clearBusy == 1) EngineBusy.store(0);
  // Inside an initialisation (a reopen of the port) the flag stays raised.
  EngineInitialising.store(wasInitialising);
  // Returns 1 whether or not the port was open.
  return 1;
}

void RunWithoutModem1() {
  // The exchange lets only the call that finds a nonzero usage take the modem out of service.
  uint8_t was = ModemUsage.exchange(0);
  if (was != 0) TakeModem1OutOfService();
}

}  // namespace tarvix
