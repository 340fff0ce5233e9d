#include "host/audio/reverb.h"

#include <algorithm>
#include <cmath>

namespace host::audio {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Base lengths of the feedback lines in milliseconds (mutually prime in samples
// at the common rates once scaled), 25..80 ms.
const double kLineMs[8] = {25.3, 31.7, 37.1, 43.9, 51.1, 59.3, 68.9, 79.7};
const double kApMs[2] = {4.7, 1.9};
const double kTapMs[2][6] = {{0.0, 3.1, 6.7, 10.3, 14.9, 19.7}, {1.3, 4.3, 8.1, 12.7, 16.1, 20.0}};
const float kTapGain[6] = {1.0f, 0.82f, 0.67f, 0.55f, 0.45f, 0.37f};

inline double MbToGain(double mb) { return std::pow(10.0, mb / 2000.0); }

// Pole of a one-pole low-pass y = (1-a)x + a·y whose gain at f is g (g < 1).
double OnePolePole(double g, double f, double rate) {
  if (g >= 1.0) return 0.0;
  if (g < 1e-4) g = 1e-4;
  const double c = std::cos(2 * kPi * f / rate);
  const double G = g * g;
  const double b = 1 - G * c;
  const double disc = b * b - (1 - G) * (1 - G);
  return (b - std::sqrt(std::max(0.0, disc))) / (1 - G);
}

bool IsPrime(int n) {
  if (n < 2) return false;
  for (int d = 2; d * d <= n; ++d)
    if (n % d == 0) return false;
  return true;
}

}  // namespace

Reverb::Reverb(int rate) : rate_(rate) {
  const double r = rate;
  // Longest settings: 0.3 s reflections delay + 0.1 s reverb delay; taps over 20 ms.
  early_len_ = static_cast<int>(r * 0.33) + 2;
  early_[0].assign(early_len_, 0.0f);
  early_[1].assign(early_len_, 0.0f);
  pre_len_ = static_cast<int>(r * 0.42) + 2;
  pre_.assign(pre_len_, 0.0f);
  for (int i = 0; i < 2; ++i) {
    ap_[i].len = std::max(1, static_cast<int>(r * kApMs[i] / 1000.0));
    ap_[i].buf.assign(ap_[i].len, 0.0f);
  }
  for (int i = 0; i < 8; ++i) fdn_[i].buf.assign(static_cast<int>(r * kLineMs[i] / 1000.0) + 64, 0.0f);
  SetParams(ReverbParams());
}

void Reverb::Clear() {
  hf_state_[0] = hf_state_[1] = 0;
  std::fill(early_[0].begin(), early_[0].end(), 0.0f);
  std::fill(early_[1].begin(), early_[1].end(), 0.0f);
  std::fill(pre_.begin(), pre_.end(), 0.0f);
  for (auto& a : ap_) std::fill(a.buf.begin(), a.buf.end(), 0.0f);
  for (auto& l : fdn_) std::fill(l.buf.begin(), l.buf.end(), 0.0f);
  std::fill(lp_state_, lp_state_ + 8, 0.0f);
}

void Reverb::SetParams(const ReverbParams& in) {
  ReverbParams p = in;
  p.room = std::clamp(p.room, -10000, 0);
  p.room_hf = std::clamp(p.room_hf, -10000, 0);
  p.reflections = std::clamp(p.reflections, -10000, 0);
  p.reverb = std::clamp(p.reverb, -10000, 0);
  p.decay_time = std::clamp(p.decay_time, 0.1f, 20.0f);
  p.decay_hf_ratio = std::clamp(p.decay_hf_ratio, 0.1f, 2.0f);
  p.reflections_delay = std::clamp(p.reflections_delay, 0.0f, 0.3f);
  p.reverb_delay = std::clamp(p.reverb_delay, 0.0f, 0.1f);
  p.diffusion = std::clamp(p.diffusion, 0.0f, 100.0f);
  p.density = std::clamp(p.density, 0.0f, 100.0f);
  p.hf_reference = std::clamp(p.hf_reference, 20.0f, std::min(20000.0f, rate_ * 0.45f));
  p_ = p;
  const double r = rate_;

  hf_a_ = static_cast<float>(OnePolePole(MbToGain(p.room_hf), p.hf_reference, r));

  const int refl = static_cast<int>(p.reflections_delay * r);
  for (int c = 0; c < 2; ++c)
    for (int t = 0; t < 6; ++t)
      tap_[c][t] = std::min(early_len_ - 1, refl + static_cast<int>(kTapMs[c][t] * r / 1000.0));
  const double er = MbToGain(p.room + p.reflections);
  for (int t = 0; t < 6; ++t) tap_gain_[t] = kTapGain[t];
  early_gain_ = static_cast<float>(p.room <= -10000 ? 0.0 : er / 2.5);

  pre_delay_ = std::min(pre_len_ - 1, refl + static_cast<int>(p.reverb_delay * r));
  ap_coef_ = 0.7f * p.diffusion / 100.0f;

  const double scale = 0.5 + 0.5 * p.density / 100.0;
  int used[8] = {};
  for (int i = 0; i < 8; ++i) {
    int n = std::max(2, static_cast<int>(kLineMs[i] * scale * r / 1000.0));
    // Distinct primes keep the line lengths mutually prime.
    bool again = true;
    while (again) {
      while (!IsPrime(n)) ++n;
      again = false;
      for (int j = 0; j < i; ++j)
        if (used[j] == n) { ++n; again = true; }
    }
    used[i] = n;
    n = std::min<int>(n, static_cast<int>(fdn_[i].buf.size()));
    fdn_[i].len = n;
    if (fdn_[i].pos >= n) fdn_[i].pos = 0;
  }
  double t_lo = p.decay_time, t_hi = p.decay_time;
  if (p.decay_hf_ratio < 1.0f)
    t_hi = p.decay_time * p.decay_hf_ratio;
  else
    t_lo = p.decay_time / p.decay_hf_ratio;
  for (int i = 0; i < 8; ++i) {
    gain_lo_[i] = static_cast<float>(std::pow(10.0, -3.0 * fdn_[i].len / (t_lo * r)));
    gain_hi_[i] = static_cast<float>(std::pow(10.0, -3.0 * fdn_[i].len / (t_hi * r)));
  }
  const double c = std::cos(2 * kPi * p.hf_reference / r);
  xover_a_ = static_cast<float>(2 - c - std::sqrt((2 - c) * (2 - c) - 1));  // one-pole at f_ref (-3 dB)
  late_gain_ = static_cast<float>(p.room <= -10000 ? 0.0 : MbToGain(p.room + p.reverb) / std::sqrt(8.0));
}

void Reverb::Process(float* lr, int frames) {
  const float ha = hf_a_;
  const float xa = xover_a_;
  for (int n = 0; n < frames; ++n) {
    float in[2];
    for (int c = 0; c < 2; ++c) {
      hf_state_[c] = (1 - ha) * lr[2 * n + c] + ha * hf_state_[c];
      in[c] = hf_state_[c];
    }
    // Early reflections.
    early_[0][early_pos_] = in[0];
    early_[1][early_pos_] = in[1];
    float er[2] = {0, 0};
    for (int c = 0; c < 2; ++c) {
      for (int t = 0; t < 6; ++t) {
        int i = early_pos_ - tap_[c][t];
        if (i < 0) i += early_len_;
        er[c] += early_[c][i] * tap_gain_[t];
      }
    }
    if (++early_pos_ >= early_len_) early_pos_ = 0;
    // Late reverb: pre-delay of the mono sum, two all-passes, the network.
    pre_[pre_pos_] = 0.5f * (in[0] + in[1]);
    int pi = pre_pos_ - pre_delay_;
    if (pi < 0) pi += pre_len_;
    float x = pre_[pi];
    if (++pre_pos_ >= pre_len_) pre_pos_ = 0;
    for (auto& ap : ap_) {
      const float d = ap.Read();
      const float v = x + ap_coef_ * d;
      ap.Write(v);
      x = d - ap_coef_ * v;
    }
    float o[8], sum = 0;
    for (int i = 0; i < 8; ++i) {
      const float raw = fdn_[i].Read();
      lp_state_[i] = (1 - xa) * raw + xa * lp_state_[i];
      const float lo = lp_state_[i], hi = raw - lo;
      o[i] = lo * gain_lo_[i] + hi * gain_hi_[i];
      sum += o[i];
    }
    const float h = sum * (2.0f / 8.0f);
    for (int i = 0; i < 8; ++i) fdn_[i].Write(o[i] - h + x);
    const float outl = o[0] - o[1] + o[2] - o[3] + o[4] - o[5] + o[6] - o[7];
    const float outr = o[0] + o[1] - o[2] - o[3] + o[4] + o[5] - o[6] - o[7];
    lr[2 * n] = er[0] * early_gain_ + outl * late_gain_;
    lr[2 * n + 1] = er[1] * early_gain_ + outr * late_gain_;
  }
}

}  // namespace host::audio
