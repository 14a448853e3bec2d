#include "coverpage/rtf_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "coverpage/codepage.h"
#include "platform/owned_fd.h"

namespace tarvix::coverpage {

namespace {

// A group's destination decides where its text and words go; child groups inherit it, with the
// changes made in Push.
enum class Dest {
  Normal,       // page text
  Skip,         // nothing of it is kept
  FontTable,
  ColourTable,
  Pict,
  Object,       // inside an embedded object: its words and data are kept only as raw bytes
  ObjectResult, // the object's \result: its picture is what the object shows
  ObjClass,
  ListTable,
  List,
  ListLevel,
  ListOverrideTable,
  ListOverride,
  Pn,
};

// Per-group state, copied from the parent on '{' and dropped on '}', so formatting set inside a
// group ends with that group.
struct State {
  Dest dest = Dest::Normal;
  bool opened = false;   // this group's destination word opened `openedAs` (finish it when it ends)
  Dest openedAs = Dest::Normal;
  bool star = false;     // \* seen: the next control word names an optional destination
  CharFormat cf;
  ParaFormat pf;
  int uc = 1;
  // Offset of the group's '{'. It is used to cut an object's raw bytes and to tell whether \object
  // is the group's first word.
  size_t openPos = 0;
  int object = -1;       // the object that this group belongs to
};

// Longer control words are cut to 32 letters; kMaxTabs bounds the \tx stops a paragraph keeps.
constexpr size_t kMaxWordLength = 32;
constexpr size_t kMaxTabs = 64;

// Destinations that hold nothing of the page.
const std::unordered_set<std::string_view>& SkippedDestinations() {
  // Entering any of these sets the group's destination to Skip, and every group inside it inherits
  // the Skip.
  static const std::unordered_set<std::string_view> s = {
      "stylesheet", "info",      "header",      "footer",      "headerl",    "headerr",   "headerf",
      "footerl",    "footerr",   "footerf",     "footnote",    "pntext",     "listtext",  "xe",
      "tc",         "txe",       "rxe",         "annotation",  "atnid",      "atnauthor", "fldinst",
      "nonshppict", "objdata",   "leveltext",   "levelnumbers", "listname",  "panose",    "falt",
      "fontemb",    "fontfile",  "template",    "title",       "subject",    "author",    "operator",
      "keywords",   "comment",   "doccomm",     "company",     "pntxta",     "pntxtb",    "pnseclvl",
      "bkmkstart",  "bkmkend",   "generator",   "themedata",   "colorschememapping", "latentstyles",
      "datastore",  "xmlnstbl",  "revtbl",      "rsidtbl",     "userprops",  "docvar",    "filetbl",
      "pgdsctbl",   "mmathPr",   "objalias",    "objsect",     "objname",    "shpinst",   "picprop",
      "blipuid",    "headerfirst", "footerfirst", "ftnsep",    "ftnsepc",    "ftncn",     "aftnsep",
      "aftnsepc",   "aftncn",    "wgrffmtfilter", "listpicture", "pgptbl",  "protusertbl", "ud",
  };
  return s;
}

bool IsUnderlineOn(std::string_view w) {
  static const std::unordered_set<std::string_view> s = {
      "ul",      "uld",     "uldash",  "uldashd", "uldashdd", "uldb",     "ulhwave",    "ulldash", "ulth",
      "ulthd",   "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash", "ululdbwave", "ulw", "ulwave"};
  return s.count(w) != 0;
}

// Returns 0 for an unknown word, which DocumentWord takes as no character; \cell reads as a tab.
uint32_t NamedCharacter(std::string_view w) {
  static const std::unordered_map<std::string_view, uint32_t> m = {
      {"tab", '\t'},         {"line", '\n'},        {"cell", '\t'},        {"emdash", 0x2014},
      {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},    {"rquote", 0x2019},
      {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003},   {"enspace", 0x2002},
      {"qmspace", 0x2005},   {"zwj", 0x200D},       {"zwnj", 0x200C},      {"ltrmark", 0x200E},
      {"rtlmark", 0x200F}};
  auto it = m.find(w);
  return it == m.end() ? 0 : it->second;
}

// -1 marks a non-hex character. It ends a \' escape, and in picture hex it is skipped.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code pages a document may name: all keep ASCII as it is, so the words and the
// ASCII text around the escapes read the same in each.
bool IsKnownCodePage(int cp) {
  // A code page not in this list leaves the document's code page as it was.
  switch (cp) {
    case 437: case 850: case 852: case 855: case 857: case 860: case 861: case 862: case 863:
    case 864: case 865: case 866: case 869: case 874: case 932: case 936: case 949: case 950:
    case 1250: case 1251: case 1252: case 1253: case 1254: case 1255: case 1256: case 1257:
    case 1258: case 10000:
      return true;
    default:
      return false;
  }
}

// The numbering of a list level (\levelnfc): 1 and 2 upper and lower roman, 3 and 4
// upper and lower letters; every other counting style is shown with digits.
NumberStyle StyleOfLevelNumber(int32_t nfc) {
  switch (nfc) {
    case 1: return NumberStyle::UpperRoman;
    case 2: return NumberStyle::LowerRoman;
    case 3: return NumberStyle::UpperLetter;
    case 4: return NumberStyle::LowerLetter;
    default: return NumberStyle::Decimal;
  }
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One-pass parser over in_ that writes into *doc_. It holds the position, the group stack and the
// entry being built for each table. Run is its only public method and consumes the input as it
// goes.
class Reader {
 public:
  Reader(std::string_view in, RtfDocument* doc) : in_(in), doc_(doc) {}

  RtfReadError Run() {
    while (pos_ < in_.size() && !done_ && error_ == RtfReadError::None) {
      char c = in_[pos_];
      if (c == '{') {
        Flush();
        ucSkip_ = 0;
        Push();
        ++pos_;
      } else if (c == '}') {
        Flush();
        ucSkip_ = 0;
        Pop(pos_);
        ++pos_;
      } else if (c == '\\') {
        Control();
      } else {
        ++pos_;
        if (c == '\r' || c == '\n') continue;
        if (ucSkip_ > 0) {
          --ucSkip_;
          continue;
        }
        TextByte(static_cast<uint8_t>(c));
      }
    }
    // On error the half-built document is left as it is; ReadCoverPage clears it.
    if (error_ != RtfReadError::None) return error_;
    // A file that ends inside groups: close them where the data ends.
    Flush();
    // Set before the closing pops, so an object cut off by the end of the data is dropped rather
    // than kept with bytes it never closed.
    atEnd_ = true;
    while (!stack_.empty() && !done_) Pop(in_.size() - 1);
    // Makes sure the returned document has at least one paragraph when no group closing ended one.
    if (doc_->paragraphs.empty()) doc_->paragraphs.emplace_back();
    return RtfReadError::None;
  }

 private:
  State& Top() { return stack_.back(); }

  void Push() {
    // kRtfMaxDepth bounds the stack; the error ends Run at its next loop test.
    if (stack_.size() >= static_cast<size_t>(kRtfMaxDepth)) {
      error_ = RtfReadError::TooDeep;
      return;
    }
    // The new group copies its parent's state (or the defaults at the top). The opening flags and
    // \* are reset so they apply only to the group that set them.
    State s = stack_.empty() ? State{} : Top();
    s.opened = false;
    s.openedAs = Dest::Normal;
    s.star = false;
    s.openPos = pos_;
    // Groups inside a picture carry no picture data; inside a table entry they continue it.
    if (s.dest == Dest::Pict || s.dest == Dest::Pn || s.dest == Dest::ColourTable) s.dest = Dest::Skip;
    stack_.push_back(s);
  }

  // closePos is the offset of the '}', or of the last byte when the input ends inside groups.
  void Pop(size_t closePos) {
    if (stack_.empty()) {
      done_ = true;
      return;
    }
    // Closing the outermost group ends the last paragraph and the parse; bytes after it are never
    // read.
    if (stack_.size() == 1) {
      EndParagraph(Top());
      stack_.pop_back();
      done_ = true;
      return;
    }
    State s = Top();
    stack_.pop_back();
    // A font entry in its own group, such as {\f0 ...}, is committed when that group closes, even
    // without a ';'.
    if (s.dest == Dest::FontTable) CommitFont();
    // Only the group whose word opened a destination finishes it; children inherit the destination
    // but not the opened flag.
    if (!s.opened) return;
    // A later word may have turned the group's dest to Skip; what it opened still ends here.
    switch (s.openedAs) {
      case Dest::Pict:
        CommitPicture();
        break;
      case Dest::Object: {
        // An object counts as page content, so table words after it are refused.
        bodyStarted_ = true;
        if (atEnd_) {
          // An object cut off by the end of the file has no whole group to keep.
          doc_->objects.pop_back();
          break;
        }
        RtfObject& obj = doc_->objects[static_cast<size_t>(s.object)];
        // raw runs from the '{' to the '}' inclusive. For example, openPos 100 and closePos 250
        // keep 151 bytes.
        obj.raw = std::string(in_.substr(s.openPos, closePos - s.openPos + 1));
        RtfRun run;
        // Top() is now the parent, so the object's run takes the character format around the
        // object group.
        run.format = Top().cf;
        run.object = s.object;
        para_.runs.push_back(run);
        break;
      }
      case Dest::List:
        // A list's first-level kind is stored under its \listid; a list without one is stored
        // under -1.
        listKinds_[listId_] = listKind_;
        break;
      case Dest::Pn:
        // The \pn numbering goes into the enclosing group's paragraph format, where the next \par
        // picks it up.
        ApplyPn(Top().pf);
        break;
      case Dest::ListOverride:
        // Maps the override's \ls number to its \listid; an override without \ls is dropped.
        if (overrideLs_ >= 0) overrideList_[overrideLs_] = overrideId_;
        break;
      default:
        break;
    }
  }

  // Handles what follows a backslash: a control word with an optional signed number and one
  // delimiting space, a \'hh escape, or a control symbol.
  void Control() {
    ++pos_;  // the backslash
    if (pos_ >= in_.size()) return;
    char c = in_[pos_];
    if (IsLetter(c)) {
      size_t start = pos_;
      wordStart_ = pos_ - 1;
      while (pos_ < in_.size() && IsLetter(in_[pos_])) ++pos_;
      // Only the first kMaxWordLength letters form the word, but all the letters are consumed.
      std::string_view word = in_.substr(start, std::min(pos_ - start, kMaxWordLength));
      bool hasParam = false;
      bool negative = false;
      int64_t value = 0;
      // A '-' belongs to the word only when a digit follows it.
      if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && in_[pos_ + 1] >= '0' &&
          in_[pos_ + 1] <= '9') {
        negative = true;
        ++pos_;
      }
      while (pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9') {
        hasParam = true;
        // Once the value reaches 1e11, further digits are consumed but not added, so it cannot
        // overflow. It is then clamped to int32; for example, \li99999999999 gives INT32_MAX.
        if (value < 100000000000LL) value = value * 10 + (in_[pos_] - '0');
        ++pos_;
      }
      // A space after the word or its number is a delimiter, not text.
      if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
      if (negative) value = -value;
      if (value > INT32_MAX) value = INT32_MAX;
      if (value < INT32_MIN) value = INT32_MIN;
      int32_t param = static_cast<int32_t>(value);
      // Text before the word is decoded under the format in force before the word changes it.
      Flush();
      if (word == "bin") {
        Binary(hasParam ? value : 0);
        return;
      }
      if (ucSkip_ > 0) {
        --ucSkip_;
        return;
      }
      Word(word, hasParam, param);
      return;
    }
    if (c == '\'') {
      ++pos_;
      int v = 0;
      int digits = 0;
      // At most two hex digits are read. A \' with no digits adds nothing but still counts against
      // the fallback.
      while (digits < 2 && pos_ < in_.size() && HexValue(in_[pos_]) >= 0) {
        v = v * 16 + HexValue(in_[pos_]);
        ++pos_;
        ++digits;
      }
      if (ucSkip_ > 0) {
        --ucSkip_;
        return;
      }
      if (digits > 0) HexByte(static_cast<uint8_t>(v));
      return;
    }
    // A control symbol: the single character after the backslash.
    ++pos_;
    Flush();
    if (ucSkip_ > 0) {
      --ucSkip_;
      return;
    }
    Symbol(c);
  }

  void Binary(int64_t n) {
    // The length must not be negative, must stay within kRtfMaxBinLength, and must fit in the
    // input after pos_, which keeps pos_ inside in_.
    if (n < 0 || static_cast<uint64_t>(n) > kRtfMaxBinLength || static_cast<uint64_t>(n) > in_.size() - pos_) {
      error_ = RtfReadError::BadBinary;
      return;
    }
    std::string_view data = in_.substr(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    if (ucSkip_ > 0) {
      --ucSkip_;
      return;
    }
    // Raw bytes reach the picture only directly in a \pict group, and a half hex byte before them
    // is discarded.
    if (!stack_.empty() && Top().dest == Dest::Pict) {
      nibble_ = -1;
      pict_.data.insert(pict_.data.end(), data.begin(), data.end());
    }
  }

  // ---- text ----

  bool KeepsText(Dest d) const { return d == Dest::Normal || d == Dest::FontTable || d == Dest::ObjClass; }

  // Routes one byte by destination. In a picture, hex pairs go into pict_. In the colour table,
  // each ';' ends an entry. In the font table and page text, bytes gather in pending_ for Flush.
  // Any other destination drops the byte.
  void TextByte(uint8_t b) {
    if (stack_.empty()) return;
    State& st = Top();
    switch (st.dest) {
      case Dest::Pict: {
        int h = HexValue(static_cast<char>(b));
        if (h < 0) return;
        // Hex digits pair with the high nibble first, and non-hex bytes such as spaces between
        // pairs are skipped: "8 9" gives 0x89.
        if (nibble_ < 0) {
          nibble_ = h;
        } else {
          pict_.data.push_back(static_cast<uint8_t>(nibble_ << 4 | h));
          nibble_ = -1;
        }
        return;
      }
      case Dest::ColourTable:
        if (b == ';') {
          // An entry with no \red, \green or \blue, such as the leading ';', is the automatic
          // colour.
          if (!colourHasPart_) colour_.isAuto = true;
          doc_->colours.push_back(colour_);
          colour_ = RtfColour{};
          colourHasPart_ = false;
        }
        return;
      case Dest::FontTable:
        if (b == ';') {
          // The name's bytes are decoded before the ';' commits the font.
          Flush();
          CommitFont();
          return;
        }
        if (b < 0x20) return;
        pending_.push_back(static_cast<char>(b));
        return;
      case Dest::Normal:
      case Dest::ObjClass:
        // A tab is added as its own text, outside the code-page decoding; pending bytes go first
        // to keep the order.
        if (b == '\t') {
          Flush();
          DropHighSurrogate();
          AppendText("\t");
          return;
        }
        if (b < 0x20) return;
        pending_.push_back(static_cast<char>(b));
        return;
      default:
        return;
    }
  }

  // A \'hh byte is text only in destinations that keep text. It joins pending_, so a two-byte
  // character written as two escapes decodes as one.
  void HexByte(uint8_t b) {
    if (stack_.empty() || !KeepsText(Top().dest)) return;
    if (b == '\t') {
      TextByte(b);
      return;
    }
    if (b < 0x20) return;
    pending_.push_back(static_cast<char>(b));
  }

  // Font table text uses the charset of the font being read; other text uses that of the current
  // font, or of \deff when none is set. The document's code page is the fallback handed to
  // CodePageOfCharset.
  int CodePageForText() {
    const State& st = Top();
    int charset = -1;
    if (st.dest == Dest::FontTable) {
      // A symbol font's name is plain text in the document's code page.
      charset = font_.charset == 2 ? -1 : font_.charset;
    } else {
      int number = st.cf.font >= 0 ? st.cf.font : doc_->defaultFont;
      if (const RtfFont* f = doc_->FindFont(number)) charset = f->charset;
    }
    return CodePageOfCharset(charset, doc_->codePage);
  }

  // Decodes pending_ as one piece and clears it. In a destination that keeps no text the bytes are
  // simply discarded.
  void Flush() {
    if (pending_.empty()) return;
    if (!stack_.empty() && KeepsText(Top().dest)) {
      DropHighSurrogate();
      std::string utf8;
      decoder_.Decode(CodePageForText(), pending_, &utf8);
      AppendText(utf8);
    }
    pending_.clear();
  }

  // Page text extends the last run when that run is text with the same format; otherwise it starts
  // a new run. Picture and object runs are never extended.
  void AppendText(const std::string& utf8) {
    if (utf8.empty() || stack_.empty()) return;
    State& st = Top();
    switch (st.dest) {
      case Dest::Normal:
        bodyStarted_ = true;
        if (!para_.runs.empty() && para_.runs.back().picture < 0 && para_.runs.back().object < 0 &&
            para_.runs.back().format == st.cf) {
          para_.runs.back().text += utf8;
        } else {
          RtfRun run;
          run.format = st.cf;
          run.text = utf8;
          para_.runs.push_back(std::move(run));
        }
        break;
      case Dest::FontTable:
        // A name holds no tabs or other control characters.
        if (fontOpen_) {
          // Text read before the first \f of the table opens an entry is dropped.
          for (char c : utf8) {
            if (static_cast<uint8_t>(c) >= 0x20) font_.name.push_back(c);
          }
        }
        break;
      case Dest::ObjClass:
        // Class name text goes to the object whose group this is, when there is one.
        if (st.object >= 0) doc_->objects[static_cast<size_t>(st.object)].className += utf8;
        break;
      default:
        break;
    }
  }

  void CodePoint(uint32_t cp) {
    if (cp < 0x20 && cp != '\t' && cp != '\n') return;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (highSurrogate_) AppendCodePoint(0xFFFD);
      highSurrogate_ = cp;
      return;
    }
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      if (highSurrogate_) {
        uint32_t full = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (cp - 0xDC00);
        highSurrogate_ = 0;
        AppendCodePoint(full);
      } else {
        AppendCodePoint(0xFFFD);
      }
      return;
    }
    if (highSurrogate_) {
      highSurrogate_ = 0;
      AppendCodePoint(0xFFFD);
    }
    AppendCodePoint(cp);
  }

