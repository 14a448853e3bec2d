/*
 * Checks the modem model table and the helpers built on it. Every model index must give a model
 * with a non-empty name and an init-string row, and the row's flow field splits the models into
 * two counted groups, while indices outside the table give null. Chosen entries are then pinned by
 * name, init string and flow, as is how the dial-tone choice trims or appends a trailing X3. It
 * also checks how the ID text and probe results pick a model index, and which init strings count
 * as a Class 2.0 warning.
 */
#include "setup/modem_models.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace tarvix;

namespace {

TEST(ModemModelsTest, TableShape) {
  int rts = 0, xon = 0;
  std::set<std::string> names;
  for (int i = 0; i < kModemModelCount; ++i) {
    const ModemModel* m = ModemModelAt(i);
    ASSERT_NE(m, nullptr) << i;
    ASSERT_NE(ModemModelRow(i), nullptr) << "model " << i << " points at no row";
    EXPECT_GT(std::strlen(m->name), 0u) << i;
    names.insert(m->name);
    (ModemModelRow(i)->flow == kFlowRtsCts ? rts : xon)++;
  }
  // The loop adds one to rts or to xon for each model, so 283 + 42 = 325 models in all, and 325 is
  // also the first index ModemModelAt must reject.
  EXPECT_EQ(rts, 283);
  EXPECT_EQ(xon, 42);
  EXPECT_EQ(ModemModelAt(-1), nullptr);
  EXPECT_EQ(ModemModelAt(325), nullptr);
  // Init-string rows are numbered from 1: both row 0 and row 61 are rejected, which leaves rows 1
  // to 60, and the check below needs all 60 of them reached through some model's row field.
  EXPECT_EQ(InitStringRowAt(0), nullptr);
  EXPECT_EQ(InitStringRowAt(61), nullptr);
  // Every row is used by at least one model.
  std::set<int> used;
  for (int i = 0; i < kModemModelCount; ++i) used.insert(ModemModelAt(i)->row);
  EXPECT_EQ(used.size(), 60u);
}

TEST(ModemModelsTest, KnownEntries) {
  const struct {
    int index;
    const char* name;
    const char* init;
    int flow;
  } cases[] = {
      {0, "Quenlow USB Fax Modem A2", "AT&F&C1&D2%E0S10=255&K3S7=60", 1},
      {2, "ZyXEL Omni 56K COM/USB Plus, class 1,2,2.0", "AT&F&C1&D2S40.2=1S7=60", 1},
      {3, "USRobotics and Gateway, Choice 1", "AT&F1X4S7=60", 1},
      {4, "Generic Universal default Rts/Cts flow control", "AT&F&C1&D2S7=60", 1},
      {7, nullptr, "AT&F&C1&D2\\Q3S7=60", 1},  // the backslash is the modem's
      {6, nullptr, "AT&F&C1&D2&K4S7=60", 2},
      {178, nullptr, "AT&F&C1&D2&E4S7=60", 1},
      {315, "ZyXEL U-1496 class 2", "AT&F&C1&D2&H3S7=60", 1},
      {324, "ZyXEL U-1496S class 2", nullptr, 0},
  };
  // A null name or init string, or a zero flow, leaves that field unchecked, so an entry can pin
  // just the row text of an unnamed model (7, 6, 178) or just the name (324).
  for (const auto& c : cases) {
    if (c.name) {
      EXPECT_STREQ(ModemModelAt(c.index)->name, c.name) << c.index;
    }
    if (c.init) {
      EXPECT_STREQ(ModemModelRow(c.index)->text, c.init) << c.index;
    }
    if (c.flow) {
      EXPECT_EQ(ModemModelRow(c.index)->flow, c.flow) << c.index;
    }
  }
}

TEST(ModemModelsTest, DialToneChoice) {
  // Model 0's stored string has no trailing X3, so not waiting for dial tone appends one and
  // waiting leaves the string as stored; index 325 is past the table and gives an empty string.
  EXPECT_EQ(ModemModelInitString(0, false), "AT&F&C1&D2%E0S10=255&K3S7=60X3") << "not waiting appends X3";
  EXPECT_EQ(ModemModelInitString(0, true), "AT&F&C1&D2%E0S10=255&K3S7=60");
  EXPECT_EQ(ModemModelInitString(325, true), "");
  const struct {
    const char* in;
    bool wait;
    const char* out;
    const char* why;
  } cases[] = {
      {"AT&F&C1x3", true, "AT&F&C1", "lower-case x3 goes too"},
      {"AT&FX3X3", true, "AT&F", "every trailing X3 goes"},
      {"AT&F", true, "AT&F", "shorter than 5: untouched"},
      {"AT&F", false, "AT&F", "shorter than 5: nothing appended either"},
      {"AT&FX", false, "AT&FXX3", "5 characters count"},
      {"AT&F1", false, "AT&F1X3", "not waiting appends"},
      {"AT&F1x3", false, "AT&F1x3", "already ends with it in any case"},
  };
  // ApplyDialToneChoice edits the string in place: under 5 characters nothing changes, waiting
  // strips every trailing X3 in either case, and not waiting appends X3 only when none ends the
  // string already.
  for (const auto& c : cases) {
    std::string s = c.in;
    ApplyDialToneChoice(&s, c.wait);
    EXPECT_EQ(s, c.out) << c.why;
  }
}

TEST(ModemModelsTest, FindStringRules) {
  auto all = [](uint8_t v) {
    std::array<uint8_t, kFlowProbeCount> r;
    r.fill(v);
    return r;
  };
  // ok(idx) starts from all(4) and sets only the listed probe indices to 0, so each case differs
  // from the nothing-answered case exactly at those commands.
  auto ok = [&](std::initializer_list<int> idx) {
    auto r = all(4);
    for (int i : idx) r[i] = 0;
    return r;
  };
  const struct {
    const char* id;
    std::array<uint8_t, kFlowProbeCount> r;
    int want;
    const char* why;
  } cases[] = {
      {"ZyXEL U-1496", all(0), 2, "a ZyXEL name wins over everything"},
      {"", ok({9, 12, 20, 6}), 3, "&H1 &I0 &R2 come before \\Q3"},
      {"", ok({9, 12}), 4, "&R2 missing: not the USRobotics rule"},
      {"", ok({6, 2, 3}), 7, "\\Q3 before &E4/&E5"},
      {"", ok({2, 3, 0, 1}), 178, "&E4 and &E5 before &K3/&K4"},
      {"", ok({2, 0, 1}), 5, "&E5 missing: &K3 and &K4"},
      {"", ok({0}), 4, "one of &K3/&K4 is not enough"},
      {"", all(4), 4, "nothing answered"},
  };
  // ChooseModelFromProbe reads kFlowProbeCount results through the pointer and applies its rules
  // in a fixed order: with 9, 12 and 20 at 0, model 3 wins even though index 6 alone would give
  // model 7.
  for (const auto& c : cases) EXPECT_EQ(ChooseModelFromProbe(c.id, c.r.data()), c.want) << c.why;
  // These checks tie the indices used above to their commands: 6 is AT\Q3 and 20 is AT&R2.
  EXPECT_STREQ(kFlowProbeCommands[6], "AT\\Q3");
  EXPECT_STREQ(kFlowProbeCommands[20], "AT&R2");
}

TEST(ModemModelsTest, Class20WarningStrings) {
  // Model 3's stored string counts as a warning, but the same string with X3 appended does not, so
  // a trailing X3 changes the answer.
  EXPECT_TRUE(IsClass20WarningString(ModemModelRow(3)->text));
  EXPECT_TRUE(IsClass20WarningString("AT&F&C1&D2&H1&I2&R2X4S7=60S36=0"));
  EXPECT_FALSE(IsClass20WarningString("AT&F&C1&D2S7=60"));
  EXPECT_FALSE(IsClass20WarningString("AT&F1X4S7=60X3"));
}

}  // namespace
