// The page decoder of the Send Fax preview panes: one page of a DCX or PCX fax file is
// decoded and scaled down to the pane's width into a grey page image, strip by strip.
//
// Geometry (from the pane's placement width p): w = 94 % of p; x = 1728 - w when w is at
// least 1728, else 0; the page is drawn W = w + x pixels wide; the page image is W rounded
// down to a multiple of 16 wide and H = floor(floor(L / 2) / 3) high for a page of L lines
// (a strip of n lines is floor((trunc(.75 x) + trunc(.75 w)) * (floor(n/2) - floor(n/8)) / 480)
// pixels high); a page drawn shorter than H makes H the drawn height.
//
//   PreviewDecoder d(PreviewGeometry::ForWidth(300));
//   PreviewError e = d.Decode(path, /*new_file=*/true, &page);  // page 1 of a new file
//   d.SetCurrentPage(3); d.Decode(path, false, &page);           // another page
//   if (e != PreviewError::kNone) show PreviewErrorText(e), then kPreviewInvalidText
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvix {

inline constexpr const char* kPreviewCaption = "Tarvix for Windows Fax Viewer";
inline constexpr const char* kPreviewInvalidText = "Can not view this file because it is not a valid dcx or pcx. (1) SFDlg.cpp";
inline constexpr size_t kPreviewStripLines = 2800;
inline constexpr size_t kPreviewMaxBytesPerLine = 296;

enum class PreviewError { kNone, kOpen, kAlloc, kError1, kError2, kError3, kError4, kTooWide, kError6, kMemory };
// The message of a decode failure ("" for kNone and kOpen, which show nothing).
const char* PreviewErrorText(PreviewError e);

struct PreviewGeometry {
  int w = 0;    // 94 % of the placement width
  int x = 0;    // extra width beyond 1728
  int W = 0;    // display width
  int w75 = 0;  // trunc(0.75 w)
  int x75 = 0;  // trunc(0.75 x)
  static PreviewGeometry ForWidth(int placement_width);
  // Screen height of a strip of n lines.
  int StripHeight(int n) const;
};

// One decoded page, grey levels (0 black, 255 white), width x height bytes.
struct PreviewPage {
  int width = 0;   // W rounded down to a multiple of 16
  int height = 0;  // H (the drawn height when shorter)
  int bytes_per_line = 0;
  uint32_t lines = 0;  // L of the page header
  std::vector<int> strips;  // screen height of each strip drawn
  std::vector<uint8_t> grey;
  bool Empty() const { return grey.empty(); }
};

class PreviewDecoder {
 public:
  explicit PreviewDecoder(PreviewGeometry g = {}) : g_(g) {}
  void SetGeometry(PreviewGeometry g) { g_ = g; }
  const PreviewGeometry& Geometry() const { return g_; }

  // Opens path and decodes the current page (new_file: the header is read again and the
  // current page becomes 1). kOpen: the file did not open and nothing changed.
  PreviewError Decode(const std::string& path, bool new_file, PreviewPage* out);

  int Kind() const { return kind_; }  // 3 none, 5 PCX, 6 DCX
  uint32_t PageCount() const { return page_count_; }
  uint32_t CurrentPage() const { return current_page_; }
  void SetCurrentPage(uint32_t page) { current_page_ = page; }
  void Reset() {
    kind_ = 3;
    page_count_ = 0;
    current_page_ = 1;
  }

 private:
  PreviewGeometry g_;
  int kind_ = 3;
  uint32_t page_count_ = 0;
  uint32_t current_page_ = 1;
  std::array<uint32_t, 1024> offsets_{};
};

}  // namespace tarvix