  // A high surrogate followed by anything but its low half stands for a broken character.
  void DropHighSurrogate() {
    if (!highSurrogate_) return;
    highSurrogate_ = 0;
    AppendCodePoint(0xFFFD);
  }

  // Encodes straight to UTF-8, bypassing pending_; Control flushes before any word or symbol gets
  // here, so the text stays in order.
  void AppendCodePoint(uint32_t cp) {
    std::string s;
    AppendUtf8(cp, &s);
    AppendText(s);
  }

  // ---- paragraphs ----

  void EndParagraph(const State& st) {
    // The paragraph takes the paragraph format in force at its end, and markFormat records the
    // character format there.
    DropHighSurrogate();
    bodyStarted_ = true;
    para_.format = st.pf;
    para_.markFormat = st.cf;
    doc_->paragraphs.push_back(std::move(para_));
    para_ = RtfParagraph{};
  }

  // ---- tables ----

  void CommitFont() {
    // Only an entry opened by \f is added. Spaces around the name are trimmed, so a name of only
    // spaces becomes empty.
    if (!fontOpen_) return;
    size_t b = font_.name.find_first_not_of(' ');
    size_t e = font_.name.find_last_not_of(' ');
    font_.name = b == std::string::npos ? std::string() : font_.name.substr(b, e - b + 1);
    doc_->fonts.push_back(font_);
    font_ = RtfFont{};
    fontOpen_ = false;
  }

