// The texts of the event log windows, the details and the reports, checked against
// expected texts written out here from the layouts (labels, order, date and time forms),
// and the event error catalogue and the Fax On Demand book.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "desk/event_errors.h"
#include "desk/event_texts.h"
#include "desk/fod_book.h"
#include "shell/timetext.h"
#include "shell/utils.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

// Each "\n" becomes "\r\n", so the expected report texts can be written with plain line ends and
// still match the CRLF output; a "\r\n" already in the input would become "\r\r\n".
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// An OutBox event of 5 pages sent with a cover page at 00:05 on 3 February 2010.
FaxEvent CoverPageSend() {
  // NewFaxEvent supplies every field not set below, including the values that turn up in the
  // report as "N/A", "0000" and Modem Number 1.
  FaxEvent e = NewFaxEvent();
  e.Flags = kEventByModem;
  e.EventType = kEventTypeSend;
  SafeStrCpy(e.From, "Our Office", sizeof e.From);
  SafeStrCpy(e.Recipient, "Anna Schmidt", sizeof e.Recipient);
  SafeStrCpy(e.FaxNumber, "030 1234 567", sizeof e.FaxNumber);
  SafeStrCpy(e.Subject, "Quarterly figures", sizeof e.Subject);
  SafeStrCpy(e.RemoteId, "BERLIN 01", sizeof e.RemoteId);
  e.PageHeader = 1;
  e.CoverPageUse = 1;
  SafeStrCpy(e.CoverPageFile, "/p/messages/sample.cvr", sizeof e.CoverPageFile);
  SafeStrCpy(e.SourceFile, "/p/faxout/q1.dcx", sizeof e.SourceFile);
  SafeStrCpy(e.DestinationFile, "/p/faxout/00000012.dcx", sizeof e.DestinationFile);
  e.Pages = 5;
  e.PagesTransferred = 5;
  // All three dates are the same day, so the reports show "03.02.2010" three times and differ only
  // in the times.
  e.QueuedDate = e.ScheduledDate = e.ConcludedDate = PackDosDate(2010, 2, 3);
  e.QueuedTime = e.ScheduledTime = PackDosTime(0, 5, 0);
  e.ConcludedTime = PackDosTime(12, 30, 0);
  // 3 minutes and 7 seconds appear as "00:03:07" under Length Connected.
  e.ConnectedMinutes = 3;
  e.ConnectedSeconds = 7;
  e.State = kStateDone;
  // Result 101 is the code that ConnectionText turns into "FCON (FAX CONNECT)" in the test of
  // words below.
  e.LastModemResult = 101;
  e.EventNumber = 12;
  return e;
}

// As the cases below show, 2 picks day.month.year and 1 picks the 12-hour clock with am/pm; {3, 0}
// gives year-month-day on 24 hours.
const TextFormats kDayMonth12h{2, 1};

}  // namespace

TEST(EventTexts, ListTimesAndDatesFollowTheUserFormats) {
  const uint16_t feb3 = PackDosDate(2010, 2, 3);
  struct Case {
    uint16_t time;
    TextFormats f;
    const char* list;
    const char* why;
  } cases[] = {
      {PackDosTime(0, 5, 0), {2, 1}, "03.02.2010 12:05am", "hour 0 is 12am, day.month.year"},
      {PackDosTime(12, 30, 0), {2, 1}, "03.02.2010 12:30pm", "hour 12 is 12pm"},
      {PackDosTime(13, 30, 0), {2, 1}, "03.02.2010 01:30pm", "13 to 23 less 12"},
      {PackDosTime(11, 59, 0), {1, 1}, "02/03/2010 11:59am", "month/day/year"},
      {PackDosTime(13, 30, 0), {3, 0}, "2010-02-03 13:30", "year-month-day, 24 hours"},
  };
  // The why text is printed only when a case fails, so the failure names the rule that broke.
  for (const Case& c : cases) EXPECT_EQ(LogDateTimeText(feb3, c.time, c.f), c.list) << c.why;
  EXPECT_EQ(ReceivedText(feb3, PackDosTime(0, 5, 0)), "2010-02-03 00:05") << "Received ignores the settings";
  // The report form puts " - " between date and time, where the list form has one space.
  EXPECT_EQ(ReportDateTimeText(feb3, PackDosTime(0, 5, 0), kDayMonth12h), "03.02.2010 - 12:05am");
}

