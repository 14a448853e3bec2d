/*
 * Exercises the setup wizard's rule functions with fixed inputs and exact expected text.
 * FilterFaxId keeps only digits, adds one note per dropped character when given a notes vector,
 * and cuts the result to 20 characters. CheckNamePage returns null when the name and ID are
 * acceptable, otherwise a message. BuildFindModemsReport takes five per-port codes for COM1 to
 * COM5, optionally followed by further devices, and returns the chosen port and one text block per
 * port followed by a verdict.
 */
#include "setup/wizard_rules.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace tarvix;

namespace {

TEST(WizardRulesTest, FaxIdKeepsDigitsAndNotesEachDroppedCharacter) {
  std::vector<std::string> notes;
  EXPECT_EQ(FilterFaxId("555-0100", &notes), "5550100");
  ASSERT_EQ(notes.size(), 1u) << "one dash, one message";
  EXPECT_EQ(notes[0].rfind("[ - ] is an invalid character.\nThe (TSI,CSI) ID", 0), 0u);
  EXPECT_NE(notes[0].find("\n[ 0-9 ]\n\nExample:\n3334445555"), std::string::npos);
  notes.clear();
  // The plus, the blank and both brackets are dropped, so four notes for "1555".
  EXPECT_EQ(FilterFaxId("+1 (555)", &notes), "1555");
  EXPECT_EQ(notes.size(), 4u);
  // A null notes pointer is accepted; 25 sevens come back as 20.
  EXPECT_EQ(FilterFaxId(std::string(25, '7'), nullptr), std::string(20, '7')) << "the field holds 20";
}

TEST(WizardRulesTest, NamePageChecks) {
  const struct {
    const char* name;
    const char* id;
    const char* want;
    const char* why;
  } cases[] = {
      {"Ann", " 555", "The [Phone Number for Fax] [Your Modem ID] field can not begin with a space.", "leading blank"},
      {"Ann", "", "Please fill in the [Phone Number for Fax] [Your Modem ID] field.", "empty ID"},
      {"", "555", "Please fill in the \"From Name\" field.", "empty name"},
      {"Ann", "555", nullptr, "both given"},
  };
  // A null want means no message is expected.
  for (const auto& c : cases) {
    const char* got = CheckNamePage(c.name, c.id);
    if (c.want) {
      EXPECT_STREQ(got, c.want) << c.why;
    } else {
      EXPECT_EQ(got, nullptr) << c.why;
    }
  }
}

TEST(WizardRulesTest, FindModemsReportSelectsTheFirstUnusedModem) {
  // Code 0 gives "no UART", 2 "in use", 3 "unused modem", and 4 the "did not check" text; COM4 is
  // still reported, but COM3 wins as the first.
  const int32_t found[5] = {0, 2, 3, 3, 4};
  FindModemsReport r = BuildFindModemsReport(found);
  EXPECT_EQ(r.port, 3u);
  EXPECT_EQ(r.text,
            "COM1:\nThere appears to be no UART or modem on this COM-Port.\n\n"
            "COM2:\nThere appears to be a UART on this COM-Port but it is in use by your mouse or another program.\n\n"
            "COM3:\nThere is an unused modem on this COM-Port.\n\n"
            "COM4:\nThere is an unused modem on this COM-Port.\n\n"
            "COM5:\nDid not check COM5 because an unused modem was already found.\n\n"
            "COM3 is the first COM-Port with an unused modem, so it will be selected. If you do not agree, you can "
            "override it to the COM-Port of your choice.");
  const int32_t none[5] = {1, 0, 0, 0, 0};
  r = BuildFindModemsReport(none);
  EXPECT_EQ(r.port, 0u) << "N/A";
  // The report's last 31 characters are exactly this sentence, and port 0 means none was chosen.
  EXPECT_EQ(r.text.substr(r.text.size() - 31), "Could not find an unused modem.");
}

}  // namespace

TEST(FindModemsReportTest, FurtherDevicesFollowCom1ToCom5AndTheFirstUnusedModemIsChosen) {
  const int32_t none[5] = {0, 0, 1, 0, 0};
  // Code 2 together with EACCES gives the "not allowed to open" text for that device.
  const std::vector<FoundDevice> extra = {
      {6, "/dev/ttyACM0", true, 2, EACCES},
      {7, "/dev/serial/by-id/usb-Quenlow_Fax_Modem_A2-if00", true, 3, 0},
      {8, "/dev/ttyUSB1", true, 4, 0},  // not tried after the find
  };
  const FindModemsReport r = BuildFindModemsReport(none, extra);
  EXPECT_EQ(r.port, 7u);
  EXPECT_EQ(r.path, "/dev/serial/by-id/usb-Quenlow_Fax_Modem_A2-if00");
  EXPECT_TRUE(r.write);
  EXPECT_NE(r.text.find("COM5:\nThere appears to be no UART or modem on this COM-Port.\n\nCOM6 (/dev/ttyACM0):\n"
                        "You are not allowed to open /dev/ttyACM0. Serial devices belong to the \"dialout\" group"),
            std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("COM7 (/dev/serial/by-id/usb-Quenlow_Fax_Modem_A2-if00):\nThere is an unused modem on this "
                        "COM-Port.\n\nCOM7 is the first COM-Port with an unused modem"),
            std::string::npos)
      << r.text;
  // COM8 comes after the chosen COM7, so its code 4 leaves it out of the text altogether.
  EXPECT_EQ(r.text.find("/dev/ttyUSB1"), std::string::npos) << "a device not tried is not reported";
  const int32_t com2[5] = {0, 3, 0, 0, 4};
  const FindModemsReport first = BuildFindModemsReport(com2, extra);
  // COM2's unused modem comes before any further device, so no path is set.
  EXPECT_EQ(first.port, 2u) << "COM1 to COM5 come first";
  EXPECT_TRUE(first.path.empty());
}
