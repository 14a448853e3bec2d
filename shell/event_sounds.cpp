#include "shell/event_sounds.h"

#include <unistd.h>

#include <cmath>

#include "platform/byte_order.h"
#include "platform/sound_sink.h"
#include "shell/settings.h"
#include "shell/utils.h"
#include "shell/watchdog.h"

namespace tarvix {

namespace {

constexpr uint32_t kRate = 22050;

struct Note {
  double freq;  // 0 = silence
  double seconds;
  bool buzz;  // a harsher tone for the failure sounds
};

// 16-bit mono PCM of the notes, each with a short attack and an exponential decay, so
// that the sound is the same on every machine (integer rounding only).
std::vector<uint8_t> Synthesize(const std::vector<Note>& notes) {
  std::vector<int16_t> pcm;
  for (const Note& n : notes) {
    uint32_t count = static_cast<uint32_t>(n.seconds * kRate);
    for (uint32_t i = 0; i < count; ++i) {
      double t = static_cast<double>(i) / kRate;
      double v = 0.0;
      if (n.freq > 0) {
        double phase = 2.0 * M_PI * n.freq * t;
        v = std::sin(phase) + 0.30 * std::sin(2.0 * phase) + 0.12 * std::sin(3.0 * phase);
        if (n.buzz) v = 0.6 * v + 0.4 * (std::sin(phase) >= 0 ? 1.0 : -1.0);
        double attack = std::min(1.0, t / 0.006);
        double decay = std::exp(-t * (n.buzz ? 4.0 : 7.0));
        double release = std::min(1.0, (n.seconds - t) / 0.010);
        v *= 0.42 * attack * decay * release;
      }
      long s = std::lround(v * 32767.0);
      if (s > 32767) s = 32767;
      if (s < -32768) s = -32768;
      pcm.push_back(static_cast<int16_t>(s));
    }
  }
  // Started from its first bytes: inserting into an empty vector makes GCC 12 warn of an
  // overflow that cannot happen (-Wstringop-overflow).
  std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
  uint32_t data_bytes = static_cast<uint32_t>(pcm.size() * 2);
  AppendLe32(out, 36 + data_bytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  AppendLe32(out, 16);
  AppendLe16(out, 1);  // PCM
  AppendLe16(out, 1);  // mono
  AppendLe32(out, kRate);
  AppendLe32(out, kRate * 2);
  AppendLe16(out, 2);
  AppendLe16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  AppendLe32(out, data_bytes);
  for (int16_t s : pcm) AppendLe16(out, static_cast<uint16_t>(s));
  return out;
}

}  // namespace

std::vector<uint8_t> BuiltinSoundWav(int id) {
  switch (id) {
    case kSoundReceiveOk:  // two rising notes
      return Synthesize({{659.25, 0.16, false}, {987.77, 0.34, false}});
    case kSoundReceiveError:  // two falling low notes
      return Synthesize({{440.0, 0.18, true}, {0, 0.04, false}, {311.13, 0.38, true}});
    case kSoundSendOk:  // a quick rising triad
      return Synthesize({{523.25, 0.11, false}, {659.25, 0.11, false}, {783.99, 0.30, false}});
    case kSoundSendError:  // one low buzz, repeated
      return Synthesize({{233.08, 0.22, true}, {0, 0.05, false}, {233.08, 0.30, true}});
    default:
      return {};
  }
}

std::string BuiltinSoundFileName(int id) {
  switch (id) {
    case kSoundReceiveOk:
      return "receive_ok.wav";
    case kSoundReceiveError:
      return "receive_error.wav";
    case kSoundSendOk:
      return "send_ok.wav";
    case kSoundSendError:
      return "send_error.wav";
    default:
      return "";
  }
}

std::string SoundSettingFor(int id) {
  const auto texts = g_Settings.Texts();
  switch (id) {
    case kSoundSendOk:
      return texts->FaxSndOkWav;
    case kSoundSendError:
      return texts->FaxSndErWav;
    case kSoundReceiveOk:
      return texts->FaxRcvOkWav;
    case kSoundReceiveError:
      return texts->FaxRcvErWav;
    default:
      return "";
  }
}

void SoundThreadProc(int id) {
  std::string file = SoundSettingFor(id);
  SoundSink* sink = CurrentSoundSink();
  if (!file.empty() && access(file.c_str(), R_OK) == 0) {
    sink->PlayFile(file);
    return;
  }
  std::vector<uint8_t> wav = BuiltinSoundWav(id);
  if (!wav.empty()) sink->PlayData(wav);
}

bool StartSoundThread(int id) {
  for (int tries = 0; tries < 20 && WorkerActive(kWorkerSound); ++tries) {
    // A sound thread that has ended but is not reaped yet is joined here.
    if (g_Workers[kWorkerSound].id.load() == 0) {
      JoinWorker(kWorkerSound);
      break;
    }
    WaitAndPump(100, 0);
  }
  if (g_Workers[kWorkerSound].id.load() == 0) JoinWorker(kWorkerSound);
  if (WorkerActive(kWorkerSound)) return false;
  return StartWorker(kWorkerSound, [id] { SoundThreadProc(id); });
}

bool PlayReceiveOkSound() {
  return StartSoundThread(kSoundReceiveOk);
}
bool PlayReceiveErrorSound() {
  return StartSoundThread(kSoundReceiveError);
}
bool PlaySendOkSound() {
  return StartSoundThread(kSoundSendOk);
}
bool PlaySendErrorSound() {
  return StartSoundThread(kSoundSendError);
}

}  // namespace tarvix
