// brel's side of the cover page hand-over, for the editor's tests: a program folder with
// its data and messages folders, the record written as brel writes it, and a formatted
// cover page to edit or print.
//
//   DaskinProgramFolder prog(dir.path());
//   coverpage::DaskinStrucRecord rec = prog.Record(coverpage::kDaskinModeEdit, prog.Page("a.cvr"));
//   prog.WriteRecord(rec);
//   ... start the editor with prog.folders (or the folder as current folder) ...
//   coverpage::DaskinStrucRecord back = prog.ReadRecord();
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "coverpage/daskin_record.h"
#include "coverpage/rtf_document.h"
#include "coverpage/rtf_writer.h"

namespace tarvix {

struct DaskinProgramFolder {
  // base: the folder to build it in (a trailing '/' is allowed).
  explicit DaskinProgramFolder(std::string base) {
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    root = base + "/brel";
    std::filesystem::create_directories(root + "/data");
    std::filesystem::create_directories(root + "/messages");
    folders = coverpage::DaskinFoldersFrom(root);
  }

  std::string Page(const std::string& name) const { return folders.messages + "/" + name; }

  // The record as brel fills it; the bytes after each text's end are not zero, so that a
  // writer that rebuilt the fields instead of keeping them would show.
  coverpage::DaskinStrucRecord Record(int32_t mode, const std::string& page) const {
    coverpage::DaskinStrucRecord rec;
    rec.captureTarget = mode == coverpage::kDaskinModePrint ? 0x51A7E001u : 0;
    rec.callerWindow = 0xC0FFEE42u;
    rec.mode = mode;
    rec.reserved = 0x5A;
    rec.SetCoverPagePath(page);
    rec.SetFolders(root, folders.messages, folders.data);
    rec.programFolder[259] = 0x7E;
    rec.coverPagesFolder[258] = 0x11;
    rec.dataFolder[261] = 0x22;
    return rec;
  }
  void WriteRecord(const coverpage::DaskinStrucRecord& rec) const {
    coverpage::WriteDaskinRecordFile(folders.recordFile, rec);
  }
  coverpage::DaskinStrucRecord ReadRecord() const {
    coverpage::DaskinStrucRecord rec;
    coverpage::ReadDaskinRecordFile(folders.recordFile, &rec);
    return rec;
  }

  std::string root;
  coverpage::DaskinFolders folders;
};

// Starts the Daskin program as brel starts it (the program folder as current folder, the
// page as argument, no display) and waits (bounded) for its end; its exit status, or -1.
// inChild runs in the new process just before the program starts (to take on another
// user, say); false ends it.
inline int RunDaskinProgram(const std::string& program, const std::string& programFolder, const std::string& page,
                            const std::function<bool()>& inChild = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(programFolder.c_str()) != 0) _exit(126);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (inChild && !inChild()) _exit(125);
    execl(program.c_str(), program.c_str(), page.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A small picture for the cover pages of the tests (a PNG of a company's mark).
inline std::vector<uint8_t> DaskinSampleLogoPng() {
  QImage logo(240, 80, QImage::Format_RGB32);
  logo.fill(Qt::white);
  QPainter p(&logo);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1F, 0x4E, 0x9A));
  p.drawRoundedRect(QRectF(4, 8, 64, 64), 12, 12);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(36, 40), 16, 16);
  p.setPen(QColor(0x1F, 0x4E, 0x9A));
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(30);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRectF(80, 8, 160, 64), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Acme"));
  p.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  logo.save(&buffer, "PNG");
  return std::vector<uint8_t>(png.begin(), png.end());
}

