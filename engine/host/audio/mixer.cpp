#include "host/audio/mixer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define JX_HOST_AUDIO_MXCSR 1
#endif

namespace host::audio {

namespace {

constexpr std::uint64_t kRatioOne = 1u << 20;  // frequency ratio resolution

// Flushes denormals to zero for the duration of a pass.
class DenormalGuard {
 public:
  DenormalGuard() {
#ifdef JX_HOST_AUDIO_MXCSR
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040u);  // FTZ | DAZ
#endif
  }
  ~DenormalGuard() {
#ifdef JX_HOST_AUDIO_MXCSR
    _mm_setcsr(saved_);
#endif
  }

 private:
  unsigned saved_ = 0;
};

void DefaultMatrix(int src, int dst, float* m) {
  std::fill(m, m + 64, 0.0f);
  if (src == 1) {
    m[0] = 1.0f;
    if (dst > 1) m[1 * src + 0] = 1.0f;
    return;
  }
  for (int i = 0; i < src && i < dst; ++i) m[i * src + i] = 1.0f;
}

// Whole-matrix mixing for the common channel pairs when no gain ramps:
// every frame once, all destination channels together.
template <int SC, int DC>
void MixDense(const float* g, const float* __restrict x, float* __restrict y, int frames) {
  for (int n = 0; n < frames; ++n) {
    const float* xn = x + n * SC;
    float* yn = y + n * DC;
    for (int d = 0; d < DC; ++d) {
      float acc = 0.0f;
      for (int c = 0; c < SC; ++c) acc += xn[c] * g[d * SC + c];
      yn[d] += acc;
    }
  }
}

}  // namespace

bool Mixer::MixFixed(Voice::SendSlot& s, float vol, bool primed, int sc, int dc, const float* x, float* y,
                     int frames) {
  float g[64];
  const int n = sc * dc;
  for (int k = 0; k < n; ++k) {
    g[k] = vol * s.matrix[k];
    if (primed && g[k] != s.prev[k]) return false;  // ramps take the general path
  }
  using Fn = void (*)(const float*, const float*, float*, int);
  Fn fn = nullptr;
  if (sc == 1 && dc == 1) fn = &MixDense<1, 1>;
  else if (sc == 1 && dc == 2) fn = &MixDense<1, 2>;
  else if (sc == 1 && dc == 6) fn = &MixDense<1, 6>;
  else if (sc == 2 && dc == 2) fn = &MixDense<2, 2>;
  else if (sc == 2 && dc == 6) fn = &MixDense<2, 6>;
  else if (sc == 6 && dc == 2) fn = &MixDense<6, 2>;
  else if (sc == 6 && dc == 6) fn = &MixDense<6, 6>;
  if (!fn) return false;
  bool any = false;
  for (int k = 0; k < n; ++k) {
    s.prev[k] = g[k];
    any |= g[k] != 0.0f;
  }
  if (any) fn(g, x, y, frames);
  return true;
}

namespace {
}  // namespace

float LowPassCoefficient(float hz, int rate) {
  if (!(hz > 0.00001f && hz < 20000.0f) || rate <= 0) return 1.0f;
  const float c = static_cast<float>(rate / 6) * (hz / 20000.0f);
  if (6.0f * c >= static_cast<float>(rate)) return 1.0f;
  return 2.0f * std::sin(3.14159265358979f * c / static_cast<float>(rate));
}

// ---------------------------------------------------------------- Voice

Voice::~Voice() = default;

void Voice::SetVolume(float v) {
  std::lock_guard<std::mutex> l(mixer_->mu_);
  volume_ = v;
}

float Voice::GetVolume() const {
  std::lock_guard<std::mutex> l(mixer_->mu_);
  return volume_;
}

bool Voice::SetOutputMatrix(Voice* dest, int src_ch, int dst_ch, const float* m) {
  if (!m || src_ch < 1 || dst_ch < 1 || src_ch > 8 || dst_ch > 8) return false;
  std::lock_guard<std::mutex> l(mixer_->mu_);
  SendSlot* slot = nullptr;
  if (!dest) {
    int live = 0;
    for (auto& s : sends_)
      if (s.target) { slot = &s; ++live; }
    if (live != 1) return false;
  } else {
    for (auto& s : sends_)
      if (s.target == dest) { slot = &s; break; }
  }
  if (!slot || src_ch != out_channels_ || dst_ch != slot->dst_ch) return false;
  std::copy(m, m + src_ch * dst_ch, slot->matrix);
  return true;
}