  void CommitPicture() {
    // A \pict without a type word is dropped. In an object's \result the first picture becomes the
    // object's image, and later ones are discarded.
    if (pictHasType_) {
      if (pictObject_ >= 0) {
        RtfObject& obj = doc_->objects[static_cast<size_t>(pictObject_)];
        if (!obj.result) obj.result = std::move(pict_);
      } else {
        // Top() is the group around the \pict: a picture in page text becomes a run, and anywhere
        // else it is dropped.
        if (Top().dest == Dest::Normal) {
          bodyStarted_ = true;
          doc_->pictures.push_back(std::move(pict_));
          RtfRun run;
          run.format = Top().cf;
          run.picture = static_cast<int>(doc_->pictures.size() - 1);
          para_.runs.push_back(run);
        }
      }
    }
    // Reset in every case so the next \pict starts clean.
    pict_ = RtfPicture{};
    pictHasType_ = false;
    pictObject_ = -1;
    nibble_ = -1;
  }

  // ---- control words ----

  // A destination word: true when it was one (the group's dest changed or stays).
  bool Destination(std::string_view w) {
    State& st = Top();
    auto open = [&](Dest d) {
      st.dest = d;
      st.opened = true;
      st.openedAs = d;
    };
    // Skipped names win over every other rule, even inside the tables.
    if (SkippedDestinations().count(w)) {
      st.dest = Dest::Skip;
      return true;
    }
    // A group opens one destination at most; a second one in it is not understood.
    static const std::unordered_set<std::string_view> kOpening = {
        "fonttbl", "colortbl", "pict", "object", "listtable", "list", "listlevel", "listoverridetable",
        "listoverride"};
    if (st.opened && kOpening.count(w)) {
      st.dest = Dest::Skip;
      return true;
    }
    // The document's tables belong to the document, never to an object or a picture.
    static const std::unordered_set<std::string_view> kTables = {"fonttbl", "colortbl", "listtable",
                                                                 "listoverridetable"};
    // Tables are read only at document level and before page content; for example, a \fonttbl
    // after the first paragraph is skipped whole.
    if (kTables.count(w) && (st.dest != Dest::Normal || bodyStarted_)) {
      st.dest = Dest::Skip;
      return true;
    }
    if (w == "fonttbl") {
      open(Dest::FontTable);
    } else if (w == "colortbl") {
      open(Dest::ColourTable);
      colour_ = RtfColour{};
      colourHasPart_ = false;
    } else if (w == "pict") {
      // A size below 2 means the outermost group; a picture needs a group of its own.
      if ((st.dest != Dest::Normal && st.dest != Dest::ObjectResult) || stack_.size() < 2) {
        st.dest = Dest::Skip;
        return true;
      }
      // A picture inside an object's \result belongs to that object.
      pictObject_ = st.dest == Dest::ObjectResult ? st.object : -1;
      pict_ = RtfPicture{};
      pictHasType_ = false;
      nibble_ = -1;
      open(Dest::Pict);
    } else if (w == "object") {
      // Kept as bytes only when the group begins with it: "{\object".
      if (st.dest != Dest::Normal || stack_.size() < 2 || wordStart_ != st.openPos + 1) {
        st.dest = Dest::Skip;
        return true;
      }
      // The index is kept in the group's state, so the \objclass and \result groups inside, which
      // copy that state, find their object.
      doc_->objects.emplace_back();
      st.object = static_cast<int>(doc_->objects.size() - 1);
      open(Dest::Object);
    } else if (w == "result") {
      // \result and \objclass count only directly inside an object; anywhere else their group is
      // skipped.
      st.dest = st.dest == Dest::Object ? Dest::ObjectResult : Dest::Skip;
    } else if (w == "objclass") {
      st.dest = st.dest == Dest::Object ? Dest::ObjClass : Dest::Skip;
    } else if (w == "listtable") {
      open(Dest::ListTable);
    } else if (w == "list") {
      // Returning false sends a \list outside a list table on to the ordinary word handling, which
      // ignores it.
      if (st.dest != Dest::ListTable) return false;
      listId_ = -1;
      listKind_ = ListKind{};
      listLevels_ = 0;
      open(Dest::List);
    } else if (w == "listlevel") {
      if (st.dest != Dest::List) return false;
      // Counts levels so that only the first level's numbering words are kept.
      ++listLevels_;
      open(Dest::ListLevel);
    } else if (w == "listoverridetable") {
      open(Dest::ListOverrideTable);
    } else if (w == "listoverride") {
      if (st.dest != Dest::ListOverrideTable) return false;
      overrideId_ = -1;
      overrideLs_ = -1;
      open(Dest::ListOverride);
    } else if (w == "pn") {
      if (st.dest != Dest::Normal) {
        st.dest = Dest::Skip;
        return true;
      }
      // Each \pn group starts from no level, decimal numbering and a start of 1.
      pnLevel_ = PnLevel::None;
      pnStyle_ = NumberStyle::Decimal;
      pnStart_ = 1;
      open(Dest::Pn);
    } else if (w == "shppict" || w == "field" || w == "fldrslt" || w == "shp" || w == "shprslt") {
      // Containers of page content: their text and pictures belong to the page.
    } else {
      return false;
    }
    return true;
  }

