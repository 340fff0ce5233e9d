// The shared operations: asset references, rotations to angles, colours,
// the asset flag tables and the particle spawn slot.
#include "jx_app/ops/game_ops.h"

#include "kavu/scene/kavu_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

// Checks small shared helpers one at a time, mostly with tables of inputs and expected values.
// Asset references, rotations and colours are plain conversions with no state between calls. The
// flag table compares current values with those before the last shift. The spawn helper goes
// through a global instance source and writes its id to one shared slot, so the source must be set
// before a spawn and cleared afterwards.
TEST(AssetId, ReferencesFoldTheirHeadIntoTheHighHalf)
{
    struct SCase
    {
        const char* m_Text;
        u32 m_Id;
        s32 m_Index;
    };
    // The head's two 16-bit halves are combined by exclusive or: 70000 is 1 x 65536 + 4464, and 1
    // xor 4464 is 4465. For 4294967295 both halves are equal and cancel to 0.
    const SCase cases[] = {
        {"12:5", (12u << 16) + 5, 5},
        {"5", 0, 0},
        {"70000:1", (4465u << 16) | 1, 1},
        {"", 0, 0},
        {"3.9:2", (3u << 16) | 2, 2},
        // Heads that are no 32-bit number give 0, never an undefined cast.
        {"1e30:7", 0, 7},
        {"nan:7", 0, 7},
        {"x:7", 0, 7},
        {"4294967295:0", 0u, 0},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(c.m_Id, game::ParseAssetId(c.m_Text)) << c.m_Text;
        EXPECT_EQ(c.m_Index, game::GetAssetIdIndex(c.m_Text)) << c.m_Text;
    }
    EXPECT_EQ(0u, game::ParseAssetId(nullptr));
    const std::string longHead(200, '1');
    EXPECT_EQ(0u, game::ParseAssetId((longHead + ":3").c_str()));
}

TEST(QuaternionToEuler, RotationsAboutZAloneGiveZ)
{
    for (f32 theta : {0.0f, 0.3f, -0.7f, 1.2f})
    {
        // A quaternion holds the sine and cosine of half the angle, with w last.
        const CKQuaternion q(0, 0, std::sin(theta / 2), std::cos(theta / 2));
        const CKVector3 e = game::QuaternionToEuler(q);
        EXPECT_NEAR(0.0f, e.x, 1e-5f) << theta;
        EXPECT_NEAR(0.0f, e.y, 1e-5f) << theta;
        EXPECT_NEAR(theta, e.z, 1e-5f) << theta;
    }
    const f32 a = 0.5f;
    const CKVector3 ex = game::QuaternionToEuler(CKQuaternion(std::sin(a / 2), 0, 0, std::cos(a / 2)));
    EXPECT_NEAR(a, ex.x, 1e-5f);
    EXPECT_NEAR(0.0f, ex.z, 1e-5f);
}

TEST(ColorFromARGB, ChannelsOver255InRgbaOrder)
{
    const CKVector4 c = ColorFromARGB(0x80FF3300u);
    EXPECT_FLOAT_EQ(1.0f, c.x);
    EXPECT_FLOAT_EQ(0x33 / 255.0f, c.y);
    EXPECT_FLOAT_EQ(0.0f, c.z);
    EXPECT_FLOAT_EQ(0x80 / 255.0f, c.w);
    // The signs of both arguments choose the quadrant: (1, -1) is three quarters of pi, where the
    // bare quotient would give minus one quarter.
    EXPECT_FLOAT_EQ(0.75f, KMath::Atan2(1.0f, -1.0f) / 3.14159265f);
}

TEST(AssetAnimationState, RisingEdgesBetweenShifts)
{
    game::CAssetAnimationState state;
    state.Reset();
    state.SetCurrent(3, 1);
    EXPECT_TRUE(state.IsRising(3));
    EXPECT_EQ(1, state.GetCurrent(3));
    // Shift makes the current values the previous ones but keeps them, so flag 3 stays 1 and is no
    // longer rising.
    state.Shift();
    EXPECT_FALSE(state.IsRising(3));
    EXPECT_EQ(1, state.GetCurrent(3));
    state.SetCurrent(17, 2);
    EXPECT_TRUE(state.IsRising(17));
    // Outside the 18 flags: nothing stored, nothing read.
    state.SetCurrent(18, 1);
    EXPECT_EQ(0, state.GetCurrent(18));
    EXPECT_FALSE(state.IsRising(18));
    state.m_VectorA = CKVector2(1, 2);
    state.Reset();
    EXPECT_EQ(0, state.GetCurrent(3));
    EXPECT_FLOAT_EQ(0.0f, state.m_VectorA.x);
}

class CParticleInstancesDouble : public game::IParticleInstances
{
public:
    u32 CreateInstance(const char* path, const CKVector3&, Kavu::CNode** root) override
    {
        m_Paths.push_back(path);
        *root = &m_Nodes[m_Paths.size() - 1];
        // The path is already stored, so the first id is 41. There are two nodes, so one double
        // serves at most two spawns.
        return 40 + u32(m_Paths.size());
    }
    std::vector<std::string> m_Paths;
    Kavu::CNode m_Nodes[2];
};

TEST(SpawnPyroEffect, TheSlotHoldsTheLastSpawn)
{
    CParticleInstancesDouble instances;
    game::SetParticleInstances(&instances);
    Kavu::CNode parent;
    // The result points to the shared slot, so *first turns from 41 into 42 at the next spawn.
    // Copy the id to keep it.
    const u32* first = game::SpawnPyroEffectAt("sparks", CKVector3(1, 2, 3));
    EXPECT_EQ(41u, *first);
    const u32* second = game::SpawnPyroEffectAt("smoke", CKVector3(4, 5, 6), &parent);
    EXPECT_EQ(first, second);
    EXPECT_EQ(42u, *first);
    EXPECT_EQ((std::vector<std::string>{"common/vfx/pyro/sparks", "common/vfx/pyro/smoke"}), instances.m_Paths);
    EXPECT_EQ(&parent, instances.m_Nodes[1].GetParent());
    EXPECT_EQ(nullptr, instances.m_Nodes[0].GetParent());
    // The parent was declared later and is destroyed first, so the link is undone while both nodes
    // live.
    instances.m_Nodes[1].Detach(false);
    game::SetParticleInstances(nullptr);
    EXPECT_EQ(0u, *game::SpawnPyroEffectAt("sparks", CKVector3()));
}

} // namespace
