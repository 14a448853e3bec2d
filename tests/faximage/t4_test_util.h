// Helpers of the T.4 and TIFF tests: test lines, collecting sinks, temporary
// folders, netpbm files and running outside tools.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "faximage/t4_decoder.h"
#include "faximage/t4_encoder.h"

using namespace tarvix;

namespace t4test {

using Line = std::vector<uint8_t>;  // 216 bytes, 1 = white

struct VectorSink : faximage::T4PageSink {
  std::vector<uint8_t> data;
  bool WritePageData(const uint8_t* p, size_t n) override {
    data.insert(data.end(), p, p + n);
    return true;
  }
};

struct LineCollector : faximage::T4LineSink {
  std::vector<Line> lines;
  bool OnLine(const uint8_t* l) override {
    lines.emplace_back(l, l + faximage::kT4LineBytes);
    return true;
  }
};

inline Line White() {
  return Line(faximage::kT4LineBytes, 0xFF);
}

// Paints pixels [a, b) black.
inline void Black(Line& l, int a, int b) {
  for (int p = a; p < b; ++p) l[p / 8] &= static_cast<uint8_t>(~(0x80 >> (p % 8)));
}

inline Line Runs(std::initializer_list<int> runs) {  // alternating, white first
  Line l = White();
  int pos = 0;
  bool black = false;
  for (int r : runs) {
    if (black) Black(l, pos, pos + r);
    pos += r;
    black = !black;
  }
  return l;
}

inline std::vector<uint8_t> Encode(const std::vector<Line>& lines, faximage::T4EncoderOptions opt = {},
                                   bool rtc = false) {
  VectorSink sink;
  faximage::T4Encoder enc(sink, opt);
  for (const Line& l : lines) enc.EncodeLine(l.data());
  if (rtc) enc.FinishPageWithRtc();
  enc.Flush();
  return sink.data;
}

struct Decoded {
  std::vector<Line> lines;
  faximage::T4PageEnd end;
  uint32_t errors;
};

inline Decoded Decode(const std::vector<uint8_t>& bytes, faximage::T4DecoderOptions opt,
                      size_t chunk = 4096) {
  faximage::MemoryT4Source src(bytes, chunk);
  faximage::T4ByteReader reader(src);
  faximage::T4Decoder dec(reader, opt);
  dec.ResetBits();
  LineCollector sink;
  const auto end = dec.DecodePage(sink);
  return {sink.lines, end, dec.Errors()};
}

// A text-like page: lines of characters made of short strokes, blank gaps.
inline std::vector<Line> TextPage(int lines, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Line> page;
  for (int y = 0; y < lines; ++y) {
    Line l = White();
    const int band = y % 40;
    if (band >= 8 && band < 30) {
      for (int x = 100; x < 1600; x += 12 + static_cast<int>(rng() % 6)) {
        if (rng() % 7 == 0) {
          x += 20;
          continue;
        }
        const int w = 1 + static_cast<int>(rng() % 4);
        Black(l, x, x + w);
      }
    }
    page.push_back(l);
  }
  return page;
}

inline std::vector<Line> DensePage(int lines, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Line> page;
  for (int y = 0; y < lines; ++y) {
    Line l(faximage::kT4LineBytes);
    for (auto& b : l) b = static_cast<uint8_t>(rng());
    page.push_back(l);
  }
  return page;
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/t4testXXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Writes a raw PBM (P4, 1 = black) of 1728-pixel lines.
inline void WritePbm(const std::string& path, const std::vector<Line>& lines) {
  std::ofstream f(path, std::ios::binary);
  f << "P4\n1728 " << lines.size() << "\n";
  for (const Line& l : lines) {
    for (uint8_t b : l) f.put(static_cast<char>(~b));
  }
}

// Reads a PBM (P4) into lines of 1 = white; width must be 1728.
inline bool ReadPbm(const std::string& path, std::vector<Line>& lines) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0;
  f >> magic >> w >> h;
  f.get();
  if (magic != "P4" || w != 1728) return false;
  lines.clear();
  for (int y = 0; y < h; ++y) {
    Line l(faximage::kT4LineBytes);
    f.read(reinterpret_cast<char*>(l.data()), static_cast<std::streamsize>(l.size()));
    if (!f) return false;
    for (auto& b : l) b = static_cast<uint8_t>(~b);
    lines.push_back(l);
  }
  return true;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs a shell command; returns its exit status and its output (stdout+stderr).
inline int RunTool(const std::string& cmd, std::string* output = nullptr) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = pclose(p);
  if (output != nullptr) *output = out;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace t4test
