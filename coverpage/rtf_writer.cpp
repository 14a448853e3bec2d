/*
 * Turns an RtfDocument into RTF text by appending to one string. It writes the header with
 * \ansicpg and \deff, the font table, the colour table when there is one, then each paragraph as
 * \pard words and its runs, with a \par between paragraphs. Each small helper appends one piece;
 * Text picks escapes by the code page of the run's font, which FontCodePage finds. WriteCoverPage
 * remembers the last character format it wrote, so \plain and its words appear only where the
 * format changes. WriteCoverPageFile writes that text with ReplaceFileContents and sorts the error
 * number it returns into Create or Write.
 */
#include "coverpage/rtf_writer.h"


#include <cerrno>
#include <cstdio>

#include "coverpage/codepage.h"
#include "platform/file_io.h"

namespace tarvix::coverpage {

namespace {

// Appends a control word with its number, e.g. ("fs", 20) gives \fs20; 48 bytes hold any word used
// here with the longest int32_t.
void Word(std::string* out, const char* word, int32_t value) {
  char buf[48];
  snprintf(buf, sizeof buf, "\\%s%d", word, static_cast<int>(value));
  *out += buf;
}

// Appends one byte as \'hh with lowercase digits, e.g. 0xB7 gives \'b7.
void Hex(std::string* out, uint8_t b) {
  static const char* kDigits = "0123456789abcdef";
  *out += "\\'";
  out->push_back(kDigits[b >> 4]);
  out->push_back(kDigits[b & 15]);
}

void Unicode(std::string* out, uint32_t cp) {
  auto unit = [out](uint32_t u) {
    Word(out, "u", static_cast<int32_t>(u > 32767 ? static_cast<int32_t>(u) - 65536 : static_cast<int32_t>(u)));
    out->push_back('?');
  };
  // Code points past U+FFFF become a surrogate pair: U+1F600 leaves 0xF600 after the subtraction,
  // giving 0xD83D and 0xDE00.
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    unit(0xD800 + (cp >> 10));
    unit(0xDC00 + (cp & 0x3FF));
  } else {
    unit(cp);
  }
}

// Text of one run in the code page of its font.
void Text(std::string* out, const std::string& utf8, int codePage, bool fontName = false) {
  // Walks the UTF-8 one code point at a time with NextUtf8 moving i forward; tab and newline
  // become \tab and \line, and other control characters are dropped.
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp = NextUtf8(utf8, &i);
    if (cp == '\t') {
      *out += "\\tab ";
    } else if (cp == '\n') {
      *out += "\\line ";
    } else if (cp < 0x20) {
      continue;
    } else if (codePage == kSymbolCodePage) {
      // A symbol font's bytes are its private-use characters; anything else goes as \u.
      if (cp >= 0xF020 && cp <= 0xF0FF) {
        Hex(out, static_cast<uint8_t>(cp - 0xF000));
      } else {
        Unicode(out, cp);
      }
    } else if (cp == '\\' || cp == '{' || cp == '}') {
      out->push_back('\\');
      out->push_back(static_cast<char>(cp));
    } else if (cp == ';' && fontName) {
      Hex(out, ';');  // a plain ';' ends a font table entry
    } else if (cp < 0x7F) {
      // Printable ASCII is written as itself.
      out->push_back(static_cast<char>(cp));
    } else if (codePage == 1252 && EncodeCp1252(cp) >= 0) {
      Hex(out, static_cast<uint8_t>(EncodeCp1252(cp)));
    } else {
      Unicode(out, cp);
    }
  }
}

// Font names are in the font's code page, except that a symbol font's name is plain text.
int FontNameCodePage(const RtfDocument& doc, const RtfFont& f) {
  // A symbol font's name is escaped in the document's code page, so its letters do not go through
  // the symbol branch of Text.
  int cp = CodePageOfCharset(f.charset, doc.codePage);
  return cp == kSymbolCodePage ? doc.codePage : cp;
}

