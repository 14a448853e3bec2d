// CUPS filter: CUPS raster (1 bit, 200 x 200 dpi, from our PPD) to the fax printer's
// stream on standard output. A cover page render's job (its title ends with the render's
// token, RenderJobTitle) gets the token at the head of its stream.
//   rastertoqlfax job user title copies options [file]
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "printer/fax_stream.h"

using namespace tarvix;

int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return 1;
  }
  OwnedFd file;
  int fd = 0;
  if (argc == 7) {
    file = OwnedFd(open(argv[6], O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
      std::perror("ERROR: Unable to open the raster file");
      return 1;
    }
    fd = file.get();
  }
  cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
  if (ras == nullptr) {
    std::fprintf(stderr, "ERROR: Unable to read the raster data\n");
    return 1;
  }
  printer::FaxStreamWriter writer([](const uint8_t* p, size_t n) { return WriteAll(1, p, n).ok(); });
  writer.RenderToken(printer::RenderTokenOfTitle(argv[3]));
  cups_page_header2_t h;
  int status = 0;
  while (cupsRasterReadHeader2(ras, &h)) {
    if (h.cupsBitsPerPixel != 1 || h.cupsBytesPerLine == 0) {
      std::fprintf(stderr, "ERROR: The fax printer takes 1-bit raster pages only (got %u bits)\n",
                   h.cupsBitsPerPixel);
      status = 1;
      break;
    }
    // Black-is-1 for the K spaces; white-is-1 for W and sW.
    bool oneIsBlack = h.cupsColorSpace != CUPS_CSPACE_W && h.cupsColorSpace != CUPS_CSPACE_SW;
    std::fprintf(stderr, "PAGE: %u 1\n", writer.Pages() + 1);
    std::vector<uint8_t> row(h.cupsBytesPerLine);
    writer.BeginPage(h.cupsWidth);
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      if (cupsRasterReadPixels(ras, row.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) break;
      writer.AddRow(row.data(), oneIsBlack);
    }
    writer.EndPage();
  }
  writer.EndJob();
  cupsRasterClose(ras);
  if (!writer.ok()) {
    std::fprintf(stderr, "ERROR: Unable to write the fax stream\n");
    return 1;
  }
  return status;
}
