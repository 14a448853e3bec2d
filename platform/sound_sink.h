// Where sounds go: a sink plays WAV data synchronously (the call returns when the
// sound has ended). The desktop sink hands the data to an installed command-line
// player; tests install a recording sink.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvix {

class SoundSink {
 public:
  virtual ~SoundSink() = default;
  // Plays a WAV file; false when it could not be played.
  virtual bool PlayFile(const std::string& path) = 0;
  // Plays WAV data held in memory; false when it could not be played.
  virtual bool PlayData(const std::vector<uint8_t>& wav) = 0;
};

// Plays through the first player found on the PATH (paplay, pw-play, aplay). Without a
// player it plays nothing and reports false.
class CommandSoundSink : public SoundSink {
 public:
  CommandSoundSink();
  bool PlayFile(const std::string& path) override;
  bool PlayData(const std::vector<uint8_t>& wav) override;
  const std::string& player() const { return player_; }

 private:
  std::string player_;
};

// Records what it was asked to play (tests).
class RecordingSoundSink : public SoundSink {
 public:
  struct Played {
    bool from_file = false;
    std::string path;
    std::vector<uint8_t> data;
  };
  bool PlayFile(const std::string& path) override;
  bool PlayData(const std::vector<uint8_t>& wav) override;
  std::vector<Played> played() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Played> played_;
};

// The process's sink: the installed one, else a CommandSoundSink made on first use.
SoundSink* CurrentSoundSink();
// Installs a sink (not owned; null returns to the desktop sink).
void SetSoundSink(SoundSink* sink);

// The first of the names found as an executable file on the PATH, or "".
std::string FindProgramOnPath(const std::vector<std::string>& names);

}  // namespace tarvix
