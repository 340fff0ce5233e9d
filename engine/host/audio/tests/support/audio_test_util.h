// Small helpers shared by the mixer tests: a pull-mode mixer and PCM fixtures.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "host/audio/mixer.h"
#include "host/base/host_types.h"

namespace JxHost::Audio::TestSupport
{

inline WaveFormat Pcm16(int channels, int rate)
{
    WaveFormat f;
    f.m_Encoding = Encoding::Pcm;
    f.m_Channels = channels;
    f.m_Rate = rate;
    f.m_Bits = 16;
    f.m_BlockAlign = 2 * channels;
    return f;
}

// Interleaved 16-bit samples as bytes.
inline std::vector<u8> Bytes16(const std::vector<s16>& s)
{
    std::vector<u8> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

// Mono ramp: frame i holds first + i.
inline std::vector<u8> Ramp16(int frames, int first = 1)
{
    std::vector<s16> s(frames);
    for (int i = 0; i < frames; ++i)
        s[i] = static_cast<s16>(first + i);
    return Bytes16(s);
}

inline std::unique_ptr<Mixer> PullMixer(int outChannels, int rate = 48000, int pass = 480)
{
    auto m = std::make_unique<Mixer>();
    MixerOptions o;
    o.m_Output = Output::Pull;
    o.m_PullDevice = {outChannels, rate, outChannels >= 6};
    o.m_FramesPerPass = pass;
    m->Open(o);
    m->CreateMaster(outChannels, rate);
    return m;
}

inline std::vector<float> Pull(Mixer& m, int frames, int channels)
{
    std::vector<float> out(static_cast<std::size_t>(frames) * channels);
    m.Render(out.data(), frames);
    return out;
}

// A mono output read back as integer sample values (value × 32768).
inline std::vector<int> PullInts(Mixer& m, int frames)
{
    std::vector<float> f = Pull(m, frames, 1);
    std::vector<int> r(f.size());
    for (std::size_t i = 0; i < f.size(); ++i)
        r[i] = static_cast<int>(std::lround(f[i] * 32768.0f));
    return r;
}

// A submix of 48 kHz input at a stage; other fields keep their defaults.
inline SubmixDesc MakeSubmix(int inChannels, int stage)
{
    SubmixDesc d;
    d.m_InChannels = inChannels;
    d.m_Rate = 48000;
    d.m_Stage = stage;
    return d;
}

// The stereo reverb submix at stage 0.
inline SubmixDesc MakeReverb(bool effectEnabled = true)
{
    SubmixDesc d = MakeSubmix(2, 0);
    d.m_Reverb = true;
    d.m_EffectEnabled = effectEnabled;
    return d;
}

inline Buffer Whole(const std::vector<u8>& b, bool eos = true)
{
    Buffer x;
    x.m_Data = b.data();
    x.m_Bytes = static_cast<u32>(b.size());
    x.m_EndOfStream = eos;
    return x;
}

} // namespace JxHost::Audio::TestSupport
