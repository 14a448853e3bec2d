/*
 * Turns fax event error numbers into the texts shown to the user. A fixed table gives each listed
 * number a name, the step that failed and up to four cause texts, many of them shared constants.
 * Every lookup scans that table from the start. EventErrorExplanation joins a numbered header, the
 * step, the causes and a fixed footer naming the dialog's help buttons. EventErrorCodeList prints
 * every name grouped by thousands, then the shared causes under the numbers they belong to. All
 * texts use CR LF line breaks, and nothing is kept between calls.
 */
#include "desk/event_errors.h"

#include <cstring>

#include "shell/utils.h"

namespace tarvix {

namespace {

// The cause texts that several numbers share.
constexpr const char* kCauseA =
    "\r\n\r\na. The remote device may be a person instead of a fax device.\r\nb. Phone line plugged into the wrong "
    "FaxModem Jack. Should be in [Line] or [Wall] jack and not in [Phone].\r\n";
// Shared by the receive steps 1003 to 1007 and the send steps 2008 to 2020. Like most cause texts,
// it starts with two line breaks so that it sits one blank line below the step text it follows.
constexpr const char* kCauseB =
    "\r\n\r\na. Remote FaxModem out of paper or glitched.\r\nb. Remote FaxModem not compatible.\r\nc. Remote FaxModem "
    "not a FaxModem.\r\nPossible work-around or fix:\r\no Try setting the [Class Override] to [Dynamic].\r\no Try "
    "setting the [Class Override] to [Class 1].\r\n";
// The training failure cause: entries 1008 to 1010 and 2021 use it. In 2021 it comes before
// kCauseK, which then follows on the next line because this text ends in a line break.
constexpr const char* kCauseC =
    "\r\n\r\nOur fax modem and the remote fax modem/machine could not synchronize their speed during the training "
    "frame.\r\n";
// Used by 1011 and 1012. These are steps where the connection was made but the remote side did not
// confirm.
constexpr const char* kCauseD =
    "\r\n\r\nAll negotiations were completed but the remote fax modem/machine would not confirm that it was willing "
    "to receive a fax at this time.\r\n";
// The disk cause, shared by the file writing steps of receiving (1013 to 1016, 1020, 1021) and of
// the logs (3001 to 3003, 3005 to 3008, 3017).
constexpr const char* kCauseE = "\r\n\r\na. Your HardDrive could be full.\r\nb. Too many files open.\r\n";
constexpr const char* kCauseF =
    "\r\n\r\nAfter receiving a page of fax, the remote fax modem/machine stopped responding.\r\n";
// Used only by the two "Another Page Procedure" send steps, 2002 and 2003.
constexpr const char* kCauseG = "\r\n\r\nSent one or more pages but could not send the next one.\r\n";
constexpr const char* kCauseH =
    "\r\n\r\nYour modem told the remote fax modem/machine that you were going to send another page but fax "
    "modem/machine did not respond or would not accept another page.\r\n";
// Appended after kCauseB for 2019 and after the inline cause of 2027. EventErrorCodeList also ends
// with it as its last note.
constexpr const char* kCauseI =
    "\r\n\r\nNote 2019:\r\nSome USRobotics modems have a defective class 2.0 chip.\r\n\r\nIf you are using a "
    "USRobotics with the Quenlow fax program [Class Override] set to [dynamic] or [class 2.0] mode, and you are "
    "getting event error 2019, 2027 or 1019, you may need to do a [Class Override] to class 1. To do a class "
    "override, go to the Quenlow fax program SetUp/Configure, and select [USRobotics, choice 1, Rts/Cts flow "
    "control] from the initialization string list. The Quenlow fax program will automatically set the flow "
    "control to Rts/Cts and the [Class Override] to class 1 for you. Try the [Class Override] on both [Class 1] "
    "and [Dynamic], just to see which of your fax classes work best. You can change the [Class Override] but "
    "always let the fax program set the flow control for you.\r\n"
    "----\r\nA modem update wizard is on the modem maker's support pages: "
    "https://support.modem-maker.example/update-wizard\r\n";
constexpr const char* kCauseJ =
    "\r\n\r\no You did not have your phone company add long distance service to yourfax phone line.\r\n";
// The most widely used send cause, covering 2021, 2025, 2026, 2029 to 2032 and 2035 to 2041. Its
// closing line break lets kCauseP, which has no leading break, begin on a line of its own.
constexpr const char* kCauseK =
    "\r\n\r\nCould be:\r\na. Line noise.\r\nb. Fax modem problem.\r\nc. Remote fax modem/machine not compatible.\r\n";
// Starts with a single line break, unlike most causes. The steps it follows (2022, 3013) already
// end in one, so the result is still one blank line between them; kCauseM and kCauseN are built
// the same way.
constexpr const char* kCauseL = "\r\nThe file may have been locked or deleted.";
constexpr const char* kCauseM = "\r\nThe file may be locked or defective.";
constexpr const char* kCauseN = "\r\nNormally Faxes are 1728 pixels (216 bytes) wide.\r\n\r\n";
constexpr const char* kCauseO =
    "\r\n\r\nPrint to fax:\r\n\r\nIf you can print it to your printer, you can print it to the [Quenlow Convert to "
    "Fax] and fax it.\r\n\r\nWhile in a program that has printing capabilities,such as Excel, MS-Word, etc; select "
    "the [Quenlow Print to Fax] as your printer, and print to it. The [Send Fax] box will appear, allowing you to "
    "fax it wherever you want to.\r\n";
// Has no leading line break. It is only ever listed after kCauseK, whose trailing break places it
// on the next line.
constexpr const char* kCauseP =
    "We sent the fax and all seemed ok up until we said good-bye but the remote fax modem/machine did not say "
    "good-bye to us after it presumably received the fax.\r\n";
constexpr const char* kCauseQ =
    "\r\n\r\nCould be:\r\nThe Cover-Page PCX file may not be a valid fax PCX file.\r\n";

// Shared by the receive abort (1022) and the send abort (2042).
constexpr const char* kAbortedByUser = "\r\n\r\nYou pressed the [Abort] in the Events Monitor.";
constexpr const char* kInternetStatus =
    "\r\n\r\nThe fax was queued to the Internet Fax queue but we were unable to retrieve the status, as to whether "
    "the fax was sent or not.";
constexpr const char* kApiTimedOut =
    "\r\n\r\nPossible Cause:\r\no Internet connection was interrupted.\r\no Internet Fax Server Temporarily Down.\r\n";
// Used by the two log steps whose failure is the daily count limit, 3004 and 3009.
constexpr const char* k9999PerDay = "\r\n\r\nYou can only send 9999 faxes per day.\r\n";

// One table row. A number must appear here for EventErrorCodeName to return a name and for the
// code list to print it.
struct ErrorEntry {
  unsigned number;
  const char* name;
  // A null step makes the number count as unexplained. IsExplainedEventError returns false for it,
  // and EventErrorExplanation prints "Undetermined." even though the entry has a name.
  const char* step;                   // null: listed, not explained
  // Cause slots left out of a row's initialiser are null, and the first null ends the join. A row
  // written with {} (number 0, or 3010 to 3012) therefore adds no cause text.
  const char* causes[4];              // joined without anything between them
};

// Rows run in ascending number order. EventErrorCodeList relies on that order within each group,
// because it prints rows in table order rather than sorting them.
constexpr ErrorEntry kErrors[] = {
    {0, "NoEventError", "No Event Error, or Event was Successfully Completed.", {}},
    {1, "ErrDeferInternetSendResults",
     "Send, The fax was given to ZodovovOza to be sent using the [Defer Internet Send Results] method "
     "(ErrDeferInternetSendResults).",
     {"\r\n\r\nLater if you want to view the results, you can go to the OutBox and click [View], [Retrieve Internet "
      "Send Results]. This is the high speed method.\r\n"}},
    {1001, "Rcv_AnswerPhone", "Receive, Answer Phone (Rcv_AnswerPhone).", {kCauseA}},
    {1002, "Rcv_AnswerNow", "Receive, Answer Now (Rcv_AnswerNow).", {kCauseA}},
    {1003, "Rcv_NSF", "Receive, Send Our Non-Standard Capabilities (Rcv_NSF).", {kCauseB}},
    {1004, "Rcv_CSI", "Receive, Send Our Local ID (Rcv_CSI).", {kCauseB}},
    {1005, "Rcv_DIS", "Receive, Send Our Standard Capabilities (Rcv_DIS).", {kCauseB}},
    {1006, "Rcv_DCS_1", "Receive, Receive Remote Standard Capabilities (Rcv_DCS_1).", {kCauseB}},
    {1007, "Rcv_DCS_2", "Receive, Receive Remote Standard Capabilities (Rcv_DCS_2).", {kCauseB}},
    {1008, "Rcv_TCF_1", "Receive, Failure To Train (Rcv_TCF_1).", {kCauseC}},
    {1009, "Rcv_TCF_2", "Receive, Failure To Train (Rcv_TCF_2).", {kCauseC}},
    {1010, "Rcv_TCF_3", "Receive, Failure To Train (Rcv_TCF_3).", {kCauseC}},
    {1011, "Rcv_CFR", "Receive, Confirmation to Reveice (Rcv_CFR).", {kCauseD}},
    {1012, "Rcv_EstabConnection", "Receive, Establish Connection (Rcv_EstabConnection).", {kCauseD}},
    {1013, "Rcv_CreateDCX_1", "Receive, Create dcx/FAX file (Rcv_CreateDCX_1).", {kCauseE}},
    {1014, "Rcv_CreateDCX_2", "Receive, Create dcx/FAX file (Rcv_CreateDCX_2).", {kCauseE}},
    {1015, "Rcv_CreateDCX_3", "Receive, Create dcx/FAX file (Rcv_CreateDCX_3).", {kCauseE}},
    {1016, "Rcv_CreateDCX_4", "Receive, Create dcx/FAX file (Rcv_CreateDCX_4).", {kCauseE}},
    {1017, "Rcv_AnotherPage", "Receive, Receive Another Page (Rcv_AnotherPage).",
     {"\r\n\r\nWhile trying to receive another page, connection was lost."}},
    {1018, "Rcv_Find1stFF", "Receive, Find Start of Incoming Fax Page (Rcv_Find1stFF).",
     {"\r\n\r\nWhile trying to receive a page of fax, the data was not received as expected."}},
    {1019, "Rcv_GetAnotherT4Byte", "Receive, Get Another T4 Byte (Rcv_GetAnotherT4Byte).",
     {"\r\n\r\nWhile trying to receive a page of fax, the data abruptly stopped."}},
    {1020, "Rcv_WritePcxHdr", "Receive, Write Pcx/Fax file Header (Rcv_WritePcxHdr).", {kCauseE}},
    {1021, "Rcv_WriteDcxHdr", "Receive, Write Dcx/Fax file Header (Rcv_WriteDcxHdr).", {kCauseE}},
    {1022, "Rcv_WasAborted", "Receive, Was Aborted (Rcv_WasAborted).", {kAbortedByUser}},
    {1023, "Rcv_GetAllPageData_1", "Receive, Get All Page Data (Rcv_GetAllPageData_1).",
     {"\r\n\r\nAfter trying to receive a page of fax, the remote fax modem/machine stopped responding."}},
    {1024, "Rcv_GetAllPageData_2", "Receive, Get All Page Data (Rcv_GetAllPageData_2).", {kCauseF}},
    {1025, "Rcv_GetAllPageData_3", "Receive, Get All Page Data (Rcv_GetAllPageData_2).", {kCauseF}},
    {1026, "Rcv_GetAllPageData_4", "Receive, Get All Page Data (Rcv_GetAllPageData_4).", {kCauseF}},
    {1027, "Rcv_BaudRate", "Receive, Baud Rate (Rcv_BaudRate).",
     {"\r\n\r\nOur fax modem and the remote fax modem/machine could not synchronize their speed while trying to "
      "receive a fax."}},
    {2001, "Snd_AddCoverPage", "Send, Add CoverPage (Snd_AddCoverPage).",
     {"\r\n\r\nAn error occurred while sending the coverpage. The coverpage may be defective."}},
    {2002, "Snd_AnotherPageProc_1", "Send, Another Page Procedure (Snd_AnotherPageProc_1).", {kCauseG}},
    {2003, "Snd_AnotherPageProc_2", "Send, Another Page Procedure (Snd_AnotherPageProc_2).", {kCauseG}},
    {2004, "Snd_OpenFaxFile", "Send, Open Fax File (Snd_OpenFaxFile).",
     {"\r\n\r\nThe file may have been locked or deleted."}},
    {2005, "Snd_ReadFaxFile", "Send, Read Fax File (Snd_ReadFaxFile).", {"\r\n\r\nThe file may be locked or defective."}},
    {2006, "Snd_MPS_1", "Send, Multi-Page-Single (Snd_MPS_1).", {kCauseH}},
    {2007, "Snd_MPS_2", "Send, Multi-Page-Single (Snd_MPS_2).", {kCauseH}},
    {2008, "Snd_EstabConnection_1", "Send, Establish Connection (Snd_EstabConnection_1).", {kCauseB}},
    {2009, "Snd_EstabConnection_2", "Send, Establish Connection (Snd_EstabConnection_2).", {kCauseB}},
    {2010, "Snd_EstabConnection_3", "Send, Establish Connection (Snd_EstabConnection_3).", {kCauseB}},
    {2011, "Snd_EstabConnection_4", "Send, Establish Connection (Snd_EstabConnection_4).", {kCauseB}},
    {2012, "Snd_EstabConnection_5", "Send, Establish Connection (Snd_EstabConnection_5).", {kCauseB}},
    {2013, "Snd_EstabConnection_6", "Send, Establish Connection (Snd_EstabConnection_6).", {kCauseB}},
    {2014, "Snd_EstabConnection_7", "Send, Establish Connection (Snd_EstabConnection_7).", {kCauseB}},
    {2015, "Snd_EstabConnection_8", "Send, Establish Connection (Snd_EstabConnection_8).", {kCauseB}},
    {2016, "Snd_EstabConnection_9", "Send, Establish Connection (Snd_EstabConnection_9).", {kCauseB}},
    {2017, "Snd_EstabConnection_10", "Send, Establish Connection (Snd_EstabConnection_10).", {kCauseB}},
    {2018, "Snd_EstabConnection_11", "Send, Establish Connection (Snd_EstabConnection_11).", {kCauseB}},
    {2019, "Snd_EstabConnection_12", "Send, Establish Connection (Snd_EstabConnection_12).", {kCauseB, kCauseI}},
    {2020, "Snd_DialThePhone", "Send, Dial The Phone (Snd_DialThePhone).", {kCauseJ, kCauseA, kCauseB}},
    {2021, "Snd_FTT", "Send, Failure To Train (Snd_FTT).", {kCauseC, kCauseK}},
    {2022, "Snd_ReadDcxHdr", "Send, Read Dcx/Fax file Header (Snd_ReadDcxHdr).\r\n", {kCauseL}},
    {2023, "Snd_ReadDcxData", "Send, Read Dcx/Fax file Header (Snd_ReadDcxData).\r\n", {kCauseM}},
    {2024, "Snd_FaxTooWide", "Send, Fax Too Wide (Snd_FaxTooWide).\r\n", {kCauseN, kCauseO}},
    {2025, "Snd_StartTransmission", "Send, Start Transmission (Snd_StartTransmission).", {kCauseK}},
    {2026, "Snd_SendPage_1", "Send, Sending Page of dcx/FAX file (Snd_SendPage_1).", {kCauseK}},
    {2027, "Snd_FinishPage", "Send, Sending Page of dcx/FAX file (Snd_SendPage_1).",
     {"\r\n\r\na. Remote FaxModem out of paper or glitched.\r\nb. Remote FaxModem not compatible.\r\nc. Remote "
      "FaxModem not a FaxModem.\r\nPossible work-around or fix:\r\no Try setting the [Class Override] to "
      "[Dynamic].\r\no Try setting the [Class Override] to [Class 1].",
      kCauseI}},
    {2028, "Snd_InvalidFax", "Send, Invalid Fax (Snd_InvalidFax).",
     {"\r\n\r\nYou can not fax a file. You must convert it to a fax first, by printing it to the [Quenlow Print to "
      "Fax].",
      kCauseO}},
    {2029, "Snd_AnotherPage", "Send, Another Page (Snd_AnotherPage).", {kCauseK}},
    {2030, "Snd_SendFaxEnd", "Send, Send Fax End (Snd_SendFaxEnd).", {kCauseK, kCauseP}},
    {2031, "Snd_EndSendFaxProc", "Send, End Send Fax Procedure (Snd_EndSendFaxProc).", {kCauseK, kCauseP}},
    {2032, "Snd_SendPage_2", "Send, Sending Page of dcx/FAX file (Snd_SendPage_2).", {kCauseK}},
    {2033, "Snd_SendPage_3", "Send, Sending Page of dcx/FAX file (Snd_SendPage_3).", {kCauseQ}},
    {2034, "Snd_SendPage_4", "Send, Sending Page of dcx/FAX file (Snd_SendPage_4).", {kCauseQ}},
    {2035, "Snd_SendPage_5", "Send, Sending Page of dcx/FAX file (Snd_SendPage_5).", {kCauseK}},
    {2036, "Snd_SendPage_6", "Send, Sending Page of dcx/FAX file (Snd_SendPage_6).", {kCauseK, kCauseP}},
    {2037, "Snd_SendPage_7", "Send, Sending Page of dcx/FAX file (Snd_SendPage_7).", {kCauseK, kCauseP}},
    {2038, "Snd_SendPage_8", "Send, Sending Page of dcx/FAX file (Snd_SendPage_8).", {kCauseK, kCauseP}},
    {2039, "Snd_SendPage_9", "Send, Sending Page of dcx/FAX file (Snd_SendPage_9).", {kCauseK, kCauseP}},
    {2040, "Snd_SendPage_10", "Send, Sending Page of dcx/FAX file (Snd_SendPage_10).", {kCauseK, kCauseP}},
    {2041, "Snd_SendPage_11", "Send, Sending Page of dcx/FAX file (Snd_SendPage_11).", {kCauseK, kCauseP}},
    {2042, "Snd_WasAborted", "Send, Was Aborted (Snd_WasAborted).", {kAbortedByUser}},
    {2043, "Snd_TiffCreateFileName", "Send, Create Tiff FileName (Snd_TiffCreateFileName).",
     {"\r\n\r\nCould not Create Tiff FileName."}},
    {2044, "Snd_TiffCreateFile", "Send, Create Tiff File (Snd_TiffCreateFile).",
     {"\r\n\r\nCould not Create the Tiff File."}},
    {2045, "Snd_TiffWriteHeader", "Send, Write Tiff Header (Snd_TiffWriteHeader).",
     {"\r\n\r\nCould not Write the Tiff Header."}},
    {2046, "Snd_TiffWriteBuffer", "Send, Write Tiff Buffer (Snd_TiffWriteBuffer).",
     {"\r\n\r\nCould not Write Data to the Tiff Buffer."}},
    {2047, "Snd_TiffEndPage", "Send, End Tiff Page Failed (Snd_TiffEndPage).",
     {"\r\n\r\nDuring End Tiff Page, could not Write Tiff Directory Entry."}},
    {2048, "Snd_InternetStatusError_1", "Send, Get Internet Status Error (Snd_InternetStatusError_1).",
     {kInternetStatus}},
    {2049, "Snd_InternetStatusError_2", "Send, Get Internet Status Error (Snd_InternetStatusError_2).",
     {kInternetStatus}},
    {2050, "Snd_InternetFaxApi", "Send, Internet Fax API Error (Snd_InternetFaxApi).",
     {"\r\n\r\nPossible Cause:\r\no Internet Fax API not properly installed.\r\no Bad Concord Fax Username or "
      "Password. Call Concord Fax!!!\r\n"}},
    {2051, "Snd_TerminateThread", "Send, Internet Fax API Timed Out (Snd_TerminateThread).", {kApiTimedOut}},
    {2052, "Snd_TerminateThread2", "Send, Internet Fax API Timed Out (Snd_TerminateThread2).", {kApiTimedOut}},
    {2053, "Snd_WaitingToDialTimedOut", "Send, Waiting To Dial Timed Out (Snd_WaitingToDialTimedOut).",
     {"\r\n\r\nPossible Cause:\r\no Internet Fax Server Busy.\r\nSolution:\r\no Send again.\r\n"}},
    {2054, "Snd_TiffDidNotBuild", "Send, TIFF fax file did not build (Snd_TiffDidNotBuild).",
     {"\r\n\r\nWhile the fax was being converted to TIFF for Internet sending, it failed.\r\n"}},
    {2055, "Snd_FaxSendError",
     "Send, An error occurred while sending the fax attached to an email (Snd_FaxSendError).",
     {"\r\n\r\nGo to [Configure], [Modem], [Ok to send fax by email], and check the [Start an Email Debug Log] "
      "check box. Then try sending again. If it fails again, go back and click the [View Log] button, and send "
      "the log file to Quenlow for evaluation and a solution.\r\n"}},
    {2060, "Snd_DoNotDialList", "Send, Was Not Sent (Snd_DoNotDialList).",
     {"\r\n\r\nThis fax number was found it the [Do Not Fax to this Fax Number List]:\r\n%s"}},
    {3001, "Log_SaveRcvOrEventLog08h_1",
     "Events Log, Save Receive Log or Events Log (Log_SaveRcvOrEventLog08h_1).", {kCauseE}},
    {3002, "Log_SaveRcvOrEventLog08h_2",
     "Events Log, Save Receive Log or Events Log (Log_SaveRcvOrEventLog08h_2).", {kCauseE}},
    {3003, "Log_SaveRcvOrEventLog08h_3",
     "Events Log, Save Receive Log or Events Log (Log_SaveRcvOrEventLog08h_3).", {kCauseE}},
    {3004, "Log_SaveRcvOrEventLog_1", "Events Log, Save Receive Log or Events Log (Log_SaveRcvOrEventLog_1).",
     {k9999PerDay}},
    {3005, "Log_SaveRcvOrEventLog_2",
     "Events Log, Save Receive Event File or Events Log File (Log_SaveRcvOrEventLog_2).", {kCauseE}},
    {3006, "Log_SaveRcvOrEventLog_3",
     "Events Log, Save Receive Event File or Events Log File (Log_SaveRcvOrEventLog_3).", {kCauseE}},
    {3007, "Log_OpenCreateAppendQueFile08h_1",
     "Events Log, Open Create Append Queue File (Log_OpenCreateAppendQueFile08h_1).", {kCauseE}},
    {3008, "Log_OpenCreateAppendQueFile08h_2",
     "Events Log, Open Create Append Queue File (Log_OpenCreateAppendQueFile08h_2).", {kCauseE}},
    {3009, "Log_UpDateUnqNum08h", "Events Log, Update unique Number (Log_UpDateUnqNum08h).", {k9999PerDay}},
    {3010, "Log_SndNowTaskAndUpDateQue_2", nullptr, {}},
    {3011, "Log_SndNowTaskAndUpDateQue_4", nullptr, {}},
    {3012, "Log_SndNowTaskAndUpDateQue_5", nullptr, {}},
    {3013, "Log_GetTheSendFile_1", "Log, Get The Send File (Log_GetTheSendFile_1).\r\n", {kCauseL}},
    {3014, "Log_GetTheSendFile_2", "Log, Get The Send File (Log_GetTheSendFile_2).\r\n", {kCauseM}},
    {3015, "Log_GetTheSendFile_3", "Log, Get The Send File (Log_GetTheSendFile_3).\r\n", {kCauseM}},
    {3016, "Log_GetSndFutTaskAndUpDateQue_2", "Log, Get The Send File (Log_GetTheSendFile_3).\r\n", {kCauseM}},
    {3017, "Log_GetSndFutTaskAndUpDateQue_4", "Log, Get The Send File (Log_GetTheSendFile_3).", {kCauseE}},
    {3018, "Log_GetSndFutTaskAndUpDateQue_5", "Log, Get The Send File (Log_GetTheSendFile_3).\r\n", {kCauseM}},
};

// Linear scan returning the first row whose number matches, or null when the number is not listed.
// For example, 1500 falls between the receive and send rows, matches nothing and gives null.
const ErrorEntry* Find(unsigned number) {
  for (const ErrorEntry& e : kErrors)
    if (e.number == number) return &e;
  return nullptr;
}

}  // namespace

// Unlisted numbers give null, so callers must check before using the text. Listed but unexplained
// rows such as 3010 still return their name.
const char* EventErrorCodeName(unsigned number) {
  const ErrorEntry* e = Find(number);
  return e != nullptr ? e->name : nullptr;
}

// True only when the number is listed and has a step text. Unlisted numbers and 3010 to 3012 both
// give false.
bool IsExplainedEventError(unsigned number) {
  const ErrorEntry* e = Find(number);
  return e != nullptr && e->step != nullptr;
}

// Builds the full explanation. Unlisted or unexplained numbers get the header, then
// "Undetermined.", then the help footer, so a text is returned for every number.
std::string EventErrorExplanation(unsigned number, const std::string& stop_list_path) {
  // %04u pads to four digits: 7 becomes "0007", while 12345 keeps all five digits.
  std::string text = StrFormat("Meaning of Event Error Number: %04u\r\n\r\n", number);
  const ErrorEntry* e = Find(number);
  if (e == nullptr || e->step == nullptr) {
    text += "Undetermined.";
  } else {
    text += e->step;
    // Causes are appended with nothing between them. Their own leading and trailing line breaks
    // provide the spacing.
    for (const char* cause : e->causes) {
      if (cause == nullptr) break;
      std::string piece = cause;
      // Only number 2060 has its placeholder filled in, and only the first "%s" in each of its
      // causes. The path is spliced in as plain text, not through a format call, so any % it
      // contains is kept as is. An empty path simply removes the placeholder.
      const size_t at = number == 2060 ? piece.find("%s") : std::string::npos;
      if (at != std::string::npos) piece.replace(at, 2, stop_list_path);
      text += piece;
    }
  }
  // Appended to every explanation, including "Undetermined." ones. It names help buttons of the
  // dialog that shows the text.
  text +=
      "\r\n\r\n===============\r\nClick these help buttons. They are located in this dialog box.\r\n[Modem "
      "Speed]\r\n[Modem Line Speed]\r\n[Modem Port Speed]\r\n[How to Set Modem Speed]\r\n[Meaning of Event "
      "Errors]\r\n\r\n";
  return text;
}

// Constant help text describing the line speed; it takes no input and reads no settings.
std::string LineSpeedHelpText() {
  return "The Modem Line Speed, in part, decides the speed that the fax will be sent or received. It is the speed "
         "at which the two fax modems talk to each other over the phone line: 2400, 4800, 7200, 9600, 12000 or "
         "14400 baud. The two fax machines agree on the fastest speed that both of them can use, then fall back "
         "to a slower speed when the line is noisy.\r\n\r\nA lower line speed takes longer but is more reliable "
         "on a poor line. When you get many training errors (Failure To Train), set a lower line speed.";
}

// Constant help text for the port speed, shown separately from the line speed text.
std::string PortSpeedHelpText() {
  return "The DTE-DCE(software-to-modem-to-software) Modem Port Speed should always be 19200 - 38400. This port "
         "speed has nothing to do with the phone line speed or the speed that the fax will be sent or received. "
         "The recommended fax/modem Port Speed is 19200. While in fax mode, many modems become unreliable at "
         "speeds other than 19200.";
}

// Constant help text listing the speed pairs to try, slowest first.
std::string SetSpeedHelpText() {
  return "If you are getting a lot of error conditions such as [Transmission Warning], [Event Error], and "
         "[FCERROR] that are not caused by wrong numbers, busy signals, or no answers, try the safe speeds. Go "
         "to [Configure], [Modem], and set the speeds to one of these combinations, one at a time, until the "
         "errors stop:\r\n\r\n(X)Line 9600 Baud - Port 19200 Baud\r\n(X)Line 9600 Baud - Port 38400 Baud\r\n"
         "(X)Line 14400 Baud - Port 19200 Baud\r\n(X)Line 14400 Baud - Port 38400 Baud\r\n\r\nStart with the "
         "first one: it is the slowest and the most reliable.";
}

// Lists every table row, including unexplained ones, as "NNNN  name" lines. The rows below 1000
// come first, then one headed group for each thousand from 1000 to 3999, then the shared causes
// and the notes.
std::string EventErrorCodeList() {
  std::string text = "List of Event Error Codes and meanings.\r\n\r\n";
  // Adds a heading, then every row whose number lies in [from, to] inclusive, then a blank line. A
  // row numbered 4000 or more would appear in no group.
  auto group = [&text](const char* head, unsigned from, unsigned to) {
    text += head;
    text += "\r\n";
    for (const ErrorEntry& e : kErrors)
      if (e.number >= from && e.number <= to) text += StrFormat("%04u  %s\r\n", e.number, e.name);
    text += "\r\n";
  };
  // Rows 0 and 1 are listed without a heading, ahead of the three groups.
  for (const ErrorEntry& e : kErrors)
    if (e.number < 1000) text += StrFormat("%04u  %s\r\n", e.number, e.name);
  text += "\r\n";
  group("Rcv_XXX, Receive Fax Event Error Codes:", 1000, 1999);
  group("Snd_XXX, Send Fax Event Error Codes:", 2000, 2999);
  group("Log_XXX, Receive/Send Log Event Error Codes:", 3000, 3999);
  text += "Possible causes of above errors:\r\n";
  // Each shared cause is printed once, after a line of the numbers it applies to. The cause's own
  // leading line breaks put a blank line between that line and the cause text.
  text += "\r\n1001, 1002, 2020:";
  text += kCauseA;
  text += "\r\n1003-1007, 2008-2020:";
  text += kCauseB;
  text += "\r\n1008-1010, 2021:";
  text += kCauseC;
  text += "\r\n1011, 1012:";
  text += kCauseD;
  text += "\r\n1013-1016, 1020, 1021, 3001-3003, 3005-3008, 3017:";
  text += kCauseE;
  text += "\r\n1024-1026:";
  text += kCauseF;
  text += "\r\n2002, 2003:";
  text += kCauseG;
  text += "\r\n2006, 2007:";
  text += kCauseH;
  text += "\r\n2021, 2025, 2026, 2029-2032, 2035-2041:";
  text += kCauseK;
  text += "\r\n2033, 2034:";
  text += kCauseQ;
  // The notes explain that 0000 and 0001 are not failures, then end with the long 2019 note.
  text += "\r\nNotes:\r\nEvent errors 0000 and 0001 are not errors: 0001 means that the results of an internet "
          "send were deferred.";
  text += kCauseI;
  return text;
}

// Numbers 0 and 1 give the no-errors label; any other number, listed or not, gives its padded
// number. For example, 2019 gives "&Read Event Error: 2019". The & before a letter marks that
// letter as the button's shortcut key.
std::string EventErrorButtonText(unsigned number) {
  if (number < 2) return "No Event E&rrors";
  return StrFormat("%s%04u", "&Read Event Error: ", number);
}

}  // namespace tarvix