  // Order matters. \* applies only to the next word, Skip swallows everything, and destination
  // words are tried before any other. An unknown word after \* skips its group.
  void Word(std::string_view w, bool hasParam, int32_t param) {
    if (stack_.empty()) return;
    State& st = Top();
    bool star = st.star;
    st.star = false;
    if (st.dest == Dest::Skip) return;
    if (Destination(w)) return;
    if (star) {
      Top().dest = Dest::Skip;
      return;
    }
    switch (st.dest) {
      case Dest::FontTable:
        FontWord(w, hasParam, param);
        return;
      case Dest::ColourTable:
        // Colour parts are cut to 8 bits.
        if (w == "red") colour_.red = static_cast<uint8_t>(param), colourHasPart_ = true;
        if (w == "green") colour_.green = static_cast<uint8_t>(param), colourHasPart_ = true;
        if (w == "blue") colour_.blue = static_cast<uint8_t>(param), colourHasPart_ = true;
        return;
      case Dest::Pict:
        PictWord(w, hasParam, param);
        return;
      case Dest::List:
      case Dest::ListLevel:
        if (w == "listid" && st.dest == Dest::List) listId_ = param;
        // Only the first \listlevel of a list decides its kind and start.
        if ((w == "levelnfc" || w == "levelnfcn") && st.dest == Dest::ListLevel && listLevels_ == 1) {
          listKind_.bullet = param == 23;
          listKind_.none = param == 255;
          listKind_.style = StyleOfLevelNumber(param);
        }
        if (w == "levelstartat" && st.dest == Dest::ListLevel && listLevels_ == 1) listKind_.start = param;
        return;
      case Dest::ListOverride:
        if (w == "listid") overrideId_ = param;
        if (w == "ls") overrideLs_ = param;
        return;
      case Dest::Pn:
        PnWord(w, param);
        return;
      case Dest::ListTable:
      case Dest::ListOverrideTable:
        return;
      case Dest::Normal:
      case Dest::Object:
      case Dest::ObjectResult:
      case Dest::ObjClass:
        DocumentWord(w, hasParam, param);
        return;
      case Dest::Skip:
        return;
    }
  }

