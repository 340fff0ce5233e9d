// The description of one engine particle system (CEntityParticleSystem::
// CSettings): scalars, colours, ten curves over a particle's life and a
// texture, filled from an XML element (text XML or compiled .xmc) with the
// defaults the vocabulary gives. Also the ".fir" point list that feeds the
// point-list emitter shape.
//
// Point-list file, every word in the stream's byte order: u32 identifier
// (0x50464952, not checked), 32 bytes of name, u32 point count, then count
// points of three floats. A count whose points do not fit in the bytes the
// stream has left gives an empty list.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <vector>

class CKXmlNode;
class CKStream;

namespace Kavu
{

constexpr u32 POINT_LIST_EMITTER_FILE_ID = 0x50464952;
constexpr u32 PARTICLE_CURVE_POINTS = 16;
constexpr u32 PARTICLE_GRADIENT_STOPS = 16;
constexpr u32 PARTICLE_COLOUR_LIST = 16;
constexpr u32 PARTICLE_NAME_SIZE = 33;

// Up to 16 (x, y) points, x a life fraction in ascending order.
struct SParticleCurve
{
    struct SPoint
    {
        f32 x;
        f32 y;
    };
    u32 m_Count = 0;
    SPoint m_Points[PARTICLE_CURVE_POINTS] = {};

    void SetFlat(f32 a, f32 b)
    {
        m_Count = 2;
        m_Points[0] = {0.0f, a};
        m_Points[1] = {1.0f, b};
    }
};

struct SParticleGradientStop
{
    f32 m_Percent;
    u32 m_Colour;
};

enum EParticleShape : s32
{
    ePointShape = 0,
    eDiscShape = 1,
    ePartialSphereShape = 2,
    eSphereShape = 3,
    ePointListShape = 4,
    eRectangleShape = 5,
};

class CParticleSystemSettings
{
public:
    CParticleSystemSettings();
    virtual ~CParticleSystemSettings();
    // Copies every field; the texture handle takes its own reference.
    CParticleSystemSettings(const CParticleSystemSettings& other) = default;
    CParticleSystemSettings& operator=(const CParticleSystemSettings& other) = default;

    // False only for a null root.
    bool Load(const CKXmlNode* root);

    // Piecewise-linear value at life fraction t: (0, 0) before the first
    // point, toward (1, 0) after the last.
    static f32 SampleCurve(const SParticleCurve& curve, f32 t);
    // Reads a point-list file into points (and its name, when given,
    // PARTICLE_NAME_SIZE - 1 bytes and a zero). Always true; a short or
    // cut file leaves the list empty.
    static bool LoadPointList(std::vector<CKVector3>& points, CKStream* stream, char* name = nullptr);

    u32 m_MaxParticles = 0;
    f32 m_Rate = 0.0f;
    f32 m_RateNoise = 0.0f;
    f32 m_Delay = 0.0f;
    f32 m_Duration = 0.0f;
    s32 m_Shape = eDiscShape;
    f32 m_Radius = 2.0f;
    f32 m_Height = 0.0f;
    f32 m_SpreadPolar = 0.0f;
    f32 m_SpreadAzimuth = 0.0f;
    f32 m_AlphaMin = 0.0f;
    f32 m_AlphaMax = 1.0f;
    f32 m_AlphaStart = 0.4f;
    f32 m_AlphaEnd = 0.6f;
    f32 m_SizeNoise = 0.25f;
    CKVector3 m_SizeMin = CKVector3(0.0f, 0.0f, 0.0f);
    CKVector3 m_SizeMax = CKVector3(0.3f, 0.3f, 0.3f);
    CKVector3 m_SizeStart = CKVector3(1.0f, 1.0f, 1.0f);
    CKVector3 m_SizeEnd = CKVector3(1.0f, 1.0f, 1.0f);
    f32 m_Life = 1.0f;
    f32 m_LifeNoise = 0.1f;
    f32 m_Rotation = 0.0f;      // radians per second
    f32 m_RotationNoise = 0.0f; // radians
    f32 m_Gravity = 0.0f;
    f32 m_Speed = 0.0f;
    f32 m_SpeedNoise = 0.1f;
    u8 m_LocalSpace = 0;
    u32 m_StartColour = 0xFFFFFFFFu;
    u32 m_EndColour = 0xFFFFFFFFu;
    u32 m_TilesX = 0;
    u32 m_TilesY = 0;
    u32 m_TileRate = 0;
    f32 m_Centre[2] = {0.0f, 0.0f};
    s32 m_Transparency = 0;
    u8 m_FlipX = 0;
    u8 m_FlipY = 0;
    u8 m_RandomFrame = 0;
    f32 m_AirFriction = 0.0f;
    f32 m_AttractorCoefficient = 10.0f;
    f32 m_AttractorDistance = 10.0f;
    s32 m_AlphaFlicker = 0;
    f32 m_InitialRotationMode = 0.0f;
    f32 m_InitialRotation = 0.0f;
    u32 m_GradientStopCount = 0;
    SParticleGradientStop m_GradientStops[PARTICLE_GRADIENT_STOPS] = {};
    u32 m_ColourListCount = 0;
    u32 m_ColourList[PARTICLE_COLOUR_LIST] = {};
    u32 m_GradientMode = 0;
    SParticleCurve m_SpeedCurve;
    SParticleCurve m_SpeedNoiseCurve;
    SParticleCurve m_GravityCurve;
    SParticleCurve m_RotationSpeedCurve;
    SParticleCurve m_RotationNoiseCurve;
    SParticleCurve m_AlphaCurve;
    SParticleCurve m_SizeXCurve;
    f32 m_SizeXNoise = 0.0f;
    SParticleCurve m_SizeYCurve;
    f32 m_SizeYNoise = 0.0f;
    SParticleCurve m_AirFrictionCurve;
    SParticleCurve m_RandomMoveCurve;
    u8 m_AttractorEnabled = 0;
    f32 m_AttractorRadius = 5.0f;
    s32 m_Orientation = 0;
    u8 m_Lighting = 0;
    TTextureHandle m_Texture;
    u8 m_PointListSorted = 0;
    u8 m_ForcedRotation = 0;
    char m_Name[PARTICLE_NAME_SIZE] = {};

private:
    void ReadEmitter(const CKXmlNode* emitter);
    void ReadParticles(const CKXmlNode* particles);
    void ReadParticleScalars(const CKXmlNode* particles);
    void ReadParticleBlocks(const CKXmlNode* particles);
    void ReadColours(const CKXmlNode* particles, bool* hasGradient);
    void ReadCurves(const CKXmlNode* particles, bool* present);
    void ReadSizes(const CKXmlNode* particles);
    void BuildDefaults(bool hasGradient, const bool* present, f32 rotationDegrees, f32 rotationNoiseDegrees);
};

// Per-particle noise factor 2k/255 - 1 of a random word's low byte k.
inline f32 ParticleNoiseFactor(s32 randomWord)
{
    return 2.0f * f32(u32(randomWord) & 0xFFu) / 255.0f - 1.0f;
}

} // namespace Kavu