bool Voice::SetLowPass(float f, float one_over_q) {
  std::lock_guard<std::mutex> l(mixer_->mu_);
  if (!has_filter_) return false;
  if (!(f < 1.0f)) {
    f = 1.0f;
    std::fill(filt_low_, filt_low_ + 8, 0.0f);
    std::fill(filt_band_, filt_band_ + 8, 0.0f);
  }
  if (f < 0.0f) f = 0.0f;
  filt_f_ = f;
  filt_q_ = one_over_q;
  return true;
}

bool Voice::SetEffectEnabled(bool on) {
  std::lock_guard<std::mutex> l(mixer_->mu_);
  if (!reverb_) return false;
  if (on && !effect_on_) reverb_->Clear();
  effect_on_ = on;
  return true;
}

bool Voice::SetReverbParams(const ReverbParams& p) {
  std::lock_guard<std::mutex> l(mixer_->mu_);
  if (!reverb_) return false;
  reverb_->SetParams(p);
  return true;
}

// ---------------------------------------------------------------- SourceVoice

bool SourceVoice::Submit(const Buffer& b) {
  if (!b.data || b.bytes == 0) return false;
  const std::uint32_t frames = FrameCount(fmt_, b.bytes);
  if (frames == 0 || b.play_begin >= frames) return false;
  const std::uint64_t end64 =
      b.play_length ? static_cast<std::uint64_t>(b.play_begin) + b.play_length : frames;
  if (end64 > frames) return false;
  Entry e;
  e.b = b;
  e.frames = frames;
  e.play_end = static_cast<std::uint32_t>(end64);
  e.cur = b.play_begin;
  if (b.loop_count > 0) {
    const std::uint64_t le =
        b.loop_length ? static_cast<std::uint64_t>(b.loop_begin) + b.loop_length : e.play_end;
    if (b.loop_begin >= le || le > e.play_end || le <= b.play_begin) return false;
    e.loop_b = b.loop_begin;
    e.loop_e = static_cast<std::uint32_t>(le);
    e.loops_left = b.loop_count;
  }
  std::lock_guard<std::mutex> l(mixer_->mu_);
  if (count_ >= kMaxQueued) return false;
  queue_[(head_ + count_) % kMaxQueued] = e;
  ++count_;
  after_eos_ = false;
  return true;
}

void SourceVoice::Start() {
  std::lock_guard<std::mutex> l(mixer_->mu_);
  running_ = true;
}

void SourceVoice::Stop() {
  std::lock_guard<std::mutex> l(mixer_->mu_);
  running_ = false;
}

void SourceVoice::ExitLoop() {
  std::lock_guard<std::mutex> l(mixer_->mu_);
  if (count_ == 0) return;
  Entry& e = queue_[head_];
  if (e.loops_left == 0 || e.exit) return;
  e.exit = true;
  // The frame being played (A) may still be the last of a loop pass while
  // the interpolation has already read the loop start ahead (B). The next
  // pass through the loop has not begun: take the jump back, so play leaves
  // the loop at the end of this one.
  if (has_b_ && wrap_b_ && !phantom_b_) {
    has_b_ = wrap_b_ = false;
    last_in_head_ = true;  // A is the loop's last frame, just before cur
    e.cur = e.loop_e;
    if (e.loops_left != kLoopForever) ++e.loops_left;
  }
}

void SourceVoice::SetFrequencyRatio(float r) {
  std::lock_guard<std::mutex> l(mixer_->mu_);
  if (!(r >= 1.0f / 1024.0f)) r = 1.0f / 1024.0f;
  if (r > max_ratio_) r = max_ratio_;
  ratio_ = r;
  step_ = static_cast<std::uint64_t>(static_cast<double>(r) * kRatioOne + 0.5) *
          static_cast<std::uint64_t>(fmt_.rate);
}

float SourceVoice::GetFrequencyRatio() const {
  std::lock_guard<std::mutex> l(mixer_->mu_);
  return ratio_;
}

SourceState SourceVoice::GetState() const {
  std::lock_guard<std::mutex> l(mixer_->mu_);
  SourceState s;
  s.queued = static_cast<std::uint32_t>(count_);
  s.frames_played = played_;
  s.ended = ended_;
  return s;
}

