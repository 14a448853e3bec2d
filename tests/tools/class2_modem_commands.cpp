// The Class 2 / 2.0 modem simulator: command execution (see class2_modem_core.h).
#include "tools/class2_modem_core.h"

namespace tarvix::testtools {

// line.substr(2) skips the first two characters of the command line. Commands run left to right,
// and the first failure prints ERROR and stops the rest. A final OK is printed only if no command
// answers later: dial, answer, or an extended command returning 1.
void Class2ModemCore::execute(const std::string& line) {
  if (errorFault(line)) {
    result("ERROR");
    return;
  }
  std::string body = line.substr(2);
  size_t pos = 0;
  bool async = false;
  while (pos < body.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(body[pos])));
    if (c == ' ' || c == ';') {
      ++pos;
      continue;
    }
    // An extended command runs up to the next ';', or to the end of the line.
    if (c == '+') {
      size_t end = body.find(';', pos);
      std::string ext = body.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      pos = end == std::string::npos ? body.size() : end + 1;
      int r = extended(ext);
      if (r < 0) {
        result("ERROR");
        return;
      }
      if (r == 1) async = true;
      continue;
    }
    // The dial string takes the whole rest of the line. dialCommand then stops at its first ';'.
    if (c == 'D') {
      std::string dial = body.substr(pos + 1);
      pos = body.size();
      if (!dialCommand(dial)) {
        result("ERROR");
        return;
      }
      async = true;
      continue;
    }
    // &F and &F0 reset the parameters. Any other & command is skipped with its number.
    if (c == '&') {
      ++pos;
      if (pos < body.size()) {
        char k = static_cast<char>(std::toupper(static_cast<unsigned char>(body[pos++])));
        int v = number(body, &pos);
        if (k == 'F' && v == 0) {
          resetParameters();
          echo_ = options_.echo;
          verbose_ = options_.verbose;
        }
      }
      continue;
    }
    // Only registers 0 to 99 are kept. Setting one outside that range does nothing, and querying
    // it prints 000.
    if (c == 'S') {
      ++pos;
      int reg = number(body, &pos);
      if (pos < body.size() && body[pos] == '=') {
        ++pos;
        int v = number(body, &pos);
        if (reg >= 0 && reg < 100) sregs_[reg] = v;
      } else if (pos < body.size() && body[pos] == '?') {
        ++pos;
        char b[8];
        std::snprintf(b, sizeof b, "%03d", reg >= 0 && reg < 100 ? sregs_[reg] : 0);
        info(b);
      }
      continue;
    }
    // A missing number reads as 0, so E alone works as E0.
    if (std::isalpha(static_cast<unsigned char>(c))) {
      ++pos;
      int v = number(body, &pos);
      switch (c) {
        case 'E':
          echo_ = v != 0;
          break;
        case 'V':
          verbose_ = v != 0;
          break;
        case 'Q':
          quiet_ = v != 0;
          break;
        case 'Z':
          resetParameters();
          echo_ = options_.echo;
          verbose_ = options_.verbose;
          if (call_) endCall(-1, true);
          break;
        case 'H':
          if (call_ || onHookState() == false) {
            event("hang-up (ATH)");
            endCall(-1, true);
          }
          break;
        case 'I':
          info(options_.identification);
          break;
        case 'A':
          if (!answer()) {
            result("ERROR");
            return;
          }
          async = true;
          break;
        case 'O':
          break;
        default:
          break;  // L, M, X, B, N, W ...: accepted
      }
      continue;
    }
    result("ERROR");
    return;
  }
  if (!async) result("OK");
}

// Reads decimal digits from *pos and advances past them. With no digits it returns 0 and leaves
// *pos unchanged, which is how callers detect a missing value.
int Class2ModemCore::number(const std::string& s, size_t* pos) {
  int v = 0;
  bool any = false;
  while (*pos < s.size() && std::isdigit(static_cast<unsigned char>(s[*pos]))) {
    v = v * 10 + (s[*pos] - '0');
    ++*pos;
    any = true;
  }
  return any ? v : 0;
}

bool Class2ModemCore::onHookState() const {
  return !call_;
}

