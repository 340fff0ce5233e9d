/*
 * Spawns effects, decodes asset references and converts rotations and colours, mostly without
 * state of its own. Two process-wide values link the calls: the registered particle source and the
 * id of the latest spawn. A spawn asks the source registered at that moment for an instance, then
 * places the root node it got back.
 */
#include "jx_app/ops/game_ops.h"

#include "kavu/scene/kavu_node.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace game
{

namespace
{

IParticleInstances* s_ParticleInstances = nullptr;
u32 s_SpawnResult = 0;

// A's value as the 32 bits the id folds; false for what is not a number of
// that range.
bool AssetHeadValue(const char* head, u32* value)
{
    // An empty head, as in ":5", converts nothing and leaves end at head, so the whole id becomes
    // 0.
    char* end = nullptr;
    const f64 v = std::strtod(head, &end);
    if (end == head || !std::isfinite(v))
    {
        return false;
    }
    // The fraction goes before the range check, so 4294967295.5 still fits. A negative passes
    // through s32 first, since converting a negative float straight to unsigned is undefined: -1
    // becomes 0xFFFFFFFF.
    const f64 truncated = std::trunc(v);
    if (truncated < -2147483648.0 || truncated > 4294967295.0)
    {
        return false;
    }
    *value = truncated < 0 ? u32(s32(truncated)) : u32(truncated);
    return true;
}

} // namespace

void SetParticleInstances(IParticleInstances* instances)
{
    s_ParticleInstances = instances;
}

IParticleInstances* GetParticleInstances()
{
    return s_ParticleInstances;
}

const u32* SpawnPyroEffectAt(const char* name, const CKVector3& position, Kavu::CNode* parent)
{
    char path[256];
    std::snprintf(path, sizeof path, "common/vfx/pyro/%s", name != nullptr ? name : "");
    Kavu::CNode* root = nullptr;
    // Without a source the slot is set to 0 and root stays null, so no id of an earlier spawn
    // survives.
    s_SpawnResult = s_ParticleInstances != nullptr ? s_ParticleInstances->CreateInstance(path, CKVector3(), &root) : 0;
    if (root != nullptr)
    {
        root->SetPosition(position);
        root->GetLocalTransformer().SetRotation(CKQuaternion(0, 0, 0, 1));
        root->SetTransformDirty();
        if (parent != nullptr)
        {
            root->SetParent(parent, false);
        }
    }
    return &s_SpawnResult;
}

u32 ParseAssetId(const char* text)
{
    const char* colon = text != nullptr ? std::strchr(text, ':') : nullptr;
    if (colon == nullptr)
    {
        return 0;
    }
    char head[64];
    const size_t length = size_t(colon - text);
    if (length >= sizeof head)
    {
        return 0;
    }
    std::memcpy(head, text, length);
    head[length] = 0;
    u32 v = 0;
    if (!AssetHeadValue(head, &v))
    {
        return 0;
    }
    // "131073:3" has v = 0x00020001, whose halves XOR to 3, so the id is 0x00030003. B is ORed in
    // whole and must fit 16 bits to stay out of A's half.
    return u32(std::atoi(colon + 1)) | (((v >> 16) ^ (v & 0xFFFFu)) << 16);
}

s32 GetAssetIdIndex(const char* text)
{
    const char* colon = text != nullptr ? std::strchr(text, ':') : nullptr;
    return colon != nullptr ? std::atoi(colon + 1) : 0;
}

CKVector3 QuaternionToEuler(const CKQuaternion& q)
{
    const f32 x = q.x, y = q.y, z = q.z, w = q.w;
    const f32 m0 = 1 - 2 * (y * y + z * z);
    const f32 m2 = 2 * (x * z - y * w);
    const f32 m3 = 2 * (x * y - z * w);
    const f32 m4 = 1 - 2 * (x * x + z * z);
    const f32 m5 = 2 * (y * z + x * w);
    const f32 m6 = 2 * (x * z + y * w);
    const f32 m8 = 1 - 2 * (x * x + y * y);
    const f32 ax = KMath::Atan2(m5, m8);
    const f32 ay = KMath::Atan2(m2, m0);
    const f32 s = std::sin(ax), c = std::cos(ax);
    // Builds on the x angle found above. With ax = 0 it reduces to Atan2(-m3, m4).
    const f32 az = KMath::Atan2(m6 * s - m3 * c, m4 * c - m3 * s);
    return CKVector3(ax, ay, az);
}

void CAssetAnimationState::Reset()
{
    std::memset(m_Previous, 0, sizeof m_Previous);
    std::memset(m_Current, 0, sizeof m_Current);
    m_VectorA = CKVector2();
    m_VectorB = CKVector2();
}

void CAssetAnimationState::Shift()
{
    // Call this before the update writes its flags: IsRising then compares the new values with the
    // last update's. m_Current is kept, so a flag that is not written again holds its value and
    // stops rising.
    std::memcpy(m_Previous, m_Current, sizeof m_Previous);
}

} // namespace game

CKVector4 ColorFromARGB(u32 argb)
{
    // Alpha sits in the top byte but goes last in the result: 0x80FF0000 gives (1, 0, 0, 0.502).
    const f32 a = f32((argb >> 24) & 0xFF) / 255.0f;
    const f32 r = f32((argb >> 16) & 0xFF) / 255.0f;
    const f32 g = f32((argb >> 8) & 0xFF) / 255.0f;
    const f32 b = f32(argb & 0xFF) / 255.0f;
    return CKVector4(r, g, b, a);
}
