// An approximate room reverb of our own, 2 in / 2 out, driven by I3DL2-style
// preset values.
#pragma once

#include <cstdint>
#include <vector>

namespace JxHost::Audio
{

struct ReverbParams
{
    float m_WetDryMix = 100.0f; // percent; the sound world always sends 100
    // Defaults: the sound world's default preset converted to millibels.
    int m_Room = -602; // millibels, -10000..0
    int m_RoomHf = -310;
    float m_RoomRolloff = 0.0f;   // kept, without effect
    float m_DecayTime = 1.3f;     // seconds, 0.1..20
    float m_DecayHfRatio = 0.75f; // 0.1..2
    int m_Reflections = -2092;
    float m_ReflectionsDelay = 0.05f; // seconds, 0..0.3
    int m_Reverb = -1398;
    float m_ReverbDelay = 0.08f;    // seconds, 0..0.1
    float m_Diffusion = 40.0f;      // percent
    float m_Density = 100.0f;       // percent
    float m_HfReference = 10000.0f; // Hz, 20..20000
};

class Reverb
{
public:
    // Allocates every delay line for the longest settings; nothing allocates later.
    explicit Reverb(int rate);
    void SetParams(const ReverbParams& p);
    void Clear();
    // In place on interleaved stereo frames.
    void Process(float* lr, int frames);

private:
    struct Line
    {
        std::vector<float> m_Buf;
        int m_Len = 1, m_Pos = 0;
        float Read() const { return m_Buf[m_Pos]; }
        void Write(float v)
        {
            m_Buf[m_Pos] = v;
            if (++m_Pos >= m_Len)
                m_Pos = 0;
        }
    };
    int m_Rate;
    ReverbParams m_P;
    // Room HF one-pole.
    float m_HfA = 0, m_HfState[2] = {0, 0};
    // Early reflections: a stereo delay with taps.
    std::vector<float> m_Early[2];
    int m_EarlyPos = 0, m_EarlyLen = 1;
    int m_Tap[2][6] = {};
    float m_TapGain[6] = {};
    float m_EarlyGain = 0;
    // Late reverb.
    std::vector<float> m_Pre;
    int m_PrePos = 0, m_PreLen = 1, m_PreDelay = 0;
    Line m_Ap[2];
    float m_ApCoef = 0;
    Line m_Fdn[8];
    float m_GainLo[8] = {}, m_GainHi[8] = {};
    float m_LpState[8] = {};
    float m_XoverA = 0;
    float m_LateGain = 0;
};

} // namespace JxHost::Audio