// The name is the leading '+' plus the letters, digits and dots after it, uppercased. The rest
// decides the form: "?" is a query, "=?" asks for the range, and "=" followed by a value is a set.
// The value keeps the case the program typed.
int Class2ModemCore::extended(const std::string& text) {
  std::string u = upper(text);
  size_t i = 1;
  while (i < u.size() && (std::isalnum(static_cast<unsigned char>(u[i])) || u[i] == '.')) ++i;
  std::string name = u.substr(0, i);
  std::string rest = text.substr(i);
  std::string urest = u.substr(i);
  bool query = urest == "?";
  bool range = urest == "=?";
  bool set = !range && !urest.empty() && urest[0] == '=';
  std::string value = set ? rest.substr(1) : "";

  // A set is accepted only if its value appears in the fclassReply list.
  if (name == "+FCLASS") {
    if (query) {
      info(fclass_);
      return 0;
    }
    if (range) {
      info(options_.fclassReply);
      return 0;
    }
    if (set) {
      for (const auto& c : splitCommas(options_.fclassReply))
        if (c == value) {
          fclass_ = value;
          return 0;
        }
      return -1;
    }
    return -1;
  }
  if (name == "+FMI" || name == "+FMM" || name == "+FMR" || name == "+FMFR" || name == "+FMDL" ||
      name == "+FREV" || name == "+GMI" || name == "+GMM" || name == "+GMR") {
    info(options_.identification);
    return 0;
  }
  // Outside the fax classes the page commands are errors. Anything else is stored and echoed back.
  if (!faxClass()) {
    if (name == "+FDT" || name == "+FDR" || name == "+FET" || name == "+FK" || name == "+FKS") return -1;
    // Class 0/1: accept what sets a parameter, answer queries with the value set.
    if (set) extParams_[name] = value;
    if (query) info(extParams_.count(name) ? extParams_[name] : "0");
    if (range) info("0");
    return 0;
  }
  bool c20 = class20();
  // Setting the capabilities also copies them into the session parameters, but only if they were
  // accepted.
  if (name == (c20 ? "+FCC" : "+FDCC")) {
    // setting the capabilities also sets the session parameters to them
    int r = params(caps_, query, range, set, value);
    if (r == 0 && set) params(session_, false, false, true, value);
    return r;
  }
  if (name == (c20 ? "+FIS" : "+FDIS")) return params(session_, query, range, set, value);
  if (name == (c20 ? "+FCS" : "+FDCS")) {
    if (query) info(joinCommas(reportParams(session_)));
    return query || range ? 0 : -1;
  }
  if (name == (c20 ? "+FLI" : "+FLID")) {
    if (query) {
      info("\"" + localId_ + "\"");
      return 0;
    }
    if (range) {
      info("(20)(32-127)");
      return 0;
    }
    if (!set) return -1;
    std::string v = value;
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.size() > 20) return -1;
    localId_ = v;
    return 0;
  }
  if (name == (c20 ? "+FBO" : "+FBOR")) {
    if (query) {
      info(std::to_string(bitOrder_));
      return 0;
    }
    if (range) {
      info("(0-3)");
      return 0;
    }
    if (!set) return -1;
    size_t p = 0;
    int v = number(value, &p);
    if (p == 0 || v < 0 || v > 3) return -1;
    bitOrder_ = v;
    return 0;
  }
  if (name == "+FCR") {
    if (set) fcr_ = value == "0" ? 0 : 1;
    if (query) info(std::to_string(fcr_));
    if (range) info("(0,1)");
    return 0;
  }
  if (name == "+FDT") {
    if (set && !c20) {
      // class 2: +FDT=DF,VR,WD,LN sets the page's parameters
      auto v = splitCommas(value);
      // Class 2's +FDT=DF,VR,WD,LN fills session slots 4, 0, 2 and 3. So +FDT=0,1 sets session_[4]
      // to 0 and session_[0] to 1; empty fields are left as they were.
      static const int map[4] = {4, 0, 2, 3};
      for (size_t k = 0; k < v.size() && k < 4; ++k)
        if (!v[k].empty()) session_[map[k]] = v[k];
    }
    return fdt() ? 1 : -1;
  }
  if (name == "+FET") {
    if (!set) return range ? (info("(0-2)"), 0) : -1;
    size_t p = 0;
    int v = number(value, &p);
    if (p == 0 || v < 0 || v > 6) return -1;
    // Values 0 to 6 fold to post-page codes 0 to 2: 3 and 6 give 2, 4 gives 0, and 5 gives 1.
    return fet(v % 4 == 3 ? 2 : v % 4) ? 1 : -1;
  }
  if (name == "+FDR") return fdr() ? 1 : -1;
  if (name == (c20 ? "+FKS" : "+FK") || name == "+FK" || name == "+FKS") {
    // Once the last page is answered, +FK waits for the call to end by itself and returns 1, so no
    // OK is printed now.
    if (call_ && !callOver_ && lastPageAnswered_) {
      // the last page is answered: the call ends by itself; report it when it has
      state_ = State::WaitHangUp;
      return 1;
    }
    if (call_) {
      event("session ended by the program");
      int code = 2;  // call aborted from +FK or +FKS
      endCall(-1, true);
      reportHangUp(code);
    } else if (unreportedHangUp_ >= 0) {
      reportHangUp(unreportedHangUp_);
      unreportedHangUp_ = -1;
    }
    return 0;
  }
  if (name == (c20 ? "+FPS" : "+FPTS")) {
    if (set) extParams_[name] = value;
    if (query) info(extParams_.count(name) ? extParams_[name] : "1");
    return 0;
  }
  if (name == "+FHS" || name == "+FAXERR") {
    if (query) info(std::to_string(lastHangUp_ < 0 ? 0 : lastHangUp_));
    return 0;
  }
  // Everything else (+FNR, +FLO, +FEA, +FREL, +FCQ, +FCT, +FAA, +FBU, +FIE, +FPP, +FSP, +FNS,
  // +FPI, +FCIG, +FMS, +FMINSP, +FPHCTO, +FBUG, +FCT, +FIP ...): stored, queried back.
  if (set) extParams_[name] = value;
  if (query) info(extParams_.count(name) ? extParams_[name] : "0");
  if (range) info("(0-255)");
  return 0;
}