// A cover page with every kind of format the editor sets: fonts, sizes, colours, bold,
// italic, underline, the four alignments, indents, tab stops, bullets, a numbered list, a
// picture and merge fields.
inline coverpage::RtfDocument DaskinSampleCoverPage(bool withPicture = true) {
  using namespace coverpage;
  RtfDocument doc;
  doc.fonts = {{0, "fswiss", 0, 2, "Arial"}, {1, "froman", 0, 2, "Times New Roman"},
               {2, "fmodern", 0, 1, "Courier New"}};
  doc.colours = {{true, 0, 0, 0}, {false, 0x1F, 0x4E, 0x9A}, {false, 0xC0, 0x1C, 0x28}, {false, 0x55, 0x55, 0x55}};
  auto para = [&](ParaAlign a, std::vector<RtfRun> runs) -> RtfParagraph& {
    RtfParagraph p;
    p.format.align = a;
    p.runs = std::move(runs);
    p.markFormat = p.runs.empty() ? CharFormat{} : p.runs.back().format;
    doc.paragraphs.push_back(p);
    return doc.paragraphs.back();
  };
  const CharFormat title{0, 72, true, false, false, 1}, sub{1, 28, false, true, false, 3}, label{0, 24, true},
      value{0, 24}, body{1, 24}, red{0, 24, true, false, true, 2}, mono{2, 20};
  if (withPicture) {
    RtfPicture logo;
    logo.format = PictureFormat::Png;
    logo.data = DaskinSampleLogoPng();
    logo.picw = 240;
    logo.pich = 80;
    logo.picwgoal = 2700;
    logo.pichgoal = 900;
    doc.pictures.push_back(logo);
    RtfRun pic;
    pic.format = value;
    pic.picture = 0;
    para(ParaAlign::Left, {pic});
  }
  para(ParaAlign::Center, {{title, "FAX"}}).format.spaceBefore = 120;
  para(ParaAlign::Center, {{sub, "Cover Sheet"}}).format.spaceAfter = 240;
  for (const auto& [name, v] : std::vector<std::pair<std::string, std::string>>{
           {"To:", "[%$%WN]"}, {"Fax:", "+1 555 0100"}, {"From:", "Ann Example"}, {"Date:", "[%$%DT]"},
           {"Re:", "Quarterly figures"}}) {
    RtfParagraph& p = para(ParaAlign::Left, {{label, name + "\t"}, {value, v}});
    p.format.tabs = {1440};
    p.format.leftIndent = 360;
  }
  para(ParaAlign::Left, {}).markFormat = value;
  para(ParaAlign::Justify,
       {{body, "Please find the figures attached. The pages that follow hold the summary and the "
               "tables we spoke about; call me when anything is unclear."}})
      .format.firstIndent = 360;
  for (const char* item : {"Urgent", "Please review", "Please reply"}) {
    RtfParagraph& p = para(ParaAlign::Left, {{value, item}});
    p.format.bullet = true;
    p.format.leftIndent = 720;
    p.format.firstIndent = -360;
  }
  for (const char* step : {"Read the summary", "Sign the last page", "Fax it back"}) {
    RtfParagraph& p = para(ParaAlign::Left, {{value, step}});
    p.format.numbering = NumberStyle::Decimal;
    p.format.leftIndent = 720;
    p.format.firstIndent = -360;
  }
  para(ParaAlign::Left, {}).markFormat = value;
  para(ParaAlign::Right, {{red, "CONFIDENTIAL"}});
  para(ParaAlign::Left, {{mono, "Ref. 2026-0042"}});
  return doc;
}

// The sample cover page with a "Company:" line holding FaxBook Field 1 ([%$%MF1]) after
// its recipient lines: a page whose rendering differs for each FaxBook entry.
inline coverpage::RtfDocument DaskinCoverPageWithField1() {
  coverpage::RtfDocument page = DaskinSampleCoverPage(false);
  coverpage::RtfParagraph company;
  company.runs = {{{0, 24, true}, "Company:\t"}, {{0, 24, true}, "[%$%MF1]"}};
  company.format.tabs = {1440};
  company.format.leftIndent = 360;
  company.markFormat = company.runs.back().format;
  page.paragraphs.insert(page.paragraphs.begin() + 7, company);
  return page;
}

}  // namespace tarvix
