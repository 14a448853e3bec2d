// What the event error numbers mean to the user: the explanation that the Event Errors
// window (278) shows for one number, the list of all codes, and the window's help texts.
//
//   EventErrorExplanation(2021, stopfax)  "Meaning of Event Error Number: 2021\r\n\r\n..."
//   EventErrorCodeName(2027)              "Snd_FinishPage" (null for an unknown number)
//   EventErrorCodeList()                  the text of [Meaning of Event Errors]
#pragma once

#include <cstdint>
#include <string>

namespace tarvix {

// The explanation of one number: header, step line, causes, closing block. A number the
// catalogue does not explain reads "Undetermined.". stop_list_path names the do-not-dial
// list in the text of 2060.
std::string EventErrorExplanation(unsigned number, const std::string& stop_list_path);
// The code name of a number (also 3010 to 3012, which have no explanation), or null.
const char* EventErrorCodeName(unsigned number);
// True when the catalogue explains the number.
bool IsExplainedEventError(unsigned number);

// The number that asks for the report of the last failed e-mail send first.
inline constexpr unsigned kEventErrorFaxSendError = 2055;

// Titles and texts of the window's text viewers.
inline constexpr const char* kLineSpeedTitle = "Modem Line Speed";
inline constexpr const char* kPortSpeedTitle = "Modem Port Speed";
inline constexpr const char* kSetSpeedTitle = "How to Set Modem Speed";
inline constexpr const char* kCodeListTitle = "Meaning of Event Error Codes";
std::string LineSpeedHelpText();
std::string PortSpeedHelpText();
std::string SetSpeedHelpText();
std::string EventErrorCodeList();

// The Event Monitor's error button: "No Event E&rrors" below 2, else
// "&Read Event Error: " and four digits.
std::string EventErrorButtonText(unsigned number);

}  // namespace tarvix
