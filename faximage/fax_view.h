// The fax viewer's work without a window: zoom and page geometry, the page decoded
// and scaled for the screen, page stepping, the Fax-Accumulator and the long page.
//
//   ViewerZoom zoom = ViewerZoom::AtOpen(screenWidth);
//   zoom.ZoomTo(ZoomTarget(ID_ZOOM_50, screenWidth));
//   std::string message;
//   FaxPage page;
//   if (!LoadViewerPage(reader, index, page, &message)) Prompt(..., message);
//   ViewPicture pic;
//   RenderPageForView(page, zoom, pic);   // grey 0 black .. 255 white, zoom.DisplayWidth() wide
//
// Geometry: the page is shown DisplayWidth() = W + trunc(dW) pixels wide, where W is the
// desktop width; its height for L lines is (trunc(dH) + 0.75 W) x (L/2 - L/8) / 480,
// about one screen row a line at 1728 pixels. It is scaled in strips of up to 2800
// lines, each strip's height computed the same way, so a long page costs no more
// memory in flight than a short one.
//
// The Fax-Accumulator is a folder of one-page PCX files fpa0001.pcx, fpa0002.pcx, ...
// (contiguous from 1; the first missing number ends the set). Save adds the pages of
// a DCX after the last; Convert joins them into a new DCX and then deletes the files
// it consumed (appended, or skipped as corrupt), never one it did not reach; Clear
// deletes every file of the folder whose name does not begin with ".".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "faximage/dcx.h"
#include "faximage/dcxtools.h"
#include "platform/prompter.h"

namespace tarvix::faximage {

inline constexpr const char* kViewerCaption = "Tarvix for Windows Viewer";
inline constexpr uint32_t kViewerStripLines = 2800;
inline constexpr uint32_t kAccumulatorMaxPages = 1000;

// Zoom commands of the viewer's menu.
enum : uint32_t {
  ID_ZOOM_DEFAULT = 32867,
  ID_ZOOM_25 = 32868,
  ID_ZOOM_37,
  ID_ZOOM_40,
  ID_ZOOM_42,
  ID_ZOOM_44,
  ID_ZOOM_46,
  ID_ZOOM_50,
  ID_ZOOM_60,
  ID_ZOOM_75,
  ID_ZOOM_80,
  ID_ZOOM_90,
  ID_ZOOM_100,  // 32879
};
// The display width a zoom command asks for (Default Size: 1728, or W when narrower).
double ZoomTarget(uint32_t id, int screenWidth);

struct ViewerZoom {
  int screenWidth = 0;
  int baseHeight = 0;  // trunc(0.75 W)
  double dW = 0;
  double dH = 0;

  static ViewerZoom AtOpen(int screenWidth);
  void ZoomTo(double target);
  int DisplayWidth() const { return screenWidth + static_cast<int>(dW); }
  // Display height of a page of lines lines, and of one strip of n lines.
  uint32_t PageHeight(uint32_t lines) const;
  int StripHeight(uint32_t n) const;
};

// Pages step round: after the last comes the first, before the first the last.
constexpr uint32_t NextPage(uint32_t page, uint32_t count) {
  return page >= count ? 1 : page + 1;
}
constexpr uint32_t PreviousPage(uint32_t page, uint32_t count) {
  return page <= 1 ? count : page - 1;
}
// "Fax Viewer  Page %d of %d   %s"
std::string ViewerTitle(uint32_t page, uint32_t count, const std::string& path);
// A scroll offset held between 0 and limit (0 when limit is negative).
constexpr int ClampScroll(int offset, int limit) {
  return offset < 0 || limit <= 0 ? 0 : offset > limit ? limit : offset;
}

// Reads page index (from 0) for the screen: runs carried across line ends, 10 to 296
// bytes a line, the 32-bit line count. False with the viewer's message otherwise.
bool LoadViewerPage(FaxFileReader& reader, uint32_t index, FaxPage& page, std::string* message);

// A grey picture for the screen: 0 black .. 255 white.
struct ViewPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> grey;  // width x height
};
// Scales rows (lines of rowBytes bytes, the first srcWidth pixels used) into out
// (outW x outH, outStride bytes a row) by area averaging.
void ScaleMonoToGrey(const uint8_t* rows, size_t rowBytes, uint32_t srcWidth, uint32_t lines, int outW, int outH,
                     uint8_t* out, size_t outStride);
// The page at the zoom, strip by strip. The height is the page height, or less when
// the page's lines ran out early.
void RenderPageForView(const FaxPage& page, const ViewerZoom& zoom, ViewPicture& out);

// ---------------------------------------------------------------- Fax-Accumulator

std::string AccumulatorPageName(const std::string& folder, uint32_t n);  // folder/fpa%04u.pcx
// Pages in the set (contiguous from fpa0001.pcx).
uint32_t AccumulatorPageCount(const std::string& folder);
// Copies each page of a DCX into the next free fpa files. The number of pages
// saved (0 for a PCX file or a file that cannot be read).
uint32_t SaveFaxToAccumulator(const std::string& faxPath, const std::string& folder);

struct AccumulatorMenu {
  std::string save, convert, clear;
  bool saveEnabled = false, convertEnabled = false, clearEnabled = false;
};
// The three menu texts: pages is the current fax's page count, held the accumulator's
// count; justSaved greys Save until the next page display.
AccumulatorMenu AccumulatorMenuTexts(uint32_t pages, uint32_t held, bool justSaved);

// Joins the accumulator into a new DCX at newPath, messages through the prompter
// (caption "Tarvix for Windows Fax Viewer"). True when the fax was made; then the
// consumed page files are gone.
bool ConvertAccumulator(const std::string& folder, const std::string& newPath, PromptOwner owner);
// Deletes every file of the folder not beginning with ".". Files deleted.
uint32_t ClearAccumulator(const std::string& folder);

// "<faxFolder>/%08u.dcx" with the first number from nextNumber not yet taken.
std::string NewFaxFileName(const std::string& faxFolder, const std::function<uint32_t()>& nextNumber);

// Joins every page of a DCX into one long page of a new one-page DCX (header of
// 1728 pixels, 200 x 200, the 32-bit line count marked). False on any failure (the
// part written stays); *created says whether newPath could be created at all.
bool BuildLongPage(const std::string& dcxPath, const std::string& newPath, bool* created);

}  // namespace tarvix::faximage
