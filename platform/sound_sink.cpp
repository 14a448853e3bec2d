/*
 * Plays sound by spawning a command-line player found on the PATH, or records play requests in
 * memory. CommandSoundSink resolves its player once, in its constructor. Each PlayFile or PlayData
 * call builds that player's arguments and calls RunPlayer, which spawns the player, feeds WAV
 * bytes to its standard input through a pipe when there are any, and waits for it to exit. A
 * process-wide atomic pointer holds an installed sink, and CurrentSoundSink falls back to one
 * lazily built CommandSoundSink while that pointer is null.
 */
#include "platform/sound_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_io.h"
#include "platform/owned_fd.h"

extern char** environ;

namespace tarvix {

namespace {

// Not owned; CurrentSoundSink reads it and SetSoundSink replaces it, from any thread.
std::atomic<SoundSink*> g_installed{nullptr};

// Runs the player with the arguments; with data, the data is written to the player's
// standard input. Waits for the player to end; true when it ended with status 0.
bool RunPlayer(const std::string& player, const std::vector<std::string>& args,
               const std::vector<uint8_t>* data) {
  int pipe_fds[2] = {-1, -1};
  // The pipe exists only when there is data. O_CLOEXEC keeps both ends out of the player, except
  // the read end that dup2 copies onto its standard input.
  if (data && pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  OwnedFd player_end(pipe_fds[0]), our_end(pipe_fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (data) {
    posix_spawn_file_actions_adddup2(&actions, player_end.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(player.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, player.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closing our copy of the read end leaves the player as its only holder, so closing our_end
  // later gives the player end of file.
  player_end.reset();
  if (rc != 0) return false;
  if (data) {
    // A player that ends early must not kill us with SIGPIPE; the write fails instead.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    WriteAll(our_end.get(), data->data(), data->size());
    our_end.reset();
    // Drop a SIGPIPE raised by our write before the mask is restored.
    struct timespec zero = {0, 0};
    // The zero timeout makes each call return at once. A pending SIGPIPE must be consumed while it
    // is still blocked, or restoring the mask would deliver it.
    while (sigtimedwait(&block, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  int status = 0;
  // Retries when a signal interrupts the wait; any other failure reports false without reading the
  // exit status.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A player killed by a signal or exiting non-zero counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Names are tried in order across the whole PATH, so an earlier name in a later directory beats a
// later name in an earlier one. Example: PATH "/usr/bin::/bin" gives the segments "/usr/bin", ""
// and "/bin", and the empty one is skipped rather than taken as the current directory.
std::string FindProgramOnPath(const std::vector<std::string>& names) {
  const char* path = getenv("PATH");
  if (path == nullptr) return "";
  for (const std::string& name : names) {
    std::string dirs = path;
    size_t start = 0;
    // Using <= lets the last segment, after the final colon, be read.
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      if (!dir.empty()) {
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
          return candidate;
      }
      start = end + 1;
    }
  }
  return "";
}

CommandSoundSink::CommandSoundSink() : player_(FindProgramOnPath({"paplay", "pw-play", "aplay"})) {}

bool CommandSoundSink::PlayFile(const std::string& path) {
  if (player_.empty()) return false;
  std::vector<std::string> args;
  // Matched against the end of the full path, so "/usr/bin/aplay" gets -q.
  if (player_.size() >= 5 && player_.compare(player_.size() - 5, 5, "aplay") == 0) args.push_back("-q");
  args.push_back(path);
  return RunPlayer(player_, args, nullptr);
}

bool CommandSoundSink::PlayData(const std::vector<uint8_t>& wav) {
  // Empty data plays nothing and spawns no player.
  if (player_.empty() || wav.empty()) return false;
  std::vector<std::string> args;
  if (player_.size() >= 5 && player_.compare(player_.size() - 5, 5, "aplay") == 0) {
    args = {"-q", "-"};
  } else if (player_.size() >= 7 && player_.compare(player_.size() - 7, 7, "pw-play") == 0) {
    args = {"-"};
  }
  // paplay reads its standard input when it is given no file.
  return RunPlayer(player_, args, &wav);
}

bool RecordingSoundSink::PlayFile(const std::string& path) {
  // The mutex lets several threads record and read at once; played() returns a copy taken under
  // the same lock.
  std::lock_guard<std::mutex> lock(mutex_);
  Played p;
  p.from_file = true;
  p.path = path;
  played_.push_back(std::move(p));
  return true;
}

bool RecordingSoundSink::PlayData(const std::vector<uint8_t>& wav) {
  std::lock_guard<std::mutex> lock(mutex_);
  Played p;
  p.data = wav;
  played_.push_back(std::move(p));
  return true;
}

std::vector<RecordingSoundSink::Played> RecordingSoundSink::played() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return played_;
}

SoundSink* CurrentSoundSink() {
  SoundSink* s = g_installed.load();
  if (s) return s;
  // Built on the first call that finds no installed sink, then kept for the rest of the process.
  static CommandSoundSink desktop;
  return &desktop;
}

void SetSoundSink(SoundSink* sink) {
  g_installed.store(sink);
}

}  // namespace tarvix