void SourceVoice::PopFront() {
  if (queue_[head_].b.end_of_stream) {
    ++ended_;
    after_eos_ = true;
  }
  head_ = (head_ + 1) % kMaxQueued;
  --count_;
  last_in_head_ = false;
  cache_block_ = -1;
  cache_data_ = nullptr;
}

bool SourceVoice::Fetch(float* frame) {
  const int ch = fmt_.channels;
  fetched_wrap_ = false;
  while (count_ > 0) {
    Entry& e = queue_[head_];
    const bool looping = e.loops_left != 0 && !e.exit;
    if (looping && e.cur == e.loop_e) {
      e.cur = e.loop_b;
      if (e.loops_left != kLoopForever) --e.loops_left;
      fetched_wrap_ = true;
    }
    if (e.cur >= e.play_end) {
      PopFront();
      continue;
    }
    const std::uint32_t f = e.cur++;
    if (fmt_.enc == Encoding::MsAdpcm) {
      const std::int64_t block = f / static_cast<std::uint32_t>(fmt_.frames_per_block);
      if (block != cache_block_ || cache_data_ != e.b.data) {
        const std::uint64_t off = static_cast<std::uint64_t>(block) * fmt_.block_align;
        const std::uint64_t left = e.b.bytes - off;
        const std::uint32_t bytes = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(left, static_cast<std::uint64_t>(fmt_.block_align)));
        cache_frames_ = DecodeAdpcmBlock(fmt_, e.b.data + off, bytes, cache_.data());
        cache_block_ = block;
        cache_data_ = e.b.data;
      }
      const int idx = static_cast<int>(f % static_cast<std::uint32_t>(fmt_.frames_per_block));
      for (int c = 0; c < ch; ++c)
        frame[c] = idx < cache_frames_ ? cache_[idx * ch + c] * (1.0f / 32768.0f) : 0.0f;
    } else if (fmt_.enc == Encoding::Pcm && fmt_.bits == 16) {
      const std::uint8_t* p = e.b.data + static_cast<std::size_t>(f) * fmt_.block_align;
      for (int c = 0; c < ch; ++c) {
        const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * c] | (p[2 * c + 1] << 8)));
        frame[c] = v * (1.0f / 32768.0f);
      }
    } else {
      ConvertPcmFrame(fmt_, e.b.data, f, frame);
    }
    // The buffer is done once its last frame is read and no loop jump follows.
    const bool wrap = e.loops_left != 0 && !e.exit && e.cur == e.loop_e;
    if (!wrap && e.cur >= e.play_end)
      PopFront();
    else
      last_in_head_ = true;
    return true;
  }
  return false;
}

template <int C>
__attribute__((always_inline)) inline bool SourceVoice::FetchFast(float* frame) {
  // Common case: 16-bit PCM inside a buffer, away from its loop and play ends.
  if (pcm16_ && count_ > 0) {
    Entry& e = queue_[head_];
    const std::uint32_t lim = (e.loops_left != 0 && !e.exit) ? e.loop_e : e.play_end;
    if (e.cur + 1 < lim) {
      const std::uint8_t* p = e.b.data + static_cast<std::size_t>(e.cur) * (2 * C);
      for (int c = 0; c < C; ++c)
        frame[c] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * c] | (p[2 * c + 1] << 8))) *
                   (1.0f / 32768.0f);
      ++e.cur;
      last_in_head_ = true;
      fetched_wrap_ = false;
      return true;
    }
  }
  return Fetch(frame);
}

