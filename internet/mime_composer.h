// The message of one e-mail send: the user's message file (text or HTML) with its merge
// fields replaced for the recipient, the pictures an HTML message refers to as inline
// parts with Content-IDs, and the fax file as a base64 attachment, composed through the
// temporary files of the mail slot ("<tmp>/<slot>attach.tmp", "images.tmp", "msg.tmp",
// "merged.tmp", "ffte.txt"), and the header lines and body streaming that follow DATA.
//
//   internet::ComposeRequest req{slot, config.tmp_dir, config.message_file, fax_path, &event};
//   internet::ComposedMessage msg;
//   int type = internet::ComposeMessage(req, report, &msg);  // 0, or the report type 2/3
//   std::string head = internet::BuildHeaderLines(msg, config);   // Message-Id .. Subject
//   internet::StreamComposedBody(msg, send_fn, abort, &step);     // dot-stuffed, flowed
//
// Layouts: text = mixed{text/plain format=flowed, attachment}; HTML = mixed{alternative
// {text/html}, attachment}; HTML with pictures = mixed{related{alternative{text/html},
// pictures}, attachment}.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internet/mail_config.h"
#include "internet/mail_log.h"
#include "internet/net_socket.h"
#include "shell/faxevent.h"

namespace tarvix::internet {

inline constexpr const char* kMixedBoundary = "==MixedBoundary==";
inline constexpr const char* kAlternativeBoundary = "==AlternativeBoundary==";
inline constexpr const char* kRelatedBoundary = "==RelatedBoundary==";
inline constexpr size_t kMsgLineBreakAt = 78;
inline constexpr size_t kRecipientFieldSize = 129;  // each field holds 128 bytes at most
inline constexpr size_t kRecipientRecordSize = 1024;

enum class MessageKind { Text = 1, Html = 2 };
// HTML when the part after the last dot is "htm" or "html" (case-blind), else text.
MessageKind MessageKindOf(const std::string& path);

// The recipient's fields, from the event's e-mail field (an address, "Name <address>",
// or a CSV line "to","mf1",...,"mf10"). Each is bounded to 128 bytes and holds no CR/LF.
struct RecipientFields {
  std::string to;       // the To text
  std::string rcpt;     // "<address>" of RCPT TO
  std::string mf[10];   // MF1..MF10
  std::string first_name, last_name, whole_name;
  std::string email;    // the RCPT address without its brackets
};
void ParseRecipientRecord(const std::string& record, RecipientFields* out);

// Pieces of the local time for the date tags.
struct MergeTime {
  std::string weekday, day, month, year, time;  // "Sat", "05", "Dec", "2026", "13:45:10"
};
MergeTime MergeTimeNow();
// Replaces every known "[%$%..]" tag (case-blind, the closing ']' within 13 characters).
std::string ReplaceMergeFields(const std::string& text, const RecipientFields& fields, const MergeTime& time);

// Base64 of a file's bytes in lines of 76 characters, each ended by CR LF.
std::string Base64Lines(const std::vector<uint8_t>& data);

struct ComposeRequest {
  int slot = 0;
  std::string tmp_dir;
  std::string message_file;  // unused for a forwarded received fax
  std::string fax_path;
  const FaxEvent* event = nullptr;
  const CancelToken* abort = nullptr;  // stops the encoding
};

struct ComposedMessage {
  MessageKind kind = MessageKind::Text;
  std::string merged_path;
  int pictures = 0;
  RecipientFields fields;
  std::string subject;  // merged, at most 255 characters, trimmed, no CR/LF
};

// Builds the temporary files. 0 when done; else the report type (2 message file read,
// 3 files and memory) after its message went into the report.
int ComposeMessage(const ComposeRequest& request, MailReport& report, ComposedMessage* out);

// "Message-Id: <secs.ms" "BREL@-" base64(address) ">\r\n"; unique within the process.
std::string BuildMessageIdHeader(const std::string& address);
// "Date: Sat, 05 Dec 2026 13:45:10 GMT" of the current UTC time, then suffix.
std::string FormatDateHeader(const char* suffix);
// The header lines sent after DATA: Message-Id, Date, To, From, Subject. A subject or a
// display name with bytes above 127 goes as RFC 2047 encoded words (UTF-8, base64);
// pure ASCII stays byte for byte.
std::string BuildHeaderLines(const ComposedMessage& message, const MailConfig& config);
// A header text as it goes on the wire: ASCII as it is, anything else as encoded words
// "=?UTF-8?B?...?=" of at most 45 bytes each (no character cut), folded with CR LF and a
// blank between them.
std::string EncodeHeaderText(const std::string& text);

// SMTP dot-stuffing of a byte stream cut anywhere: a '.' at the start of a line gets a
// second '.' in front, also when the line starts at the edge of a block.
class DotStuffer {
 public:
  std::string Process(std::string_view block);
  // The same, appended to out.
  void Append(std::string_view block, std::string* out);

 private:
  bool at_line_start_ = true;
};

// One hard line of the text message as format=flowed lines: trailing blanks removed,
// soft breaks after a blank so that no line passes width characters (the blank
// included), a word that starts with "http://", "https://" or "www." is never cut, a
// longer word is cut hard; lines that begin with a blank, ">" or "From " are space-stuffed.
std::vector<std::string> FlowLine(const std::string& line, size_t width = kMsgLineBreakAt);

// Streams the composed body (after the header lines) through send, dot-stuffed; the text
// part of a text message is sent format=flowed. send returns 0 or an error; *failed_step
// gets the step named in the failure message (1, 2 text; 5 HTML). Returns 0 or send's error
// (10004 when aborted).
int StreamComposedBody(const ComposedMessage& message, const std::function<int(std::string_view)>& send,
                       const CancelToken* abort, int* failed_step);

}  // namespace tarvix::internet
