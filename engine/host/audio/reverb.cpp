/*
 * Computes a stereo reverb in place: a low-pass on the input, six early taps per channel, then a
 * pre-delayed mono sum through two all-passes into eight cross-coupled feedback lines. The
 * constructor sizes the buffers for the longest settings, so SetParams only recomputes lengths and
 * coefficients and leaves the sounding tail in place. Process carries its filter states and ring
 * positions from call to call, which lets a stream be split into blocks of any size. Nothing here
 * locks, so SetParams, Clear and Process must not overlap on one object.
 */
#include "host/audio/reverb.h"

#include <algorithm>
#include <cmath>

namespace JxHost::Audio
{

namespace
{

constexpr double kTwoPi = 2 * 3.14159265358979323846;
// Base lengths of the feedback lines in milliseconds (mutually prime in samples
// at the common rates once scaled), 25..80 ms.
const double kLineMs[8] = {25.3, 31.7, 37.1, 43.9, 51.1, 59.3, 68.9, 79.7};
const double kApMs[2] = {4.7, 1.9};
const double kTapMs[2][6] = {{0.0, 3.1, 6.7, 10.3, 14.9, 19.7}, {1.3, 4.3, 8.1, 12.7, 16.1, 20.0}};
const float kTapGain[6] = {1.0f, 0.82f, 0.67f, 0.55f, 0.45f, 0.37f};

// Converts hundredths of a decibel to a linear gain: -600 gives 10^-0.3, about 0.5.
inline double MbToGain(double mb)
{
    return std::pow(10.0, mb / 2000.0);
}

// Pole of a one-pole low-pass y = (1-a)x + a·y whose gain at f is g (g < 1).
double OnePolePole(double g, double f, double rate)
{
    // A gain of 1 needs no filtering, and returning here also avoids the division by 1 - gg = 0
    // below.
    if (g >= 1.0)
        return 0.0;
    if (g < 1e-4)
        g = 1e-4;
    const double c = std::cos(kTwoPi * f / rate);
    const double gg = g * g;
    const double b = 1 - gg * c;
    const double disc = b * b - (1 - gg) * (1 - gg);
    // Setting the filter's squared gain at f equal to gg gives a quadratic in a whose roots
    // multiply to 1. The smaller root is the stable one, and max() absorbs rounding below zero.
    return (b - std::sqrt(std::max(0.0, disc))) / (1 - gg);
}

bool IsPrime(int n)
{
    if (n < 2)
        return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

} // namespace

Reverb::Reverb(int rate) : m_Rate(rate)
{
    const double r = rate;
    // Longest settings: 0.3 s reflections delay + 0.1 s reverb delay; taps over 20 ms.
    m_EarlyLen = static_cast<int>(r * 0.33) + 2;
    m_Early[0].assign(m_EarlyLen, 0.0f);
    m_Early[1].assign(m_EarlyLen, 0.0f);
    m_PreLen = static_cast<int>(r * 0.42) + 2;
    m_Pre.assign(m_PreLen, 0.0f);
    for (int i = 0; i < 2; ++i)
    {
        m_Ap[i].m_Len = std::max(1, static_cast<int>(r * kApMs[i] / 1000.0));
        m_Ap[i].m_Buf.assign(m_Ap[i].m_Len, 0.0f);
    }
    // The 64 spare samples leave room for SetParams to raise a length to the next prime.
    for (int i = 0; i < 8; ++i)
        m_Fdn[i].m_Buf.assign(static_cast<int>(r * kLineMs[i] / 1000.0) + 64, 0.0f);
    SetParams(ReverbParams());
}

// Silences the tail but keeps the parameters. The ring positions can stay where they are, because
// every sample they may reach is now zero.
void Reverb::Clear()
{
    m_HfState[0] = m_HfState[1] = 0;
    std::fill(m_Early[0].begin(), m_Early[0].end(), 0.0f);
    std::fill(m_Early[1].begin(), m_Early[1].end(), 0.0f);
    std::fill(m_Pre.begin(), m_Pre.end(), 0.0f);
    for (auto& a : m_Ap)
        std::fill(a.m_Buf.begin(), a.m_Buf.end(), 0.0f);
    for (auto& l : m_Fdn)
        std::fill(l.m_Buf.begin(), l.m_Buf.end(), 0.0f);
    std::fill(m_LpState, m_LpState + 8, 0.0f);
}

void Reverb::SetParams(const ReverbParams& in)
{
    ReverbParams p = in;
    p.m_Room = std::clamp(p.m_Room, -10000, 0);
    p.m_RoomHf = std::clamp(p.m_RoomHf, -10000, 0);
    p.m_Reflections = std::clamp(p.m_Reflections, -10000, 0);
    p.m_Reverb = std::clamp(p.m_Reverb, -10000, 0);
    p.m_DecayTime = std::clamp(p.m_DecayTime, 0.1f, 20.0f);
    p.m_DecayHfRatio = std::clamp(p.m_DecayHfRatio, 0.1f, 2.0f);
    p.m_ReflectionsDelay = std::clamp(p.m_ReflectionsDelay, 0.0f, 0.3f);
    p.m_ReverbDelay = std::clamp(p.m_ReverbDelay, 0.0f, 0.1f);
    p.m_Diffusion = std::clamp(p.m_Diffusion, 0.0f, 100.0f);
    p.m_Density = std::clamp(p.m_Density, 0.0f, 100.0f);
    // The 0.45 factor keeps the reference below half the sample rate: at 32000 Hz the upper limit
    // is 14400 Hz.
    p.m_HfReference = std::clamp(p.m_HfReference, 20.0f, std::min(20000.0f, m_Rate * 0.45f));
    m_P = p;
    const double r = m_Rate;

    m_HfA = static_cast<float>(OnePolePole(MbToGain(p.m_RoomHf), p.m_HfReference, r));

    const int refl = static_cast<int>(p.m_ReflectionsDelay * r);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 6; ++t)
            m_Tap[c][t] = std::min(m_EarlyLen - 1, refl + static_cast<int>(kTapMs[c][t] * r / 1000.0));
    const double er = MbToGain(p.m_Room + p.m_Reflections);
    for (int t = 0; t < 6; ++t)
        m_TapGain[t] = kTapGain[t];
    // At the lowest room level the gain is exactly 0, not the small remainder the conversion would
    // give.
    m_EarlyGain = static_cast<float>(p.m_Room <= -10000 ? 0.0 : er / 2.5);

