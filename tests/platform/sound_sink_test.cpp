// The desktop sound sink runs an installed player; here a stand-in player script on the
// PATH records what it was given.
#include "platform/sound_sink.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace tarvix;

namespace {

// Each test gets a fresh temporary directory that MakePlayer puts first on PATH. TearDown puts
// back the saved PATH and deletes the directory, so a player made in one test is never found by
// the next.
class PlayerOnPath : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/tarvix-sound-XXXXXX";
    // mkdtemp rewrites the XXXXXX in templ in place, so afterwards templ holds the name of the
    // directory it created.
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    const char* p = getenv("PATH");
    // An unset PATH is saved as an empty string, so TearDown then sets PATH to empty rather than
    // unsetting it.
    old_path_ = p ? p : "";
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  // A player that copies its standard input (or names its file argument) into out.
  void MakePlayer(const std::string& name) {
    std::string path = dir_ + "/" + name;
    std::ofstream f(path);
    // The script writes all its arguments to args. If its last argument is "-" or it has none, it
    // copies its standard input to out; otherwise it writes "file:" and that argument to out. The
    // test can therefore tell piped data from a named file.
    f << "#!/bin/sh\n"
         "last=\"\"\n"
         "for a in \"$@\"; do last=\"$a\"; done\n"
         "echo \"$@\" > "
      << dir_
      << "/args\n"
         "if [ \"$last\" = \"-\" ] || [ -z \"$last\" ]; then cat > "
      << dir_ << "/out; else echo file:$last > " << dir_ << "/out; fi\n";
    f.close();
    chmod(path.c_str(), 0755);
    // /usr/bin and /bin stay after the temporary directory so the script's sh and cat still
    // resolve.
    setenv("PATH", (dir_ + ":/usr/bin:/bin").c_str(), 1);
  }
  std::string Read(const std::string& name) {
    std::ifstream f(dir_ + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  std::string dir_, old_path_;
};

}  // namespace

TEST_F(PlayerOnPath, DataGoesThroughThePlayersInput) {
  MakePlayer("aplay");
  CommandSoundSink sink;
  EXPECT_EQ(sink.player(), dir_ + "/aplay");
  // 70000 bytes is more than a 64 KiB pipe buffer, so the sink must keep writing while the player
  // reads. Each byte is i * 7 truncated (e.g. i = 37 gives 259, stored as 3), so a reordered or
  // cut stream shows up.
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(sink.PlayData(data));
  std::string got = Read("out");
  EXPECT_EQ(got, std::string(data.begin(), data.end()));
  // The player is given -q and then "-", so it reads the data from standard input.
  EXPECT_EQ(Read("args"), "-q -\n");
  ASSERT_TRUE(sink.PlayFile("/some/file.wav"));
  EXPECT_EQ(Read("out"), "file:/some/file.wav\n");
}

TEST_F(PlayerOnPath, PaplayIsPreferredAndReadsItsInput) {
  MakePlayer("aplay");
  MakePlayer("paplay");
  CommandSoundSink sink;
  EXPECT_EQ(sink.player(), dir_ + "/paplay");
  ASSERT_TRUE(sink.PlayData({1, 2, 3}));
  EXPECT_EQ(Read("out"), std::string("\x01\x02\x03", 3));
}

TEST_F(PlayerOnPath, NoPlayerPlaysNothing) {
  // PATH holds only the empty directory, so no player is found and both calls return false.
  setenv("PATH", dir_.c_str(), 1);
  CommandSoundSink sink;
  EXPECT_EQ(sink.player(), "");
  EXPECT_FALSE(sink.PlayData({1, 2, 3}));
  EXPECT_FALSE(sink.PlayFile("/x.wav"));
}

// This player exits with status 3 without reading its input. Writing 1 MiB into it must leave the
// test process running, and PlayData must report false.
TEST_F(PlayerOnPath, PlayerThatEndsEarlyDoesNotHurtTheCaller) {
  std::string path = dir_ + "/aplay";
  std::ofstream(path) << "#!/bin/sh\nexit 3\n";
  chmod(path.c_str(), 0755);
  setenv("PATH", dir_.c_str(), 1);
  CommandSoundSink sink;
  std::vector<uint8_t> big(1 << 20, 0x55);
  EXPECT_FALSE(sink.PlayData(big));
}

// The recording sink keeps each play in call order. SetSoundSink(nullptr) leaves some sink
// current, but not the recorder.
TEST(RecordingSink, RecordsInOrder) {
  RecordingSoundSink sink;
  sink.PlayFile("/a.wav");
  sink.PlayData({9});
  ASSERT_EQ(sink.played().size(), 2u);
  EXPECT_TRUE(sink.played()[0].from_file);
  EXPECT_EQ(sink.played()[1].data, std::vector<uint8_t>{9});
  SetSoundSink(&sink);
  EXPECT_EQ(CurrentSoundSink(), &sink);
  SetSoundSink(nullptr);
  EXPECT_NE(CurrentSoundSink(), &sink);
}
