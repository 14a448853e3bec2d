#include "faxengine/print_capture.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <random>

#include "faximage/dcx.h"
#include "faximage/pcx.h"
#include "platform/prompter.h"
#include "shell/error_log.h"
#include "shell/fileutil.h"
#include "shell/registry.h"
#include "shell/settings.h"
#include "shell/watchdog.h"

namespace tarvix {

using faximage::ByteSink;
using faximage::ByteSource;
using faximage::kFaxLineBytes;
using faximage::kPcxWhiteByte;

const char* CaptureErrorText(CaptureError e) {
  switch (e) {
    case CaptureError::None: return "no error";
    case CaptureError::OpenInput: return "the printer stream cannot be opened";
    case CaptureError::CreateOutput: return "the fax file cannot be created";
    case CaptureError::WriteOutput: return "the fax file cannot be written";
  }
  return "unknown error";
}

namespace {

constexpr int kEndMark = -1;
constexpr uint32_t kPadLinesAdd = 50;
constexpr uint32_t kPadLinesFill = 2200;

// ReadCaptureByte: the stream through a 4096-byte buffer; kEndMark at the end of the
// data (a read error ends it as well).
class StreamReader {
 public:
  explicit StreamReader(ByteSource& in) : in_(in) {}
  int Next() {
    if (pos_ == fill_) {
      if (ended_) return kEndMark;
      long n = in_.Read(buf_.data(), buf_.size());
      if (n <= 0) {
        ended_ = true;
        return kEndMark;
      }
      fill_ = static_cast<size_t>(n);
      pos_ = 0;
    }
    return buf_[pos_++];
  }
  // A 16-bit count, low byte first; kEndMark when the data ends inside it.
  int32_t NextCount() {
    int lo = Next();
    if (lo == kEndMark) return kEndMark;
    int hi = Next();
    if (hi == kEndMark) return kEndMark;
    return lo | (hi << 8);
  }

 private:
  ByteSource& in_;
  std::array<uint8_t, kCaptureInputBuffer> buf_{};
  size_t pos_ = 0;
  size_t fill_ = 0;
  bool ended_ = false;
};

// The output: a DCX written through DcxWriter, or one PCX page through PcxPageWriter.
class CaptureOutput {
 public:
  CaptureOutput(ByteSink& out, const CaptureOptions& options, CaptureResult& result)
      : out_(out), options_(options), result_(result) {}

  // BeginCaptureFile: the DCX header with the magic and no pages (nothing in print mode).
  bool Begin() {
    if (options_.printMode) return true;
    if (!dcx_.CreateDcx(out_)) return false;
    return dcx_.WriteDcxHeader();
  }

  // False when no further page can be kept (print mode after its page, a full table).
  bool CanBeginPage() const {
    if (options_.printMode) return result_.pages == 0;
    return dcx_.PageCount() < faximage::kDcxMaxPages;
  }

  bool BeginPage() {
    lines_ = 0;
    open_ = true;
    if (options_.printMode) return pcx_.Begin(out_, kFaxLineBytes, 200, 200);
    return dcx_.BeginLinesPage(kFaxLineBytes, 200, 200);
  }

  // WriteCaptureLine: the line repeat times. Lines past the page's limit are dropped.
  bool WriteLine(const uint8_t* line, uint32_t repeat) {
    if (!open_) return true;  // a page that is not kept
    uint32_t room = options_.maxLinesPerPage > lines_ ? options_.maxLinesPerPage - lines_ : 0;
    if (repeat > room) {
      result_.linesDropped += repeat - room;
      repeat = room;
    }
    for (uint32_t i = 0; i < repeat; ++i) {
      bool ok = options_.printMode ? pcx_.AddLine(line) : dcx_.AddLine(line);
      if (!ok) return false;
      ++lines_;
    }
    return true;
  }

  uint32_t Lines() const { return lines_; }
  bool PageOpen() const { return open_; }

  // The page header with the line count (a page without lines gets one white line).
  bool EndPage() {
    if (!open_) return true;
    open_ = false;
    bool ok = options_.printMode ? pcx_.End() : dcx_.EndLinesPage();
    if (!ok) return false;
    ++result_.pages;
    result_.pageLines.push_back(options_.printMode ? pcx_.Lines() : dcx_.LinesInPage());
    return true;
  }

  bool Finish() { return options_.printMode || dcx_.WriteDcxHeader(); }