// The list texts are written by hand for speed; printf with the formats of the list is
// the reference, over every date and time format and the edges of the DOS words (hour 31,
// minute 63, month 15, year 2107 fit in their bits though no clock gives them).
TEST(EventTexts, HandWrittenListTextsEqualPrintf) {
  // 0 and 0xFFFF bound the DOS date word: 0 reads as day 0, month 0, year 1980, and 0xFFFF as day
  // 31, month 15, year 2107.
  const uint16_t dates[] = {0, PackDosDate(1980, 1, 1), PackDosDate(2010, 2, 3), PackDosDate(2099, 12, 31),
                            0xFFFF};
  // 0xFFFF as a time gives hour 31 and minute 63, values no real clock produces.
  const uint16_t times[] = {0, PackDosTime(0, 5, 0), PackDosTime(12, 0, 0), PackDosTime(23, 59, 58), 0xFFFF};
  for (uint16_t d : dates) {
    // DOS date layout: day in the low 5 bits, month in the next 4, and years since 1980 from bit 9
    // up.
    const int day = d & 31, month = (d >> 5) & 15, year = (d >> 9) + 1980;
    for (uint16_t t : times) {
      // Hour is the top 5 bits and minute the next 6; the low seconds bits are never read, because
      // no text shows seconds.
      const unsigned hour = t >> 11, minute = (t >> 5) & 63;
      // Hour 0 shows as 12, and 13 to 23 lose 12; hour 31 from 0xFFFF shows as 19 with "pm", so
      // the reference still prints "19:63pm".
      const unsigned shown = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
      const std::string t12 = StrFormat("%02u:%02u%cm", shown, minute, hour >= 12 ? 'p' : 'a');
      const std::string t24 = StrFormat("%02u:%02u", hour, minute);
      struct {
        TextFormats f;
        std::string want;
      } cases[] = {
          {{1, 1}, StrFormat("%02.2d/%02.2d/%04.2d %s", month, day, year, t12.c_str())},
          {{2, 0}, StrFormat("%02.2d.%02.2d.%04.2d %s", day, month, year, t24.c_str())},
          {{3, 1}, StrFormat("%04.2d-%02.2d-%02.2d %s", year, month, day, t12.c_str())},
      };
      // Each format is checked twice, once through the string-returning call and once through the
      // buffer writer, whose return value is the count of bytes it wrote.
      for (const auto& c : cases) {
        EXPECT_EQ(LogDateTimeText(d, t, c.f), c.want) << d << " " << t;
        char buffer[kLogDateTimeRoom];
        EXPECT_EQ(std::string(buffer, PutLogDateTimeText(buffer, d, t, c.f)), c.want);
      }
      // ReceivedText takes no formats and always prints year-month-day on 24 hours; for 0xFFFF
      // that is "2107-15-31 31:63".
      EXPECT_EQ(ReceivedText(d, t), StrFormat("%04d-%02d-%02d %02u:%02u", year, month, day, hour, minute));
    }
  }
  // %0*u pads to at least the given digits and never cuts, so 10000 with 2 digits must stay
  // "10000", and 4294967295 needs ten of the 16 bytes.
  for (unsigned v : {0u, 7u, 42u, 999u, 2021u, 10000u, 65535u, 4294967295u})
    for (int digits : {2, 4}) {
      char buffer[16];
      EXPECT_EQ(std::string(buffer, PutDecimal(buffer, v, digits)), StrFormat("%0*u", digits, v));
    }
}

TEST(EventTexts, WordsOfModemResultsStatesAndModes) {
  struct {
    uint8_t result;
    const char* word;
  } results[] = {{0, "OK  "}, {1, "CONNECT"}, {3, "NO CARRIER"}, {6, "NO DIALTONE"}, {7, "BUSY"},
                 {8, "NO ANSWER"}, {101, "FCON (FAX CONNECT)"}, {200, "STOP"}, {2, "ERROR"}};
  // Result 0 maps to "OK" with two trailing spaces, and 2 to "ERROR"; the exact strings, spaces
  // included, are compared.
  for (const auto& r : results) EXPECT_STREQ(ConnectionText(r.result), r.word) << int(r.result);
  EXPECT_STREQ(StateText(209), "Deferred");
  EXPECT_STREQ(StateText(202), "Conection Made--Sending Cover Page");
  // A state number the table does not know falls back to "Error".
  EXPECT_STREQ(StateText(999), "Error");
  EXPECT_STREQ(InBoxStateText(206), "Error") << "the InBox has no do-not-dial word";
  EXPECT_STREQ(ModeText(0), "Fine 200x200");
  EXPECT_STREQ(ModeText(1), "Coarse 100x200");
  FaxEvent e = NewFaxEvent();
  // With both delivery flags set, the type text names e-mail only.
  e.Flags = kEventByEmail | kEventByInternet;
  e.EventType = kEventTypePolledReceive;
  EXPECT_EQ(EventTypeText(e), "Polled Receive via Email") << "e-mail wins over internet";
}

