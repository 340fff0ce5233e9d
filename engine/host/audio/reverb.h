// An approximate room reverb of our own, 2 in / 2 out, driven by I3DL2-style
// preset values.
#pragma once

#include <cstdint>
#include <vector>

namespace host::audio {

struct ReverbParams {
  float wet_dry_mix = 100.0f;      // percent; the sound world always sends 100
  // Defaults: the sound world's default preset converted to millibels.
  int room = -602;                 // millibels, -10000..0
  int room_hf = -310;
  float room_rolloff = 0.0f;       // kept, without effect
  float decay_time = 1.3f;         // seconds, 0.1..20
  float decay_hf_ratio = 0.75f;    // 0.1..2
  int reflections = -2092;
  float reflections_delay = 0.05f; // seconds, 0..0.3
  int reverb = -1398;
  float reverb_delay = 0.08f;      // seconds, 0..0.1
  float diffusion = 40.0f;         // percent
  float density = 100.0f;          // percent
  float hf_reference = 10000.0f;   // Hz, 20..20000
};

class Reverb {
 public:
  // Allocates every delay line for the longest settings; nothing allocates later.
  explicit Reverb(int rate);
  void SetParams(const ReverbParams& p);
  void Clear();
  // In place on interleaved stereo frames.
  void Process(float* lr, int frames);

 private:
  struct Line {
    std::vector<float> buf;
    int len = 1, pos = 0;
    float Read() const { return buf[pos]; }
    void Write(float v) { buf[pos] = v; if (++pos >= len) pos = 0; }
  };
  int rate_;
  ReverbParams p_;
  // Room HF one-pole.
  float hf_a_ = 0, hf_state_[2] = {0, 0};
  // Early reflections: a stereo delay with taps.
  std::vector<float> early_[2];
  int early_pos_ = 0, early_len_ = 1;
  int tap_[2][6] = {};
  float tap_gain_[6] = {};
  float early_gain_ = 0;
  // Late reverb.
  std::vector<float> pre_;
  int pre_pos_ = 0, pre_len_ = 1, pre_delay_ = 0;
  Line ap_[2];
  float ap_coef_ = 0;
  Line fdn_[8];
  float gain_lo_[8] = {}, gain_hi_[8] = {};
  float lp_state_[8] = {};
  float xover_a_ = 0;
  float late_gain_ = 0;
};

}  // namespace host::audio
