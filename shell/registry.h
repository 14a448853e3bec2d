// Registry routines over the settings store (platform/settings_store.h), and the four
// persistent counters.
//
// A value lives at key "HKEY_LOCAL_MACHINE\<root>\<section>" under its name; every
// caller in brel passes root kRegRoot ("Software\Quenlow\Applications\brel") and section
// kSectionConfigure ("Configure") or kSectionHandles ("Handles"). Numbers are stored as
// decimal text ("%i" signed, "%lu" unsigned). Every routine holds g_RegistryBusy
// (waited for in 20 ms pumped steps) for its access.
//
//   RegReadString(section, name, default, buf, size)  stored text, or default when the
//                                   value is missing or empty; returns strlen(buf)
//   RegReadInt / RegReadUlong       the number; a missing, empty or non-numeric value
//                                   gives the default; unsigned texts accept 0x.. and 0..
//   RegWriteString(section, name, text)   text null deletes the value, name null deletes
//                                   the section; 1 on success, 0 on failure
//   RegWriteInt / RegWriteUlong
//   NextDcxFileNumber()       FileNameDCX + 1, above 99999999 back to 0
//   NextSndFileNumber()       SndFutQueueFileNameSND + 1, skipping numbers whose
//                             <queue>/NNNNNNNN.snd exists, above 99999999 back to 0
//   NextSendEventNumber()     EventSendHandle + 1, at 0xFFFFFFF0 or more back to 1
//   NextReceiveEventNumber()  EventReceiveHandle + 1, likewise
// Each counter is read, stepped and written in one immediate transaction of the store,
// so two processes never draw the same number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/utils.h"

namespace tarvix {

inline constexpr const char* kRegRoot = "Software\\Quenlow\\Applications\\brel";
inline constexpr const char* kRegHive = "HKEY_LOCAL_MACHINE";
inline constexpr const char* kSectionConfigure = "Configure";
inline constexpr const char* kSectionHandles = "Handles";

extern BusyWord g_RegistryBusy;

// "HKEY_LOCAL_MACHINE\<root>\<section>" (section may be null or empty: the root key).
std::string RegKeyPath(const char* section, const char* root = kRegRoot);

size_t RegReadString(const char* section, const char* name, const char* default_text, char* dest,
                     size_t dest_size, const char* root = kRegRoot);
int32_t RegReadInt(const char* section, const char* name, int32_t default_value, const char* root = kRegRoot);
uint32_t RegReadUlong(const char* section, const char* name, uint32_t default_value,
                      const char* root = kRegRoot);
int RegWriteString(const char* section, const char* name, const char* text, const char* root = kRegRoot);
int RegWriteInt(const char* section, const char* name, int32_t value, const char* root = kRegRoot);
int RegWriteUlong(const char* section, const char* name, uint32_t value, const char* root = kRegRoot);

// Number conversions of stored texts. False (and *out untouched) when the text holds no
// number at all. Unsigned: C notation (base 0), 32-bit, a larger magnitude saturates,
// a leading '-' negates modulo 2^32. Signed: decimal, saturating to the 32-bit range.
bool ParseUlongText(const char* text, uint32_t* out);
bool ParseIntText(const char* text, int32_t* out);

uint32_t NextDcxFileNumber();
uint32_t NextSndFileNumber();
uint32_t NextSendEventNumber();
uint32_t NextReceiveEventNumber();

}  // namespace tarvix
