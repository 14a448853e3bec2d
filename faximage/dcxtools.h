// BreakUp (a DCX split into one .pcx file per page) and Build Fax (.pcx page files
// joined into a new DCX): the work behind the viewer's two dialogs, without windows.
// Every message goes through the prompter (platform/prompter.h) with the dialog's
// caption; each call says what the dialog does next.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/prompter.h"

namespace tarvix::faximage {

inline constexpr const char* kBreakUpCaption = "Tarvix for Windows dcx to pcx BreakUp";
inline constexpr const char* kFaxViewerCaption = "Tarvix for Windows Fax Viewer";
inline constexpr size_t kBreakUpCopyBuffer = 32768;
inline constexpr size_t kBuildFaxMaxNames = 4001;
inline constexpr size_t kBuildFaxMaxFileName = 79;

// What the dialog does after a step.
enum class DcxToolOutcome {
  Stay,     // the dialog stays open
  CloseOk,  // the dialog closes with OK
  Close,    // the dialog closes (as by Cancel / Exit)
};

class DcxBreakUp {
 public:
  // source: the DCX to split; dataFolder: where the page files go.
  DcxBreakUp(std::string source, std::string dataFolder, PromptOwner owner = nullptr);

  // The checks made when the dialog opens: buffer, source present and a valid DCX,
  // pages counted. Stay on success; Close after a message otherwise.
  DcxToolOutcome Open();
  uint32_t PageCount() const { return pages_; }
  const std::string& Source() const { return source_; }
  // The page file being created (shown by the dialog as it goes).
  const std::string& CurrentName() const { return currentName_; }
  // Number the next page file gets (1 when the dialog opens; goes on across presses).
  uint32_t NextPageNumber() const { return pageNumber_; }

  // The BreakUp button with the seed typed in (at most its first 4 characters count).
  // onName is told each page file's name before it is written.
  DcxToolOutcome Run(const std::string& seed, const std::function<void(const std::string&)>& onName = {});
  // Set when the last Run stopped at an existing name (the dialog re-selects the seed).
  bool StoppedAtExistingName() const { return stoppedAtName_; }

 private:
  // Opens and checks the source; false after the message (the dialog closes).
  bool OpenSource(class FaxFileReader& reader, class FileSource& file, const char* missingFormat);

  std::string source_;
  std::string dataFolder_;
  PromptOwner owner_;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t pages_ = 0;
  uint32_t pageNumber_ = 1;
  std::string currentName_;
  bool stoppedAtName_ = false;
};

class DcxBuildFax {
 public:
  // dataFolder: where the .pcx page files are; faxFolder: where new faxes go;
  // nextNumber: the next fax file number (FileNameDCX counter).
  DcxBuildFax(std::string dataFolder, std::string faxFolder, std::function<uint32_t()> nextNumber,
              PromptOwner owner = nullptr);

  // The names of the data folder's .pcx files (suffix case-blind, sorted, at most
  // 4001). Close after the message when there are none, else Stay.
  DcxToolOutcome ListPageFiles(std::vector<std::string>& names);
  // "<faxFolder>/%08u.dcx" with the next number not yet taken.
  std::string ProposeFileName();
  // Build with the names of the To list into fileName. CloseOk with BuiltPath() set
  // when the fax was made; CloseOk with BuiltPath() empty when the build ended on an
  // error after the file was created; Stay when it did not start.
  DcxToolOutcome Build(const std::vector<std::string>& names, const std::string& fileName);
  const std::string& BuiltPath() const { return builtPath_; }

 private:
  std::string dataFolder_;
  std::string faxFolder_;
  std::function<uint32_t()> nextNumber_;
  PromptOwner owner_;
  std::string builtPath_;
};

// The first n characters of a UTF-8 text (never cutting a character).
std::string FirstCharacters(const std::string& text, size_t n);

}  // namespace tarvix::faximage
