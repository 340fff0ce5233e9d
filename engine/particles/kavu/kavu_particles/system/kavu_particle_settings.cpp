/*
 * Reads a particle system's settings from XML, evaluates their curves over a particle's life, and
 * loads point lists from a binary stream. Load hands the two XML sections to ReadEmitter and
 * ReadParticles. ReadParticles gathers attributes, blocks, colours, curves and sizes, then calls
 * BuildDefaults, which derives curves and a two-stop gradient from the plain values where the XML
 * gave none. SampleCurve later evaluates such a curve at a given t. LoadPointList touches none of
 * the settings.
 */
#include "kavu_particles/system/kavu_particle_settings.h"

#include "jx_core/stream/jx_stream.h"
#include "jx_core/xml/jx_xml_node.h"

#include <cstring>

namespace Kavu
{

namespace
{

constexpr f32 SETTINGS_DEG_TO_RAD = 3.14159265358979f / 180.0f;
constexpr u32 SETTINGS_TEXTURE_NAME_MAX = 255;

// These values index g_SettingsCurveNames, the curves array in ReadCurves and the present flags,
// so all of them must keep the same order.
enum ESettingsCurve : u32
{
    eCurveSpeed,
    eCurveSpeedNoise,
    eCurveGravity,
    eCurveRotationSpeed,
    eCurveRotationNoise,
    eCurveAlpha,
    eCurveSizeX,
    eCurveSizeY,
    eCurveAirFriction,
    eCurveRandomMove,
    eCurveCount
};

const char* const g_SettingsCurveNames[eCurveCount] = {
    "curve_speed", "curve_speed_noise", "curve_gravity", "curve_rotation_speed", "curve_rotation_speed_noise",
    "curve_alpha", "curve_size_x",      "curve_size_y",  "curve_air_friction",   "curve_random_move",
};

u32 SettingsColourOf(const CKXmlNode* node)
{
    // A missing channel counts as 255, and only the low 8 bits are kept, so 256 becomes 0. Red
    // 255, green 128 and blue 0 give 0xFFFF8000.
    const u32 r = u32(node->GetAttributeInt("red", 255)) & 0xFFu;
    const u32 g = u32(node->GetAttributeInt("green", 255)) & 0xFFu;
    const u32 b = u32(node->GetAttributeInt("blue", 255)) & 0xFFu;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

bool SettingsTextEquals(const CKXmlNode* node, const char* name, const char* expected)
{
    char text[64] = {};
    return node->GetAttributeText(name, text, sizeof text) && std::strcmp(text, expected) == 0;
}

void ReadSettingsCurve(const CKXmlNode* element, SParticleCurve& curve)
{
    // Old points are dropped first. An element without points thus leaves an empty curve, which
    // SampleCurve reads as 0, and BuildDefaults does not replace it because the element was
    // present.
    curve.m_Count = 0;
    for (const CKXmlNode* p = element->GetChild("point"); p != nullptr; p = p->GetNextSiblingSameName())
    {
        if (curve.m_Count == PARTICLE_CURVE_POINTS)
        {
            return; // further points are ignored
        }
        curve.m_Points[curve.m_Count++] = {p->GetAttributeFloat("x", 255.0f), p->GetAttributeFloat("y", 255.0f)};
    }
}

} // namespace

CParticleSystemSettings::CParticleSystemSettings()
{
    // These values remain in force when Load finds no particles element.
    m_SpeedCurve.SetFlat(1.0f, 1.0f);
    m_AlphaCurve.SetFlat(1.0f, 1.0f);
    m_SizeXCurve.SetFlat(3.0f, 3.0f);
    m_SizeYCurve.SetFlat(3.0f, 3.0f);
}

CParticleSystemSettings::~CParticleSystemSettings() = default;

bool CParticleSystemSettings::Load(const CKXmlNode* root)
{
    if (root == nullptr)
    {
        return false;
    }
    m_MaxParticles = 0;
    m_ForcedRotation = 0;
    // White stays for whichever colour the XML leaves out; a single color element sets only the
    // start.
    m_StartColour = 0xFFFFFFFFu;
    m_EndColour = 0xFFFFFFFFu;
    if (const CKXmlNode* emitter = root->GetChild("emitter"))
    {
        ReadEmitter(emitter);
    }
    if (const CKXmlNode* particles = root->GetChild("particles"))
    {
        ReadParticles(particles);
    }
    return true;
}

void CParticleSystemSettings::ReadEmitter(const CKXmlNode* emitter)
{
    const s32 count = emitter->GetAttributeInt("maxparticles", 0);
    // A negative count would turn into a huge unsigned one, so it becomes 0.
    m_MaxParticles = count > 0 ? u32(count) : 0;
    m_Delay = emitter->GetAttributeFloat("delay", 0.0f);
    m_Duration = emitter->GetAttributeFloat("duration", 1.0f);
    m_Shape = emitter->GetAttributeInt("shape", 0);
    m_Radius = emitter->GetAttributeFloat("radius", 1.0f);
    m_Height = emitter->GetAttributeFloat("height", 1.0f);
    m_Rate = emitter->GetAttributeFloat("rate", 1.0f);
    m_RateNoise = emitter->GetAttributeFloat("rate_noise", 0.0f);
    if (const CKXmlNode* fov = emitter->GetChild("fov"))
    {
        m_SpreadPolar = fov->GetAttributeFloat("y", 0.0f);
        m_SpreadAzimuth = fov->GetAttributeFloat("z", 0.0f);
    }
}

void CParticleSystemSettings::ReadParticles(const CKXmlNode* particles)
{
    ReadParticleScalars(particles);
    ReadParticleBlocks(particles);
    bool hasGradient = false;
    ReadColours(particles, &hasGradient);
    bool present[eCurveCount] = {};
    ReadCurves(particles, present);
    ReadSizes(particles);
    // Comes last because it needs the plain values and the presence flags from the steps above.
    // The rotation is read again in degrees since the curves hold degrees, while m_Rotation and
    // m_RotationNoise are already in radians.
    BuildDefaults(hasGradient, present, particles->GetAttributeFloat("rotation", 0.0f),
                  particles->GetAttributeFloat("rotation_noise", 0.0f));
}

void CParticleSystemSettings::ReadParticleScalars(const CKXmlNode* p)
{
    // Keeps its present value when the attribute is missing, unlike the numbers and flags below,
    // which fall back to constants.
    m_AlphaFlicker = p->GetAttributeInt("alpha_flicker", m_AlphaFlicker);
    m_Transparency = p->GetAttributeInt("transparency", 0);
    m_Orientation = p->GetAttributeInt("orientation", 0);
    m_Gravity = p->GetAttributeFloat("gravity", 0.0f);
    m_Rotation = p->GetAttributeFloat("rotation", 0.0f) * SETTINGS_DEG_TO_RAD;
    m_RotationNoise = p->GetAttributeFloat("rotation_noise", 0.0f) * SETTINGS_DEG_TO_RAD;
    m_LocalSpace = p->GetAttributeBool("local_space", false) ? 1 : 0;
    m_Lighting = p->GetAttributeBool("lighting", false) ? 1 : 0;
    m_PointListSorted = p->GetAttributeBool("point_list_sorted", false) ? 1 : 0;
    m_AirFriction = p->GetAttributeFloat("airfriction", 0.0f);
    char texture[SETTINGS_TEXTURE_NAME_MAX + 1] = {};
    // Released before the lookup, so an absent or empty name leaves no earlier texture in place.
    m_Texture.Release();
    CTextureManager* textures = CTextureManager::GetInstance();
    if (p->GetAttributeText("texture", texture, sizeof texture) && texture[0] != 0 && textures != nullptr)
    {
        textures->LoadTexture(texture, &m_Texture);
    }
}

// An absent block leaves its fields as they were. Within a block that is present, missing
// attributes get the defaults given here.
void CParticleSystemSettings::ReadParticleBlocks(const CKXmlNode* p)
{
    if (const CKXmlNode* tiles = p->GetChild("tiles"))
    {
        const s32 x = tiles->GetAttributeInt("x", 0);
        const s32 y = tiles->GetAttributeInt("y", 0);
        m_TilesX = x > 0 ? u32(x) : 0;
        m_TilesY = y > 0 ? u32(y) : 0;
        const f32 rate = tiles->GetAttributeFloat("rate", 0.0f);
        // Truncated toward zero; nothing below 0 or past the u32 range.
        m_TileRate = rate >= 1.0f ? (rate < 4294967040.0f ? u32(rate) : 0xFFFFFF00u) : 0;
        m_RandomFrame = tiles->GetAttributeBool("randomframe", true) ? 1 : 0;
    }
    if (const CKXmlNode* centre = p->GetChild("center"))
    {
        m_Centre[0] = centre->GetAttributeFloat("x", 0.0f);
        m_Centre[1] = centre->GetAttributeFloat("y", 0.0f);
    }
    if (const CKXmlNode* flip = p->GetChild("flip"))
    {
        m_FlipX = flip->GetAttributeBool("x", false) ? 1 : 0;
        m_FlipY = flip->GetAttributeBool("y", false) ? 1 : 0;
    }
    if (const CKXmlNode* life = p->GetChild("life"))
    {
        m_Life = life->GetAttributeFloat("value", 1.0f);
        m_LifeNoise = life->GetAttributeFloat("noise", 0.0f);
    }
    if (const CKXmlNode* initial = p->GetChild("initial_rotation"))
    {
        m_InitialRotation = initial->GetAttributeFloat("value", 0.0f) * SETTINGS_DEG_TO_RAD;
        // Anything but the exact text "fixed", a missing type included, gives 1.
        m_InitialRotationMode = SettingsTextEquals(initial, "type", "fixed") ? 0.0f : 1.0f;
    }
    if (const CKXmlNode* attractor = p->GetChild("attractor"))
    {
        m_AttractorEnabled = attractor->GetAttributeBool("has", false) ? 1 : 0;
        m_AttractorCoefficient = attractor->GetAttributeFloat("coef", 10.0f);
        m_AttractorDistance = attractor->GetAttributeFloat("dist", 10.0f);
        m_AttractorRadius = attractor->GetAttributeFloat("radius", 5.0f);
    }
    if (const CKXmlNode* speed = p->GetChild("speed"))
    {
        m_Speed = speed->GetAttributeFloat("value", 1.0f);
        m_SpeedNoise = speed->GetAttributeFloat("noise", 0.0f);
    }
    if (const CKXmlNode* alpha = p->GetChild("alpha"))
    {
        m_AlphaMin = alpha->GetAttributeFloat("min", 0.0f);
        m_AlphaMax = alpha->GetAttributeFloat("max", 1.0f);
        m_AlphaStart = alpha->GetAttributeFloat("start", 1.0f);
        m_AlphaEnd = alpha->GetAttributeFloat("end", 0.0f);
    }
}

void CParticleSystemSettings::ReadColours(const CKXmlNode* p, bool* hasGradient)
{
    if (const CKXmlNode* first = p->GetChild("color"))
    {
        m_StartColour = SettingsColourOf(first);
        for (const CKXmlNode* c = first->GetNextSiblingSameName(); c != nullptr; c = c->GetNextSiblingSameName())
        {
            // Each further element overwrites the end colour, so of three colours the last wins
            // and the middle one has no effect.
            m_EndColour = SettingsColourOf(c);
        }
    }
    // Even an empty gradient element counts as given, and BuildDefaults then builds none from the
    // start and end colours.
    const CKXmlNode* gradient = p->GetChild("color_gradient");
    *hasGradient = gradient != nullptr;
    if (gradient == nullptr)
    {
        return;
    }
    // Mode 0 mixes stops by percent over the life. Any other type, or none, gives mode 1, a colour
    // list whose percents are not read. Entries beyond the limit of either array are ignored.
    m_GradientMode = SettingsTextEquals(gradient, "type", "overLife") ? 0 : 1;
    for (const CKXmlNode* c = gradient->GetChild("color"); c != nullptr; c = c->GetNextSiblingSameName())
    {
        if (m_GradientMode == 0 && m_GradientStopCount < PARTICLE_GRADIENT_STOPS)
        {
            m_GradientStops[m_GradientStopCount++] = {c->GetAttributeFloat("percent", 0.0f), SettingsColourOf(c)};
        }
        else if (m_GradientMode == 1 && m_ColourListCount < PARTICLE_COLOUR_LIST)
        {
            m_ColourList[m_ColourListCount++] = SettingsColourOf(c);
        }
    }
}

void CParticleSystemSettings::ReadCurves(const CKXmlNode* p, bool* present)
{
    if (const CKXmlNode* x = p->GetChild("curve_size_x"))
    {
        m_SizeXNoise = x->GetAttributeFloat("noise", 0.0f);
    }
    if (const CKXmlNode* y = p->GetChild("curve_size_y"))
    {
        m_SizeYNoise = y->GetAttributeFloat("noise", 0.0f);
    }
    SParticleCurve* const curves[eCurveCount] = {
        &m_SpeedCurve, &m_SpeedNoiseCurve, &m_GravityCurve, &m_RotationSpeedCurve, &m_RotationNoiseCurve,
        &m_AlphaCurve, &m_SizeXCurve,      &m_SizeYCurve,   &m_AirFrictionCurve,   &m_RandomMoveCurve,
    };
    for (u32 i = 0; i < eCurveCount; ++i)
    {
        const CKXmlNode* element = p->GetChild(g_SettingsCurveNames[i]);
        present[i] = element != nullptr;
        if (element != nullptr)
        {
            ReadSettingsCurve(element, *curves[i]);
        }
    }
}

void CParticleSystemSettings::ReadSizes(const CKXmlNode* p)
{
    // size takes precedence over size_x and serves both directions when there is no size_y. size_y
    // counts only beside one of them, and the noise comes from the first element alone.
    const CKXmlNode* size = p->GetChild("size");
    if (size == nullptr)
    {
        size = p->GetChild("size_x");
    }
    if (size == nullptr)
    {
        return;
    }
    m_SizeMin.x = size->GetAttributeFloat("min", 0.0f);
    m_SizeMax.x = size->GetAttributeFloat("max", 1.0f);
    m_SizeStart.x = size->GetAttributeFloat("start", 1.0f);
    m_SizeEnd.x = size->GetAttributeFloat("end", 0.0f);
    m_SizeNoise = size->GetAttributeFloat("noise", 0.0f);
    const CKXmlNode* sizeY = p->GetChild("size_y");
    if (sizeY == nullptr)
    {
        m_SizeMin.y = m_SizeMin.x;
        m_SizeMax.y = m_SizeMax.x;
        m_SizeStart.y = m_SizeStart.x;
        m_SizeEnd.y = m_SizeEnd.x;
        return;
    }
    m_SizeMin.y = sizeY->GetAttributeFloat("min", 0.0f);
    m_SizeMax.y = sizeY->GetAttributeFloat("max", 1.0f);
    m_SizeStart.y = sizeY->GetAttributeFloat("start", 1.0f);
    m_SizeEnd.y = sizeY->GetAttributeFloat("end", 0.0f);
}

void CParticleSystemSettings::BuildDefaults(bool hasGradient, const bool* present, f32 rotationDegrees,
                                            f32 rotationNoiseDegrees)
{
    // Puts the start colour at 0 percent and the end colour at 100, so KernelColourOverLife needs
    // no separate case for plain colours.
    if (!hasGradient)
    {
        m_GradientMode = 0;
        m_GradientStopCount = 2;
        m_GradientStops[0] = {0.0f, m_StartColour};
        m_GradientStops[1] = {100.0f, m_EndColour};
    }
    struct SDefault
    {
        u32 m_Curve;
        SParticleCurve* m_Target;
        f32 m_A;
        f32 m_B;
    };
    // Speed noise and random move have no plain value to fall back on, so they are not listed and
    // keep their curves. Alpha and the sizes pass minimum and maximum: alpha min 0.2 and max 0.8
    // call SetFlat(0.2, 0.8). The others pass one value twice.
    const SDefault defaults[] = {
        {eCurveSpeed, &m_SpeedCurve, m_Speed, m_Speed},
        {eCurveGravity, &m_GravityCurve, m_Gravity, m_Gravity},
        {eCurveRotationSpeed, &m_RotationSpeedCurve, rotationDegrees, rotationDegrees},
        {eCurveRotationNoise, &m_RotationNoiseCurve, rotationNoiseDegrees, rotationNoiseDegrees},
        {eCurveAlpha, &m_AlphaCurve, m_AlphaMin, m_AlphaMax},
        {eCurveSizeX, &m_SizeXCurve, m_SizeMin.x, m_SizeMax.x},
        {eCurveSizeY, &m_SizeYCurve, m_SizeMin.y, m_SizeMax.y},
        {eCurveAirFriction, &m_AirFrictionCurve, m_AirFriction, m_AirFriction},
    };
    for (const SDefault& d : defaults)
    {
        if (!present[d.m_Curve])
        {
            d.m_Target->SetFlat(d.m_A, d.m_B);
        }
    }
}

f32 CParticleSystemSettings::SampleCurve(const SParticleCurve& curve, f32 t)
{
    const u32 n = curve.m_Count < PARTICLE_CURVE_POINTS ? curve.m_Count : PARTICLE_CURVE_POINTS;
    if (n == 0)
    {
        return 0.0f;
    }
    // The curve is taken to start at (0, 0), so a first point of (0.2, 1) gives 0.5 at t = 0.1.
    SParticleCurve::SPoint previous = {0.0f, 0.0f};
    for (u32 i = 0; i < n; ++i)
    {
        const SParticleCurve::SPoint& p = curve.m_Points[i];
        if (p.x == t)
        {
            return p.y;
        }
        // The first point beyond t ends the search, so points need rising x. Between (0.2, 1) and
        // (0.6, 3), t = 0.4 gives 1 + 2 * 0.2 / 0.4 = 2.
        if (p.x > t)
        {
            const f32 span = p.x - previous.x;
            return span > 0.0f ? previous.y + (p.y - previous.y) * (t - previous.x) / span : p.y;
        }
        previous = p;
    }
    // Past the last point the value runs in a straight line to 0 at t = 1: after (0.6, 3), t = 0.8
    // gives 1.5. If the last point lies at x = 1 or later, the result beyond it is 0.
    const f32 rest = 1.0f - previous.x;
    return rest > 0.0f ? previous.y - previous.y * (t - previous.x) / rest : 0.0f;
}

// Reads an id, a 32-byte name, a count and then three floats per point. It returns true on every
// path, so a caller can notice a failed read only by the empty list.
bool CParticleSystemSettings::LoadPointList(std::vector<CKVector3>& points, CKStream* stream, char* name)
{
    points.clear();
    if (name != nullptr)
    {
        name[0] = 0;
    }
    u32 id = 0;
    u32 count = 0;
    char text[32];
    if (stream == nullptr || !KStreamReadU32(stream, &id) || !stream->Read(text, sizeof text) ||
        !KStreamReadU32(stream, &count))
    {
        return true;
    }
    (void)id; // taken as it comes
    if (name != nullptr)
    {
        // name needs room for all 32 copied bytes and for index PARTICLE_NAME_SIZE - 1. The stored
        // text may fill its field without a terminator, so one is written.
        std::memcpy(name, text, sizeof text);
        name[PARTICLE_NAME_SIZE - 1] = 0;
    }
    const u32 remaining = KStreamKnownRemaining(stream);
    // A point takes 12 bytes, so 100 points need 1200 remaining. The product is made in 64 bits
    // because 400 million points would overflow 32. When the remaining length is 0xFFFFFFFF the
    // test is skipped, and the read loop catches a short stream instead.
    if (remaining != 0xFFFFFFFFu && u64(count) * 12u > remaining)
    {
        return true; // the count promises more than the file holds
    }
    // At most 4096 points are reserved up front, so a wrong count cannot claim much memory;
    // push_back grows the list as points really arrive.
    points.reserve(count < 4096 ? count : 4096);
    for (u32 i = 0; i < count; ++i)
    {
        CKVector3 p;
        if (!KStreamReadFloat(stream, &p.x) || !KStreamReadFloat(stream, &p.y) || !KStreamReadFloat(stream, &p.z))
        {
            // A partial list is thrown away, so callers get all points or none; the name already
            // copied stays.
            points.clear();
            return true;
        }
        points.push_back(p);
    }
    return true;
}

} // namespace Kavu
