/*
 * Splits a DCX fax into one PCX file per page, and joins chosen PCX page files into a new DCX.
 * Every problem is reported through Prompt with the dialog's caption, and each step returns a
 * DcxToolOutcome that tells the dialog whether to stay open or close. DcxBreakUp::Open allocates
 * the copy buffer and checks the source once. Each Run then opens the source again and names the
 * page files from the seed plus a four-digit counter that carries over between runs.
 * DcxBuildFax::ListPageFiles gathers the candidate names, ProposeFileName picks an unused output
 * name, and Build appends through DcxWriter each page whose header passes the fax check.
 */
#include "faximage/dcxtools.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "faximage/dcx.h"
#include "faximage/pcxio.h"

namespace tarvix::faximage {
namespace {

// An empty folder leaves the name relative, and a folder already ending in '/' gets no second
// separator: "data/" and "a.pcx" give "data/a.pcx".
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool EndsWithPcx(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // Only ASCII letters of the last four bytes are lowered, so "PAGE.PCX" and "p.Pcx" both match.
  for (auto& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".pcx";
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts; a failed stat counts as not a
  // file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int Say(PromptOwner owner, const char* caption, const std::string& text, PromptIcon icon,
        PromptButtons buttons = PromptButtons::kOk, int defaultAnswer = 0) {
  return Prompt(owner, caption, text, buttons, icon, defaultAnswer);
}

bool AskOverwrite(PromptOwner owner, const char* caption, const std::string& text) {
  // No is the default answer, so only an explicit Yes allows the overwrite.
  return Say(owner, caption, text, PromptIcon::kQuestion, PromptButtons::kYesNo, kPromptNo) == kPromptYes;
}

}  // namespace

std::string FirstCharacters(const std::string& text, size_t n) {
  size_t i = 0;
  size_t chars = 0;
  while (i < text.size() && chars < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The sequence length comes from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3,
    // 11110xxx is 4; a continuation or other byte counts as a one-byte character.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text is left out: "ab" followed by 0xE2 0x82 with n = 3
    // gives "ab".
    if (i + len > text.size()) break;
    i += len;
    ++chars;
  }
  return text.substr(0, i);
}

// ---------------------------------------------------------------- BreakUp

DcxBreakUp::DcxBreakUp(std::string source, std::string dataFolder, PromptOwner owner)
    : source_(std::move(source)), dataFolder_(std::move(dataFolder)), owner_(owner) {}

bool DcxBreakUp::OpenSource(FaxFileReader& reader, FileSource& file, const char* missingFormat) {
  if (!file.Open(source_)) {
    char text[8192];
    // snprintf truncates an overlong path to fit the message buffer.
    std::snprintf(text, sizeof text, missingFormat, source_.c_str());
    Say(owner_, kBreakUpCaption, text, PromptIcon::kError);
    return false;
  }
  // Anything but a whole DCX header with a sound page table is not a DCX to split.
  if (reader.Open(file) != FaxReadError::None || !reader.IsDcx()) {
    Say(owner_, kBreakUpCaption, source_ + "\nis not a valid dcx file", PromptIcon::kError);
    return false;
  }
  pages_ = reader.PageCount();
  return true;
}

DcxToolOutcome DcxBreakUp::Open() {
  // nothrow turns an allocation failure into a message instead of an exception; Run refuses to
  // work while buffer_ is null.
  buffer_.reset(new (std::nothrow) uint8_t[kBreakUpCopyBuffer]());
  if (!buffer_) {
    Say(owner_, kBreakUpCaption, "Not enough Memory to do a BreakUp.", PromptIcon::kError);
    return DcxToolOutcome::Close;
  }
  // Numbering restarts at 1 only here; each Run continues from where the last one stopped.
  pageNumber_ = 1;
  FaxFileReader reader;
  FileSource file;
  // The reader and file are local to this call, so Run opens the source again itself.
  if (!OpenSource(reader, file, "File Path\\Name:\n%s\ndoes not exist.")) return DcxToolOutcome::Close;
  return DcxToolOutcome::Stay;
}

DcxToolOutcome DcxBreakUp::Run(const std::string& seedText,
                               const std::function<void(const std::string&)>& onName) {
  stoppedAtName_ = false;
  if (!buffer_) return DcxToolOutcome::Close;
  // Fewer than four characters, or none, are used as they come: seed "invoice" gives
  // "invo0001.pcx".
  std::string seed = FirstCharacters(seedText, 4);
  FaxFileReader reader;
  FileSource src;
  if (!OpenSource(reader, src, "File Path\\Name:\n%s\n does not exist.")) return DcxToolOutcome::Close;
  for (uint32_t i = 0; i < reader.PageCount(); ++i) {
    char number[16];
    // %04u pads to four digits, but numbers above 9999 print with more; 16 bytes hold any
    // uint32_t.
    std::snprintf(number, sizeof number, "%04u", pageNumber_);
    currentName_ = Join(dataFolder_, seed + number + ".pcx");
    if (onName) onName(currentName_);
    if (PathExists(currentName_) &&
        !AskOverwrite(owner_, kBreakUpCaption, currentName_ + "\nAlready exists!\nOverwrite it?(N/y)")) {
      // pageNumber_ has not advanced yet, so the next Run starts again at the source's first page
      // with this same number.
      stoppedAtName_ = true;
      return DcxToolOutcome::Stay;
    }
    FileSink out;
    if (!out.Create(currentName_)) {
      Say(owner_, kBreakUpCaption, "Can not Create:\n" + currentName_, PromptIcon::kError);
      return DcxToolOutcome::Stay;
    }
    // The number is used up once the file exists, even if the copy below fails.
    ++pageNumber_;
    bool ok = src.Seek(reader.PageOffset(i));
    bool last = i + 1 == reader.PageCount();
    if (!last) {
      // The page runs to the next one (the table is checked to rise page by page).
      uint64_t left = reader.PageOffset(i + 1) - reader.PageOffset(i);
      while (ok && left > 0) {
        size_t piece = left < kBreakUpCopyBuffer ? static_cast<size_t>(left) : kBreakUpCopyBuffer;
        // A short read counts as a failure, just like a failed write.
        ok =
            src.ReadFull(buffer_.get(), piece) == static_cast<long>(piece) && out.Write(buffer_.get(), piece);
        left -= piece;
      }
    } else {
      // The last page has no following offset, so it is copied until Read returns 0; a negative
      // return is an error.
      while (ok) {
        long got = src.Read(buffer_.get(), kBreakUpCopyBuffer);
        if (got <= 0) {
          ok = got == 0;
          break;
        }
        ok = out.Write(buffer_.get(), static_cast<size_t>(got));
      }
    }
    // A failing Close is reported as a write error too.
    if (!out.Close()) ok = false;
    if (!ok) {
      Say(owner_, kBreakUpCaption, "BU1, Could not write:\n" + currentName_ + "\nDisk may be full...",
          PromptIcon::kError);
      return DcxToolOutcome::CloseOk;
    }
    if (last) return DcxToolOutcome::CloseOk;
  }
  // This is reached only when PageCount is zero.
  return DcxToolOutcome::Stay;  // a DCX without pages: nothing to write
}

// ---------------------------------------------------------------- Build Fax

DcxBuildFax::DcxBuildFax(std::string dataFolder, std::string faxFolder, std::function<uint32_t()> nextNumber,
                         PromptOwner owner)
    : dataFolder_(std::move(dataFolder)),
      faxFolder_(std::move(faxFolder)),
      nextNumber_(std::move(nextNumber)),
      owner_(owner) {}

DcxToolOutcome DcxBuildFax::ListPageFiles(std::vector<std::string>& names) {
  names.clear();
  if (DIR* d = ::opendir(dataFolder_.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      // The stat check skips directories and other entries whose names end in .pcx; an unreadable
      // folder ends with the same message as an empty one.
      if (EndsWithPcx(name) && IsRegularFile(Join(dataFolder_, name))) names.push_back(name);
    }
    ::closedir(d);
  }
  // Sorting compares bytes, so "page10.pcx" comes before "page9.pcx" and uppercase before
  // lowercase.
  std::sort(names.begin(), names.end());
  if (names.size() > kBuildFaxMaxNames) names.resize(kBuildFaxMaxNames);
  if (names.empty()) {
    Say(owner_, kFaxViewerCaption, "No pcx file(s) in the Tarvix for Windows directory.", PromptIcon::kError);
    return DcxToolOutcome::Close;
  }
  return DcxToolOutcome::Stay;
}

std::string DcxBuildFax::ProposeFileName() {
  // Every number in the counter's range is tried at most once.
  std::string name;
  // Without a counter, the try index is the number, so the first free name from 00000000.dcx
  // upward is taken; with a counter, each try asks it for a new number.
  for (uint32_t tries = 0; tries <= 100000000u; ++tries) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08u", nextNumber_ ? nextNumber_() : tries);
    name = Join(faxFolder_, std::string(buf) + ".dcx");
    if (!PathExists(name)) break;
  }
  return name;
}

DcxToolOutcome DcxBuildFax::Build(const std::vector<std::string>& names, const std::string& fileNameText) {
  // builtPath_ stays empty on every path except a finished build.
  builtPath_.clear();
  if (names.empty()) {
    Say(owner_, kFaxViewerCaption, "Please select at least one pcx file.", PromptIcon::kInformation);
    return DcxToolOutcome::Stay;
  }
  // The name is cut to 79 UTF-8 characters, not bytes, and is used as typed, not joined to
  // faxFolder_.
  std::string fileName = FirstCharacters(fileNameText, kBuildFaxMaxFileName);
  if (PathExists(fileName) &&
      !AskOverwrite(owner_, kFaxViewerCaption, fileName + "\nalready exists!\n\nOverwrite it?(N/y)")) {
    return DcxToolOutcome::Stay;
  }
  DcxWriter writer;
  if (!writer.CreateDcxFile(fileName) || !writer.WriteDcxHeader()) {
    Say(owner_, kFaxViewerCaption,
        "Unable to create:\n" + fileName + "\n\nIs the path and filename valid?\n\nIs your HardDrive full?.",
        PromptIcon::kError);
    return DcxToolOutcome::Stay;
  }
  for (size_t n = 0; n < names.size(); ++n) {
    std::string path = Join(dataFolder_, names[n]);
    FileSource page;
    // A page that cannot be opened ends the build after closing the writer, with BuiltPath() left
    // empty.
    if (!page.Open(path)) {
      Say(owner_, kFaxViewerCaption, "Can not Open:\n" + path + "\n\nIs your HardDrive full?",
          PromptIcon::kError);
      writer.Close();
      return DcxToolOutcome::CloseOk;
    }
    // A page file must be more than a header, and a fax page the send path can take.
    std::array<uint8_t, kPcxHeaderSize> head{};
    // The tests run in order: the size must exceed the header, the whole header must be read and
    // decoded as a fax page, then Seek(0) rewinds so AppendPageFile copies the page from its
    // start.
    bool fax = page.Size() > static_cast<int64_t>(kPcxHeaderSize) &&
               page.ReadFull(head.data(), head.size()) == static_cast<long>(head.size()) &&
               PcxPageHeader::Decode(head).IsFaxPage() && page.Seek(0);
    if (!fax) {
      Say(owner_, kFaxViewerCaption, "This file:\n" + path + "\nis corrupt and will not be added.",
          PromptIcon::kError);
      // Only this page is skipped; the later names are still tried.
      continue;
    }
    if (writer.PageCount() >= kDcxMaxPages) {
      Say(owner_, kFaxViewerCaption,
          "A fax file holds at most 1023 pages.\n" + path + "\nand the pages after it were not added.",
          PromptIcon::kError);
      // The pages already appended are kept, and the file is still closed and reported as built.
      break;
    }
    if (!writer.AppendPageFile(page)) {
      Say(owner_, kFaxViewerCaption, "FV2, Could not write. Disk may be full...", PromptIcon::kError);
      writer.Close();
      return DcxToolOutcome::CloseOk;
    }
  }
  if (!writer.Close()) {
    Say(owner_, kFaxViewerCaption, "FV2, Could not write. Disk may be full...", PromptIcon::kError);
    return DcxToolOutcome::CloseOk;
  }
  // The path is set only after Close succeeds.
  builtPath_ = fileName;
  return DcxToolOutcome::CloseOk;
}

}  // namespace tarvix::faximage