TEST(EventTexts, FullReportOfASendWithACoverPageMatchesTheLayout) {
  // Each label is right-aligned so its colon lands in column 23, and a blank CRLF line closes the
  // record.
  const std::string expected = Crlf(
      "           Event Type : Send via FaxModem\n"
      "                 From : Our Office\n"
      "            Recipient : Anna Schmidt\n"
      "            Remote ID : BERLIN 01\n"
      "              Subject : Quarterly figures\n"
      "      Send Fax Number : 030 1234 567\n"
      "              FaxBook : N/A\n"
      "               Header : Yes\n"
      "  Cover Page CVR File : /p/messages/sample.cvr\n"
      "  Cover Page PCX File : No Cover Page\n"
      "      Source Fax File : /p/faxout/q1.dcx\n"
      " Destination Fax File : /p/faxout/00000012.dcx\n"
      "      Number of Pages : 5 not including cover page\n"
      "     Pages Transfered : 5 not including cover page\n"
      "        Transfer Mode : Fine (200X200)\n"
      "          Queued Time : 03.02.2010 - 12:05am\n"
      "       Scheduled Time : 03.02.2010 - 12:05am\n"
      "     Length Connected : 00:03:07\n"
      "       Concluded Time : 03.02.2010 - 12:30pm\n"
      "      Status of Event : Successfully Completed\n"
      "       Connect Status : FCON (FAX CONNECT)\n"
      "     Number of Errors : 0000\n"
      "          Event Error : 0000\n"
      "         Event Handle : 12\n"
      "      Internet Handle : N/A\n"
      "         Modem Number : 1\n"
      "\n");
  // The event gets CoverPageUse 1, yet the PCX line still reads "No Cover Page", and the page
  // counts carry "not including cover page".
  EXPECT_EQ(FullEventReport(CoverPageSend(), kDetailsOutBox, kDayMonth12h), expected);
  // The simple report holds the same values in the same order, with the labels dropped, joined by
  // ", " and closed by one CRLF.
  const std::string line =
      "Send via FaxModem, Our Office, Anna Schmidt, BERLIN 01, Quarterly figures, 030 1234 567, N/A, Yes, "
      "/p/messages/sample.cvr, No Cover Page, /p/faxout/q1.dcx, /p/faxout/00000012.dcx, 5 not including cover "
      "page, 5 not including cover page, Fine (200X200), 03.02.2010 - 12:05am, 03.02.2010 - 12:05am, 00:03:07, "
      "03.02.2010 - 12:30pm, Successfully Completed, FCON (FAX CONNECT), 0000, 0000, 12, N/A, 1\r\n";
  EXPECT_EQ(SimpleEventReport(CoverPageSend(), kDetailsOutBox, kDayMonth12h), line);
}