int FontCodePage(const RtfDocument& doc, int fontNumber) {
  // A negative font number means the run uses \deff; a number missing from the table passes
  // charset -1, which leaves the choice to CodePageOfCharset and the document's code page.
  int number = fontNumber >= 0 ? fontNumber : doc.defaultFont;
  const RtfFont* f = doc.FindFont(number);
  return CodePageOfCharset(f ? f->charset : -1, doc.codePage);
}

void Format(std::string* out, const CharFormat& f) {
  *out += "\\plain";
  if (f.font >= 0) Word(out, "f", f.font);
  if (f.halfPoints != 24) Word(out, "fs", f.halfPoints);
  if (f.bold) *out += "\\b";
  if (f.italic) *out += "\\i";
  if (f.underline) *out += "\\ul";
  if (f.colour != 0) Word(out, "cf", f.colour);
  // The blank ends the last control word so the text after it is not read as part of that word.
  out->push_back(' ');
}

void Paragraph(std::string* out, const ParaFormat& p) {
  *out += "\\pard";
  switch (p.align) {
    case ParaAlign::Left: break;
    case ParaAlign::Center: *out += "\\qc"; break;
    case ParaAlign::Right: *out += "\\qr"; break;
    case ParaAlign::Justify: *out += "\\qj"; break;
  }
  if (p.leftIndent) Word(out, "li", p.leftIndent);
  if (p.rightIndent) Word(out, "ri", p.rightIndent);
  if (p.firstIndent) Word(out, "fi", p.firstIndent);
  if (p.spaceBefore) Word(out, "sb", p.spaceBefore);
  if (p.spaceAfter) Word(out, "sa", p.spaceAfter);
  for (int32_t t : p.tabs) Word(out, "tx", t);
  if (p.bullet) *out += "{\\pntext\\'95\\tab}{\\*\\pn\\pnlvlblt\\pnindent0{\\pntxtb\\'95}}";
  // A blank after a group's end would be text; after a control word it ends the word.
  if (out->back() != '}') out->push_back(' ');
}

const char* PictureWord(PictureFormat f) {
  switch (f) {
    case PictureFormat::Png: return "pngblip";
    case PictureFormat::Jpeg: return "jpegblip";
    case PictureFormat::Emf: return "emfblip";
    case PictureFormat::Wmf: return "wmetafile";
    case PictureFormat::Dib: return "dibitmap";
    case PictureFormat::Wbitmap: return "wbitmap";
    case PictureFormat::Macpict: return "macpict";
  }
  // Reached only for a value outside the enum; such a picture is labelled PNG.
  return "pngblip";
}

void Picture(std::string* out, const RtfPicture& p) {
  *out += "{\\pict";
  // These three formats carry a number on their word (typeParam), e.g. \wmetafile8; the others are
  // bare.
  if (p.format == PictureFormat::Wmf || p.format == PictureFormat::Dib || p.format == PictureFormat::Wbitmap) {
    Word(out, PictureWord(p.format), p.typeParam);
  } else {
    *out += "\\";
    *out += PictureWord(p.format);
  }
  if (p.picw) Word(out, "picw", p.picw);
  if (p.pich) Word(out, "pich", p.pich);
  if (p.picwgoal) Word(out, "picwgoal", p.picwgoal);
  if (p.pichgoal) Word(out, "pichgoal", p.pichgoal);
  if (p.scalex != 100) Word(out, "picscalex", p.scalex);
  if (p.scaley != 100) Word(out, "picscaley", p.scaley);
  if (p.bitsPixel) Word(out, "wbmbitspixel", p.bitsPixel);
  if (p.planes) Word(out, "wbmplanes", p.planes);
  if (p.widthBytes) Word(out, "wbmwidthbytes", p.widthBytes);
  static const char* kDigits = "0123456789abcdef";
  // Data goes as lowercase hex, two digits per byte, with a line break before every 64 bytes (128
  // digits); RTF readers ignore line breaks in hex data.
  for (size_t i = 0; i < p.data.size(); ++i) {
    if (i % 64 == 0) out->push_back('\n');
    out->push_back(kDigits[p.data[i] >> 4]);
    out->push_back(kDigits[p.data[i] & 15]);
  }
  *out += "\n}";
}

}  // namespace

