// Writes the binary samples of the program folder into resources/samples: sample.fbk (the
// Sample FaxBook, two entries) and sample.dcx (a one-page fax made from a PBM picture of
// the page). Not part of the build; run it again after changing a sample:
//   gs -q -dNOPAUSE -dBATCH -sDEVICE=pbmraw -r200 -g1700x2200 -sOutputFile=/tmp/sample.pbm \
//      resources/tools/sample_page.ps
//   g++ -std=c++20 -fsanitize=address,undefined -I. resources/tools/make_samples.cpp -o /tmp/mksamples \
//      -Wl,--start-group build-test/lib{desk,faximage,shell,platform,setup,internet,faxengine,coverpage}.a \
//      -Wl,--end-group -ltiff -lsqlite3 -lssl -lcrypto -lntlm -lspandsp -lpthread
//   /tmp/mksamples /tmp/sample.pbm resources/samples
// sample.cvr beside them is a plain RTF file, edited by hand or with Daskin.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "desk/faxbook.h"
#include "faximage/dcx.h"

using namespace tarvix;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s page.pbm out-folder\n", argv[0]);
    return 2;
  }
  // The Sample FaxBook.
  const char* entries[2][4] = {{"Quenlow Tech-Support", "1-555-0100", "Quenlow", "1-555-0100"},
                               {"Quenlow Sales", "1-555-0101", "Quenlow", "1-555-0101"}};
  std::vector<FaxBookRecord> records(2);
  for (int i = 0; i < 2; ++i) {
    records[i].entry_number = i;
    for (int f = 0; f < 4; ++f) records[i].Set(f, entries[i][f]);
  }
  const std::vector<uint8_t> book = EncodeFaxBook(records);
  std::ofstream(std::string(argv[2]) + "/sample.fbk", std::ios::binary)
      .write(reinterpret_cast<const char*>(book.data()), static_cast<std::streamsize>(book.size()));

  // The sample fax: the PBM page (1 is black) centred on 1728-pixel rows (1 is white).
  std::ifstream in(argv[1], std::ios::binary);
  std::string magic;
  int width = 0, height = 0;
  auto token = [&in]() {
    std::string t;
    while (in >> t && t[0] == '#') std::getline(in, t);  // comment lines
    return t;
  };
  magic = token();
  width = std::stoi(token());
  height = std::stoi(token());
  in.get();
  if (magic != "P4" || width <= 0 || width > 1728 || height <= 0) {
    std::fprintf(stderr, "%s: not a raw PBM at most 1728 pixels wide\n", argv[1]);
    return 1;
  }
  const size_t inBytes = (static_cast<size_t>(width) + 7) / 8;
  std::vector<uint8_t> pbm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (pbm.size() < inBytes * static_cast<size_t>(height)) return 1;
  const int shift = (1728 - width) / 2;
  std::vector<uint8_t> rows(static_cast<size_t>(height) * 216, 0xFF);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pbm[static_cast<size_t>(y) * inBytes + static_cast<size_t>(x / 8)] & (0x80 >> (x % 8))) {
        const int d = x + shift;
        rows[static_cast<size_t>(y) * 216 + static_cast<size_t>(d / 8)] &= static_cast<uint8_t>(~(0x80 >> (d % 8)));
      }
  faximage::DcxWriter w;
  if (!w.CreateDcxFile(std::string(argv[2]) + "/sample.dcx") || !w.AppendPage(rows, 216, static_cast<uint32_t>(height)) ||
      !w.Close())
    return 1;
  return 0;
}
