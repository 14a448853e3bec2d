// Writing cover page files: the document model (rtf_document.h) as RTF.
//
//   std::string rtf = coverpage::WriteCoverPage(doc);
//   coverpage::RtfWriteError e = coverpage::WriteCoverPageFile(path, doc);
//
// The file holds the font and colour tables as the model has them (same numbers), \uc1,
// one \pard group of paragraph words per paragraph (\ql is the default and not written),
// \plain and the run's format before each change of format, text in Windows-1252 escapes
// (\'hh) with \uN? for what that code page lacks, a bullet as \pn with \pnlvlblt and its
// \pntext, pictures as hex data, and each embedded object as the bytes it was read with.
// Reading what is written gives the same model back (empty text runs left out).
//
// The file is written through a temporary twin in the same folder, flushed and renamed
// over the target, so an old cover page is never half overwritten.
#pragma once

#include <string>

#include "coverpage/rtf_document.h"

namespace tarvix::coverpage {

std::string WriteCoverPage(const RtfDocument& doc);

enum class RtfWriteError {
  None,
  Create,  // the file (or its temporary twin) cannot be created or renamed into place
  Write,   // a write or the flush failed
};

RtfWriteError WriteCoverPageFile(const std::string& path, const RtfDocument& doc);

}  // namespace tarvix::coverpage