template <int C>
int SourceVoice::FastRun(int n, int frames, float* out) {
  // Reads 16-bit frames straight from the head buffer while the position
  // stays clear of its loop or play end; A is the frame last fetched.
  Entry& e = queue_[head_];
  const std::uint32_t lim = (e.loops_left != 0 && !e.exit) ? e.loop_e : e.play_end;
  std::uint32_t ia = e.cur - 1;
  if (ia + 2 >= lim) return n;
  const std::uint8_t* base = e.b.data;
  const double inv_one = 1.0 / static_cast<double>(one_);
  std::uint64_t frac = frac_, played = played_;
  const std::uint64_t step = step_, one = one_;
  auto sample = [](const std::uint8_t* p, int c) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * c] | (p[2 * c + 1] << 8))) *
           (1.0f / 32768.0f);
  };
  while (n < frames && ia + 2 < lim) {
    const std::uint8_t* p = base + static_cast<std::size_t>(ia) * (2 * C);
    float* o = out + n * C;
    if (frac == 0) {
      for (int c = 0; c < C; ++c) o[c] = sample(p, c);
    } else {
      const float t = static_cast<float>(static_cast<double>(frac) * inv_one);
      for (int c = 0; c < C; ++c) {
        const float a = sample(p, c), b = sample(p + 2 * C, c);
        o[c] = a + (b - a) * t;
      }
    }
    frac += step;
    while (frac >= one) {
      frac -= one;
      ++played;
      ++ia;
    }
    ++n;
  }
  frac_ = frac;
  played_ = played;
  // Hand the window back to the general path: the next frame to fetch is A
  // (frames past a loop or play end are skipped after the jump or pop).
  e.cur = ia < lim ? ia : lim;
  skip_ = ia - e.cur;
  has_a_ = has_b_ = phantom_b_ = false;
  wrap_b_ = false;
  last_in_head_ = false;
  return n;
}

template <int C>
void SourceVoice::ProduceT(int frames) {
  const int ch = C;
  float* out = work_.data();
  const double inv_one = 1.0 / static_cast<double>(one_);
  for (int n = 0; n < frames; ++n) {
    if (pcm16_ && has_a_ && !has_b_ && skip_ == 0 && last_in_head_ && count_ > 0) {
      n = FastRun<C>(n, frames, out);
      if (n >= frames) break;
    }
    float* o = out + n * ch;
    if (!has_a_) {
      float tmp[8];
      while (skip_ > 0 && FetchFast<C>(tmp)) --skip_;
      if (skip_ > 0 || !FetchFast<C>(a_)) {
        if (after_eos_ && count_ == 0) {
          // Ended: steps past the last frame consumed nothing, and a new
          // stream starts on its own first frame.
          played_ -= skip_;
          frac_ = skip_ = 0;
        }
        std::fill(o, out + frames * ch, 0.0f);  // starved or ended: silence
        return;
      }
      has_a_ = true;
    }
    if (frac_ != 0 && !has_b_) {
      if (FetchFast<C>(b_)) {
        has_b_ = true;
        wrap_b_ = fetched_wrap_;
      } else if (after_eos_ && count_ == 0) {
        for (int c = 0; c < ch; ++c) b_[c] = 0.0f;
        has_b_ = phantom_b_ = true;
      } else {
        std::fill(o, out + frames * ch, 0.0f);  // starved: wait for data
        return;
      }
    }
    if (frac_ == 0) {
      for (int c = 0; c < ch; ++c) o[c] = a_[c];
    } else {
      const float t = static_cast<float>(static_cast<double>(frac_) * inv_one);
      for (int c = 0; c < ch; ++c) o[c] = a_[c] + (b_[c] - a_[c]) * t;
    }
    frac_ += step_;
    while (frac_ >= one_) {
      frac_ -= one_;
      if (has_b_ && phantom_b_) {
        // The last frame is consumed; the silence after it is not a frame.
        ++played_;
        has_a_ = has_b_ = phantom_b_ = false;
        frac_ = 0;
        break;
      }
      ++played_;
      if (has_b_) {
        for (int c = 0; c < ch; ++c) a_[c] = b_[c];
        has_b_ = false;
        wrap_b_ = false;
      } else if (has_a_) {
        has_a_ = false;
      } else {
        ++skip_;
      }
    }
  }
}

void SourceVoice::Produce(int frames) {
  switch (fmt_.channels) {
    case 1: ProduceT<1>(frames); break;
    case 2: ProduceT<2>(frames); break;
    case 3: ProduceT<3>(frames); break;
    case 4: ProduceT<4>(frames); break;
    case 5: ProduceT<5>(frames); break;
    case 6: ProduceT<6>(frames); break;
    case 7: ProduceT<7>(frames); break;
    default: ProduceT<8>(frames); break;
  }
}

// ---------------------------------------------------------------- Mixer

Mixer::Mixer() = default;

Mixer::~Mixer() { Close(); }