  // The numbering words of a \pn group; they reach the paragraph when the group ends.
  void PnWord(std::string_view w, int32_t param) {
    // Each word sets one part, and the last word of a kind wins.
    if (w == "pnlvlblt") pnLevel_ = PnLevel::Bullet;
    else if (w == "pnlvlbody") pnLevel_ = PnLevel::Body;
    else if (w == "pnlvlcont") pnLevel_ = PnLevel::Cont;
    else if (w == "pndec" || w == "pncard" || w == "pnord" || w == "pnordt") pnStyle_ = NumberStyle::Decimal;
    else if (w == "pnlcltr") pnStyle_ = NumberStyle::LowerLetter;
    else if (w == "pnucltr") pnStyle_ = NumberStyle::UpperLetter;
    else if (w == "pnlcrm") pnStyle_ = NumberStyle::LowerRoman;
    else if (w == "pnucrm") pnStyle_ = NumberStyle::UpperRoman;
    else if (w == "pnstart") pnStart_ = param;
  }

  // A \pn group without a level word leaves the paragraph unchanged. A bullet level clears any
  // numbering, and a body level clears the bullet.
  void ApplyPn(ParaFormat& pf) const {
    switch (pnLevel_) {
      case PnLevel::None:
        return;
      case PnLevel::Bullet:
        pf.bullet = true;
        pf.numbering = NumberStyle::None;
        pf.numberStart = 1;
        return;
      case PnLevel::Body:
        pf.bullet = false;
        pf.numbering = pnStyle_;
        pf.numberStart = pnStart_;
        return;
      case PnLevel::Cont:
        pf.bullet = false;
        pf.numbering = NumberStyle::None;
        pf.numberStart = 1;
        return;
    }
  }

