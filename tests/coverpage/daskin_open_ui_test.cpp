// Opening a cover page in the editor's view, as Daskin opens it (the page read, its text
// document built in the editor whose layout is live, the sheet fitted):
// - the page is laid out once for the whole load, not once per run of text (counted by the
//   changes the document announces to its layout and the size changes the layout reports);
// - the pages look as they did before the load was made linear: the fax printer's rendering
//   of every page (200 dots to the inch, one bit a dot) and the editor's own sheet on screen
//   are compared dot for dot with references drawn by the earlier loader, kept in
//   tests/coverpage/rendered/. TARVIX_WRITE_RENDERED=1 writes the references instead (only
//   ever from a loader whose pages are known to be right).
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QTextDocument>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "coverpage/rtf_writer.h"
#include "coverpage/ui/daskin_view.h"
#include "coverpage/ui/page_print.h"
#include "support/daskin_fixture.h"
#include "support/temp_store.h"

using namespace tarvix;

namespace {

std::string Source() {
  const char* s = std::getenv("TARVIX_SOURCE_DIR");
  return s != nullptr && *s != '\0' ? s : TARVIX_SOURCE_DIR;
}

std::string ReferenceFolder() {
  return Source() + "/tests/coverpage/rendered";
}

bool WritingReferences() {
  const char* w = std::getenv("TARVIX_WRITE_RENDERED");
  return w != nullptr && std::string(w) == "1";
}

// One paragraph of one-letter runs that take turns at bold, italic and underline, as a page
// pasted from a program that marks every letter.
std::string AlternatingLetters(int runs) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0\\fs24 ";
  static const char* const kOn[] = {"\\b ", "\\i ", "\\ul "};
  static const char* const kOff[] = {"\\b0 ", "\\i0 ", "\\ulnone "};
  for (int i = 0; i < runs; ++i) {
    rtf += kOn[i % 3];
    rtf += static_cast<char>('a' + (i * 7) % 26);
    rtf += kOff[i % 3];
  }
  return rtf + "\\par}";
}

// Words in fonts, sizes and colours of their own, paragraphs with tabs, indents, bullets
// and a numbered list.
std::string FormattedRuns(int runs) {
  std::string rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}{\\f2\\fmodern Courier "
      "New;}}{\\colortbl ;\\red200\\green0\\blue0;\\red0\\green90\\blue160;}\\pard\\qc\\b\\fs56 FAX\\b0\\fs24\\par ";
  for (int i = 0; i < runs; ++i) {
    if (i % 40 == 0) {
      switch ((i / 40) % 4) {
        case 0: rtf += "\\par\\pard\\li360\\tx2160 "; break;
        case 1: rtf += "\\par\\pard\\qj\\fi360\\sa120 "; break;
        case 2: rtf += "\\par\\pard{\\pntext\\'95\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'95}}\\li720\\fi-360 "; break;
        default: rtf += "\\par\\pard\\qr "; break;
      }
    }
    rtf += "{\\f" + std::to_string(i % 3) + "\\fs" + std::to_string(18 + 2 * (i % 5)) + "\\cf" +
           std::to_string(i % 3) + (i % 2 ? "\\b" : "\\i") + " word" + std::to_string(i) + (i % 9 == 4 ? "\\tab" : "") +
           " }";
  }
  return rtf + "\\par}";
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct Page {
  const char* name;
  const char* why;
};

// The pages compared: the program's own sample, pages written by other programs, and pages
// of many runs.
const Page kPages[] = {
    {"sample", "the sample cover page the program installs"},
    {"libreoffice", "a page written by a word processor (tables, styles)"},
    {"numbered", "numbered and lettered lists"},
    {"pandoc", "a page written by a converter"},
    {"richedit", "a page written by the system's rich-edit control"},
    {"ours", "our own writer's page with a bullet, code page letters and colour"},
    {"logo", "the tests' formatted cover page with a picture and merge tags"},
    {"letters", "1,500 one-letter runs alternating bold, italic and underline"},
    {"formatted", "600 formatted words over lists, tabs and alignments"},
};

class DaskinOpenTest : public TempStoreTest {
 protected:
  std::string PagePath(const std::string& name) {
    const std::string corpus = Source() + "/tests/fuzz/corpus/rtf_fuzz/";
    if (name == "sample") return Source() + "/resources/samples/sample.cvr";
    if (name == "libreoffice" || name == "numbered" || name == "pandoc" || name == "richedit" || name == "ours")
      return corpus + name + ".rtf";
    const std::string path = dir_.Sub(name + ".cvr");
    if (name == "logo") {
      EXPECT_EQ(coverpage::WriteCoverPageFile(path, DaskinSampleCoverPage(true)), coverpage::RtfWriteError::None);
    } else if (name == "letters") {
      WriteText(path, AlternatingLetters(1500));
    } else {
      WriteText(path, FormattedRuns(600));
    }
    return path;
  }

  // Compares a rendering with its reference (or writes the reference); the dots that differ
  // are counted and the rendering is kept beside the test for a look.
  void Compare(const QImage& got, const std::string& file) {
    const QString reference = QString::fromStdString(ReferenceFolder() + "/" + file);
    if (WritingReferences()) {
      std::filesystem::create_directories(ReferenceFolder());
      ASSERT_TRUE(got.save(reference)) << file;
      return;
    }
    QImage want(reference);
    ASSERT_FALSE(want.isNull()) << "no reference " << file;
    want = want.convertToFormat(got.format() == QImage::Format_Mono ? QImage::Format_Mono : QImage::Format_Grayscale8);
    ASSERT_EQ(want.size(), got.size()) << file;
    long differ = 0;
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x) differ += got.pixel(x, y) != want.pixel(x, y);
    if (differ != 0) got.save(QString::fromStdString(dir_.Sub("")) + QString::fromStdString(file));
    EXPECT_EQ(differ, 0) << file << ": dots that differ from the earlier rendering";
  }
};

