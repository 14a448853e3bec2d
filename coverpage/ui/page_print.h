// Printing a cover page: the pages as the printer gets them.
//
// The editor lays its text out on a US Letter page, 816 by 1056 pixels of 96 to the inch
// with half-inch margins (rtf_text_document.h). A copy of it is cut into such pages
// (PagedCopy) and each page is painted at the printer's resolution.
//
// The fax printer gets each page as the fax sees it: rendered at 200 by 200 dots to the
// inch into a 1-bit image of 1700 by 2200 dots (black below half grey) and printed as that
// image over the whole sheet, so the raster that comes back from the print server is the
// same dots (RenderFaxPage is what a check compares the captured page with).
//
//   auto paged = PagedCopy(view->document());
//   QImage dots = RenderFaxPage(*paged, 0);
//   if (!PrintToFaxPrinter(*view->document(), "Quenlow_Print_to_Fax", "Quenlow Print to Fax")) ...
#pragma once

#include <QImage>
#include <QString>
#include <memory>

#include "coverpage/cover_merge.h"

class QPainter;
class QPrinter;
class QTextDocument;

namespace tarvix {

inline constexpr int kFaxDpi = 200;
inline constexpr int kFaxPageWidthDots = 1700;   // 8.5 inches
inline constexpr int kFaxPageHeightDots = 2200;  // 11 inches

// A copy of text cut into Letter pages (the copy has the images of text too).
std::unique_ptr<QTextDocument> PagedCopy(const QTextDocument& text);
int PageCountOf(const QTextDocument& paged);

// Paints page index (0-based) of a paged copy: the painter's origin is the sheet's top left
// corner and dpi its dots per inch.
void PaintPage(QPainter* painter, const QTextDocument& paged, int index, double dpi);

// Replaces the merge tags of text by the recipient's values: each value takes the character
// format of its tag's first character (font, size, bold stay) and wraps as typed text.
// Returns the number of tags replaced.
int ApplyCoverMerge(QTextDocument* text, const coverpage::CoverMergeValues& values);

// Page index at fax resolution: 1700 x 2200, Format_Mono, black text on white.
QImage RenderFaxPage(const QTextDocument& paged, int index);

// Prints every page on the printer queue, without a dialog; false when the queue is not
// known to the print server or the job could not be started or was aborted. docName is
// the job's title.
bool PrintToFaxPrinter(const QTextDocument& text, const QString& queue, const QString& docName);

// Prints every page on a printer the user chose (drawn at its own resolution).
bool PrintOnPrinter(const QTextDocument& text, QPrinter* printer);

}  // namespace tarvix