std::string WriteCoverPage(const RtfDocument& doc) {
  std::string out = "{\\rtf1\\ansi";
  Word(&out, "ansicpg", doc.codePage);
  Word(&out, "deff", doc.defaultFont);
  out += "{\\fonttbl";
  // Each font keeps its own number; family, \fprq and \fcharset are written only when set, and the
  // name goes through Text with fontName so a ';' in it does not end the entry.
  for (const RtfFont& f : doc.fonts) {
    out += "{";
    Word(&out, "f", f.number);
    if (!f.family.empty()) out += "\\" + f.family;
    if (f.pitch >= 0) Word(&out, "fprq", f.pitch);
    if (f.charset >= 0) Word(&out, "fcharset", f.charset);
    out.push_back(' ');
    Text(&out, f.name, FontNameCodePage(doc, f), true);
    out += ";}";
  }
  out += "}\n";
  if (!doc.colours.empty()) {
    // Each colour is written in model order and ended by ';', so runs' \cf numbers still point at
    // the same colours; an automatic colour is an empty entry.
    out += "{\\colortbl ";
    for (const RtfColour& c : doc.colours) {
      if (!c.isAuto) {
        Word(&out, "red", c.red);
        Word(&out, "green", c.green);
        Word(&out, "blue", c.blue);
      }
      out.push_back(';');
    }
    out += "}\n";
  }
  out += "\\viewkind4\\uc1\n";
  // current starts as a default CharFormat and lasts across paragraphs, since \pard leaves
  // character format alone; a page wholly in the default format writes no \plain.
  CharFormat current;
  for (size_t pi = 0; pi < doc.paragraphs.size(); ++pi) {
    const RtfParagraph& para = doc.paragraphs[pi];
    Paragraph(&out, para.format);
    for (const RtfRun& run : para.runs) {
      // Runs that would write nothing are skipped: empty text, and picture or object indexes
      // outside their tables. A run with a picture index is written as that picture even if it
      // also has an object index.
      bool isText = run.picture < 0 && run.object < 0;
      if (isText && run.text.empty()) continue;
      if (run.picture >= 0 && static_cast<size_t>(run.picture) >= doc.pictures.size()) continue;
      if (run.object >= 0 && static_cast<size_t>(run.object) >= doc.objects.size()) continue;
      if (!(run.format == current)) {
        Format(&out, run.format);
        current = run.format;
      }
      if (run.picture >= 0) {
        Picture(&out, doc.pictures[static_cast<size_t>(run.picture)]);
      } else if (run.object >= 0) {
        out += doc.objects[static_cast<size_t>(run.object)].raw;
      } else {
        Text(&out, run.text, FontCodePage(doc, run.format.font));
      }
    }
    // The paragraph mark's format is set before \par so the mark carries it.
    if (!(para.markFormat == current)) {
      Format(&out, para.markFormat);
      current = para.markFormat;
    }
    // N paragraphs give N-1 \par; the last paragraph is closed by the final brace.
    if (pi + 1 < doc.paragraphs.size()) out += "\\par\n";
  }
  out += "}\n";
  return out;
}

RtfWriteError WriteCoverPageFile(const std::string& path, const RtfDocument& doc) {
  std::string bytes = WriteCoverPage(doc);
  int e = ReplaceFileContents(path, bytes, 0644);
  if (e == 0) return RtfWriteError::None;
  // Out of space, file too big, quota and I/O errors give Write; any other nonzero number gives
  // Create.
  if (e == ENOSPC || e == EFBIG || e == EDQUOT || e == EIO) return RtfWriteError::Write;
  return RtfWriteError::Create;
}

}  // namespace tarvix::coverpage