bool Mixer::Open(const MixerOptions& o) {
  if (open_) return false;
  opt_ = o;
  pass_ = std::clamp(o.frames_per_pass, 16, 4096);
  if (o.output == Output::Sdl) sdl_audio_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  open_ = true;
  return true;
}

DeviceInfo Mixer::QueryDevice() {
  if (opt_.output == Output::Pull) return opt_.pull_device;
  DeviceInfo d;
  if (sdl_audio_) {
    SDL_AudioSpec spec;
    std::memset(&spec, 0, sizeof spec);
    if (SDL_GetAudioDeviceSpec(0, 0, &spec) == 0) {
      d.channels = spec.channels;
      d.rate = spec.freq;
    }
  }
  if (d.channels <= 0) d.channels = 2;
  if (d.rate <= 0) d.rate = 48000;
  d.has_lfe = d.channels >= 6;
  return d;
}

void Mixer::Link(Voice* v) {
  v->order_ = next_order_++;
  Voice* prev = nullptr;
  Voice* cur = head_;
  while (cur && (cur->stage_ < v->stage_ || (cur->stage_ == v->stage_ && cur->order_ < v->order_))) {
    prev = cur;
    cur = cur->next_;
  }
  v->prev_ = prev;
  v->next_ = cur;
  if (cur) cur->prev_ = v;
  if (prev)
    prev->next_ = v;
  else
    head_ = v;
}

void Mixer::Unlink(Voice* v) {
  if (v->prev_)
    v->prev_->next_ = v->next_;
  else
    head_ = v->next_;
  if (v->next_) v->next_->prev_ = v->prev_;
  v->prev_ = v->next_ = nullptr;
  for (Voice* o = head_; o; o = o->next_)
    for (auto& s : o->sends_)
      if (s.target == v) s.target = nullptr;
  if (v == master_) master_ = nullptr;
}

bool Mixer::HasVoice(const Voice* v) const {
  for (Voice* o = head_; o; o = o->next_)
    if (o == v) return true;
  return false;
}

Voice* Mixer::CreateMaster(int channels, int rate) {
  if (!open_ || channels < 1 || channels > 8 || rate < 8000 || rate > 200000) return nullptr;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (master_) return nullptr;
  }
  auto* v = new Voice(this, Voice::Kind::Master);
  v->channels_ = v->out_channels_ = channels;
  v->stage_ = INT_MAX;
  v->in_.assign(static_cast<std::size_t>(channels) * pass_, 0.0f);
  std::vector<float> out(static_cast<std::size_t>(channels) * pass_, 0.0f);
  {
    std::lock_guard<std::mutex> l(mu_);
    if (master_) {
      delete v;
      return nullptr;
    }
    channels_ = channels;
    rate_ = rate;
    out_.swap(out);
    out_left_ = 0;
    master_ = v;
    Link(v);
  }
  if (opt_.output == Output::Sdl) {
    if (sdl_audio_) {
      SDL_AudioSpec want, have;
      std::memset(&want, 0, sizeof want);
      want.freq = rate;
      want.format = AUDIO_F32SYS;
      want.channels = static_cast<Uint8>(channels);
      want.samples = static_cast<Uint16>(pass_);
      want.callback = &Mixer::SdlCallback;
      want.userdata = this;
      // No allow-change flags: SDL converts to whatever the hardware takes.
      device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (device_) {
      SDL_PauseAudioDevice(device_, 0);
    } else {
      silent_stop_ = false;
      silent_thread_ = std::thread([this] {
        using clock = std::chrono::steady_clock;
        const auto period = std::chrono::nanoseconds(1000000000LL * pass_ / rate_);
        auto next = clock::now();
        for (;;) {
          next += period;
          {
            std::unique_lock<std::mutex> l(silent_mu_);
            if (silent_cv_.wait_until(l, next, [this] { return silent_stop_; })) break;
          }
          const auto now = clock::now();
          if (now - next > std::chrono::milliseconds(200)) next = now;  // fell far behind
          std::lock_guard<std::mutex> l(mu_);
          PassLocked();
          out_left_ = 0;
        }
      });
    }
  }
  return v;
}

