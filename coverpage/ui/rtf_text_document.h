// A cover page (coverpage::RtfDocument) shown in and taken back from a QTextDocument.
//
//   coverpage::RtfDocument page;  ReadCoverPageFile(path, &page);
//   QTextDocument text;
//   FillTextDocument(page, &text);              // what the editor shows
//   ... the user edits ...
//   coverpage::RtfDocument saved = RtfFromTextDocument(text, page);   // page: tables, pictures, objects
//   WriteCoverPageFile(path, saved);
//
// Units: the text document works in pixels of 96 to the inch (the editor's page is 816
// by 1056 of them: US Letter); the file in twips (15 to such a pixel) and half-points.
// Each format keeps the file's own numbers in user properties (twips, half-points, font
// number, colour index); when the shown value still equals the kept one the kept number
// goes back to the file, so a page that is loaded and saved keeps its units exactly.
//
// Pictures and embedded objects are image characters whose names say which of the
// page's pictures or objects they show ("daskin-picture:N", "daskin-object:N"); their
// images are resources of the text document. An object goes back as the bytes it was read
// with, whatever was typed around it.
#pragma once

#include <QImage>
#include <QString>
#include <QTextBlock>
#include <QTextFormat>

#include "coverpage/rtf_document.h"

class QTextDocument;

namespace tarvix {

// Pixels (96 to the inch) per twip, and the editor's page: US Letter with half-inch margins.
inline constexpr double kTwipsPerPixel = 15.0;
inline constexpr int kPageWidthPixels = 816;
inline constexpr int kPageHeightPixels = 1056;
inline constexpr int kPageMarginPixels = 48;  // 720 twips
inline constexpr int kTextWidthPixels = kPageWidthPixels - 2 * kPageMarginPixels;
inline constexpr int kTextHeightPixels = kPageHeightPixels - 2 * kPageMarginPixels;

// The user properties of the kept numbers (QTextFormat::UserProperty + n).
enum CoverPageProperty {
  kPropFontNumber = 0x100100,
  kPropHalfPoints,
  kPropColourIndex,
  kPropLeftTwips,
  kPropRightTwips,
  kPropFirstTwips,
  kPropBeforeTwips,
  kPropAfterTwips,
  kPropTabsTwips,
  // On a list item's block char format: the file's own size of the paragraph mark, when
  // the number is shown at the size of the item's first letters instead.
  kPropMarkHalfPoints,
};

QString PictureResourceName(int index);
QString ObjectResourceName(int index);
// The index named by a resource name of the given kind, or -1.
int PictureIndexOf(const QString& name);
int ObjectIndexOf(const QString& name);

// The image a picture shows (a grey frame with its kind when it cannot be decoded: metafiles).
QImage PictureImage(const coverpage::RtfPicture& pic);
// The image an embedded object shows: its result picture, or a frame with its class name.
QImage ObjectImage(const coverpage::RtfObject& obj);
// The size a picture takes on the page, in pixels of 96 to the inch.
QSizeF PictureDisplaySize(const coverpage::RtfPicture& pic, const QImage& image);

// One paragraph's format as a block format (the kept twips included) and back. A list
// item's text starts at least a quarter inch in (its bullet stays on the paper).
QTextBlockFormat BlockFormatFor(const coverpage::ParaFormat& p);
coverpage::ParaFormat ParaFormatOfBlock(const QTextBlock& block);
// The list style of a bulleted or numbered paragraph.
QTextListFormat::Style ListStyleFor(const coverpage::ParaFormat& p);
// The number a list starts with (kept beside the list format).
inline constexpr int kPropListStart = 0x100200;

// Replaces the contents of text with the page (undo history cleared, not modified).
void FillTextDocument(const coverpage::RtfDocument& page, QTextDocument* text);

// The page as text holds it; fonts, colours, pictures and objects are looked up in and
// added to a copy of base (the page that was loaded, with anything inserted since).
coverpage::RtfDocument RtfFromTextDocument(const QTextDocument& text, const coverpage::RtfDocument& base);

}  // namespace tarvix
