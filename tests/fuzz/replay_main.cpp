// Runs one fuzz target without libFuzzer, as a regression check under the sanitizer build:
// every file of the folders given (the target's seed corpus), then a fixed number of inputs
// made from them by seeded mutations (bit flips, cut ends, repeated and dropped blocks,
// inserted boundary bytes), the same inputs at every run. A target that finds a fault aborts
// (or a sanitizer reports it), which fails the test and leaves the input in
// <name>.crash-input in the working folder.
//   <target>_replay [-mutations=N] folder...
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// The sanitizers' runtime has it; a build without them does not, and then only the
// fatal signals keep the input.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

std::string g_name = "fuzz";
std::string g_crash_path;
const std::vector<uint8_t>* volatile g_current = nullptr;

// Called on a sanitizer report or a fatal signal: leaves the input that caused it.
void KeepInput() {
  const std::vector<uint8_t>* input = g_current;
  if (input == nullptr) return;
  const int fd = open(g_crash_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  if (!input->empty() && write(fd, input->data(), input->size()) < 0) {
    // nothing more to do on the way down
  }
  close(fd);
}

void OnFatalSignal(int sig) {
  KeepInput();
  signal(sig, SIG_DFL);
  raise(sig);
}

void Run(const std::vector<uint8_t>& input) {
  g_current = &input;
  // As libFuzzer does, an empty input still comes with a valid pointer.
  static const uint8_t kNothing = 0;
  LLVMFuzzerTestOneInput(input.empty() ? &kNothing : input.data(), input.size());
  g_current = nullptr;
}

std::vector<uint8_t> Mutate(const std::vector<uint8_t>& seed, std::mt19937& rng) {
  std::vector<uint8_t> out = seed;
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  static const uint8_t kBoundary[] = {0x00, 0x01, 0x7f, 0x80, 0xff, '\\', '{', '}', '\r', '\n', '0', '9'};
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int s = 0; s < steps; ++s) {
    switch (rng() % 6) {
      case 0:  // flip a bit
        if (!out.empty()) out[pick(out.size())] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // cut the end
        out.resize(pick(out.size() + 1));
        break;
      case 2: {  // repeat a block
        if (out.empty()) break;
        const size_t at = pick(out.size()), len = 1 + pick(std::min<size_t>(64, out.size() - at));
        std::vector<uint8_t> block(out.begin() + at, out.begin() + at + len);
        const int times = 1 + static_cast<int>(rng() % 8);
        for (int t = 0; t < times && out.size() < (1u << 20); ++t) out.insert(out.begin() + at, block.begin(), block.end());
        break;
      }
      case 3: {  // drop a block
        if (out.empty()) break;
        const size_t at = pick(out.size()), len = 1 + pick(std::min<size_t>(64, out.size() - at));
        out.erase(out.begin() + at, out.begin() + at + len);
        break;
      }
      case 4:  // a boundary byte in place
        if (!out.empty()) out[pick(out.size())] = kBoundary[pick(sizeof kBoundary)];
        break;
      default:  // a boundary byte inserted
        out.insert(out.begin() + pick(out.size() + 1), kBoundary[pick(sizeof kBoundary)]);
        break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  g_name = std::filesystem::path(argv[0]).filename().string();
  g_crash_path = g_name + ".crash-input";
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(KeepInput);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE}) signal(sig, OnFatalSignal);
  long mutations = 2000;
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-mutations=", 11) == 0) {
      mutations = std::strtol(argv[i] + 11, nullptr, 10);
      continue;
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], ec)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (ec) {
      std::fprintf(stderr, "%s: cannot read %s: %s\n", g_name.c_str(), argv[i], ec.message().c_str());
      return 2;
    }
  }
  seeds.emplace_back();  // the empty input
  for (const auto& seed : seeds) Run(seed);
  std::mt19937 rng(20261213);
  for (long i = 0; i < mutations; ++i) Run(Mutate(seeds[rng() % seeds.size()], rng));
  std::printf("%s: %zu seeds and %ld mutated inputs ran clean\n", g_name.c_str(), seeds.size(), mutations);
  return 0;
}