Voice* Mixer::CreateSubmix(const SubmixDesc& d) {
  if (d.in_channels < 1 || d.in_channels > 8 || d.stage < 0 || d.stage == INT_MAX) return nullptr;
  if (d.reverb && (d.in_channels != 2 || d.effect_out_channels != 2)) return nullptr;
  int rate;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (!master_) return nullptr;
    rate = rate_;
  }
  auto* v = new Voice(this, Voice::Kind::Submix);
  v->channels_ = d.in_channels;
  v->out_channels_ = d.in_channels;
  v->stage_ = d.stage;
  v->has_filter_ = d.use_filter;
  v->in_.assign(static_cast<std::size_t>(d.in_channels) * pass_, 0.0f);
  if (d.reverb) {
    v->reverb_ = std::make_unique<Reverb>(rate);
    v->effect_on_ = d.effect_enabled;
  }
  v->sends_.resize(d.sends.empty() ? 1 : d.sends.size());
  std::lock_guard<std::mutex> l(mu_);
  bool ok = master_ != nullptr;
  for (std::size_t i = 0; ok && i < v->sends_.size(); ++i) {
    Voice* t = d.sends.empty() ? master_ : d.sends[i].target;
    if (!t || !HasVoice(t) || t->kind_ == Voice::Kind::Source ||
        (t->kind_ == Voice::Kind::Submix && t->stage_ <= d.stage)) {
      ok = false;
      break;
    }
    auto& s = v->sends_[i];
    s.target = t;
    s.use_filter = d.sends.empty() ? false : d.sends[i].use_filter;
    s.dst_ch = t->channels_;
    DefaultMatrix(v->out_channels_, s.dst_ch, s.matrix);
  }
  if (!ok) {
    delete v;  // never linked; frees outside any pass (no pass can see it)
    return nullptr;
  }
  Link(v);
  return v;
}

SourceVoice* Mixer::CreateSource(const WaveFormat& f, float max_ratio, const std::vector<Send>& sends,
                                 bool music) {
  if (!IsValidFormat(f)) return nullptr;
  auto* v = new SourceVoice(this);
  v->fmt_ = f;
  v->music_ = music;
  v->pcm16_ = f.enc == Encoding::Pcm && f.bits == 16;
  v->channels_ = v->out_channels_ = f.channels;
  v->stage_ = -1;
  v->max_ratio_ = std::clamp(max_ratio, 1.0f / 1024.0f, 1024.0f);
  v->work_.assign(static_cast<std::size_t>(f.channels) * pass_, 0.0f);
  if (f.enc == Encoding::MsAdpcm)
    v->cache_.assign(static_cast<std::size_t>(f.frames_per_block) * f.channels, 0);
  v->sends_.resize(sends.empty() ? 1 : sends.size());
  std::lock_guard<std::mutex> l(mu_);
  bool ok = master_ != nullptr;
  for (std::size_t i = 0; ok && i < v->sends_.size(); ++i) {
    Voice* t = sends.empty() ? master_ : sends[i].target;
    if (!t || !HasVoice(t) || t->kind_ == Voice::Kind::Source) {
      ok = false;
      break;
    }
    auto& s = v->sends_[i];
    s.target = t;
    s.use_filter = sends.empty() ? false : sends[i].use_filter;
    s.dst_ch = t->channels_;
    DefaultMatrix(v->out_channels_, s.dst_ch, s.matrix);
  }
  if (!ok) {
    delete v;
    return nullptr;
  }
  v->one_ = kRatioOne * static_cast<std::uint64_t>(rate_);
  v->step_ = kRatioOne * static_cast<std::uint64_t>(f.rate);
  Link(v);
  return v;
}

void Mixer::StopOutput() {
  if (device_) {
    SDL_CloseAudioDevice(device_);  // waits for a running callback
    device_ = 0;
  }
  if (silent_thread_.joinable()) {
    {
      std::lock_guard<std::mutex> l(silent_mu_);
      silent_stop_ = true;
    }
    silent_cv_.notify_all();
    silent_thread_.join();
  }
}

void Mixer::Destroy(Voice* v) {
  if (!v) return;
  bool is_master;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (!HasVoice(v)) return;
    is_master = v == master_;
  }
  if (is_master) StopOutput();  // outside the lock: the callback takes it
  {
    std::lock_guard<std::mutex> l(mu_);
    if (!HasVoice(v)) return;
    Unlink(v);
  }
  delete v;
}

