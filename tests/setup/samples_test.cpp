// The samples that every installation puts into the program folder, read back by the
// system's own readers: the cover page by the editor's RTF reader (one page of text with
// the merge fields), the Sample FaxBook record by record (two entries), and the sample fax
// by the fax file reader (one whole page with something on it).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "coverpage/rtf_reader.h"
#include "desk/faxbook.h"
#include "faximage/dcx.h"
#include "setup/install.h"

using namespace tarvix;

namespace {

std::string Sample(const char* name) {
  return std::string(TARVIX_SOURCE_DIR) + "/resources/samples/" + name;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Samples, EveryInstalledSampleIsShipped) {
  for (const SampleFile& s : kSampleFiles) EXPECT_FALSE(Slurp(Sample(s.name)).empty()) << s.name;
}

TEST(Samples, TheCoverPageIsOnePageOfTextWithTheMergeFields) {
  coverpage::RtfDocument doc;
  ASSERT_EQ(coverpage::ReadCoverPageFile(Sample("sample.cvr"), &doc), coverpage::RtfReadError::None);
  std::string text;
  for (const auto& p : doc.paragraphs) {
    for (const auto& r : p.runs) text += r.text;
    text += "\n";
  }
  for (const char* tag : {"[%$%WN]", "[%$%DT]", "[%$%TM]", "[%$%FN]", "[%$%MF1]", "[%$%MF2]"})
    EXPECT_NE(text.find(tag), std::string::npos) << tag << " in\n" << text;
  for (const char* label : {"To:", "From:", "Date:", "Pages:", "FAX"})
    EXPECT_NE(text.find(label), std::string::npos) << label;
  // No merge field holds the fax number: each line is labelled as what its field shows.
  EXPECT_NE(text.find("Company:\t[%$%MF1]"), std::string::npos) << "the FaxBook's Field 1";
  EXPECT_NE(text.find("Field 2:\t[%$%MF2]"), std::string::npos) << "the FaxBook's Field 2";
  EXPECT_EQ(text.find("Fax:\t"), std::string::npos) << "a Fax: line would show Field 2, not the fax number";
  EXPECT_LT(doc.paragraphs.size(), 30u) << "a page, not more";
  EXPECT_TRUE(doc.pictures.empty());
}

TEST(Samples, TheSampleFaxBookHoldsTwoLiveEntries) {
  const std::string bytes = Slurp(Sample("sample.fbk"));
  ASSERT_EQ(bytes.size(), 2 * kFaxBookRecordSize);
  const char* names[] = {"Quenlow Tech-Support", "Quenlow Sales"};
  for (int i = 0; i < 2; ++i) {
    const FaxBookRecord r =
        DecodeFaxBookRecord(reinterpret_cast<const uint8_t*>(bytes.data()) + static_cast<size_t>(i) * kFaxBookRecordSize);
    EXPECT_EQ(r.flags, 0u);
    EXPECT_EQ(r.entry_number, i);
    EXPECT_STREQ(r.Recipient(), names[i]);
    EXPECT_NE(std::string(r.FaxNumber()), "");
    EXPECT_STREQ(r.text[kField1], "Quenlow") << "Field 1 fills the cover page's [%$%MF1]";
    EXPECT_STREQ(r.text[kField1 + 1], r.FaxNumber()) << "Field 2 fills the cover page's Field 2 line";
    // Bytes after each text's end are zero, as the record's writers leave them.
    const std::string rec = bytes.substr(static_cast<size_t>(i) * kFaxBookRecordSize, kFaxBookRecordSize);
    const size_t end = 8 + std::string(names[i]).size();
    EXPECT_EQ(rec.find_first_not_of('\0', end), 137u);
  }
}

TEST(Samples, TheSampleFaxIsOneWholeFaxPage) {
  faximage::FaxFileReader reader;
  ASSERT_EQ(reader.OpenFile(Sample("sample.dcx")), faximage::FaxReadError::None);
  ASSERT_EQ(reader.PageCount(), 1u);
  faximage::FaxPage page;
  ASSERT_EQ(faximage::ReadFaxPage(Sample("sample.dcx"), 0, page), faximage::FaxReadError::None);
  EXPECT_FALSE(page.truncated);
  EXPECT_EQ(page.lines, 2200u) << "a Letter page at 200 lines an inch";
  EXPECT_EQ(page.header.bytesPerLine, 216u);
  size_t black = 0;
  for (uint32_t y = 0; y < page.lines; ++y)
    for (size_t x = 0; x < 216; ++x) black += __builtin_popcount(static_cast<uint8_t>(~page.Row(y)[x]));
  EXPECT_GT(black, 10000u) << "text on the page";
  EXPECT_LT(black, 1728u * 2200u / 10) << "mostly white";
}
