// The user's e-mail message file as any bytes (text or HTML with merge fields and picture
// tags) composed for a recipient record that is also any bytes: composing ends, the
// subject stays within 255 characters without line breaks, and merging is bounded by the
// fields' sizes.
//   byte 0: bit 0 HTML; bytes 1..n up to the first NUL: the recipient record; the rest the message.
#include <cstdint>
#include <string>

#include "internet/mail_log.h"
#include "internet/mime_composer.h"
#include "shell/utils.h"
#include "tests/fuzz/fuzz_scratch.h"

using namespace tarvix;
using namespace tarvix::internet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFolder dir("message-file-fuzz");
  static bool ready = false;
  if (!ready) {
    fuzz::WriteBytes(dir / "fax.tif", std::string(300, 'B'));
    ready = true;
  }
  if (size < 1 || size > 16384) return 0;
  const bool html = data[0] & 1;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t nul = rest.find('\0');
  const std::string record = rest.substr(0, nul);
  const std::string message = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
  const std::string path = dir / (html ? "m.htm" : "m.txt");
  fuzz::WriteBytes(path, message);
  FaxEvent ev = NewFaxEvent();
  ev.Flags = kEventByEmail;
  SafeStrCpy(ev.FaxNumber, record.c_str(), sizeof ev.FaxNumber);
  SafeStrCpy(ev.Subject, record.c_str(), sizeof ev.Subject);
  ComposeRequest req{0, dir.dir, path, dir / "fax.tif", &ev, nullptr};
  MailReport report;
  ComposedMessage msg;
  const int type = ComposeMessage(req, report, &msg);
  fuzz::Check(type == 0 || type == 2 || type == 3);
  if (type == 0) {
    fuzz::Check(msg.subject.size() <= 255);
    fuzz::Check(msg.subject.find_first_of("\r\n") == std::string::npos);
  }
  // Merging alone: every tag is replaced by a bounded field, so the text grows at most by
  // the fields' size for each tag.
  RecipientFields fields;
  ParseRecipientRecord(record, &fields);
  const std::string merged = ReplaceMergeFields(message, fields, MergeTimeNow());
  fuzz::Check(merged.size() <= message.size() * (kRecipientFieldSize + 16) + 16);
  return 0;
}