  // \f commits the previous entry before starting a new one, so entries that end without ';' or a
  // group of their own are still kept.
  void FontWord(std::string_view w, bool hasParam, int32_t param) {
    if (w == "f") {
      CommitFont();
      font_ = RtfFont{};
      font_.number = param;
      fontOpen_ = true;
      return;
    }
    if (!fontOpen_) return;
    if (w == "fnil" || w == "froman" || w == "fswiss" || w == "fmodern" || w == "fscript" || w == "fdecor" ||
        w == "ftech" || w == "fbidi") {
      font_.family = std::string(w);
    } else if (w == "fcharset") {
      // Negative values are ignored and leave -1, meaning none given.
      if (param >= 0) font_.charset = param;
    } else if (w == "fprq") {
      if (param >= 0) font_.pitch = param;
    } else if (w == "u") {
      CodePoint(static_cast<uint32_t>(param < 0 ? param + 65536 : param));
      ucSkip_ = Top().uc;
    }
  }

  // The type word sets the format; size and bitmap words are stored as given, with no range check
  // here.
  void PictWord(std::string_view w, bool hasParam, int32_t param) {
    auto type = [&](PictureFormat f) {
      pict_.format = f;
      // Only the metafile and bitmap words carry a number of their own.
      bool numbered = f == PictureFormat::Wmf || f == PictureFormat::Dib || f == PictureFormat::Wbitmap;
      // \wmetafile8 keeps 8, while \pngblip with a number still keeps 0.
      pict_.typeParam = numbered && hasParam ? param : 0;
      pictHasType_ = true;
    };
    if (w == "pngblip") type(PictureFormat::Png);
    else if (w == "jpegblip") type(PictureFormat::Jpeg);
    else if (w == "emfblip") type(PictureFormat::Emf);
    else if (w == "wmetafile") type(PictureFormat::Wmf);
    else if (w == "dibitmap") type(PictureFormat::Dib);
    else if (w == "wbitmap") type(PictureFormat::Wbitmap);
    else if (w == "macpict") type(PictureFormat::Macpict);
    else if (w == "picw") pict_.picw = param;
    else if (w == "pich") pict_.pich = param;
    else if (w == "picwgoal") pict_.picwgoal = param;
    else if (w == "pichgoal") pict_.pichgoal = param;
    else if (w == "picscalex") pict_.scalex = param;
    else if (w == "picscaley") pict_.scaley = param;
    else if (w == "wbmbitspixel") pict_.bitsPixel = param;
    else if (w == "wbmplanes") pict_.planes = param;
    else if (w == "wbmwidthbytes") pict_.widthBytes = param;
  }

