// A software mixer with a voice graph: a master voice, submix voices with
// processing stages, send lists and output matrices, a low-pass filter and a
// reverb effect, and source voices playing queued buffers of PCM, float or
// MS-ADPCM data. Output goes to an SDL audio device, or is pulled by the
// caller (Output::Pull), or runs silent on a clock when no device opens.
//
// Every operation may be called from any thread. One mutex guards the graph;
// it is innermost (the mixer calls nothing outside itself while holding it)
// and nothing allocates while it is held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/audio/audio_format.h"
#include "host/audio/reverb.h"

namespace host::audio {

struct DeviceInfo { int channels = 0; int rate = 0; bool has_lfe = false; };  // 0 = unknown
enum class Output { Sdl, Pull };
struct MixerOptions { Output output = Output::Sdl; DeviceInfo pull_device; int frames_per_pass = 480; };

// Low-pass coefficient for a cut-off in Hz at the device rate: 1.0 (open)
// unless 0.00001 < hz < 20000; then c = (rate / 6) · (hz / 20000) with the
// rate divided as an integer, and f = 2·sin(π·c / rate), or 1.0 when 6·c >= rate.
float LowPassCoefficient(float hz, int rate);

class Voice;
class SourceVoice;
class Mixer;

struct Send { Voice* target = nullptr; bool use_filter = false; };

struct Buffer {
  const std::uint8_t* data = nullptr;
  std::uint32_t bytes = 0;
  bool end_of_stream = false;
  std::uint32_t play_begin = 0, play_length = 0;  // frames; length 0 = to the end
  std::uint32_t loop_begin = 0, loop_length = 0;  // length 0 = to the play end
  std::uint8_t loop_count = 0;                    // kLoopForever = endless
};
inline constexpr std::uint8_t kLoopForever = 255;
inline constexpr int kMaxQueued = 64;

struct SourceState { std::uint32_t queued = 0; std::uint64_t frames_played = 0; std::uint32_t ended = 0; };

struct SubmixDesc {
  int in_channels = 2;
  int rate = 0;
  bool use_filter = false;
  int stage = 0;
  std::vector<Send> sends;      // empty = the master
  bool reverb = false;          // carries the reverb effect (2 in, 2 out)
  bool effect_enabled = true;
  int effect_out_channels = 2;
};

class Voice {
 public:
  enum class Kind { Master, Submix, Source };
  virtual ~Voice();
  Kind kind() const { return kind_; }
  int channels() const { return channels_; }  // input channels
  int out_channels() const { return out_channels_; }

  void SetVolume(float v);
  float GetVolume() const;
  // m has dst_ch rows of src_ch values (row per destination channel).
  // dest may be null when the voice has exactly one send.
  bool SetOutputMatrix(Voice* dest, int src_ch, int dst_ch, const float* m);
  // State-variable low-pass on a voice created with the filter; f >= 1 bypasses.
  bool SetLowPass(float f, float one_over_q);
  bool SetEffectEnabled(bool on);
  bool SetReverbParams(const ReverbParams& p);

 protected:
  friend class Mixer;
  Voice(Mixer* m, Kind k) : mixer_(m), kind_(k) {}

  struct SendSlot {
    Voice* target = nullptr;
    bool use_filter = false;
    int dst_ch = 0;
    float matrix[64] = {};   // dst × src
    float prev[64] = {};     // gains (volume × matrix) of the last pass
  };

  Mixer* mixer_;
  Kind kind_;
  int channels_ = 0, out_channels_ = 0;
  int stage_ = -1;           // sources -1, submixes 0.., master INT_MAX
  std::uint64_t order_ = 0;
  Voice* prev_ = nullptr;
  Voice* next_ = nullptr;
  float volume_ = 1.0f;
  bool primed_ = false;      // has run one pass: gains ramp from then on
  std::vector<SendSlot> sends_;
  std::vector<float> in_;    // input bus (submix/master), channels × pass
  std::vector<float> work_;  // processed frames, max(channels, out) × pass
  // Filter.
  bool has_filter_ = false;
  float filt_f_ = 1.0f, filt_q_ = 1.0f;
  float filt_low_[8] = {}, filt_band_[8] = {};
  // Effect.
  std::unique_ptr<Reverb> reverb_;
  bool effect_on_ = false;
};

class SourceVoice : public Voice {
 public:
  bool Submit(const Buffer& b);
  void Start();
  void Stop();
  void ExitLoop();
  void SetFrequencyRatio(float r);
  float GetFrequencyRatio() const;
  SourceState GetState() const;
  bool music() const { return music_; }

