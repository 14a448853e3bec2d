// Reading cover page files: RTF into the document model (rtf_document.h).
//
//   coverpage::RtfDocument doc;
//   coverpage::RtfReadError e = coverpage::ReadCoverPageFile(path, &doc);
//   if (e != RtfReadError::None) ... RtfReadErrorText(e) ...
//
// ReadCoverPage(bytes) does the same on bytes in memory. Bytes that do not begin with
// "{\rtf" are plain text: one paragraph per line (CR LF, LF or CR), UTF-8 when they are
// valid UTF-8, else Windows-1252; the sample cover page holding only CR LF gives two empty
// paragraphs.
//
// What is read: the font and colour tables, \ansicpg and \deff, \uc and \u (surrogate pairs
// joined), \'hh in the code page of the run's font charset, paragraphs (\par, \pard) with
// \ql \qc \qr \qj, \li \ri \fi \sb \sa \tx, bullets and numbered lists (\pn with \pnlvlblt or
// \pnlvlbody, \pndec \pnlcltr \pnucltr \pnlcrm \pnucrm and \pnstart; or a \ls list whose first level
// is a bullet or counts, from \levelstartat), character formats (\plain \b \i \ul... \f \fs \cf), \tab, \line
// and the named characters, pictures (\pict: \pngblip \jpegblip \emfblip \wmetafile
// \dibitmap \wbitmap \macpict, hex or \bin data), field results, and embedded objects kept
// as their exact bytes with the picture of their \result. Unknown {\*\...} groups and the
// destinations that hold no page text (stylesheet, info, headers, \pntext, \listtext, ...)
// are skipped. Each run of text in a group of the same format forms one run.
//
// Limits: groups nest at most kRtfMaxDepth deep; a \bin length must lie within the bytes
// that follow it and within kRtfMaxBinLength; a file is at most kRtfMaxFileSize bytes. A page
// holds at most kRtfMaxTextBytes of text (paragraph ends counted as one byte each), at most
// kRtfMaxPictures pictures and objects, and at most kRtfMaxTableEntries fonts and colours:
// a cover page is a page or two, and a file beyond any of these cannot be shown or faxed in a
// reasonable time. Beyond a limit reading stops with an error whose text (RtfReadErrorText)
// says which limit and why; the time taken is linear in the input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "coverpage/rtf_document.h"

namespace tarvix::coverpage {

inline constexpr int kRtfMaxDepth = 512;
inline constexpr size_t kRtfMaxBinLength = 16u << 20;
inline constexpr size_t kRtfMaxFileSize = 16u << 20;
inline constexpr size_t kRtfMaxTextBytes = 200000;
inline constexpr size_t kRtfMaxPictures = 256;
inline constexpr size_t kRtfMaxTableEntries = 4096;

enum class RtfReadError {
  None,
  Open,        // the file cannot be opened or read
  TooLarge,    // the file is larger than kRtfMaxFileSize
  TooDeep,     // groups nested deeper than kRtfMaxDepth
  BadBinary,   // a \bin length past the end of the data, negative or above kRtfMaxBinLength
  TooMuchText,      // more than kRtfMaxTextBytes of text
  TooManyPictures,  // more than kRtfMaxPictures pictures and objects
  TooManyFonts,     // more than kRtfMaxTableEntries fonts or colours
};

// One sentence that tells the user why the file cannot be opened.
const char* RtfReadErrorText(RtfReadError e);

RtfReadError ReadCoverPage(std::string_view bytes, RtfDocument* doc);
RtfReadError ReadCoverPageFile(const std::string& path, RtfDocument* doc);

}  // namespace tarvix::coverpage