  // Applies words of page text and object groups to the group's formats or to the document header.
  void DocumentWord(std::string_view w, bool hasParam, int32_t param) {
    State& st = Top();
    const bool text = st.dest == Dest::Normal || st.dest == Dest::ObjClass;
    // The document: its code page and default font are set in its header, before any text
    // and outside objects (text already read does not change its meaning afterwards).
    static const std::unordered_set<std::string_view> kHeaderWords = {"ansicpg", "ansi", "mac", "pc", "pca",
                                                                      "deff"};
    // Header words count only before page content and only in page groups; for example,
    // \ansicpg1251 after the first paragraph is ignored.
    if (kHeaderWords.count(w) && (bodyStarted_ || st.dest != Dest::Normal)) return;
    if (w == "ansicpg") {
      if (IsKnownCodePage(param)) doc_->codePage = param;
      return;
    }
    if (w == "ansi") return;
    if (w == "mac") {
      doc_->codePage = 10000;
      return;
    }
    if (w == "pc") {
      doc_->codePage = 437;
      return;
    }
    if (w == "pca") {
      doc_->codePage = 850;
      return;
    }
    if (w == "deff") {
      doc_->defaultFont = param;
      return;
    }
    if (w == "uc") {
      // The count lives in the group's state, so it ends with the group.
      st.uc = param < 0 ? 0 : (param > 16 ? 16 : param);
      return;
    }
    if (w == "u") {
      if (text) CodePoint(static_cast<uint32_t>(param < 0 ? param + 65536 : param));
      ucSkip_ = st.uc;
      return;
    }
    // Characters.
    if (w == "plain") {
      st.cf = CharFormat{};
    } else if (w == "b") {
      // \b and \b1 turn bold on, and \b0 turns it off; the other toggles and underline words
      // follow the same rule.
      st.cf.bold = !hasParam || param != 0;
    } else if (w == "i") {
      st.cf.italic = !hasParam || param != 0;
    } else if (w == "ulnone") {
      st.cf.underline = false;
    } else if (IsUnderlineOn(w)) {
      st.cf.underline = !hasParam || param != 0;
    } else if (w == "f") {
      // A negative font number and a zero or negative size are ignored.
      if (hasParam && param >= 0) st.cf.font = param;
    } else if (w == "fs") {
      if (hasParam && param > 0) st.cf.halfPoints = param;
    } else if (w == "cf") {
      if (param >= 0) st.cf.colour = param;
    // Paragraphs.
    } else if (w == "pard") {
      // Resets every paragraph property, tab stops included.
      st.pf = ParaFormat{};
    } else if (w == "ql") {
      st.pf.align = ParaAlign::Left;
    } else if (w == "qc") {
      st.pf.align = ParaAlign::Center;
    } else if (w == "qr") {
      st.pf.align = ParaAlign::Right;
    } else if (w == "qj") {
      st.pf.align = ParaAlign::Justify;
    } else if (w == "li") {
      st.pf.leftIndent = param;
    } else if (w == "ri") {
      st.pf.rightIndent = param;
    } else if (w == "fi") {
      st.pf.firstIndent = param;
    } else if (w == "sb") {
      st.pf.spaceBefore = param;
    } else if (w == "sa") {
      st.pf.spaceAfter = param;
    } else if (w == "tx") {
      // Stops beyond kMaxTabs are dropped.
      if (st.pf.tabs.size() < kMaxTabs) st.pf.tabs.push_back(param);
    } else if (w == "ls") {
      // Resolves \lsN through the override table to its list's first-level kind. An unknown number
      // gives the default ListKind.
      auto o = overrideList_.find(param);
      auto l = o == overrideList_.end() ? listKinds_.end() : listKinds_.find(o->second);
      // A list the tables do not describe shows bullets.
      ListKind kind = l == listKinds_.end() ? ListKind{} : l->second;
      // A level that shows no number (255, as word processors write headings) is no list item.
      st.pf.bullet = kind.bullet && !kind.none;
      st.pf.numbering = kind.bullet || kind.none ? NumberStyle::None : kind.style;
      st.pf.numberStart = kind.bullet || kind.none ? 1 : kind.start;
    } else if (w == "par" || w == "row") {
      // \par and \row end a paragraph only in page text; in an object's result or class name they
      // are ignored.
      if (st.dest == Dest::Normal) {
        Flush();
        EndParagraph(st);
      }
    } else if (uint32_t named = NamedCharacter(w)) {
      // Named characters are kept only in page text and class names.
      if (text) CodePoint(named);
    }
  }

  // \* marks the next word, and any other symbol right after \* is dropped. \\, \{ and \} are
  // literal text. \~, \- and \_ give a no-break space, a soft hyphen and a no-break hyphen. A
  // backslash before a line break ends the paragraph.
  void Symbol(char c) {
    if (stack_.empty()) return;
    State& st = Top();
    if (c == '*') {
      st.star = true;
      return;
    }
    bool star = st.star;
    st.star = false;
    if (star || st.dest == Dest::Skip) return;
    switch (c) {
      case '\\':
      case '{':
      case '}':
        TextByte(static_cast<uint8_t>(c));
        break;
      case '~':
        if (KeepsText(st.dest)) CodePoint(0x00A0);
        break;
      case '-':
        if (KeepsText(st.dest)) CodePoint(0x00AD);
        break;
      case '_':
        if (KeepsText(st.dest)) CodePoint(0x2011);
        break;
      case '\r':
      case '\n':
        if (st.dest == Dest::Normal) EndParagraph(st);
        break;
      default:
        break;
    }
  }

  std::string_view in_;
  RtfDocument* doc_;
  size_t pos_ = 0;
  bool done_ = false;
  // Set once the input is used up and the open groups are being closed.
  bool atEnd_ = false;
  bool bodyStarted_ = false;  // page content was read: the header's tables and words are over  // closing the groups that the data left open
  RtfReadError error_ = RtfReadError::None;
  std::vector<State> stack_;
  CodePageDecoder decoder_;
  std::string pending_;
  int ucSkip_ = 0;
  size_t wordStart_ = 0;  // where the control word being handled begins
  // A high surrogate waiting for its low half, or 0 when there is none.
  uint32_t highSurrogate_ = 0;
  // The paragraph being built; EndParagraph moves it into the document.
  RtfParagraph para_;

  RtfFont font_;
  bool fontOpen_ = false;
  RtfColour colour_;
  bool colourHasPart_ = false;

  RtfPicture pict_;
  bool pictHasType_ = false;
  // The object that the picture being read belongs to, or -1.
  int pictObject_ = -1;
  // The high hex digit waiting for its low one, or -1.
  int nibble_ = -1;

