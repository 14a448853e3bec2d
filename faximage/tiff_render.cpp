/*
 * Renders a DCX or PCX fax file page by page into an open TIFF writer, using the same line sending
 * code as a modem send. Each page gets a fresh T4Encoder over the writer, an optional header line,
 * then the file's lines, up to a limit. The encoder is flushed and EndTiffPage is then called with
 * the count of lines actually coded. Read errors of the fax file are mapped to send error codes.
 * RenderFaxToTiff wraps this with creating and closing the TIFF.
 */
#include "faximage/tiff_render.h"

#include "faximage/dcx.h"
#include "faximage/fax_errors.h"
#include "faximage/t4_page_send.h"
#include "faximage/tiff_fax_writer.h"

namespace tarvix::faximage {

uint16_t SendErrorFor(FaxReadError e) {
  switch (e) {
    case FaxReadError::None:
      return kFaxOk;
    case FaxReadError::Open:
      return Snd_OpenFaxFile;
    case FaxReadError::Read:
    case FaxReadError::TooShort:
      return Snd_ReadFaxFile;
    case FaxReadError::BadPageTable:
    case FaxReadError::NoSuchPage:
      return Snd_ReadDcxData;
    case FaxReadError::TooWide:
      return Snd_FaxTooWide;
    case FaxReadError::ReadLiteral:
      return Snd_SendPage_3;
    case FaxReadError::ReadRun:
      return Snd_SendPage_4;
    case FaxReadError::NotFaxFile:
    case FaxReadError::NotPcxPage:
    case FaxReadError::TooNarrow:
      return Snd_InvalidFax;
  }
  // Reached only for a value outside the listed enumerators.
  return Snd_InvalidFax;
}

uint16_t TiffNameForFax(const std::string& faxPath, std::string& tiffPath) {
  const size_t slash = faxPath.find_last_of('/');
  const size_t dot = faxPath.find_last_of('.');
  // The dot must come after the last slash: "/spool/a.b/fax" is refused, while "/spool/fax.dcx"
  // gives "/spool/fax.tif".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Snd_TiffCreateFileName;
  tiffPath = faxPath.substr(0, dot) + ".tif";
  return kFaxOk;
}

uint16_t AppendFaxToTiff(const std::string& faxPath, FaxTiffWriter& tiff, const TiffRenderOptions& options) {
  FaxFileReader reader;
  const FaxReadError opened = reader.OpenFile(faxPath);
  if (opened != FaxReadError::None) return SendErrorFor(opened);
  const uint32_t pages = reader.PageCount();
  for (uint32_t i = 0; i < pages; ++i) {
    PcxPageHeader header;
    const FaxReadError begun = reader.BeginPage(i, {}, &header);
    if (begun != FaxReadError::None) return SendErrorFor(begun);
    uint32_t lines = header.LineCount();
    // The limit clamps only; a page shorter than maxLinesPerPage keeps its own line count.
    if (options.maxLinesPerPage != 0 && lines > options.maxLinesPerPage) lines = options.maxLinesPerPage;
    PageSendState state;
    state.tiffPath = true;
    state.fine = true;
    // The header line's rows are sent in addition to the page's own lines.
    state.linesToSend = lines + (options.headerLine ? kHeaderLines : 0);
    T4Encoder encoder(tiff);
    if (options.headerLine) {
      PageHeaderFields fields = options.header;
      fields.page = options.firstPageNumber + i;
      // With pageCount 0 the total counts pages before this file: firstPageNumber 2 (after a cover
      // page) and 3 pages give 4.
      fields.pageCount = options.pageCount != 0 ? options.pageCount : options.firstPageNumber - 1 + pages;
      if (!SendHeaderLine(BuildHeaderLine(fields), encoder, state)) return Snd_TiffEndPage;
    }
    FaxFileLines source(reader);
    const uint16_t sent = SendPageLines(source, lines, encoder, state);
    if (sent != kFaxOk) return sent;
    // Flushing pushes the encoder's last partial bytes into the strip before EndTiffPage measures
    // it.
    if (!encoder.Flush()) return Snd_TiffEndPage;
    const uint16_t ended = tiff.EndTiffPage(state.linesCoded);
    if (ended != kFaxOk) return ended;
  }
  return kFaxOk;
}

uint16_t RenderFaxToTiff(const std::string& faxPath, const std::string& tiffPath,
                         const TiffRenderOptions& options) {
  FaxTiffWriter tiff;
  const uint16_t created = tiff.Create(tiffPath);
  if (created != kFaxOk) return created;
  const uint16_t r = AppendFaxToTiff(faxPath, tiff, options);
  // An error from the rendering wins; a close failure is reported only when rendering itself
  // succeeded.
  if (!tiff.Close() && r == kFaxOk) return Snd_TiffEndPage;
  return r;
}

}  // namespace tarvix::faximage
