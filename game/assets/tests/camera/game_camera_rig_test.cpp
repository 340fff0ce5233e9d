// The level camera's motion: the target stack (first jump, travel, return
// to the one below, removal of a non-current entry, four entries, a full
// stack), the target of each mode, arrival, sway, the orthographic bounds,
// and where off-screen indicators go.
#include "jx_assets/camera/game_camera_rig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

using game::CCameraRig;

// A camera object that pushes a follow target with its own depth.
struct SCameraObject : game::ICameraTarget
{
    CCameraRig* m_Rig = nullptr;
    float m_CamY = 0.0f;
    int m_Retakes = 0;

    void Take() { m_Rig->PushFollowTarget(this, m_CamY, 0.0f, 0.0f, false, 18.0f, 1.0f, false); }
    void RetakeCamera() override
    {
        ++m_Retakes;
        Take();
    }
};

std::string StackOf(const CCameraRig& rig, const SCameraObject* objects, int count)
{
    std::string s;
    for (game::ICameraTarget* t : rig.GetTargetStack())
    {
        for (int i = 0; i < count; ++i)
        {
            if (t == &objects[i])
            {
                s += char('A' + i);
            }
        }
    }
    return s;
}

class CameraRig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < 12; ++i)
        {
            m_Objects[i].m_Rig = &m_Rig;
            m_Objects[i].m_CamY = -10.0f - float(i);
        }
    }
    CCameraRig m_Rig;
    SCameraObject m_Objects[12];
};

TEST_F(CameraRig, PushAndPopTable)
{
    // Each row: the operations (a capital pushes, a small letter pops), then
    // the stack, the current object and the depth in force.
    const struct
    {
        const char* m_Ops;
        const char* m_Stack;
        char m_Current; // 0: the default follow
        float m_CamY;
    } rows[] = {
        {"A", "A", 'A', -10.0f},       {"AB", "AB", 'B', -11.0f},
        {"ABb", "A", 'A', -10.0f},     // back to the first, pushed anew
        {"ABa", "B", 'B', -11.0f},     // a non-current entry only leaves
        {"ABCDad", "BC", 'C', -12.0f}, // order kept: C, not B, comes back
        {"ABCDbcd", "A", 'A', -10.0f}, {"Aa", "", 0, -32.0f},
        {"Ac", "A", 'A', -10.0f}, // popping an absent object changes nothing
    };
    for (const auto& row : rows)
    {
        CCameraRig rig;
        SCameraObject objects[4];
        for (int i = 0; i < 4; ++i)
        {
            objects[i].m_Rig = &rig;
            objects[i].m_CamY = -10.0f - float(i);
        }
        for (const char* op = row.m_Ops; *op != 0; ++op)
        {
            if (*op >= 'A' && *op <= 'D')
            {
                objects[*op - 'A'].Take();
            }
            else
            {
                rig.PopCameraTarget(&objects[*op - 'a']);
            }
        }
        SCOPED_TRACE(row.m_Ops);
        EXPECT_EQ(StackOf(rig, objects, 4), row.m_Stack);
        EXPECT_EQ(rig.GetCurrentTarget(), row.m_Current ? &objects[row.m_Current - 'A'] : nullptr);
        EXPECT_FLOAT_EQ(rig.m_CamPosY, row.m_CamY);
    }
}

TEST_F(CameraRig, FirstPushJumpsLaterOnesTravelAndAFullStackDropsTheOldest)
{
    m_Objects[0].Take();
    EXPECT_TRUE(m_Rig.m_NoTransition);
    game::SCameraFrameInput in;
    in.m_FrameMs = 16;
    in.m_HasFollowed = true;
    in.m_Followed = CKVector3(100.0f, 0.0f, 0.0f);
    in.m_SwayAllowed = false;
    CKVector3 p = m_Rig.Update(in);
    EXPECT_FLOAT_EQ(p.x, 100.0f);
    EXPECT_FALSE(m_Rig.m_NoTransition);

    m_Objects[1].Take();
    EXPECT_FALSE(m_Rig.m_NoTransition);
    in.m_Position = p;
    in.m_Followed = CKVector3(200.0f, 0.0f, 0.0f);
    p = m_Rig.Update(in);
    EXPECT_GT(p.x, 100.0f);
    EXPECT_LT(p.x, 200.0f);

    for (int i = 2; i < 11; ++i)
    {
        m_Objects[i].Take();
    }
    ASSERT_EQ(m_Rig.GetTargetStack().size(), CCameraRig::kMaxTargets);
    EXPECT_EQ(m_Rig.GetTargetStack().front(), &m_Objects[1]);
    EXPECT_EQ(m_Rig.GetTargetStack().back(), &m_Objects[10]);
}

