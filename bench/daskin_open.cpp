// daskin_open: how long the cover page editor takes to open a page, by the number of runs
// of text it holds (a run: text of one format), beside the goals.
//
//   daskin_open            (QT_QPA_PLATFORM=offscreen unless set)
//
// A page is opened as Daskin opens it: a fresh editor view, the file read, its text document
// built in the editor (whose layout is live), the sheet fitted, the whole page laid out and
// the view shown and painted once. Two kinds of page, each at four sizes:
//   letters    one paragraph of one-letter runs that take turns at bold, italic and
//              underline (a page pasted from a program that marks every letter);
//   formatted  one-letter runs each in a font, size and colour of its own, 50 to a
//              paragraph, the paragraphs taking turns at tabs and indents, justified text,
//              a bullet list and right alignment.
// The largest sizes hold as much text as a page may (200,000 bytes, paragraph ends counted).
// Columns: runs, file size, time to read the file alone, time to open, microseconds per run,
// and the growth against the size before (time ratio / runs ratio: 1.0 is linear).
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTemporaryDir>
#include <QTextDocument>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "coverpage/rtf_reader.h"
#include "coverpage/ui/daskin_view.h"

using namespace tarvix;
using Clock = std::chrono::steady_clock;

namespace {

std::string Letters(int runs) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0\\fs24 ";
  static const char* const kOn[] = {"\\b ", "\\i ", "\\ul "};
  static const char* const kOff[] = {"\\b0 ", "\\i0 ", "\\ulnone "};
  for (int i = 0; i < runs; ++i) {
    rtf += kOn[i % 3];
    rtf += static_cast<char>('a' + (i * 7) % 26);
    rtf += kOff[i % 3];
  }
  return rtf + "}";
}

std::string Formatted(int runs) {
  std::string rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}{\\f2\\fmodern Courier "
      "New;}}{\\colortbl ;\\red200\\green0\\blue0;\\red0\\green90\\blue160;}\\pard ";
  for (int i = 0; i < runs; ++i) {
    if (i > 0 && i % 50 == 0) {
      switch ((i / 50) % 4) {
        case 0: rtf += "\\par\\pard\\li360\\tx2160 "; break;
        case 1: rtf += "\\par\\pard\\qj\\fi360\\sa120 "; break;
        case 2: rtf += "\\par\\pard{\\pntext\\'95\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'95}}\\li720\\fi-360 "; break;
        default: rtf += "\\par\\pard\\qr "; break;
      }
    }
    rtf += "{\\f" + std::to_string(i % 3) + "\\fs" + std::to_string(18 + 2 * (i % 5)) + "\\cf" +
           std::to_string(i % 3) + (i % 2 ? "\\b " : "\\i ") + static_cast<char>(i % 7 == 6 ? ' ' : 'a' + i % 26) + "}";
  }
  return rtf + "}";
}

struct Timing {
  bool ok = false;
  double read = 0;
  double open = 0;
  int pages = 0;
};

Timing Open(const std::string& path) {
  Timing t;
  {
    const auto start = Clock::now();
    coverpage::RtfDocument page;
    if (coverpage::ReadCoverPageFile(path, &page) != coverpage::RtfReadError::None) return t;
    t.read = std::chrono::duration<double>(Clock::now() - start).count();
  }
  const auto start = Clock::now();
  CDaskinView view;
  view.resize(1000, 800);
  view.OnInitialUpdate();
  std::string why;
  if (!view.LoadCoverPage(path, &why)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
    return t;
  }
  const double height = view.Document()->size().height();
  view.show();
  QApplication::processEvents();
  t.open = std::chrono::duration<double>(Clock::now() - start).count();
  t.pages = static_cast<int>(height / 1056) + 1;
  t.ok = true;
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QTemporaryDir dir;
  struct Kind {
    const char* name;
    std::string (*make)(int);
    int sizes[4];
  };
  // The largest sizes are as much text as a page holds: 199,999 letters and the one paragraph
  // end; 196,000 runs and their 3,920 paragraph ends.
  const Kind kinds[] = {{"letters", Letters, {1000, 10000, 100000, 199999}},
                        {"formatted", Formatted, {1000, 10000, 100000, 196000}}};
  {
    // The fonts and the platform are loaded once by whichever page opens first.
    const std::string warm = dir.filePath(QStringLiteral("warm.cvr")).toStdString();
    std::ofstream(warm, std::ios::binary) << Formatted(200);
    Open(warm);
  }
  bool met = true;
  double at10k = 0, atMost = 0;
  std::printf("%-10s %8s %9s %9s %9s %8s %7s %7s\n", "page", "runs", "file KB", "read s", "open s", "us/run",
              "sheets", "growth");
  for (const Kind& k : kinds) {
    double before = 0;
    int beforeRuns = 0;
    for (int runs : k.sizes) {
      const std::string path = dir.filePath(QString::fromLatin1(k.name)).toStdString() + std::to_string(runs) + ".cvr";
      const std::string text = k.make(runs);
      std::ofstream(path, std::ios::binary) << text;
      Timing t = Open(path);
      if (!t.ok) {
        std::printf("%-10s %8d  the page did not open\n", k.name, runs);
        met = false;
        continue;
      }
      char growth[16] = "";
      if (before > 0) std::snprintf(growth, sizeof growth, "%.2f", (t.open / before) / (double(runs) / beforeRuns));
      std::printf("%-10s %8d %9.0f %9.3f %9.3f %8.2f %7d %7s\n", k.name, runs, text.size() / 1024.0, t.read, t.open,
                  1e6 * t.open / runs, t.pages, growth);
      std::fflush(stdout);
      if (runs == 10000) at10k = std::max(at10k, t.open);
      if (runs >= 196000) atMost = std::max(atMost, t.open);
      before = t.open;
      beforeRuns = runs;
    }
  }
  const bool ok10k = at10k <= 0.5;
  const bool okMost = atMost <= 5.0;
  std::printf("\n10,000 runs:    %.3f s (goal at most 0.5 s)  %s\n", at10k, ok10k ? "met" : "NOT met");
  std::printf("~200,000 runs:  %.3f s (goal at most 5 s)    %s\n", atMost, okMost ? "met" : "NOT met");
  return met && ok10k && okMost ? 0 : 1;
}
