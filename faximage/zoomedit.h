// Zoom/Edit: one page of a fax file edited in a paint program and written back.
//
//   PaintRunner& runner = ...;   // starts the paint program and waits (the window layer's
//                                // runs it with QProcess and pumps; tests script it)
//   ZoomEdit edit(faxPath, page, programDir, paintProgram, runner, owner);
//   ZoomEditResult r = edit.Run();
//
// The page is turned into a 1-bit BMP "zoomedit.bmp" in the program folder (bits
// bottom-up, colour 0 black, 1 white), the paint program is run on it, and the BMP it
// leaves is read back (1, 4, 8, 24 or 32 bits uncompressed; colours darker than mid
// grey become black), coded as a PCX page and put back: a PCX fax is replaced as a
// whole; for a DCX the page is cut into "zoomedit.pcx", and the fax is rebuilt in
// "zoomedit.dcx" with the other pages copied byte for byte, then put in place of the
// fax file in one rename. A page that cannot be written back (the paint program did not
// start or failed, left no readable picture, or a write failed) leaves the fax file as
// it was; so does a picture the paint program did not change. The working files are
// removed at the end. Every failure has shown its message through the prompter.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "faximage/dcx.h"
#include "platform/prompter.h"

namespace tarvix::faximage {

inline constexpr const char* kZoomEditCaption = "Tarvix for Windows Zoom/Edit Fax";
inline constexpr const char* kZoomEditBmp = "zoomedit.bmp";
inline constexpr const char* kZoomEditPcx = "zoomedit.pcx";
inline constexpr const char* kZoomEditDcx = "zoomedit.dcx";
inline constexpr uint32_t kEditorReturnMs = 4000;  // an editor back sooner may have handed off

// ---------------------------------------------------------------- BMP files

// A 1-bit picture: rows top-down, MSB first, 1 = white.
struct MonoPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t rowBytes = 0;  // (width + 7) / 8
  std::vector<uint8_t> rows;
};

// A whole BMP file (file header, 40-byte info header, 2 colours, bits bottom-up).
std::vector<uint8_t> EncodeMonoBmp(const uint8_t* rows, size_t rowBytes, uint32_t width, uint32_t height);

enum class BmpError {
  None,
  NotBmp,       // no headers to be read
  BadHeader,    // a header size other than 12 or 40, no planes, no size
  Unsupported,  // compressed, or a bit depth other than 1, 4, 8, 24, 32
  Short,        // the bits end early
};
const char* BmpErrorText(BmpError e);
// Reads a BMP (with or without its 14-byte file header) into a 1-bit picture.
BmpError DecodeBmp(std::span<const uint8_t> file, MonoPicture& out);

// Colours of a palette (4-byte entries, or 3-byte for the 12-byte header form).
constexpr uint32_t DibColourCount(uint16_t bitCount, uint32_t clrUsed) {
  if (clrUsed != 0) return clrUsed;
  return bitCount == 1 ? 2 : bitCount == 4 ? 16 : bitCount == 8 ? 256 : 0;
}

// ---------------------------------------------------------------- the paint program

// The program to edit with: the PaintProgram setting when set, else the first of
// kolourpaint, mtpaint, pinta, gimp that isInstalled finds (default: on PATH), else
// "kolourpaint" (whose start then fails with the usual message).
std::string ChoosePaintProgram(const std::string& setting,
                               const std::function<bool(const std::string&)>& isInstalled = {});
// True when name (a path, or a name looked for on PATH) is an executable file.
bool ProgramOnPath(const std::string& name);

struct PaintRun {
  bool started = false;
  bool normalExit = false;  // ended by itself (not killed by a signal)
  int exitCode = 0;
  uint32_t ranMs = 0;       // from the start to its end
};
class PaintRunner {
 public:
  virtual ~PaintRunner() = default;
  // Runs program with the one argument bmpPath in workDir and waits for it (pumping).
  virtual PaintRun Run(const std::string& program, const std::string& bmpPath, const std::string& workDir) = 0;
  // Hide and show the Zoom/Edit window around the run (nothing by default).
  virtual void Hide() {}
  virtual void Restore() {}
};

// ---------------------------------------------------------------- the edit

enum class ZoomEditResult {
  Edited,     // the page was written back
  Unchanged,  // the paint program left the picture as it was; nothing written
  Reserved,   // the fax is the working file zoomedit.dcx itself: refused
  Failed,     // a message was shown; the fax file is as it was
};

class ZoomEdit {
 public:
  // page: 1-based.
  ZoomEdit(std::string faxPath, uint32_t page, std::string programDir, std::string paintProgram,
           PaintRunner& runner, PromptOwner owner = nullptr);
  ZoomEditResult Run();

  std::string WorkPath(const char* name) const { return programDir_ + "/" + name; }

 private:
  ZoomEditResult EditPcxPage(const std::string& pagePath, bool isFax);
  ZoomEditResult EditDcxPage();
  void Error(const std::string& text);

  std::string faxPath_;
  uint32_t page_;
  std::string programDir_;
  std::string paintProgram_;
  PaintRunner& runner_;
  PromptOwner owner_;
};

}  // namespace tarvix::faximage
