// Event sounds: the built-in WAV data, the settings' own files, and the one sound
// thread at a time.
#include "shell/event_sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/sound_sink.h"
#include "support/scheduler_fixture.h"

using namespace tarvix;

namespace {

// Reads a little-endian 32-bit value at offset o. The top byte is widened to uint32_t before its
// shift, so a byte of 0x80 or more does not land in an int's sign bit.
uint32_t Le32(const std::vector<uint8_t>& b, size_t o) {
  return b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<uint32_t>(b[o + 3]) << 24);
}

// Sends each played sound to sink_. TearDown joins the sound worker before detaching the sink, so
// a sound still running cannot reach a sink that is gone.
class EventSoundsTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    SetSoundSink(&sink_);
  }
  void TearDown() override {
    JoinWorker(kWorkerSound);
    SetSoundSink(nullptr);
    SchedulerFixture::TearDown();
  }
  RecordingSoundSink sink_;
};

}  // namespace

// Each of the four built-in sounds must be a PCM WAV with a 44-byte header. Its RIFF size must
// equal the file size minus 8, its rate must be 22050, and its data size must equal the file size
// minus 44.
TEST(BuiltinSounds, AreDistinctPcmWavFilesKeptInTheResources) {
  std::vector<std::vector<uint8_t>> all;
  for (int id : {kSoundReceiveOk, kSoundReceiveError, kSoundSendOk, kSoundSendError}) {
    std::vector<uint8_t> wav = BuiltinSoundWav(id);
    ASSERT_GT(wav.size(), 44u) << id;
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav[20], 1);  // PCM
    EXPECT_EQ(Le32(wav, 24), 22050u);
    EXPECT_EQ(Le32(wav, 40), wav.size() - 44);
    // Not silence: some sample reaches a tenth of full scale.
    int peak = 0;
    // Samples are signed 16-bit little-endian pairs from offset 44 on. A peak above 3276 is a
    // tenth of the full scale of 32767.
    for (size_t i = 44; i + 1 < wav.size(); i += 2) {
      int s = static_cast<int16_t>(wav[i] | (wav[i + 1] << 8));
      peak = std::max(peak, std::abs(s));
    }
    EXPECT_GT(peak, 3276) << id;
    // Each sound is compared with all those before it, so no two ids give the same bytes.
    for (const auto& other : all) EXPECT_NE(other, wav);
    all.push_back(wav);
    // The resource file holds the same bytes.
    std::ifstream f(std::string(TARVIX_SOURCE_DIR) + "/resources/sounds/" + BuiltinSoundFileName(id),
                    std::ios::binary);
    ASSERT_TRUE(f.good()) << BuiltinSoundFileName(id);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The same header; samples equal up to the last bit of rounding of the maths library.
    ASSERT_EQ(file.size(), wav.size()) << BuiltinSoundFileName(id);
    // The headers must match exactly; each sample may differ by at most 1.
    EXPECT_TRUE(std::equal(wav.begin(), wav.begin() + 44, file.begin()));
    int worst = 0;
    for (size_t i = 44; i + 1 < wav.size(); i += 2) {
      int a = static_cast<int16_t>(wav[i] | (wav[i + 1] << 8));
      int b = static_cast<int16_t>(file[i] | (file[i + 1] << 8));
      worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, 1) << BuiltinSoundFileName(id);
  }
  // An id that is none of the four gives an empty vector.
  EXPECT_TRUE(BuiltinSoundWav(216).empty());
}

// The send-ok setting names a readable file, so that path is played. It holds only "RIFF", so
// being readable is what counts here. The send-error setting names a missing file, so its built-in
// data plays instead. Each play is joined before the next one starts.
TEST_F(EventSoundsTest, SettingFilePlaysWhenReadableElseTheBuiltInSound) {
  std::string wav = dir_.Sub("mine.wav");
  std::ofstream(wav) << "RIFF";
  g_Settings.ChangeTexts([&](TextSettings& t) {
    SafeStrCpy(t.FaxSndOkWav, wav.c_str());
    SafeStrCpy(t.FaxSndErWav, dir_.Sub("missing.wav").c_str());
  });
  ASSERT_TRUE(PlaySendOkSound());
  JoinWorker(kWorkerSound);
  ASSERT_TRUE(PlaySendErrorSound());
  JoinWorker(kWorkerSound);
  ASSERT_TRUE(PlayReceiveOkSound());
  JoinWorker(kWorkerSound);
  std::vector<RecordingSoundSink::Played> played = sink_.played();
  ASSERT_EQ(played.size(), 3u);
  EXPECT_TRUE(played[0].from_file);
  EXPECT_EQ(played[0].path, wav);
  EXPECT_FALSE(played[1].from_file);
  EXPECT_EQ(played[1].data, BuiltinSoundWav(kSoundSendError));
  EXPECT_EQ(played[2].data, BuiltinSoundWav(kSoundReceiveOk));
}

// A worker that spins until go is set holds the sound slot. A play request then returns false, and
// nothing reaches the sink.
TEST_F(EventSoundsTest, SecondSoundWaitsForTheFirstAndIsSkippedWhenItRunsOn) {
  std::atomic<bool> go{false};
  ASSERT_TRUE(StartWorker(kWorkerSound, [&] {
    while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }));
  EXPECT_FALSE(PlayReceiveErrorSound());  // the first runs for the whole 2 s
  go = true;
  // The worker's id falls back to 0 once its function returns. The next request then joins it,
  // plays, and is the only sound recorded.
  ASSERT_TRUE(WaitUntil([] { return g_Workers[kWorkerSound].id.load() == 0; }));
  EXPECT_TRUE(PlayReceiveErrorSound());  // a finished one is joined first
  JoinWorker(kWorkerSound);
  ASSERT_EQ(sink_.played().size(), 1u);
  EXPECT_EQ(sink_.played()[0].data, BuiltinSoundWav(kSoundReceiveError));
}