TEST(EventTexts, KindRulesOfCoverOnlyRetryAndReceivedEvents) {
  // Cover page only: no pages, no destination, the source "Not Included" in the reports.
  FaxEvent cover = CoverPageSend();
  // CoverPageUse 2 is the cover-only kind described above, which changes three report lines at
  // once.
  cover.CoverPageUse = 2;
  const std::string report = FullEventReport(cover, kDetailsOutBox, kDayMonth12h);
  EXPECT_NE(report.find("      Number of Pages : N/A\r\n"), std::string::npos);
  EXPECT_NE(report.find(" Destination Fax File : N/A\r\n"), std::string::npos);
  EXPECT_NE(report.find("      Source Fax File : Not Included\r\n"), std::string::npos);
  // DetailsValues returns one text per edit control, indexed by the control id less
  // kDetailsFirstEdit.
  EXPECT_EQ(DetailsValues(cover, kDetailsOutBox, kDayMonth12h)[1602 - kDetailsFirstEdit], "N/A")
      << "the dialog says N/A where the reports say Not Included";

  // A Send Queue event waiting for a retry shows its error and the retry words; from the
  // OutBox only the number.
  FaxEvent retry = CoverPageSend();
  // The retry flag and the error number together trigger the retry words, but only in the Send
  // Queue view.
  retry.Flags |= kEventRetry;
  retry.EventError = 2021;
  EXPECT_EQ(DetailsValues(retry, kDetailsSendQueue, kDayMonth12h)[1614 - kDetailsFirstEdit],
            "2021 - Failed - will re-try later");
  EXPECT_NE(FullEventReport(retry, kDetailsSendQueue, kDayMonth12h)
                .find("          Event Error : 2021 - Failed - will re-try later\r\n"),
            std::string::npos);
  EXPECT_EQ(DetailsValues(retry, kDetailsOutBox, kDayMonth12h)[1614 - kDetailsFirstEdit], "2021");
  const DetailsTexts queued = DetailsValues(retry, kDetailsSendQueue, kDayMonth12h);
  // The Send Queue view shows "N/A" for fields that only exist after a call, even though
  // CoverPageSend filled them.
  EXPECT_EQ(queued[1595 - kDetailsFirstEdit], "N/A") << "no remote id before the call";
  EXPECT_EQ(queued[1610 - kDetailsFirstEdit], "N/A") << "not concluded";
  EXPECT_EQ(queued[1609 - kDetailsFirstEdit], "N/A") << "not connected";

  // A received fax: the remote station's id is in From; no send fields; no Internet Handle.
  FaxEvent rx = NewFaxEvent();
  rx.EventType = kEventTypeReceive;
  SafeStrCpy(rx.From, "+49 30 555", sizeof rx.From);
  // Recipient is filled only to prove that a receive event hides it, both in the dialog (empty
  // text) and in the report (no label).
  SafeStrCpy(rx.Recipient, "should not show", sizeof rx.Recipient);
  SafeStrCpy(rx.DestinationFile, "/p/faxin/00000003.dcx", sizeof rx.DestinationFile);
  const DetailsTexts d = DetailsValues(rx, kDetailsInBox, kDayMonth12h);
  EXPECT_EQ(d[1595 - kDetailsFirstEdit], "+49 30 555");
  EXPECT_EQ(d[1594 - kDetailsFirstEdit], "");
  const std::string rx_report = FullEventReport(rx, kDetailsInBox, kDayMonth12h);
  // For a receive event the destination label becomes "Received Fax File".
  EXPECT_NE(rx_report.find("    Received Fax File : /p/faxin/00000003.dcx\r\n"), std::string::npos);
  EXPECT_EQ(rx_report.find("Internet Handle"), std::string::npos);
  EXPECT_EQ(rx_report.find("Recipient"), std::string::npos);
}

TEST(EventTexts, LegendsAreTheirDocumentedLengths) {
  const std::string legend = SimpleReportLegend();
  // 761 is the exact byte count of the legend, CRLFs included, so any change to a label or its
  // padding shows up here.
  EXPECT_EQ(legend.size(), 761u);
  // 54 bytes is the 23-byte first line plus the 31-byte start marker, each ending in CRLF.
  EXPECT_EQ(legend.substr(0, 54), "Header for this file:\r\n========= Start Header ======\r\n");
  // The legend pads one space more than the report, so its colon sits in column 24, not 23.
  EXPECT_NE(legend.find("\r\n            Event Type :\r\n"), std::string::npos) << "colon in column 24";
  EXPECT_NE(legend.find("\r\n       Internet Handle :\r\n"), std::string::npos);
  const std::string header = InBoxExportHeader();
  // The InBox header lists fewer labels than the legend: no From, Recipient, FaxBook or file
  // fields beyond Destination.
  EXPECT_EQ(header.size(), 460u);
  EXPECT_EQ(header,
            Crlf("Header for this file:\n========= Start Header ======\n           Event Type :\n            "
                 "Remote ID :\n              Subject :\n Destination Fax File :\n      Number of Pages :\n        "
                 "Transfer Mode :\n           Start Time :\n     Length Connected :\n       Concluded Time :\n      "
                 "Status of Event :\n       Connect Status :\n     Number of Errors :\n          Event Error :\n    "
                 "     Event Handle :\n         Modem Number :\n========== End Header =======\n"));
}

