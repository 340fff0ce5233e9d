// 3-D panning, Doppler factor and low-frequency send for one mono emitter.
#pragma once

namespace JxHost::Audio
{

struct Vec3
{
    float x = 0, y = 0, z = 0;
};

struct Listener3D
{
    Vec3 m_Position, m_Velocity, m_Front, m_Top;
};
struct Emitter3D
{
    Vec3 m_Position, m_Velocity;
    float m_InnerRadius = 0;
};

struct Pan3DOptions
{
    bool m_Matrix = true;
    bool m_Doppler = true;
    bool m_Lfe = false; // redirect to the low-frequency channel (6-channel layout only)
    float m_SpeedOfSound = 343.5f;
    float m_DopplerScale = 1.0f;
};

struct Pan3DResult
{
    float m_Coef[6] = {}; // layout order: L, R (stereo) or FL, FR, C, LFE, RL, RR (5.1)
    float m_Doppler = 1.0f;
};

// channels: 2 or 6. The listener frame is right = top × front. Levels are
// constant power between neighbouring speakers; distance does not attenuate.
Pan3DResult Pan3D(const Listener3D& l, const Emitter3D& e, int channels, const Pan3DOptions& o);

} // namespace JxHost::Audio
