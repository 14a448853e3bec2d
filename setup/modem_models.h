// The modem model table: 325 modem models in list order, each mapped to one of 60
// initialisation strings with the flow control that string sets up in the modem.
// The index of a model is what the settings keep as Modem1RcvModemNameIdx /
// Modem1SndModemNameIdx and what brelset hands back in GetModemRecord::modemNameIdx,
// so brelset's page 204 and brel's Fax settings dialog both read this one table.
// No Qt: setup/ links it, and so can any other core library.
//
//   const ModemModel* m = ModemModelAt(i);          // null outside 0..324
//   const InitStringRow* r = ModemModelRow(i);      // r->text, r->flow (1 Rts/Cts, 2 Xon/Xoff)
//   std::string s = ModemModelInitString(i, waitForDialTone);   // "X3" appended when not waiting
//   ApplyDialToneChoice(&text, waitForDialTone);    // the dial-tone radio buttons on a typed string
//   int pick = ChooseModelFromProbe(idText, results);  // what [Find String] selects
#pragma once

#include <cstdint>
#include <string>

namespace tarvix {

inline constexpr int kModemModelCount = 325;
inline constexpr int kInitStringRowCount = 60;
inline constexpr int kFlowRtsCts = 1;
inline constexpr int kFlowXonXoff = 2;

struct InitStringRow {
  const char* text;
  int flow;  // kFlowRtsCts or kFlowXonXoff
};

struct ModemModel {
  const char* name;  // the text of the model list
  int row;           // 1..60
};

const ModemModel* ModemModelAt(int index);
const InitStringRow* InitStringRowAt(int row);
// The row of model index; null outside the table.
const InitStringRow* ModemModelRow(int index);

// The string a chosen model puts into the initialisation string edit: the row's string,
// with "X3" appended when the modem is told not to wait for a dial tone. Empty outside
// the table.
std::string ModemModelInitString(int index, bool waitForDialTone);

// The dial-tone choice applied to an initialisation string typed or chosen earlier.
// Shorter than 5 characters: unchanged. Waiting: every trailing "X3" (any case) goes.
// Not waiting: "X3" is appended unless the text already ends with it (any case).
void ApplyDialToneChoice(std::string* text, bool waitForDialTone);

// The indices of the flow-control probe's commands (FlowProbeResults).
inline constexpr int kFlowProbeCount = 21;
extern const char* const kFlowProbeCommands[kFlowProbeCount];

// The model [Find String] selects from the modem's ATI3 line and the result codes of
// the flow-control probe (0 = OK), the first rule that holds: a ZyXEL name gives 2;
// &H1, &I0 and &R2 accepted give 3; \Q3 gives 7; &E4 and &E5 give 178; &K3 and &K4 give
// 5; otherwise 4.
int ChooseModelFromProbe(const std::string& modemIdText, const uint8_t results[kFlowProbeCount]);

// The strings after which the setup warns about the defective class 2.0 chip of some
// USRobotics and Gateway modems.
bool IsClass20WarningString(const std::string& initString);

}  // namespace tarvix