void Mixer::Close() {
  StopOutput();
  Voice* list;
  {
    std::lock_guard<std::mutex> l(mu_);
    list = head_;
    head_ = nullptr;
    master_ = nullptr;
  }
  while (list) {
    Voice* n = list->next_;
    delete list;
    list = n;
  }
  if (sdl_audio_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdl_audio_ = false;
  }
  open_ = false;
}

void Mixer::SdlCallback(void* user, std::uint8_t* stream, int len) {
  auto* m = static_cast<Mixer*>(user);
  std::lock_guard<std::mutex> l(m->mu_);
  const int frames = m->channels_ > 0 ? len / (4 * m->channels_) : 0;
  m->RenderLocked(reinterpret_cast<float*>(stream), frames);
}

bool Mixer::Render(float* out, int frames) {
  if (opt_.output != Output::Pull || !out || frames < 0) return false;
  std::lock_guard<std::mutex> l(mu_);
  if (!master_) return false;
  RenderLocked(out, frames);
  return true;
}

void Mixer::RenderLocked(float* out, int frames) {
  const int ch = channels_;
  while (frames > 0) {
    if (out_left_ == 0) {
      PassLocked();
      out_left_ = pass_;
    }
    const int n = std::min(frames, out_left_);
    std::memcpy(out, out_.data() + static_cast<std::size_t>(pass_ - out_left_) * ch,
                sizeof(float) * n * ch);
    out += n * ch;
    frames -= n;
    out_left_ -= n;
  }
}

void Mixer::PassLocked() {
  DenormalGuard denormals;
  for (Voice* v = head_; v; v = v->next_)
    if (!v->in_.empty()) std::fill(v->in_.begin(), v->in_.end(), 0.0f);
  for (Voice* v = head_; v; v = v->next_) ProcessVoice(v);
  if (master_) {
    const float g = master_->volume_;
    const std::size_t n = out_.size();
    const float* in = master_->in_.data();
    float* o = out_.data();
    for (std::size_t i = 0; i < n; ++i) {
      float s = in[i] * g;
      o[i] = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
    }
  } else {
    std::fill(out_.begin(), out_.end(), 0.0f);
  }
  passes_.fetch_add(1, std::memory_order_relaxed);
}

void Mixer::ProcessVoice(Voice* v) {
  if (v->kind_ == Voice::Kind::Master) return;
  const int N = pass_;
  float* src;
  if (v->kind_ == Voice::Kind::Source) {
    auto* s = static_cast<SourceVoice*>(v);
    if (!s->running_) return;
    s->Produce(N);
    src = s->work_.data();
  } else {
    src = v->in_.data();
    const int ch = v->channels_;
    if (v->has_filter_ && v->filt_f_ < 1.0f) {
      const float f = v->filt_f_, q = v->filt_q_;
      for (int c = 0; c < ch; ++c) {
        float low = v->filt_low_[c], band = v->filt_band_[c];
        for (int n = 0; n < N; ++n) {
          const float x = src[n * ch + c];
          low += f * band;
          const float high = x - low - q * band;
          band += f * high;
          src[n * ch + c] = low;
        }
        v->filt_low_[c] = low;
        v->filt_band_[c] = band;
      }
    }
    if (v->reverb_ && v->effect_on_) v->reverb_->Process(src, N);
  }
  const int sc = v->out_channels_;
  const float vol = v->volume_;
  for (auto& s : v->sends_) {
    Voice* t = s.target;
    if (!t) continue;
    const int dc = s.dst_ch;
    float* __restrict dst = t->in_.data();
    if (MixFixed(s, vol, v->primed_, sc, dc, src, dst, N)) continue;
    for (int d = 0; d < dc; ++d) {
      for (int c = 0; c < sc; ++c) {
        const int k = d * sc + c;
        const float g = vol * s.matrix[k];
        const float p = v->primed_ ? s.prev[k] : g;
        s.prev[k] = g;
        if (g == 0.0f && p == 0.0f) continue;
        const float* __restrict x = src + c;
        float* __restrict y = dst + d;
        if (g == p) {
          for (int n = 0; n < N; ++n) y[n * dc] += x[n * sc] * g;
        } else {
          const float step = (g - p) / static_cast<float>(N);
          for (int n = 0; n < N; ++n) y[n * dc] += x[n * sc] * (p + step * static_cast<float>(n + 1));
        }
      }
    }
  }
  v->primed_ = true;
}

}  // namespace host::audio
