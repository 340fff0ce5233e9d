// Small operations shared by the level code, the bosses, the level objects,
// the player and the script binding: particle effects spawned by short name,
// asset references "A:B", rotations to Euler angles, packed colours, and the
// two flag tables every asset refreshes each update.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math.h"
#include "jx_core/math/jx_math_vector.h"

namespace Kavu
{
class CNode;
}

namespace game
{

// Where particle instances come from (the particle manager once it is
// there): an instance of an effect path, its id and its root node (null
// when none was made).
class IParticleInstances
{
public:
    virtual ~IParticleInstances() = default;
    virtual u32 CreateInstance(const char* path, const CKVector3& offset, Kavu::CNode** root) = 0;
};
void SetParticleInstances(IParticleInstances* instances);
IParticleInstances* GetParticleInstances();

// Spawns "common/vfx/pyro/<name>" at position (under parent when given) and
// answers the process-wide slot holding the new instance's id (0 when none),
// which the next spawn overwrites.
const u32* SpawnPyroEffectAt(const char* name, const CKVector3& position, Kavu::CNode* parent = nullptr);

// "A:B": B in the low bits, A folded to 16 bits (high half XOR low half) in
// the high bits; 0 without ':' and for an A that is no number of 32 bits.
u32 ParseAssetId(const char* text);
// The number after the first ':', 0 without one.
s32 GetAssetIdIndex(const char* text);

// The angles (x, y, z) in radians of a unit quaternion.
CKVector3 QuaternionToEuler(const CKQuaternion& q);

// The 18 flags an asset had and has, and two vectors.
class CAssetAnimationState
{
public:
    static constexpr u32 FLAG_COUNT = 18;

    void Reset();
    void Shift();
    u8 GetCurrent(u32 index) const { return index < FLAG_COUNT ? m_Current[index] : 0; }
    void SetCurrent(u32 index, u8 value)
    {
        if (index < FLAG_COUNT)
            m_Current[index] = value;
    }
    bool IsRising(u32 index) const { return index < FLAG_COUNT && m_Previous[index] == 0 && m_Current[index] != 0; }

    CKVector2 m_VectorA;
    CKVector2 m_VectorB;

private:
    u8 m_Previous[FLAG_COUNT] = {};
    u8 m_Current[FLAG_COUNT] = {};
};

} // namespace game

// (red, green, blue, alpha), each channel of 0xAARRGGBB over 255.
CKVector4 ColorFromARGB(u32 argb);