 private:
  ByteSink& out_;
  const CaptureOptions& options_;
  CaptureResult& result_;
  faximage::DcxWriter dcx_;
  faximage::PcxPageWriter pcx_;
  uint32_t lines_ = 0;
  bool open_ = false;
};

enum class PageEnd { PageDone, JobDone, WriteFailed };

// The commands of one page, up to ESC '>' (PageDone) or ESC '.' / the end (JobDone).
PageEnd ReadPage(StreamReader& in, CaptureOutput& out) {
  std::array<uint8_t, kFaxLineBytes> line;
  for (;;) {
    int b = in.Next();
    if (b == kEndMark) return PageEnd::JobDone;
    if (b != kPrnEsc) continue;
    int c = in.Next();
    while (c == kPrnEsc) c = in.Next();  // ESC ESC x: the last ESC starts the command
    switch (c) {
      case kEndMark:
      case kPrnJobEnd:
        return PageEnd::JobDone;
      case kPrnPageEnd:
        return PageEnd::PageDone;
      case kPrnRasterLine: {
        line.fill(kPcxWhiteByte);
        int32_t n = in.NextCount();
        if (n == kEndMark) return PageEnd::JobDone;
        for (int32_t i = 0; i < n; ++i) {
          int v = in.Next();
          if (v == kEndMark) return PageEnd::JobDone;  // a line cut short is dropped
          if (static_cast<size_t>(i) < kFaxLineBytes) line[i] = static_cast<uint8_t>(~v);
        }
        if (!out.WriteLine(line.data(), 1)) return PageEnd::WriteFailed;
        break;
      }
      case kPrnBlankLines: {
        line.fill(kPcxWhiteByte);
        int32_t n = in.NextCount();
        if (n == kEndMark) return PageEnd::JobDone;
        if (!out.WriteLine(line.data(), static_cast<uint32_t>(n))) return PageEnd::WriteFailed;
        break;
      }
      default:
        break;  // anything else is skipped
    }
  }
}

// Skips to ESC '<'; false when ESC '.' or the end of the data comes first.
bool FindPageStart(StreamReader& in) {
  for (;;) {
    int b = in.Next();
    if (b == kEndMark) return false;
    if (b != kPrnEsc) continue;
    int c = in.Next();
    while (c == kPrnEsc) c = in.Next();
    if (c == kEndMark || c == kPrnJobEnd) return false;
    if (c == kPrnPageStart) return true;
  }
}

uint32_t PadLines(uint32_t setting, uint32_t lines) {
  if (setting == 1) return kPadLinesAdd;
  if (setting == 2 && lines < kPadLinesFill) return kPadLinesFill - lines;
  return 0;
}

}  // namespace

CaptureResult CapturePrintStream(ByteSource& in, ByteSink& out, const CaptureOptions& options) {
  CaptureResult result;
  CaptureOutput output(out, options, result);
  if (!output.Begin()) {
    result.error = CaptureError::CreateOutput;
    return result;
  }
  StreamReader reader(in);
  std::array<uint8_t, kFaxLineBytes> white;
  white.fill(kPcxWhiteByte);
  auto fail = [&result] {
    result.error = CaptureError::WriteOutput;
    return result;
  };

  while (FindPageStart(reader)) {
    bool kept = output.CanBeginPage();
    if (kept) {
      if (!output.BeginPage()) return fail();
    } else if (!options.printMode) {
      ++result.pagesDropped;
    }
    PageEnd end = ReadPage(reader, output);
    if (end == PageEnd::WriteFailed) return fail();
    if (end == PageEnd::JobDone) break;
    if (output.PageOpen()) {
      if (!output.WriteLine(white.data(), PadLines(options.addWhite, output.Lines()))) return fail();
      if (!output.EndPage()) return fail();
    }
    if (options.printMode) break;  // print mode keeps the first page only
  }

  if (result.pages == 0 && !output.PageOpen() && !output.BeginPage()) return fail();
  if (!output.EndPage() || !output.Finish()) return fail();
  return result;
}

// ---- The capture thread ----------------------------------------------------------

namespace {

// A render's print request, from RequestCapturePrintMode until the render ends it.
struct PrintRequest {
  uint32_t token = 0;
  std::string path;
  CapturePrintOutcome outcome = CapturePrintOutcome::Pending;
};

// Tokens of requests that ended, newest last: a stream that carries one is left out. The
// ring keeps far more than any stream can lag behind its render.
constexpr size_t kEndedTokens = 1024;

std::mutex g_print_mode_mutex;
std::vector<PrintRequest> g_print_requests;
std::array<uint32_t, kEndedTokens> g_ended_tokens{};
size_t g_ended_next = 0;
// The print-mode flag: how many requests wait for their page.
std::atomic<int32_t> g_print_mode{0};

void UpdatePrintModeLocked() {
  const auto waiting =
      std::count_if(g_print_requests.begin(), g_print_requests.end(),
                    [](const PrintRequest& r) { return r.outcome == CapturePrintOutcome::Pending; });
  g_print_mode.store(static_cast<int32_t>(waiting));
}

std::vector<PrintRequest>::iterator FindRequestLocked(uint32_t token) {
  return std::find_if(g_print_requests.begin(), g_print_requests.end(),
                      [token](const PrintRequest& r) { return r.token == token; });
}

bool TokenEndedLocked(uint32_t token) {
  return std::find(g_ended_tokens.begin(), g_ended_tokens.end(), token) != g_ended_tokens.end();
}

void EndRequestLocked(std::vector<PrintRequest>::iterator it) {
  g_ended_tokens[g_ended_next] = it->token;
  g_ended_next = (g_ended_next + 1) % kEndedTokens;
  g_print_requests.erase(it);
}

uint32_t RandomToken() {
  uint32_t token = 0;
  if (getrandom(&token, sizeof token, 0) == static_cast<ssize_t>(sizeof token)) return token;
  static std::mutex mutex;
  static std::mt19937 spare{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<uint32_t>(spare());
}

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void ShowCaptureMessage(const char* format, const char* a, const char* b = nullptr) {
  char text[1024];
  std::snprintf(text, sizeof text, format, a, b);
  Prompt(nullptr, "", text, PromptButtons::kOk, PromptIcon::kNone);
}

}  // namespace

uint32_t PrinterStreamToken(ByteSource& in) {
  std::array<uint8_t, 10> head{};
  size_t got = 0;
  while (got < head.size()) {
    const long n = in.Read(head.data() + got, head.size() - got);
    if (n <= 0) return 0;
    got += static_cast<size_t>(n);
  }
  if (head[0] != kPrnEsc || head[1] != kPrnRenderToken) return 0;
  uint32_t token = 0;
  for (size_t i = 2; i < head.size(); ++i) {
    const int v = HexDigit(head[i]);
    if (v < 0) return 0;
    token = (token << 4) | static_cast<uint32_t>(v);
  }
  return token;
}

uint32_t RequestCapturePrintMode(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_print_mode_mutex);
  uint32_t token = 0;
  while (token == 0 || FindRequestLocked(token) != g_print_requests.end() || TokenEndedLocked(token))
    token = RandomToken();
  g_print_requests.push_back(PrintRequest{token, path, CapturePrintOutcome::Pending});
  UpdatePrintModeLocked();
  return token;
}

void CancelCapturePrintMode(uint32_t token) {
  std::lock_guard<std::mutex> lock(g_print_mode_mutex);
  auto it = FindRequestLocked(token);
  if (it != g_print_requests.end()) EndRequestLocked(it);
  UpdatePrintModeLocked();
}

void CancelCapturePrintMode() {
  std::lock_guard<std::mutex> lock(g_print_mode_mutex);
  while (!g_print_requests.empty()) EndRequestLocked(g_print_requests.begin());
  UpdatePrintModeLocked();
}

CapturePrintOutcome CapturePrintModeOutcome(uint32_t token) {
  std::lock_guard<std::mutex> lock(g_print_mode_mutex);
  auto it = FindRequestLocked(token);
  return it == g_print_requests.end() ? CapturePrintOutcome::None : it->outcome;
}

bool CapturePrintModeRequested() {
  return g_print_mode.load() != 0;
}

bool TakePrinterStream(const std::string& port, const std::string& copy) {
  if (!CopyFileWithTime(port.c_str(), copy.c_str(), 0, nullptr, "", "")) return false;
  unlink(port.c_str());
  return true;
}

std::string NextCaptureDcxName(const std::string& folder) {
  for (;;) {
    char name[64];
    std::snprintf(name, sizeof name, "/%08u.dcx", NextDcxFileNumber());
    std::string path = folder + name;
    if (!faximage::PathExists(path)) return path;
  }
}

bool CaptureFile(const std::string& stream, const std::string& output, const CaptureOptions& options) {
  faximage::FileSource in;
  if (!in.Open(stream)) {
    ShowCaptureMessage("Unable to open the [%s] file:\n%s\n", kFaxPrinterName, stream.c_str());
    return false;
  }
  faximage::FileSink out;
  if (!out.Create(output)) {
    ShowCaptureMessage("Unable to create:\n%s\n\nYour HardDrive may be full.", output.c_str());
    return false;
  }
  CaptureResult r = CapturePrintStream(in, out, options);
  bool closed = out.Close();
  in.Close();
  if (r.error == CaptureError::CreateOutput) {
    ShowCaptureMessage("Unable to create:\n%s\n\nYour HardDrive may be full.", output.c_str());
    return false;
  }
  if (r.error != CaptureError::None || !closed) {
    ShowCaptureMessage("Unable to write to:\n%s\n\nYour HardDrive may be full.", output.c_str());
    return false;
  }
  if (r.pagesDropped > 0) {
    LogErrorMessage(nullptr, "", 1, "The printed fax %s holds its first %u pages; %u more did not fit.", output.c_str(),
                    r.pages, r.pagesDropped);
  }
  if (r.linesDropped > 0) {
    LogErrorMessage(nullptr, "", 1, "The printed fax %s: %llu lines beyond the longest page were left out.",
                    output.c_str(), static_cast<unsigned long long>(r.linesDropped));
  }
  return true;
}

namespace {

// Whom a stream is for, by the token it carries.
enum class StreamOwner { UsersPrint, WaitingRender, EndedRender, UnknownRender };

StreamOwner OwnerOfToken(uint32_t token, std::string* target) {
  if (token == 0) return StreamOwner::UsersPrint;
  std::lock_guard<std::mutex> lock(g_print_mode_mutex);
  auto it = FindRequestLocked(token);
  if (it != g_print_requests.end() && it->outcome == CapturePrintOutcome::Pending) {
    *target = it->path;
    return StreamOwner::WaitingRender;
  }
  if (it != g_print_requests.end() || TokenEndedLocked(token)) return StreamOwner::EndedRender;
  // Only a render's job carries a token; one no render of this run asked for is a render's
  // job that outlived an earlier run (the print server kept it while brel restarted).
  return StreamOwner::UnknownRender;
}

// A render's page that came after its render ended (it failed, timed out or was cancelled),
// or that no render of this run asked for: never a fax, and not written over a later
// render's page.
void LogLeftOutPage(uint32_t token, StreamOwner owner) {
  if (owner == StreamOwner::UnknownRender) {
    LogErrorMessage(nullptr, "", 0, "A cover page printed for a render this run did not ask for (%08X) was left out.",
                    token);
    return;
  }
  LogErrorMessage(nullptr, "", 0, "A cover page printed for a render that no longer waits for it (%08X) was left out.",
                  token);
}

// The render's outcome; false when it no longer waits (it ended while its page was written).
bool SettleRender(uint32_t token, bool written) {
  std::lock_guard<std::mutex> lock(g_print_mode_mutex);
  auto it = FindRequestLocked(token);
  if (it == g_print_requests.end()) return false;
  it->outcome = written ? CapturePrintOutcome::Written : CapturePrintOutcome::Failed;
  UpdatePrintModeLocked();
  return true;
}

}  // namespace

void PrintCaptureThreadProc() {
  using tarvix::CaptureCoverPrint;
  using tarvix::CaptureProducedFax;
  CaptureProducedFax.store(0);
  if (!TakePrinterStream(g_Paths.QlFaxPortFile, g_Paths.QlFaxContoFaxFile)) return;

  uint32_t token = 0;
  {
    faximage::FileSource head;
    if (head.Open(g_Paths.QlFaxContoFaxFile)) token = PrinterStreamToken(head);
    head.Close();  // a stream that cannot be opened is reported by CaptureFile
  }
  CaptureOptions options;
  options.addWhite = g_Settings.AddWhiteToBottomOfPrintToFaxPage.load();
  std::string output;
  const StreamOwner owner = OwnerOfToken(token, &output);
  if (owner == StreamOwner::EndedRender || owner == StreamOwner::UnknownRender) {
    LogLeftOutPage(token, owner);
    return;
  }
  options.printMode = owner == StreamOwner::WaitingRender;
  if (!options.printMode) output = NextCaptureDcxName(g_Paths.FaxOutDir);

  const bool captured = CaptureFile(g_Paths.QlFaxContoFaxFile, output, options);
  if (options.printMode && !SettleRender(token, captured)) {
    LogLeftOutPage(token, StreamOwner::EndedRender);
    return;
  }
  if (!captured) return;
  tarvix::SetCapturedFileName(output);
  CaptureCoverPrint.store(options.printMode ? 1 : 0);
  CaptureProducedFax.store(1);
}

}  // namespace tarvix