    // The reverb delay counts from the reflections delay: 0.125 s and 0.0625 s at 48000 Hz give
    // 6000 + 3000 = 9000 samples.
    m_PreDelay = std::min(m_PreLen - 1, refl + static_cast<int>(p.m_ReverbDelay * r));
    m_ApCoef = 0.7f * p.m_Diffusion / 100.0f;

    const double scale = 0.5 + 0.5 * p.m_Density / 100.0;
    int used[8] = {};
    for (int i = 0; i < 8; ++i)
    {
        // At full density and 48000 Hz the first line starts at 1214 samples and moves up to the
        // prime 1217. Zero density halves the base lengths.
        int n = std::max(2, static_cast<int>(kLineMs[i] * scale * r / 1000.0));
        // Distinct primes keep the line lengths mutually prime.
        bool again = true;
        while (again)
        {
            while (!IsPrime(n))
                ++n;
            again = false;
            for (int j = 0; j < i; ++j)
                if (used[j] == n)
                {
                    ++n;
                    // The raised length may be composite or equal another line's, so the search
                    // runs again.
                    again = true;
                }
        }
        used[i] = n;
        n = std::min<int>(n, static_cast<int>(m_Fdn[i].m_Buf.size()));
        m_Fdn[i].m_Len = n;
        // A shorter line could otherwise leave its position past the new end.
        if (m_Fdn[i].m_Pos >= n)
            m_Fdn[i].m_Pos = 0;
    }
    // The ratio only ever shortens one band. With 2 s of decay, a ratio of 0.5 gives the highs 1
    // s, while a ratio of 2 gives the lows 1 s and leaves the highs at 2 s.
    double tLo = p.m_DecayTime, tHi = p.m_DecayTime;
    if (p.m_DecayHfRatio < 1.0f)
        tHi = p.m_DecayTime * p.m_DecayHfRatio;
    else
        tLo = p.m_DecayTime / p.m_DecayHfRatio;
    for (int i = 0; i < 8; ++i)
    {
        // Each trip round a line loses its share of 60 dB, so lines of different length decay at
        // the same pace. A line of 4800 samples at 48000 Hz with 1 s of decay gets about 0.501,
        // and ten trips give 0.001.
        m_GainLo[i] = static_cast<float>(std::pow(10.0, -3.0 * m_Fdn[i].m_Len / (tLo * r)));
        m_GainHi[i] = static_cast<float>(std::pow(10.0, -3.0 * m_Fdn[i].m_Len / (tHi * r)));
    }
    const double c = std::cos(kTwoPi * p.m_HfReference / r);
    m_XoverA = static_cast<float>(2 - c - std::sqrt((2 - c) * (2 - c) - 1)); // one-pole at f_ref (-3 dB)
    m_LateGain = static_cast<float>(p.m_Room <= -10000 ? 0.0 : MbToGain(p.m_Room + p.m_Reverb) / std::sqrt(8.0));
}

void Reverb::Process(float* lr, int frames)
{
    const float ha = m_HfA;
    const float xa = m_XoverA;
    for (int n = 0; n < frames; ++n)
    {
        float in[2];
        for (int c = 0; c < 2; ++c)
        {
            m_HfState[c] = (1 - ha) * lr[2 * n + c] + ha * m_HfState[c];
            in[c] = m_HfState[c];
        }
        // Early reflections.
        m_Early[0][m_EarlyPos] = in[0];
        // The current frame is stored before the taps are read, so a tap of 0 returns this frame.
        // Taps are at most m_EarlyLen - 1, so one wrap is enough.
        m_Early[1][m_EarlyPos] = in[1];
        float er[2] = {0, 0};
        for (int c = 0; c < 2; ++c)
        {
            for (int t = 0; t < 6; ++t)
            {
                int i = m_EarlyPos - m_Tap[c][t];
                if (i < 0)
                    i += m_EarlyLen;
                er[c] += m_Early[c][i] * m_TapGain[t];
            }
        }
        if (++m_EarlyPos >= m_EarlyLen)
            m_EarlyPos = 0;
        // Late reverb: pre-delay of the mono sum, two all-passes, the network.
        m_Pre[m_PrePos] = 0.5f * (in[0] + in[1]);
        int pi = m_PrePos - m_PreDelay;
        if (pi < 0)
            pi += m_PreLen;
        float x = m_Pre[pi];
        if (++m_PrePos >= m_PreLen)
            m_PrePos = 0;
        for (auto& ap : m_Ap)
        {
            const float d = ap.Read();
            const float v = x + m_ApCoef * d;
            ap.Write(v);
            // Feeding back and subtracting with the same coefficient keeps the level equal at all
            // frequencies while smearing the phase. With zero diffusion the stage is a plain
            // delay.
            x = d - m_ApCoef * v;
        }
        float o[8], sum = 0;
        for (int i = 0; i < 8; ++i)
        {
            const float raw = m_Fdn[i].Read();
            m_LpState[i] = (1 - xa) * raw + xa * m_LpState[i];
            // The two bands add up to raw, so equal gains would only scale the line.
            const float lo = m_LpState[i], hi = raw - lo;
            o[i] = lo * m_GainLo[i] + hi * m_GainHi[i];
            sum += o[i];
        }
        // Subtracting a quarter of the sum from each output mixes the lines without changing their
        // total energy: eight values of 1 give h = 2 and become eight of -1. Decay therefore comes
        // from the line gains alone.
        const float h = sum * (2.0f / 8.0f);
        for (int i = 0; i < 8; ++i)
            m_Fdn[i].Write(o[i] - h + x);
        // The two sign patterns are orthogonal, which makes the left and right tails differ
        // although the network has a mono input.
        const float outl = o[0] - o[1] + o[2] - o[3] + o[4] - o[5] + o[6] - o[7];
        const float outr = o[0] + o[1] - o[2] - o[3] + o[4] + o[5] - o[6] - o[7];
        // The input frame is overwritten with early and late sound only; no separate dry signal is
        // added.
        lr[2 * n] = er[0] * m_EarlyGain + outl * m_LateGain;
        lr[2 * n + 1] = er[1] * m_EarlyGain + outr * m_LateGain;
    }
}

} // namespace JxHost::Audio
