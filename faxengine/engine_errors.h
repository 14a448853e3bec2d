// Event error codes of the fax engine's sessions (the 16-bit event error of a
// FaxEvent; the first failure of an event is kept, an abort replaces it). The page
// coding, TIFF and page reception codes are faximage's (faximage/fax_errors.h) and
// are named here too, so engine code has one list.
#pragma once

#include <cstdint>

#include "faximage/fax_errors.h"

namespace tarvix {

enum EngineError : uint16_t {
  kNoEngineError = 0,
  ErrDeferInternetSendResults = 1,
  // Receiving.
  Rcv_AnswerNow = 1002,
  Rcv_NSF = 1003,
  Rcv_CSI = 1004,
  Rcv_DIS = 1005,
  Rcv_DCS_1 = 1006,
  Rcv_DCS_2 = 1007,
  Rcv_TCF_1 = 1008,
  Rcv_TCF_2 = 1009,
  Rcv_TCF_3 = 1010,
  Rcv_CFR = 1011,
  Rcv_EstabConnection = 1012,
  // Sending.
  Snd_AddCoverPage = 2001,
  Snd_AnotherPageProc_1 = 2002,
  Snd_AnotherPageProc_2 = 2003,
  Snd_MPS_1 = 2006,
  Snd_MPS_2 = 2007,
  Snd_EstabConnection_1 = 2008,
  Snd_EstabConnection_2 = 2009,
  Snd_EstabConnection_3 = 2010,
  Snd_EstabConnection_4 = 2011,
  Snd_EstabConnection_5 = 2012,
  Snd_EstabConnection_6 = 2013,
  Snd_EstabConnection_7 = 2014,
  Snd_EstabConnection_8 = 2015,
  Snd_EstabConnection_9 = 2016,
  Snd_EstabConnection_10 = 2017,
  Snd_EstabConnection_11 = 2018,
  Snd_EstabConnection_12 = 2019,
  Snd_DialThePhone = 2020,
  Snd_FTT = 2021,
  Snd_StartTransmission = 2025,
  Snd_AnotherPage = 2029,
  Snd_SendFaxEnd = 2030,
  Snd_EndSendFaxProc = 2031,
  Snd_SendPage_5 = 2035,  // a page block could not be written to the modem
  Snd_SendPage_6 = 2036,
  Snd_SendPage_7 = 2037,
  Snd_SendPage_8 = 2038,
  Snd_SendPage_9 = 2039,
  Snd_SendPage_10 = 2040,
  Snd_SendPage_11 = 2041,
  Snd_TiffWriteData = 2046,
  Snd_InternetFaxApi = 2050,
  Snd_TiffDidNotBuild = 2054,
};

using faximage::Rcv_AnotherPage;
using faximage::Rcv_BaudRate;
using faximage::Rcv_CreateDCX_2;
using faximage::Rcv_CreateDCX_3;
using faximage::Rcv_Find1stFF;
using faximage::Rcv_GetAllPageData_1;
using faximage::Rcv_GetAllPageData_2;
using faximage::Rcv_GetAllPageData_3;
using faximage::Rcv_GetAllPageData_4;
using faximage::Rcv_GetAnotherT4Byte;
using faximage::Rcv_WasAborted;
using faximage::Rcv_WriteDcxHdr;
using faximage::Rcv_WritePcxHdr;
using faximage::Snd_FaxTooWide;
using faximage::Snd_FinishPage;
using faximage::Snd_InvalidFax;
using faximage::Snd_OpenFaxFile;
using faximage::Snd_ReadDcxData;
using faximage::Snd_ReadDcxHdr;
using faximage::Snd_ReadFaxFile;
using faximage::Snd_SendPage_1;
using faximage::Snd_SendPage_2;
using faximage::Snd_SendPage_3;
using faximage::Snd_SendPage_4;
using faximage::Snd_TiffCreateFile;
using faximage::Snd_TiffCreateFileName;
using faximage::Snd_TiffEndPage;
using faximage::Snd_TiffWriteHeade;
using faximage::Snd_WasAborted;

}  // namespace tarvix
