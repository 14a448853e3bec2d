// Event error codes of the page coding, TIFF rendering and page reception (the
// 16-bit event error of a FaxEvent; the first failure of an event is kept).
#pragma once

#include <cstdint>

namespace tarvix::faximage {

enum FaxPageError : uint16_t {
  kFaxOk = 0,
  // Page reception.
  Rcv_CreateDCX_2 = 1014,
  Rcv_CreateDCX_3 = 1015,
  Rcv_AnotherPage = 1017,
  Rcv_Find1stFF = 1018,
  Rcv_GetAnotherT4Byte = 1019,
  Rcv_WritePcxHdr = 1020,
  Rcv_WriteDcxHdr = 1021,
  Rcv_WasAborted = 1022,
  Rcv_GetAllPageData_1 = 1023,
  Rcv_GetAllPageData_2 = 1024,
  Rcv_GetAllPageData_3 = 1025,
  Rcv_GetAllPageData_4 = 1026,
  Rcv_BaudRate = 1027,
  // Page transmission and the TIFF of a fax.
  Snd_OpenFaxFile = 2004,
  Snd_ReadFaxFile = 2005,
  Snd_ReadDcxHdr = 2022,
  Snd_ReadDcxData = 2023,
  Snd_FaxTooWide = 2024,
  Snd_SendPage_1 = 2026,
  Snd_FinishPage = 2027,
  Snd_InvalidFax = 2028,
  Snd_SendPage_2 = 2032,
  Snd_SendPage_3 = 2033,
  Snd_SendPage_4 = 2034,
  Snd_WasAborted = 2042,
  Snd_TiffCreateFileName = 2043,
  Snd_TiffCreateFile = 2044,
  Snd_TiffWriteHeade = 2045,
  Snd_TiffEndPage = 2047,
};

}  // namespace tarvix::faximage
