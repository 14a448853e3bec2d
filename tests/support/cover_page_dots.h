// A cover page as the editor renders it, and how far a captured fax page is from it: for
// tests that print cover pages through the real editor and check the page that came back.
//
//   long black = 0;
//   const long differ = DotsDiffering(page, EditorPage(cover, &values), &black);
//   EXPECT_LT(differ, black / 100);   // the same page, but for a few edge dots
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "coverpage/cover_merge.h"
#include "coverpage/ui/daskin_view.h"
#include "coverpage/ui/page_print.h"
#include "faximage/dcx.h"

namespace tarvix {

// The editor's rendering of the page at fax resolution, the values filled in when given (the
// page holding tags tags when that is not -1).
inline QImage EditorPage(const std::string& page, const coverpage::CoverMergeValues* values, int tags = -1) {
  CDaskinView view;
  view.OnInitialUpdate();
  EXPECT_TRUE(view.LoadCoverPage(page));
  if (values) {
    const int replaced = ApplyCoverMerge(view.Document(), *values);
    if (tags >= 0) {
      EXPECT_EQ(replaced, tags);
    }
  }
  auto paged = PagedCopy(*view.Document());
  return RenderFaxPage(*paged, 0);
}

// Dots of a 1728-dot fax page that differ from a rendering (centred on the line); *black
// counts the rendering's black dots.
inline long DotsDiffering(const faximage::FaxPage& fax, const QImage& dots, long* black) {
  const int left = (1728 - dots.width()) / 2;
  long differ = 0;
  *black = 0;
  for (uint32_t y = 0; y < fax.lines && static_cast<int>(y) < dots.height(); ++y) {
    const uint8_t* row = fax.Row(y);
    for (int x = 0; x < 1728; ++x) {
      const int sx = x - left;
      const bool want = sx >= 0 && sx < dots.width() && dots.pixelIndex(sx, static_cast<int>(y)) == 1;
      const bool got = (row[x / 8] & (0x80 >> (x % 8))) == 0;
      *black += want;
      differ += want != got;
    }
  }
  return differ;
}

}  // namespace tarvix
