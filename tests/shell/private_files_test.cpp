// Faxes are private documents: the fax images the programs write (DCX, PCX, TIFF, PDF)
// are 0600 whatever the umask and whatever mode an older file had (the TIFF and PDF
// attachments are always new files, never written over), the program
// folder's own folders are 0700, and an older tree with wider rights is tightened at
// the next start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "faximage/dcx.h"
#include "faximage/pcxio.h"
#include "faximage/tiff_fax_writer.h"
#include "internet/tiff_pdf.h"
#include "support/file_modes.h"
#include "support/temp_store.h"
#include "tests/tools/fax_tiff.h"

using namespace tarvix;

namespace {

// An older file that everybody may read, as earlier versions wrote faxes.
void MakeWideFile(const std::string& path) {
  std::ofstream(path) << "old";
  chmod(path.c_str(), 0644);
}

class PrivateFilesTest : public TempStoreTest {};

}  // namespace

TEST_F(PrivateFilesTest, ProgramFoldersAreMadePrivateAndAnOldTreeIsTightened) {
  OpenUmask open_umask;
  const std::string p = MakeProgramFolder();
  const char* folders[] = {"eventlog", "queue",    "sessions", "messages",      "faxnums", "faxin", "faxout",
                           "tmpfiles", "data",     "data/faxaccum", "help",     "help/images", "qlfax"};
  for (const char* f : folders) EXPECT_EQ(ModeOf(p + "/" + f), 0700u) << f;

  // A tree left by an older version: folders 0755, faxes 0644.
  for (const char* f : folders) chmod((p + "/" + f).c_str(), 0755);
  MakeWideFile(p + "/faxin/00000001.dcx");
  MakeWideFile(p + "/faxout/00000002.dcx");
  MakeWideFile(p + "/data/faxaccum/page.pcx");
  ASSERT_EQ(symlink((p + "/faxin/00000001.dcx").c_str(), (p + "/faxout/link.dcx").c_str()), 0);
  const std::string outside = dir_.Sub("outside.txt");
  MakeWideFile(outside);
  ASSERT_EQ(symlink(outside.c_str(), (p + "/faxin/outside.dcx").c_str()), 0);

  ASSERT_EQ(CreateFolderTree(nullptr), 1);  // the next start
  for (const char* f : folders) EXPECT_EQ(ModeOf(p + "/" + f), 0700u) << f;
  EXPECT_EQ(ModeOf(p + "/faxin/00000001.dcx"), 0600u);
  EXPECT_EQ(ModeOf(p + "/faxout/00000002.dcx"), 0600u);
  EXPECT_EQ(ModeOf(p + "/data/faxaccum/page.pcx"), 0600u);
  EXPECT_EQ(ModeOf(outside), 0644u) << "a link is not followed out of the program folder";
}

TEST_F(PrivateFilesTest, FaxImagesAreWrittenPrivate) {
  OpenUmask open_umask;
  TempDir dir;
  // DCX (and the PCX pages it is made of, through the same file sink).
  const std::string dcx = dir.Sub("fax.dcx");
  MakeWideFile(dcx);
  {
    faximage::DcxWriter writer;
    ASSERT_TRUE(writer.CreateDcxFile(dcx));
    ASSERT_TRUE(writer.BeginDcxPage(faximage::MakeFaxPageHeader(1)));
    ASSERT_TRUE(writer.Close());
  }
  EXPECT_EQ(ModeOf(dcx), 0600u);
  const std::string pcx = dir.Sub("new.pcx");
  {
    faximage::FileSink sink;
    ASSERT_TRUE(sink.Create(pcx));
    ASSERT_TRUE(sink.Close());
  }
  EXPECT_EQ(ModeOf(pcx), 0600u);
  // TIFF, as the engine writes it for e-mail: always a new file, never one written over.
  const std::string tif = dir.Sub("fax.tif");
  {
    faximage::FaxTiffWriter writer;
    ASSERT_EQ(writer.Create(tif), 0);
    writer.Close();
  }
  EXPECT_EQ(ModeOf(tif), 0600u);
  const std::string oldTif = dir.Sub("old.tif");
  MakeWideFile(oldTif);
  {
    faximage::FaxTiffWriter writer;
    EXPECT_NE(writer.Create(oldTif), 0) << "an older file is not written over";
  }
  EXPECT_EQ(ModeOf(oldTif), 0644u);
  // PDF, made by the converter from a real fax TIFF.
  const std::string source = dir.Sub("source.tif");
  std::string error;
  ASSERT_TRUE(testtools::writeTestFaxTiff(source, 1, false, 100, &error)) << error;
  const std::string pdf = dir.Sub("fax.pdf");
  MakeWideFile(pdf);
  EXPECT_NE(internet::ConvertTiffToPdf(source, pdf), 0) << "an older file is not written over";
  EXPECT_EQ(ModeOf(pdf), 0644u);
  const std::string fresh = dir.Sub("fresh.pdf");
  ASSERT_EQ(internet::ConvertTiffToPdf(source, fresh), 0);
  EXPECT_EQ(ModeOf(fresh), 0600u);
}