TEST(EventTexts, InBoxLineFormOfAThreePageFineFax) {
  FaxEvent rx = NewFaxEvent();
  rx.EventType = kEventTypeReceive;
  SafeStrCpy(rx.RemoteId, "REMOTE", sizeof rx.RemoteId);
  SafeStrCpy(rx.DestinationFile, "/in/a.dcx", sizeof rx.DestinationFile);
  rx.Pages = 3;
  rx.QueuedDate = rx.ConcludedDate = PackDosDate(2010, 2, 3);
  rx.QueuedTime = PackDosTime(0, 5, 0);
  rx.ConcludedTime = PackDosTime(0, 7, 0);
  rx.State = kStateDone;
  rx.EventNumber = 7;
  // The empty Subject leaves ", ," in the line; the connect time was never set and prints
  // 00:00:00; result 0 gives "OK  "; each record ends in two CRLFs.
  EXPECT_EQ(InBoxExportLine(rx, kDayMonth12h),
            "Receive, REMOTE, , /in/a.dcx, 3, Fine (200X200), 03.02.2010 - 12:05am, 00:00:00, 03.02.2010 - 12:07am, "
            "Successfully Completed, OK  , 0000, 0000, 7, 1\r\n\r\n");
  // 65 bytes is the first two lines, 33 and 32 bytes, showing that the details text uses the
  // report's column-23 labels.
  EXPECT_EQ(InBoxDetailsText(rx, kDayMonth12h).substr(0, 65),
            "           Event Type : Receive\r\n            Remote ID : REMOTE\r\n");
}

TEST(EventErrors, EveryNumberExplainsItsStepAndCauses) {
  struct Case {
    unsigned number;
    const char* step;   // the text right after the header
    const char* cause;  // a text that must follow
    const char* why;
  } cases[] = {
      {0, "No Event Error, or Event was Successfully Completed.", "\r\n\r\n===============", "nothing between"},
      {1, "Send, The fax was given to ZodovovOza", "[Retrieve Internet Send Results]", "deferred results"},
      {1025, "Receive, Get All Page Data (Rcv_GetAllPageData_2).", "stopped responding", "1025 shows 1024's step"},
      {2027, "Send, Sending Page of dcx/FAX file (Snd_SendPage_1).", "Note 2019:", "2027 has I after its own text"},
      {2020, "Send, Dial The Phone (Snd_DialThePhone).", "long distance service to yourfax", "J first"},
      {2024, "Send, Fax Too Wide (Snd_FaxTooWide).\r\n", "1728 pixels", "N then O"},
      {3016, "Log, Get The Send File (Log_GetTheSendFile_3).\r\n", "locked or defective", "3016 shows 3015's step"},
      {3017, "Log, Get The Send File (Log_GetTheSendFile_3).\r\n\r\na. Your HardDrive", "Too many files",
       "3017 without the line break"},
      {3011, "Undetermined.", "[Modem Port Speed]", "listed but not explained"},
      {4711, "Undetermined.", "[Meaning of Event Errors]", "not in the table"},
  };
  for (const Case& c : cases) {
    // The path argument is copied into the text of number 2060, as checked after the loop.
    const std::string text = EventErrorExplanation(c.number, "/p/stopfax.txt");
    // %04u pads every number to four digits, so error 0 heads its text with "0000".
    const std::string head = StrFormat("Meaning of Event Error Number: %04u\r\n\r\n", c.number);
    ASSERT_EQ(text.substr(0, head.size()), head) << c.why;
    // Several numbers share the step text of their neighbour, as with 1025 and 3016; the why
    // column names each such pairing.
    EXPECT_EQ(text.substr(head.size(), strlen(c.step)), c.step) << c.why;
    EXPECT_NE(text.find(c.cause), std::string::npos) << c.why;
    // Every explanation, known or not, ends in the same 28-byte tail: the closing words, then two
    // CRLFs.
    EXPECT_EQ(text.substr(text.size() - 28), "Meaning of Event Errors]\r\n\r\n") << c.why;
  }
  EXPECT_NE(EventErrorExplanation(2060, "/p/stopfax.txt")
                .find("[Do Not Fax to this Fax Number List]:\r\n/p/stopfax.txt"),
            std::string::npos);
  // Every number of the table from 1001 to 1027, 2001 to 2055, 3001 to 3009, 3013 to 3018 is explained.
  for (unsigned n = 1001; n <= 3018; ++n) {
    // 2060 stands alone after the 2001 to 2055 run; 2056 to 2059 are still visited and must come
    // back as not explained.
    const bool listed = (n <= 1027) || (n >= 2001 && n <= 2055) || n == 2060 || (n >= 3001 && n <= 3018);
    // Only the two gaps between the runs are skipped; the range 3010 to 3012 is kept so it can be
    // checked as listed but not explained.
    if (n > 1027 && n < 2001) continue;
    if (n > 2060 && n < 3001) continue;
    EXPECT_EQ(IsExplainedEventError(n), listed && !(n >= 3010 && n <= 3012)) << n;
  }
  const std::string list = EventErrorCodeList();
  // The code list still names 3010 even though that number has no explanation.
  EXPECT_NE(list.find("3010  Log_SndNowTaskAndUpDateQue_2\r\n"), std::string::npos);
  EXPECT_NE(list.find("2027  Snd_FinishPage\r\n"), std::string::npos);
  EXPECT_NE(list.find("Rcv_XXX, Receive Fax Event Error Codes:"), std::string::npos);
  // Number 1 gives the no-errors label; other numbers put the four-digit value after the words.
  // The "&" marks the button's accelerator letter.
  EXPECT_EQ(EventErrorButtonText(1), "No Event E&rrors");
  EXPECT_EQ(EventErrorButtonText(2021), "&Read Event Error: 2021");
}

