// The line record (a virtual fax line's dialogue and far-end results) and its helpers.
#include "tools/virtual_fax_line.h"

#include <cstdio>
#include <string>
#include <vector>

#include <spandsp.h>

namespace tarvix::testtools {

// ---------------------------------------------------------------------------------------------
// LineRecord

LineRecord::~LineRecord() {
  if (log_) std::fclose(log_);
}

// Any earlier log is closed first. An empty path turns logging off, and if fopen fails log_ stays
// null and logging silently stops.
void LineRecord::setLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (log_) std::fclose(log_);
  log_ = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
}

void LineRecord::add(DialogueEntry entry) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (log_) {
      // Each entry is formatted on its own as it arrives, so the file gets the same layout as
      // formatDialogue over the whole record. The flush keeps the file readable if the test
      // process dies.
      std::string line = formatDialogue({entry});
      std::fputs(line.c_str(), log_);
      std::fflush(log_);
    }
    entries_.push_back(std::move(entry));
  }
  cv_.notify_all();
}

std::vector<DialogueEntry> LineRecord::entries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return entries_;
}

void LineRecord::setFarResult(const FarFaxResult& r) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    far_ = r;
  }
  cv_.notify_all();
}

FarFaxResult LineRecord::farResult() const {
  std::lock_guard<std::mutex> lock(mu_);
  return far_;
}

// The predicate is run again on every notify and scans from `from`, optionally only entries from
// one source. It returns the index of the first match, or -1 when the time-out passes without one.
// Passing a previous result + 1 as `from` finds the next occurrence.
int LineRecord::waitFor(std::string_view needle, std::chrono::milliseconds timeout,
                        const DialogueEntry::Source* source, size_t from) const {
  std::unique_lock<std::mutex> lock(mu_);
  int found = -1;
  auto test = [&] {
    for (size_t i = from; i < entries_.size(); ++i) {
      if (source && entries_[i].source != *source) continue;
      if (entries_[i].text.find(needle) != std::string::npos) {
        found = static_cast<int>(i);
        return true;
      }
    }
    return false;
  };
  cv_.wait_for(lock, timeout, test);
  return found;
}

bool LineRecord::waitForFarFinished(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  // recordFarFaxStart clears finished, so this waits for the end of the current call.
  return cv_.wait_for(lock, timeout, [&] { return far_.finished; });
}

// calls is kept and incremented, while the other per-call results are reset. bitRate, ecm and
// remoteIdent keep the previous call's values until recordFarFaxEnd writes them.
void recordFarFaxStart(LineRecord& record) {
  FarFaxResult r = record.farResult();
  r.calls += 1;
  r.finished = false;
  r.completionCode = -1;
  r.completionText.clear();
  r.pagesReceived = r.pagesSent = 0;
  r.receivedTiff.clear();
  record.setFarResult(r);
}

std::string recordFarFaxEnd(LineRecord& record, t30_state_t* t30, int code, const std::string& receiveTiff) {
  t30_stats_t stats{};
  t30_get_transfer_statistics(t30, &stats);
  FarFaxResult r = record.farResult();
  r.finished = true;
  r.completionCode = code;
  r.completionText = t30_completion_code_to_str(code);
  r.pagesReceived = stats.pages_rx;
  r.pagesSent = stats.pages_tx;
  r.bitRate = stats.bit_rate;
  r.ecm = stats.error_correcting_mode != 0;
  const char* ident = t30_get_rx_ident(t30);
  r.remoteIdent = ident ? ident : "";
  // Trims surrounding spaces: "  1234 " becomes "1234". For an all-space ident, the first erase
  // empties the string and npos + 1 wraps to 0, so the second erase is harmless.
  r.remoteIdent.erase(0, r.remoteIdent.find_first_not_of(' '));
  r.remoteIdent.erase(r.remoteIdent.find_last_not_of(' ') + 1);
  // The TIFF path is recorded only when at least one page arrived.
  r.receivedTiff = stats.pages_rx > 0 ? receiveTiff : "";
  record.setFarResult(r);
  char buf[160];
  std::snprintf(buf, sizeof buf, "far fax done: %d (%s), pages received %d, sent %d, %d bit/s", code,
                r.completionText.c_str(), r.pagesReceived, r.pagesSent, r.bitRate);
  return buf;
}

std::string formatDialogue(const std::vector<DialogueEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    char head[48];
    // Any source other than Dte or Modem is tagged LINE.
    const char* src = e.source == DialogueEntry::Source::Dte     ? "DTE>"
                      : e.source == DialogueEntry::Source::Modem ? "MDM<"
                                                                 : "LINE";
    // Writes seconds with three decimals in a 10-wide field, then the station and the tag. ms 1500
    // at station 0 from the DTE gives "     1.500 0 DTE> ".
    std::snprintf(head, sizeof head, "%10.3f %d %s ", e.ms / 1000.0, e.station, src);
    out += head;
    out += e.text;
    out += '\n';
  }
  return out;
}

}  // namespace tarvix::testtools
