// Event sounds: one short sound per outcome (fax received, receive failed, fax sent,
// send failed), played on a one-shot sound thread. A WAV file named in the settings
// is played when it can be read; otherwise the program's own built-in sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvix {

inline constexpr int kSoundReceiveOk = 212;
inline constexpr int kSoundReceiveError = 213;
inline constexpr int kSoundSendOk = 214;
inline constexpr int kSoundSendError = 215;

// The built-in WAV data of a sound id (212 to 215); empty for any other id. The same
// bytes are kept as resources/sounds/<BuiltinSoundFileName(id)>.
std::vector<uint8_t> BuiltinSoundWav(int id);
std::string BuiltinSoundFileName(int id);

// The WAV file setting of a sound id ("" when none is set).
std::string SoundSettingFor(int id);

// Plays the sound synchronously through the current sound sink.
void SoundThreadProc(int id);
// Starts the sound thread; while one still runs it waits up to 20 times 100 ms, and
// when it still runs then, no sound is played. True when the thread was started.
bool StartSoundThread(int id);

bool PlayReceiveOkSound();
bool PlayReceiveErrorSound();
bool PlaySendOkSound();
bool PlaySendErrorSound();

}  // namespace tarvix
