#include "setup/wizard_rules.h"

#include <gtest/gtest.h>

using namespace tarvix;

namespace {

TEST(WizardRulesTest, FaxIdKeepsDigitsAndNotesEachDroppedCharacter) {
  std::vector<std::string> notes;
  EXPECT_EQ(FilterFaxId("555-0100", &notes), "5550100");
  ASSERT_EQ(notes.size(), 1u) << "one dash, one message";
  EXPECT_EQ(notes[0].rfind("[ - ] is an invalid character.\nThe (TSI,CSI) ID", 0), 0u);
  EXPECT_NE(notes[0].find("\n[ 0-9 ]\n\nExample:\n3334445555"), std::string::npos);
  notes.clear();
  EXPECT_EQ(FilterFaxId("+1 (555)", &notes), "1555");
  EXPECT_EQ(notes.size(), 4u);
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
  EXPECT_EQ(r.text.substr(r.text.size() - 31), "Could not find an unused modem.");
}

}  // namespace