TEST_F(DaskinOpenTest, PagesRenderAsBefore) {
  for (const Page& p : kPages) {
    SCOPED_TRACE(std::string(p.name) + ": " + p.why);
    CDaskinView view;
    view.resize(1000, 800);
    view.OnInitialUpdate();
    std::string why;
    ASSERT_TRUE(view.LoadCoverPage(PagePath(p.name), &why)) << why;
    // The printed pages, as print mode hands them to the fax printer.
    auto paged = PagedCopy(*view.Document());
    const int pages = PageCountOf(*paged);
    for (int i = 0; i < pages; ++i)
      Compare(RenderFaxPage(*paged, i), std::string(p.name) + "-fax" + std::to_string(i + 1) + ".png");
    // The editor's sheet, drawn by the editor's own (live) layout.
    const QImage sheet = view.Edit()->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    Compare(sheet, std::string(p.name) + "-sheet.png");
  }
}

// Counts what the editor's layout is told and what it reports while a page loads.
struct LayoutCounter {
  explicit LayoutCounter(QTextDocument* doc) {
    QObject::connect(doc, &QTextDocument::contentsChange, &context, [this](int, int, int) { ++changes; });
    QObject::connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, &context,
                     [this](const QSizeF&) { ++sizes; });
  }
  QObject context;
  int changes = 0;
  int sizes = 0;
};

TEST_F(DaskinOpenTest, PageIsLaidOutOnceNotOncePerRun) {
  struct Case {
    const char* name;
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {"letters", AlternatingLetters(3000), "3,000 one-letter runs in one paragraph"},
      {"formatted", FormattedRuns(3000), "3,000 formatted words in 75 paragraphs, lists among them"},
      {"plain", std::string(2000, '\n'), "a plain text page of 2,000 empty lines (given the editor's own format)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.why);
    const std::string path = dir_.Sub(std::string(c.name) + "-many.cvr");
    WriteText(path, c.text);
    CDaskinView view;
    view.resize(1000, 800);
    view.OnInitialUpdate();
    LayoutCounter count(view.Document());
    ASSERT_TRUE(view.LoadCoverPage(path));
    // Whatever the layout still owes is done here; the load itself must not lay out per run.
    const QSizeF size = view.Document()->size();
    EXPECT_GT(size.height(), 100);
    EXPECT_LE(count.changes, 4) << "changes announced to the layout during the load";
    EXPECT_LE(count.sizes, 4) << "size changes the layout reported during the load";
    EXPECT_FALSE(view.IsModified());
  }
}

}  // namespace
