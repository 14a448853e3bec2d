// The document model of a cover page (.cvr): what the RTF reader fills and the writer writes.
//
// A cover page file is the RTF stream of a rich-edit control: a font table, a colour table,
// paragraphs of formatted text, pictures and embedded objects. The model keeps the file's
// own units so that a load and a save change nothing we support:
//   - indents and spacing in twips (1/20 point), font sizes in half-points;
//   - fonts and colours by their numbers in the file's tables (\fN, \cfN), tables kept whole;
//   - text as UTF-8 (tabs as '\t', line breaks inside a paragraph as '\n');
//   - pictures with their own data (PNG, JPEG, DIB, device bitmap, metafile) and sizes;
//   - embedded objects as the exact bytes of their {\object ...} group, with the picture of
//     their \result for showing them; they are written back unchanged.
//
// A window fills a QTextDocument from the model and reads it back without loss:
//   paragraph       -> one block; align -> Qt::Alignment; indents and spacing as margins in
//                      points (twips / 20) AND the twips kept in user properties of the block
//                      format (the twips win when read back, so nothing is rounded);
//                      bullet -> a QTextList of the disc style; tab stops -> tab positions
//   run             -> a fragment: font family of the font table entry, point size =
//                      halfPoints / 2 (exact in a double), bold/italic/underline, colour from
//                      the colour table; the font number and colour index in user properties
//   picture, object -> an image character (QTextImageFormat) whose name refers to the picture
//                      or object index; an object's bytes stay in the model
//   markFormat      -> the block's char format (the format new text gets in an empty line)
// Merge tags of the system ("[%$%FN]" and the others) are ordinary text of the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvix::coverpage {

struct RtfFont {
  int number = 0;         // \fN
  std::string family;     // the family word without its backslash: "fswiss", "froman", "fnil", ...
  int charset = -1;       // \fcharsetN, -1 when the file gives none
  int pitch = -1;         // \fprqN, -1 when the file gives none
  std::string name;       // UTF-8
  bool operator==(const RtfFont&) const = default;
};

struct RtfColour {
  bool isAuto = false;    // the empty entry (";"): the text's automatic colour
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const RtfColour&) const = default;
};

struct CharFormat {
  int font = -1;          // font number; -1 = the document's default font (\deff)
  int halfPoints = 24;    // \fsN
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int colour = 0;         // colour table index; 0 = automatic
  bool operator==(const CharFormat&) const = default;
};

enum class ParaAlign { Left, Center, Right, Justify };

struct ParaFormat {
  ParaAlign align = ParaAlign::Left;
  int32_t leftIndent = 0;    // \li, twips
  int32_t rightIndent = 0;   // \ri, twips
  int32_t firstIndent = 0;   // \fi, twips (negative: a hanging indent)
  int32_t spaceBefore = 0;   // \sb, twips
  int32_t spaceAfter = 0;    // \sa, twips
  bool bullet = false;       // a bulleted paragraph
  std::vector<int32_t> tabs; // \tx stops, twips
  bool operator==(const ParaFormat&) const = default;
};

enum class PictureFormat { Png, Jpeg, Emf, Wmf, Dib, Wbitmap, Macpict };

struct RtfPicture {
  PictureFormat format = PictureFormat::Png;
  int32_t typeParam = 0;     // N of \wmetafileN, \dibitmapN, \wbitmapN
  int32_t picw = 0, pich = 0;          // \picw, \pich (pixels, or HIMETRIC for metafiles)
  int32_t picwgoal = 0, pichgoal = 0;  // \picwgoal, \pichgoal, twips
  int32_t scalex = 100, scaley = 100;  // \picscalex, \picscaley, percent
  int32_t bitsPixel = 0, planes = 0, widthBytes = 0;  // \wbmbitspixel, \wbmplanes, \wbmwidthbytes
  std::vector<uint8_t> data;
  bool operator==(const RtfPicture&) const = default;
};

struct RtfObject {
  std::string raw;                     // the whole {\object ...} group, byte for byte
  std::string className;               // \objclass, for display
  std::optional<RtfPicture> result;    // the picture its \result shows, when there is one
  bool operator==(const RtfObject&) const = default;
};

struct RtfRun {
  CharFormat format;
  std::string text;      // when neither a picture nor an object
  int picture = -1;      // index into RtfDocument::pictures
  int object = -1;       // index into RtfDocument::objects
  bool operator==(const RtfRun&) const = default;
};

struct RtfParagraph {
  ParaFormat format;
  std::vector<RtfRun> runs;
  CharFormat markFormat;  // the format at the paragraph's end
  bool operator==(const RtfParagraph&) const = default;
};

struct RtfDocument {
  int codePage = 1252;    // \ansicpgN
  int defaultFont = 0;    // \deffN
  std::vector<RtfFont> fonts;
  std::vector<RtfColour> colours;
  std::vector<RtfParagraph> paragraphs;   // at least one once read
  std::vector<RtfPicture> pictures;
  std::vector<RtfObject> objects;
  bool plainText = false;  // loaded from a file that is not RTF

  const RtfFont* FindFont(int number) const;
  // The text of all paragraphs, joined with '\n' (pictures and objects left out).
  std::string PlainText() const;
  bool operator==(const RtfDocument&) const = default;
};

// The bytes of a picture as an image file a decoder reads: PNG and JPEG as they are, a DIB
// or a monochrome/24/32-bit device bitmap as a BMP file. Empty for metafiles and for
// bitmap data too short for its header.
std::vector<uint8_t> PictureImageFile(const RtfPicture& pic);

}  // namespace tarvix::coverpage
