// File utilities of the shell.
//
//   CheckFaxFile(path, owner, caption)   1 when path ends in .dcx or .pcx (any case), exists,
//                                        opens and starts with the DCX magic (B1 68 DE 3A)
//                                        or a PCX header (byte 0 = 10, byte 2 = 1); otherwise
//                                        shows its numbered message ("Message(1)".."(5)")
//                                        and returns 0
//   CopyFileWithTime(src, dst, keep_time, &report, title, separator)
//                                        copies in 8192-byte blocks (the copy gets mode
//                                        0600); keep_time 1 gives it the source's last-write
//                                        time; report (may be null) gets title, the paths
//                                        and the status text; 1 on success
//   CopyPrinterDriverFile(src, dst, owner, only_when_missing)
//                                        copies one file of the fax printer's set-up, with its
//                                        installer messages; 1 on success
#pragma once

#include <string>

#include "platform/prompter.h"

namespace tarvix {

int CheckFaxFile(const char* path, PromptOwner owner, const char* caption);
int CopyFileWithTime(const char* source, const char* destination, int keep_time, std::string* report,
                     const char* title, const char* separator);
int CopyPrinterDriverFile(const char* source, const char* destination, PromptOwner owner,
                          int only_when_missing);

}  // namespace tarvix