 private:
  friend class Mixer;
  SourceVoice(Mixer* m) : Voice(m, Kind::Source) {}

  struct Entry {
    Buffer b;
    std::uint32_t frames = 0, play_end = 0, loop_b = 0, loop_e = 0;
    std::uint32_t cur = 0;
    int loops_left = 0;
    bool exit = false;
  };
  bool Fetch(float* frame);      // next frame of the queue; false when none
  void PopFront();
  template <int C> bool FetchFast(float* frame);
  template <int C> void ProduceT(int frames);
  template <int C> int FastRun(int n, int frames, float* out);
  void Produce(int frames);      // into work_

  WaveFormat fmt_;
  bool music_ = false;
  bool pcm16_ = false;
  float max_ratio_ = 2.0f;
  float ratio_ = 1.0f;
  std::uint64_t step_ = 0, one_ = 0;  // position step per output frame, and one frame
  std::uint64_t frac_ = 0;
  float inv_one_ = 0;
  bool running_ = false;
  Entry queue_[kMaxQueued];
  int head_ = 0, count_ = 0;
  std::uint64_t played_ = 0;
  std::uint32_t ended_ = 0;
  bool after_eos_ = false;
  float a_[8] = {}, b_[8] = {};
  bool has_a_ = false, has_b_ = false, phantom_b_ = false;
  bool last_in_head_ = false;    // the last frame read sits at head entry's cur - 1
  // Loop jumps taken by the last read and by the read that gave B
  // (ExitLoop takes back a jump made only to read ahead).
  bool fetched_wrap_ = false, wrap_b_ = false;
  std::uint64_t skip_ = 0;
  // ADPCM block cache.
  std::vector<std::int16_t> cache_;
  const std::uint8_t* cache_data_ = nullptr;
  std::int64_t cache_block_ = -1;
  int cache_frames_ = 0;
};

class Mixer {
 public:
  Mixer();
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // Sdl: initialises SDL audio (false only when that fails and no silent
  // clock can run either; a missing device still gives a silent mixer).
  bool Open(const MixerOptions& o);
  // Device 0: channels, rate, LFE; unknown fields become 2 channels, 48 kHz.
  DeviceInfo QueryDevice();
  // Opens the output with exactly this count and rate. Null when the
  // arguments are invalid or a master exists. No device → runs silent.
  Voice* CreateMaster(int channels, int rate);
  Voice* CreateSubmix(const SubmixDesc& d);
  SourceVoice* CreateSource(const WaveFormat& f, float max_ratio, const std::vector<Send>& sends,
                            bool music);
  // Returns when no pass reads the voice or its buffers any more.
  void Destroy(Voice* v);
  // Pull mode: mixes `frames` interleaved master frames on the caller's thread.
  bool Render(float* out, int frames);
  void Close();

  bool has_device() const { return device_ != 0; }
  bool is_silent() const { return silent_thread_.joinable(); }
  int rate() const { return rate_; }
  int frames_per_pass() const { return pass_; }
  std::uint64_t passes() const { return passes_.load(std::memory_order_relaxed); }

 private:
  friend class Voice;
  friend class SourceVoice;
  static void SdlCallback(void* user, std::uint8_t* stream, int len);
  void Link(Voice* v);
  void Unlink(Voice* v);
  void PassLocked();                     // one pass into out_
  void RenderLocked(float* out, int frames);
  void ProcessVoice(Voice* v);
  static bool MixFixed(Voice::SendSlot& s, float vol, bool primed, int sc, int dc, const float* x, float* y,
                       int frames);
  void StopOutput();
  bool HasVoice(const Voice* v) const;

  mutable std::mutex mu_;
  MixerOptions opt_;
  bool open_ = false, sdl_audio_ = false;
  std::uint32_t device_ = 0;
  std::thread silent_thread_;
  std::mutex silent_mu_;
  std::condition_variable silent_cv_;
  bool silent_stop_ = false;
  int pass_ = 480;
  int rate_ = 0, channels_ = 0;
  Voice* master_ = nullptr;
  Voice* head_ = nullptr;                // sorted by stage, then creation
  std::uint64_t next_order_ = 0;
  std::vector<float> out_;               // last pass, interleaved master frames
  int out_left_ = 0;                     // frames of out_ not yet handed out
  std::atomic<std::uint64_t> passes_{0};
};

}  // namespace host::audio