int Class2ModemCore::params(std::vector<std::string>& target, bool query, bool range, bool set,
                            const std::string& value) {
  // There are 9 fields in 2.0 and 8 in class 2. More fields than that, or a field that is not hex
  // digits, is an error. Empty fields keep their value, so "1,5" changes only the first two.
  size_t count = class20() ? 9 : 8;
  if (query) {
    info(joinCommas(std::vector<std::string>(target.begin(), target.begin() + count)));
    return 0;
  }
  if (range) {
    info(class20() ? "(0,1),(0-5),(0-2),(0-2),(0,1),(0),(0),(0-7),(0)"
                   : "(0,1),(0-5),(0-2),(0-2),(0,1),(0),(0),(0-7)");
    return 0;
  }
  if (!set) return -1;
  auto v = splitCommas(value);
  if (v.size() > count) return -1;
  for (size_t k = 0; k < v.size(); ++k) {
    if (v[k].empty()) continue;
    for (char ch : v[k])
      if (!std::isxdigit(static_cast<unsigned char>(ch))) return -1;
    target[k] = v[k];
  }
  return 0;
}

std::vector<std::string> Class2ModemCore::reportParams(const std::vector<std::string>& p) const {
  return std::vector<std::string>(p.begin(), p.begin() + (class20() ? 9 : 8));
}

std::string Class2ModemCore::farDisReport() const {
  const FarFaxOptions& f = options_.far;
  int br = 3;
  // The bit-rate field from the modem mask is 5 for V.17, 3 for V.29 and otherwise 1. An empty
  // mask falls back to the v17 flag, and then to 3.
  if (f.modems != 0) {
    br = (f.modems & kFarV17) ? 5 : (f.modems & kFarV29) ? 3 : 1;
  } else if (f.v17) {
    br = 5;
  }
  std::vector<std::string> v = {
      f.fine ? "1" : "0", std::to_string(br), "0", "2", "1", f.ecm ? "1" : "0", "0", "0"};
  if (class20()) v.push_back("0");
  return joinCommas(v);
}

// The bit rate is the lower of the two sides; for example, 5 against a V.29 far fax gives 3. VR
// drops to normal when the far fax has no fine mode. The error correction field is always 0.
std::string Class2ModemCore::sessionReport() const {
  auto v = reportParams(session_);
  auto far = splitCommas(farDisReport());
  int br = std::min(std::atoi(v[1].c_str()), std::atoi(far[1].c_str()));
  v[1] = std::to_string(br);
  if (!options_.far.fine) v[0] = "0";
  v[5] = "0";  // no error correction in this modem
  return joinCommas(v);
}

}  // namespace tarvix::testtools