TEST_F(CameraRig, TargetsOfTheModes)
{
    game::SCameraFrameInput in;
    in.m_Followed = CKVector3(5.0f, 0.0f, 2.0f);
    // No camera object: 32 back, lifted by 1.92.
    CKVector3 t = m_Rig.ComputeTarget(in);
    EXPECT_FLOAT_EQ(t.x, 5.0f);
    EXPECT_FLOAT_EQ(t.y, -32.0f);
    EXPECT_FLOAT_EQ(t.z, 3.92f);

    // The x offset lies ahead of the player in the direction it faces.
    m_Rig.PushFollowTarget(&m_Objects[0], -25.0f, 4.0f, 1.0f, true, 18.0f, 1.0f, false);
    EXPECT_FLOAT_EQ(m_Rig.ComputeTarget(in).x, 9.0f);
    in.m_FacingLeft = true;
    EXPECT_FLOAT_EQ(m_Rig.ComputeTarget(in).x, 1.0f);
    EXPECT_FLOAT_EQ(m_Rig.ComputeTarget(in).z, 4.5f);

    m_Rig.PushFollowTargetFixedZ(&m_Objects[1], 7.0f, -25.0f, 4.0f, false, 18.0f, 1.0f, false);
    t = m_Rig.ComputeTarget(in);
    EXPECT_FLOAT_EQ(t.x, 9.0f);
    EXPECT_FLOAT_EQ(t.z, 7.0f);
    m_Rig.PushFollowTargetFixedX(&m_Objects[2], -3.0f, -25.0f, 1.0f, 18.0f, 1.0f, false);
    t = m_Rig.ComputeTarget(in);
    EXPECT_FLOAT_EQ(t.x, -3.0f);
    EXPECT_FLOAT_EQ(t.z, 4.5f);
    m_Rig.PushFixedTarget(&m_Objects[3], 11.0f, 6.0f, -20.0f, 18.0f, 1.0f, false);
    t = m_Rig.ComputeTarget(in);
    EXPECT_EQ(t, CKVector3(11.0f, -20.0f, 6.0f));
}

TEST_F(CameraRig, ArrivalResetsTheSpeedsAndZeroDistanceMeansFullSpeed)
{
    game::SCameraFrameInput in;
    in.m_FrameMs = 16;
    in.m_SwayAllowed = false;
    in.m_Followed = CKVector3(0.0f, 0.0f, 0.0f);
    in.m_Position = m_Rig.ComputeTarget(in) + CKVector3(10.0f, 0.0f, 0.0f);
    m_Rig.m_DistToMaxSpeed = 0.0f;
    m_Rig.m_CoeffSpeedY = 0.5f;
    // At full speed: 65 a second over four frame times, 4.16 a step.
    CKVector3 p = m_Rig.Update(in);
    EXPECT_FALSE(std::isnan(p.x));
    EXPECT_NEAR(p.x, 10.0f - 65.0f * 0.064f, 1e-4f);
    EXPECT_FLOAT_EQ(m_Rig.m_CoeffSpeedY, 0.5f);
    for (int i = 0; i < 3 && m_Rig.m_DistToMaxSpeed != 18.0f; ++i)
    {
        in.m_Position = p;
        p = m_Rig.Update(in);
    }
    EXPECT_FLOAT_EQ(m_Rig.m_DistToMaxSpeed, 18.0f);
    EXPECT_FLOAT_EQ(m_Rig.m_CoeffSpeedY, 1.0f);
    EXPECT_EQ(p, m_Rig.ComputeTarget(in));
}

