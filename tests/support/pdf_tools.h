// Reading printed PDFs in tests with poppler's tools.
//
//   CommandOutput(command)  what a shell command printed on its standard output
//   PdfPageCount(pdf)       pages as pdfinfo reads them; -1 when it cannot
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace tarvix {

inline std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline int PdfPageCount(const std::string& pdf) {
  std::istringstream in(CommandOutput("pdfinfo '" + pdf + "' 2>/dev/null"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Pages:", 0) == 0) return std::atoi(line.c_str() + 6);
  return -1;
}

}  // namespace tarvix
