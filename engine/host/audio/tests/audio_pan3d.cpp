// 3-D panning, LFE curve and Doppler factor.
#include <gtest/gtest.h>

#include <cmath>

#include "host/audio/pan3d.h"

using namespace JxHost::Audio;

namespace
{

// The sound world's frame: front (1, 0, 0), side vector (0, 0, 1) to the
// right, top = front × side.
Listener3D World()
{
    Listener3D l;
    l.m_Front = {1, 0, 0};
    const Vec3 side{0, 0, 1};
    // The product works out to (0, -1, 0), so top points along negative y, and the case at y = 5
    // lies on that axis, square to both front and side.
    l.m_Top = {l.m_Front.y * side.z - l.m_Front.z * side.y, l.m_Front.z * side.x - l.m_Front.x * side.z,
               l.m_Front.x * side.y - l.m_Front.y * side.x};
    return l;
}

struct PanCase
{
    const char* m_Name;
    Vec3 m_At;
    int m_Channels;
    // Indexed by channel. A stereo row lists two levels and the other four are zero-initialised.
    float m_Expect[6];
};

const float kH = 0.70710678f;
// The surround rows pin the channel order: index 2 straight ahead, 1 at 30 degrees right (cos
// 0.866, sin 0.5), 5 at 110 degrees right. Equal shares have squares that sum to 1: 0.7071 for two
// channels, 0.4472 for five.
const PanCase kPans[] = {
    {"stereo_front", {5, 0, 0}, 2, {kH, kH}},
    {"stereo_right", {0, 0, 5}, 2, {0, 1}},
    {"stereo_left", {0, 0, -5}, 2, {1, 0}},
    {"stereo_behind", {-5, 0, 0}, 2, {kH, kH}},
    {"stereo_above", {0, 5, 0}, 2, {kH, kH}},
    {"surround_front", {5, 0, 0}, 6, {0, 0, 1, 0, 0, 0}},
    {"surround_front_right_30", {5 * 0.8660254f, 0, 2.5f}, 6, {0, 1, 0, 0, 0, 0}},
    {"surround_right_rear_110", {5 * -0.34202014f, 0, 5 * 0.93969262f}, 6, {0, 0, 0, 0, 0, 1}},
    {"surround_behind", {-5, 0, 0}, 6, {0, 0, 0, 0, kH, kH}},
    {"surround_above", {0, 5, 0}, 6, {0.4472136f, 0.4472136f, 0.4472136f, 0, 0.4472136f, 0.4472136f}},
};

class Panning : public ::testing::TestWithParam<PanCase>
{
};

TEST_P(Panning, Levels)
{
    const PanCase& pc = GetParam();
    Emitter3D e;
    e.m_Position = pc.m_At;
    Pan3DOptions o;
    const Pan3DResult r = Pan3D(World(), e, pc.m_Channels, o);
    for (int c = 0; c < pc.m_Channels; ++c)
        EXPECT_NEAR(r.m_Coef[c], pc.m_Expect[c], 1e-5f) << c;
    // Sums all six levels even for stereo, so a two-channel result must not leave a level in the
    // channels it does not use.
    float power = 0;
    for (int c = 0; c < 6; ++c)
        power += r.m_Coef[c] * r.m_Coef[c];
    EXPECT_NEAR(power, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(r.m_Doppler, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Table, Panning, ::testing::ValuesIn(kPans),
                         [](const auto& info) { return std::string(info.param.m_Name); });

TEST(Pan3D, RightSideIsLouderBetweenSpeakers)
{
    Emitter3D e;
    // About 18 degrees right of front, where both speakers may sound, so only the order of the
    // levels is checked.
    e.m_Position = {3, 0, 1};
    const Pan3DResult r = Pan3D(World(), e, 2, Pan3DOptions());
    EXPECT_GT(r.m_Coef[1], r.m_Coef[0]);
}

TEST(Pan3D, LfeOnlyInsideAQuarterUnit)
{
    Pan3DOptions o;
    o.m_Lfe = true;
    struct
    {
        // The expected levels follow 1 - d / 0.25, held at zero from 0.25 outwards.
        float m_D;
        float m_Lfe;
    } cases[] = {{0.0f, 1.0f}, {0.125f, 0.5f}, {0.25f, 0.0f}, {0.3f, 0.0f}, {10.0f, 0.0f}};
    for (auto c : cases)
    {
        Emitter3D e;
        e.m_Position = {c.m_D, 0, 0};
        EXPECT_NEAR(Pan3D(World(), e, 6, o).m_Coef[3], c.m_Lfe, 1e-6f) << c.m_D;
    }
    Emitter3D near;
    // At 0.1 that line would give 0.6, so the zeros below must come from the channel count and
    // then from the cleared flag, not from distance.
    near.m_Position = {0.1f, 0, 0};
    EXPECT_EQ(Pan3D(World(), near, 2, o).m_Coef[3], 0.0f); // stereo has no LFE
    o.m_Lfe = false;
    EXPECT_EQ(Pan3D(World(), near, 6, o).m_Coef[3], 0.0f);
}

TEST(Pan3D, Doppler)
{
    const float c = 343.5f;
    struct DCase
    {
        const char* m_Name;
        Vec3 m_Lv, m_Ev;
        // (c + listener speed towards the emitter) / (c - emitter speed towards the listener):
        // approaching at 30 gives 343.5 / 313.5, about 1.096. In the last row the emitter's speed
        // is held to 0.99 c, a factor of 100.
        float m_Expect;
    };
    // Emitter at +x 10 units, listener at the origin: u = emitter -> listener = (-1, 0, 0).
    const DCase cases[] = {
        {"emitter approaching", {0, 0, 0}, {-30, 0, 0}, c / (c - 30)},
        {"emitter receding", {0, 0, 0}, {30, 0, 0}, c / (c + 30)},
        {"listener approaching", {20, 0, 0}, {0, 0, 0}, (c + 20) / c},
        {"listener receding", {-20, 0, 0}, {0, 0, 0}, (c - 20) / c},
        {"sideways", {0, 0, 40}, {0, 50, 0}, 1.0f},
        {"faster than sound is limited", {0, 0, 0}, {-1000, 0, 0}, c / (c - 0.99f * c)},
    };
    for (const DCase& d : cases)
    {
        Listener3D l = World();
        l.m_Velocity = d.m_Lv;
        Emitter3D e;
        e.m_Position = {10, 0, 0};
        e.m_Velocity = d.m_Ev;
        EXPECT_NEAR(Pan3D(l, e, 2, Pan3DOptions()).m_Doppler, d.m_Expect, 1e-4f * d.m_Expect) << d.m_Name;
    }
    Listener3D l = World();
    l.m_Velocity = {50, 0, 0};
    Emitter3D same;
    // With both at the origin there is no direction to project the velocities on, so even opposed
    // ones must leave the factor at 1, and the sound spreads evenly over the five main channels.
    same.m_Velocity = {-50, 0, 0};
    const Pan3DResult r = Pan3D(l, same, 6, Pan3DOptions());
    EXPECT_EQ(r.m_Doppler, 1.0f); // coincident
    for (int ch : {0, 1, 2, 4, 5})
        EXPECT_NEAR(r.m_Coef[ch], 0.4472136f, 1e-6f);
}

} // namespace