TEST_F(CameraRig, SwayAndShakeFollowTheHeldPlayerAndTheOffsetsSwitch)
{
    game::SCameraFrameInput in;
    in.m_FrameMs = 16;
    in.m_Shake = CKVector3(0.5f, 0.0f, 0.0f);
    const CKVector3 target = m_Rig.ComputeTarget(in);
    in.m_Position = target;
    const struct
    {
        bool m_Allowed;
        bool m_Offsets;
        u8 m_Phase;
        float m_X, m_Z; // offset from the target
    } rows[] = {
        {true, true, 0, 0.48f, -0.02f}, {true, true, 1, 0.48f, 0.02f}, {true, true, 2, 0.52f, 0.02f},
        {true, true, 3, 0.52f, -0.02f}, {false, true, 2, 0.5f, 0.0f},  {true, false, 2, 0.0f, 0.0f},
    };
    for (const auto& row : rows)
    {
        m_Rig.m_LastOffset = CKVector3();
        m_Rig.m_SwayPhase = row.m_Phase;
        m_Rig.m_OffsetsEnabled = row.m_Offsets;
        in.m_SwayAllowed = row.m_Allowed;
        const CKVector3 p = m_Rig.Update(in);
        EXPECT_NEAR(p.x - target.x, row.m_X, 1e-5f) << int(row.m_Phase);
        EXPECT_NEAR(p.z - target.z, row.m_Z, 1e-5f) << int(row.m_Phase);
    }
    // A jump shows the offsets even when they are switched off.
    m_Rig.m_NoTransition = true;
    m_Rig.m_SwayPhase = 0;
    in.m_SwayAllowed = true;
    const CKVector3 p = m_Rig.Update(in);
    EXPECT_NEAR(p.x - target.x, 0.48f, 1e-5f);
    m_Rig.AdvanceSway();
    m_Rig.AdvanceSway();
    m_Rig.AdvanceSway();
    m_Rig.AdvanceSway();
    EXPECT_EQ(m_Rig.m_SwayPhase, 0);
}

TEST_F(CameraRig, OrthographicBoundsByAspectAndZoom)
{
    const struct
    {
        float m_Aspect, m_K, m_HalfWidth, m_HalfHeight;
    } rows[] = {
        {16.0f / 9.0f, 32.0f / 30.0f, 19.2f, 10.8f},
        {21.0f / 9.0f, 1.0f, 23.625f, 10.125f},
        {4.0f / 3.0f, 1.0f, 18.0f, 13.5f},
        // A camera at the play plane's depth or behind it: zoom 1.
        {16.0f / 9.0f, 0.0f, 18.0f, 10.125f},
        {16.0f / 9.0f, -2.0f, 18.0f, 10.125f},
    };
    for (const auto& row : rows)
    {
        const game::SOrthoBounds b = CCameraRig::OrthoBounds(row.m_K, row.m_Aspect);
        EXPECT_NEAR(b.m_Right, row.m_HalfWidth, 1e-4f) << row.m_Aspect << " " << row.m_K;
        EXPECT_NEAR(b.m_Left, -row.m_HalfWidth, 1e-4f);
        EXPECT_NEAR(b.m_Top, row.m_HalfHeight, 1e-4f);
        EXPECT_NEAR(b.m_Bottom, -row.m_HalfHeight, 1e-4f);
    }
    // The first frame of a player at depth 0: the camera 16 in front, zoom 1.
    EXPECT_FLOAT_EQ(CCameraRig::StartZoom(-16.0f), 1.0f);
    EXPECT_FLOAT_EQ(CCameraRig::FrameZoom(-30.0f), 1.0f);
}

TEST(CameraScreenEdge, IndicatorsGoWhereTheCentreRayLeavesTheScreen)
{
    const struct
    {
        float m_U, m_V;
        bool m_Behind;
        bool m_OnScreen;
        float m_OutU, m_OutV;
    } rows[] = {
        {1.0f, 1.0f, false, true, 1.0f, 1.0f},                                          // the border is on screen
        {0.0f, 0.3f, false, true, 0.0f, 0.3f},   {0.5f, 0.5f, true, false, 0.5f, 0.5f}, // behind the centre: no edge
        {0.5f, -1.0f, false, false, 0.5f, 0.0f},                                        // bottom
        {2.0f, 0.5f, false, false, 1.0f, 0.5f},                                         // right
        {0.5f, 2.0f, false, false, 0.5f, 1.0f},                                         // top
        {-1.0f, 0.5f, false, false, 0.0f, 0.5f},                                        // left
        {0.5f, -1.0f, true, false, 0.5f, 1.0f},  // behind: mirrored through the centre
        {0.75f, 0.5f, true, false, 0.25f, 0.5f}, // behind, mirrored onto the screen
        {-1.0f, 2.0f, true, false, 1.0f, 0.0f},  // behind, mirrored to (2, -1)
    };
    for (const auto& row : rows)
    {
        float u = -9.0f, v = -9.0f;
        EXPECT_EQ(game::ClampToScreenEdge(row.m_U, row.m_V, row.m_Behind, u, v), row.m_OnScreen)
            << row.m_U << "," << row.m_V;
        EXPECT_NEAR(u, row.m_OutU, 1e-5f) << row.m_U << "," << row.m_V << " behind " << row.m_Behind;
        EXPECT_NEAR(v, row.m_OutV, 1e-5f) << row.m_U << "," << row.m_V << " behind " << row.m_Behind;
    }
}

} // namespace