  struct ListKind {
    bool bullet = true;  // the first level shows a bullet
    bool none = false;   // the first level shows nothing (\levelnfc255)
    NumberStyle style = NumberStyle::Decimal;
    int32_t start = 1;
  };
  std::map<int, ListKind> listKinds_;  // list id -> its first level
  std::map<int, int> overrideList_;    // \ls number -> list id
  int listId_ = -1;
  ListKind listKind_;
  enum class PnLevel { None, Bullet, Body, Cont };
  PnLevel pnLevel_ = PnLevel::None;
  NumberStyle pnStyle_ = NumberStyle::Decimal;
  int32_t pnStart_ = 1;
  // Levels seen so far in the current list.
  int listLevels_ = 0;
  int overrideId_ = -1;
  int overrideLs_ = -1;
};

// Valid UTF-8 is kept as it is; otherwise each byte is read as code page 1252. Lines end at CRLF,
// CR or LF, and each line gives a paragraph with one default-format run. Control bytes other than
// tab are dropped. A final paragraph is always added, so empty input gives one empty paragraph.
void ReadPlainText(std::string_view bytes, RtfDocument* doc) {
  std::string text;
  if (IsValidUtf8(bytes)) {
    text = std::string(bytes);
  } else {
    for (char c : bytes) AppendUtf8(DecodeCp1252(static_cast<uint8_t>(c)), &text);
  }
  doc->plainText = true;
  RtfParagraph para;
  auto end = [&]() {
    doc->paragraphs.push_back(std::move(para));
    para = RtfParagraph{};
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end();
      continue;
    }
    if (static_cast<uint8_t>(c) < 0x20 && c != '\t') continue;
    if (para.runs.empty()) para.runs.emplace_back();
    para.runs.back().text.push_back(c);
  }
  end();
}

}  // namespace

// The limits in these messages are literal text, so changing a kRtf limit needs its message
// changed by hand.
const char* RtfReadErrorText(RtfReadError e) {
  switch (e) {
    case RtfReadError::None: return "No error.";
    case RtfReadError::Open: return "The file cannot be opened or read.";
    case RtfReadError::TooLarge:
      return "The file is larger than 16 MB, more than any cover page needs (a cover page with pictures "
             "takes a few MB at most).";
    case RtfReadError::TooDeep: return "The file nests its groups more than 512 deep; it is damaged or not a cover page.";
    case RtfReadError::BadBinary:
      return "The file holds binary data whose length runs past its end or above 16 MB; it is damaged.";
    case RtfReadError::TooMuchText:
      return "The file holds more than 200,000 characters of text, far more than a cover page can show.";
    case RtfReadError::TooManyPictures:
      return "The file holds more than 256 pictures and objects, far more than a cover page can show.";
    case RtfReadError::TooManyFonts:
      return "The file lists more than 4,096 fonts or colours; it is damaged or not a cover page.";
  }
  // Reached only for a value outside the listed enumerators.
  return "The file cannot be read as a cover page.";
}

namespace {

// A page read whole is still refused when it holds more than a cover page can show.
RtfReadError CheckPageLimits(const RtfDocument& doc) {
  // Each paragraph counts one byte for its break plus the UTF-8 bytes of its runs. The sum is
  // checked after every paragraph, so a huge page stops early.
  if (doc.fonts.size() > kRtfMaxTableEntries || doc.colours.size() > kRtfMaxTableEntries) {
    return RtfReadError::TooManyFonts;
  }
  if (doc.pictures.size() + doc.objects.size() > kRtfMaxPictures) return RtfReadError::TooManyPictures;
  size_t text = 0;
  for (const RtfParagraph& p : doc.paragraphs) {
    text += 1;
    for (const RtfRun& r : p.runs) text += r.text.size();
    if (text > kRtfMaxTextBytes) return RtfReadError::TooMuchText;
  }
  return RtfReadError::None;
}

}  // namespace

// *doc is reset first, and a file is read as RTF only when it starts with "{\rtf". On any error
// the document is reset again, so the caller never gets a partial page.
RtfReadError ReadCoverPage(std::string_view bytes, RtfDocument* doc) {
  *doc = RtfDocument{};
  if (bytes.size() > kRtfMaxFileSize) return RtfReadError::TooLarge;
  RtfReadError e = RtfReadError::None;
  if (bytes.substr(0, 5) != "{\\rtf") {
    ReadPlainText(bytes, doc);
  } else {
    Reader r(bytes, doc);
    e = r.Run();
  }
  if (e == RtfReadError::None) e = CheckPageLimits(*doc);
  if (e != RtfReadError::None) *doc = RtfDocument{};
  return e;
}

RtfReadError ReadCoverPageFile(const std::string& path, RtfDocument* doc) {
  // The size from fstat is checked first, and the growing buffer is checked again while reading,
  // since the file can change in between. EINTR retries the read, and any other read error gives
  // Open.
  OwnedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return RtfReadError::Open;
  struct stat st = {};
  if (fstat(fd.get(), &st) != 0) return RtfReadError::Open;
  if (static_cast<uint64_t>(st.st_size) > kRtfMaxFileSize) return RtfReadError::TooLarge;
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t r = read(fd.get(), buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return RtfReadError::Open;
    if (r == 0) break;
    bytes.append(buf, static_cast<size_t>(r));
    if (bytes.size() > kRtfMaxFileSize) return RtfReadError::TooLarge;
  }
  fd.Close();
  return ReadCoverPage(bytes, doc);
}

}  // namespace tarvix::coverpage
