/*
 * Stores settings as text values, under keys built by RegKeyPath, in the current SettingsStore,
 * and holds g_RegistryBusy for every access. The typed readers format their default as text, read
 * through RegReadString, then parse with ParseIntText or ParseUlongText, falling back to the
 * default when the parse fails. The four counters share DrawCounter. It takes the counter's own
 * busy word, then the registry word, steps the stored value inside one store update, and keeps the
 * in-memory copy in g_Settings in step.
 */
#include "shell/registry.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/settings_store.h"
#include "shell/settings.h"

namespace tarvix {

BusyWord g_RegistryBusy{0};

namespace {

// Each counter has its own busy word, taken before the registry word.
BusyWord g_DcxCounterBusy{0};
BusyWord g_SndCounterBusy{0};
BusyWord g_SendEventCounterBusy{0};
BusyWord g_ReceiveEventCounterBusy{0};

// Stored texts are read up to this many characters.
constexpr size_t kMaxStoredText = 259;

}  // namespace

// Example: section "Handles" with root "A\B" gives "HKEY_LOCAL_MACHINE\A\B\Handles". A null root
// falls back to kRegRoot.
std::string RegKeyPath(const char* section, const char* root) {
  std::string key = kRegHive;
  key += '\\';
  key += root ? root : kRegRoot;
  if (section && *section) {
    key += '\\';
    key += section;
  }
  return key;
}

bool ParseUlongText(const char* text, uint32_t* out) {
  if (!text) return false;
  const char* p = text;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  // The sign is taken off before strtoull, so base 0 applies to the magnitude. "0x10" gives 16,
  // "-0x10" gives 0xFFFFFFF0 and "-1" gives 0xFFFFFFFF. "5000000000" saturates to 0xFFFFFFFF.
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(p, &end, 0);
  if (end == p) return false;
  uint32_t r;
  if (errno == ERANGE || v > 0xFFFFFFFFull) {
    r = 0xFFFFFFFFu;
  } else {
    r = static_cast<uint32_t>(v);
    if (negative) r = static_cast<uint32_t>(0u - r);
  }
  *out = r;
  return true;
}

bool ParseIntText(const char* text, int32_t* out) {
  if (!text) return false;
  const char* p = text;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  const char* digits = p;
  if (*digits == '+' || *digits == '-') ++digits;
  // A digit is required right after the optional sign, so "", "+" and "abc" fail and leave *out
  // untouched. strtoll still sees the sign. "3000000000" clamps to INT32_MAX.
  if (!isdigit(static_cast<unsigned char>(*digits))) return false;
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(p, &end, 10);
  if (end == p) return false;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *out = static_cast<int32_t>(v);
  return true;
}

size_t RegReadString(const char* section, const char* name, const char* default_text, char* dest,
                     size_t dest_size, const char* root) {
  if (!dest || dest_size == 0) return 0;
  std::string value;
  bool found = false;
  {
    // The busy word is held only for the store lookup and is released before the copy into dest.
    BusyWordGuard busy(g_RegistryBusy, 20);
    if (SettingsStore* store = SettingsStore::Current())
      found = name && store->Get(RegKeyPath(section, root), name, &value);
  }
  // An empty stored text counts as missing. A longer text is cut to 259 characters before it is
  // copied.
  if (found && !value.empty() && value[0] != '\0') {
    if (value.size() > kMaxStoredText) value.resize(kMaxStoredText);
    SafeStrCpy(dest, value.c_str(), dest_size);
  } else {
    // The default may be the destination itself (settings load with their current value).
    if (default_text != dest) SafeStrCpy(dest, default_text, dest_size);
  }
  return strlen(dest);
}

int32_t RegReadInt(const char* section, const char* name, int32_t default_value, const char* root) {
  char def[32];
  // The default goes in as text, so a missing or empty value parses back to the same number. Only
  // a stored text that holds no number makes the parse fail and return default_value directly.
  snprintf(def, sizeof def, "%" PRIi32, default_value);
  char text[128];
  RegReadString(section, name, def, text, sizeof text, root);
  int32_t v;
  return ParseIntText(text, &v) ? v : default_value;
}

uint32_t RegReadUlong(const char* section, const char* name, uint32_t default_value, const char* root) {
  char def[32];
  snprintf(def, sizeof def, "%" PRIu32, default_value);
  char text[128];
  RegReadString(section, name, def, text, sizeof text, root);
  uint32_t v;
  return ParseUlongText(text, &v) ? v : default_value;
}

int RegWriteString(const char* section, const char* name, const char* text, const char* root) {
  BusyWordGuard busy(g_RegistryBusy, 20);
  SettingsStore* store = SettingsStore::Current();
  if (!store) return 0;
  std::string key = RegKeyPath(section, root);
  bool ok;
  if (!name)
    ok = store->DeleteKey(key);
  else if (!text)
    ok = store->DeleteValue(key, name);
  else
    ok = store->Set(key, name, text);
  return ok ? 1 : 0;
}

int RegWriteInt(const char* section, const char* name, int32_t value, const char* root) {
  char text[32];
  snprintf(text, sizeof text, "%" PRIi32, value);
  return RegWriteString(section, name, text, root);
}

int RegWriteUlong(const char* section, const char* name, uint32_t value, const char* root) {
  char text[32];
  snprintf(text, sizeof text, "%" PRIu32, value);
  return RegWriteString(section, name, text, root);
}

namespace {

using StepFn = uint32_t (*)(uint32_t);

// Draws the next number of one counter: its busy word, then the registry word, then
// read-step-write in one immediate transaction of the store. accept() may refuse a number
// (the drop file exists); the counter then steps again.
template <typename Accept>
uint32_t DrawCounter(BusyWord& counter_word, uint32_t wait_step_ms, const char* name,
                     std::atomic<uint32_t>& global, StepFn step, Accept accept) {
  // The counter word stays held across both the store update and the in-memory fallback, so two
  // threads of this process never step the same global at once.
  BusyWordGuard counter_busy(counter_word, wait_step_ms);
  uint32_t result = 0;
  bool stored = false;
  {
    BusyWordGuard busy(g_RegistryBusy, 20);
    if (SettingsStore* store = SettingsStore::Current()) {
      stored = store->Update(RegKeyPath(kSectionConfigure), name,
                             [&](bool present, const std::string& old_text, std::string* new_text) {
                               uint32_t v = 0;
                               // An absent or non-numeric stored value restarts from the in-memory
                               // copy, so a deleted entry carries on from this run's last draw
                               // instead of from zero.
                               if (!present || !ParseUlongText(old_text.c_str(), &v)) v = global.load();
                               // Bounded: at most every number once around the wrap.
                               for (uint32_t tries = 0; tries < 100000001u; ++tries) {
                                 v = step(v);
                                 if (accept(v)) break;
                               }
                               result = v;
                               char text[32];
                               snprintf(text, sizeof text, "%" PRIu32, v);
                               *new_text = text;
                               return true;
                             });
    }
  }
  // stored is false both when there is no store and when Update reports failure. Any number the
  // callback chose is then replaced by stepping the in-memory copy.
  if (!stored) {
    // No store: count on in memory so that this run still gets distinct numbers.
    uint32_t v = global.load();
    for (uint32_t tries = 0; tries < 100000001u; ++tries) {
      v = step(v);
      if (accept(v)) break;
    }
    result = v;
  }
  // The in-memory copy follows each draw, so a later fallback carries on from here.
  global.store(result);
  return result;
}

uint32_t StepFileNumber(uint32_t v) {
  // Keeps file numbers within eight digits: 99999998 steps to 99999999, which steps to 0.
  return v + 1 > 99999999u ? 0 : v + 1;
}
uint32_t StepEventNumber(uint32_t v) {
  uint32_t n = v + 1;
  // Values stay in 1..0xFFFFFFEF. 0xFFFFFFEF steps to 0xFFFFFFF0 and so to 1. 0xFFFFFFFF wraps to
  // 0 and also becomes 1, so 0 is never drawn.
  return (n >= 0xFFFFFFF0u || n == 0) ? 1 : n;
}

}  // namespace

uint32_t NextDcxFileNumber() {
  return DrawCounter(g_DcxCounterBusy, 10, "FileNameDCX", g_Settings.FileNameDCX, StepFileNumber,
                     [](uint32_t) { return true; });
}

uint32_t NextSndFileNumber() {
  return DrawCounter(g_SndCounterBusy, 128, "SndFutQueueFileNameSND", g_Settings.SndFutQueueFileNameSND,
                     StepFileNumber, [](uint32_t v) {
                       char path[kPathSize + 16];
                       // Number 42 in queue folder Q tests "Q/00000042.snd". lstat succeeds even
                       // for a dangling link, so any entry of that name refuses the number; any
                       // lstat failure accepts it.
                       snprintf(path, sizeof path, "%s/%08" PRIu32 ".snd", g_Paths.QueueDir, v);
                       struct stat st;
                       return lstat(path, &st) != 0;
                     });
}

uint32_t NextSendEventNumber() {
  return DrawCounter(g_SendEventCounterBusy, 20, "EventSendHandle", g_Settings.EventSendHandle,
                     StepEventNumber, [](uint32_t) { return true; });
}

uint32_t NextReceiveEventNumber() {
  return DrawCounter(g_ReceiveEventCounterBusy, 20, "EventReceiveHandle", g_Settings.EventReceiveHandle,
                     StepEventNumber, [](uint32_t) { return true; });
}

}  // namespace tarvix