// TempStoreTest supplies the dir_ scratch folder used for the book file.
class FodBookTest : public TempStoreTest {};

TEST_F(FodBookTest, AddRemoveAndAShortRecordEndsTheBook) {
  const std::string path = dir_.Sub("fod.fbk");
  // A book file that does not exist reads as an empty list rather than an error.
  EXPECT_TRUE(ReadFodBook(path).empty()) << "a missing book is empty";
  // The 40-character name is cut to 31, then a tab separates it from the number.
  const std::string weather = MakeFodEntry(std::string(40, 'W'), "1-222-333-4444,,,,,5,6,,,,,R");
  EXPECT_EQ(weather.substr(0, 32), std::string(31, 'W') + "\t") << "the name is cut to 31 characters";
  ASSERT_TRUE(AppendFodEntry(path, weather));
  ASSERT_TRUE(AppendFodEntry(path, MakeFodEntry("Stocks", "555 0100")));
  // Append does not look for an equal entry, so the same record can be stored twice.
  ASSERT_TRUE(AppendFodEntry(path, MakeFodEntry("Stocks", "555 0100"))) << "an equal entry is added again";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Records are fixed at 260 bytes, so three appends give 780 bytes.
  EXPECT_EQ(st.st_size, 3 * 260);
  std::vector<std::string> book = ReadFodBook(path);
  ASSERT_EQ(book.size(), 3u);
  std::string name, number;
  SplitFodEntry(book[1], &name, &number);
  EXPECT_EQ(name, "Stocks");
  EXPECT_EQ(number, "555 0100");
  // Dropping the first record and rewriting replaces the whole file with the remaining two.
  book.erase(book.begin());
  ASSERT_TRUE(RewriteFodBook(path, book));
  EXPECT_EQ(ReadFodBook(path).size(), 2u);
  // A torn tail is not an entry, and the next add writes over it.
  { std::ofstream(path, std::ios::app | std::ios::binary) << "partial"; }
  EXPECT_EQ(ReadFodBook(path).size(), 2u);
  // The new record lands on the torn tail, so reading back sees exactly three entries.
  ASSERT_TRUE(AppendFodEntry(path, MakeFodEntry("Weather", "1")));
  EXPECT_EQ(ReadFodBook(path).size(), 3u);
}

TEST(FodListText, NumbersLineUpWhateverTheNames) {
  struct Case {
    std::string entry;
    std::string shown;
  } cases[] = {
      {"Weather\t1-222-333-4444,,,,,5,6,,,,,R", "Weather" + std::string(25, ' ') + "1-222-333-4444,,,,,5,6,,,,,R"},
      // Eleven characters in twelve bytes: padded by characters, not bytes.
      {"Zo\xC3\xAB's Menus\t555 0100", "Zo\xC3\xAB's Menus" + std::string(21, ' ') + "555 0100"},
      {std::string(31, 'N') + "\t1", std::string(31, 'N') + " 1"},
      {"\t555", std::string(32, ' ') + "555"},
      {"no tab at all", "no tab at all"},
  };
  for (const Case& c : cases) EXPECT_EQ(FodListText(c.entry), c.shown) << c.entry;
  // The shown texts start their numbers in one column.
  EXPECT_EQ(FodListText("A\tx").find('x'), FodListText("Longer name here\tx").find('x'));
}
