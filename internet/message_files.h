// Editing the e-mail message files, without Qt: the merge-field codes, the image tags of
// HTML messages (with the size read from a GIF or JPEG header), the path/URL converters
// that the tags and the MIME composer use, saving a message through its ".tmp" twin, and
// which editor program opens a message file.
//
//   std::string tag; BuildImageTagText(path, true, &tag, &error);   // <IMG SRC="file:///..." ...>
//   char buf[1024] = "/srv/img/a.gif"; PathToFileUrl(buf, sizeof buf);   // "file:////srv/img/a.gif"
//   MessageSaveResult r = SaveMessageFile(path, text);
//   std::string cmd = EditorForMessage(file, textEditor, htmlEditor);
#pragma once

#include <cstddef>
#include <string>

namespace tarvix::internet {

struct MergeField {
  const char* label;
  const char* code;
};
inline constexpr int kMergeFieldCount = 21;
extern const MergeField kMergeFields[kMergeFieldCount];

inline constexpr size_t kMessageEditLimit = 30643;  // bytes (UTF-8) the editor saves at most

// "file:///" in front, every '\' turned into '/'. 0 (text unchanged) when it already
// starts with "file:///" or "file://", when it is longer than 252 characters, or when the
// result would not fit in size.
int PathToFileUrl(char* text, size_t size);
// The reverse: a leading "file:///" or "file://" (any case) removed, every '/' turned
// into '\'. 0 (unchanged) when the text or the rest is 4 characters or shorter, longer
// than 260 beyond the 8-character prefix, or would not fit.
int FileUrlToPath(char* text, size_t size);

// The IMG tag (embedded) or BACKGROUND attribute of an image file: 1 with *tag set, 0 with
// *error set to the message text ("Could not open file:\n%s" ...).
int BuildImageTagText(const std::string& path, bool embedded, std::string* tag, std::string* error);

// The temporary twin of a message file: its extension replaced by ".tmp" (appended when
// the name has no '.').
std::string MessageTempPath(const std::string& path);

enum class MessageSaveResult { kSaved, kCannotCreate, kShortWrite, kTooLong };
// Writes text to the twin, then renames it over the message file in one step. A text of
// more than kMessageEditLimit bytes (UTF-8) is refused whole (kTooLong), never cut. A
// failure leaves the message file as it was.
MessageSaveResult SaveMessageFile(const std::string& path, const std::string& text);
// The messages of a failed save ("Could not create message file:\n%s\nCheck hard-drive." ...);
// text_bytes is the refused text's size, for kTooLong.
std::string MessageSaveErrorText(MessageSaveResult r, const std::string& path, size_t text_bytes = 0);

// True when the file is HTML for the editors: ".htm" followed by at most one character.
bool IsHtmlMessageFile(const std::string& path);
// The editor program for the message file: the HTML or the text editor; "notepad" (any
// case, with or without ".exe") stands for the desktop's own text editor.
std::string EditorForMessage(const std::string& path, const std::string& text_editor, const std::string& html_editor);
// The desktop's text editor: $TARVIX_TEXT_EDITOR when installed; else "" when xdg-open is there
// (the file is opened with the desktop's own choice); else the first installed of
// gnome-text-editor, gedit, kate, kwrite, mousepad, xed, pluma, leafpad; "" when none.
std::string DesktopTextEditor();

}  // namespace tarvix::internet
