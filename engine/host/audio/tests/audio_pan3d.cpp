// 3-D panning, LFE curve and Doppler factor.
#include <gtest/gtest.h>

#include <cmath>

#include "host/audio/pan3d.h"

using namespace host::audio;

namespace {

// The sound world's frame: front (1, 0, 0), side vector (0, 0, 1) to the
// right, top = front × side.
Listener3D World() {
  Listener3D l;
  l.front = {1, 0, 0};
  const Vec3 side{0, 0, 1};
  l.top = {l.front.y * side.z - l.front.z * side.y, l.front.z * side.x - l.front.x * side.z,
           l.front.x * side.y - l.front.y * side.x};
  return l;
}

struct PanCase {
  const char* name;
  Vec3 at;
  int channels;
  float expect[6];
};

const float kH = 0.70710678f;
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

class Panning : public ::testing::TestWithParam<PanCase> {};

TEST_P(Panning, Levels) {
  const PanCase& pc = GetParam();
  Emitter3D e;
  e.position = pc.at;
  Pan3DOptions o;
  const Pan3DResult r = Pan3D(World(), e, pc.channels, o);
  for (int c = 0; c < pc.channels; ++c) EXPECT_NEAR(r.coef[c], pc.expect[c], 1e-5f) << c;
  float power = 0;
  for (int c = 0; c < 6; ++c) power += r.coef[c] * r.coef[c];
  EXPECT_NEAR(power, 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(r.doppler, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Table, Panning, ::testing::ValuesIn(kPans),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pan3D, RightSideIsLouderBetweenSpeakers) {
  Emitter3D e;
  e.position = {3, 0, 1};
  const Pan3DResult r = Pan3D(World(), e, 2, Pan3DOptions());
  EXPECT_GT(r.coef[1], r.coef[0]);
}

TEST(Pan3D, LfeOnlyInsideAQuarterUnit) {
  Pan3DOptions o;
  o.lfe = true;
  struct { float d; float lfe; } cases[] = {{0.0f, 1.0f}, {0.125f, 0.5f}, {0.25f, 0.0f}, {0.3f, 0.0f}, {10.0f, 0.0f}};
  for (auto c : cases) {
    Emitter3D e;
    e.position = {c.d, 0, 0};
    EXPECT_NEAR(Pan3D(World(), e, 6, o).coef[3], c.lfe, 1e-6f) << c.d;
  }
  Emitter3D near;
  near.position = {0.1f, 0, 0};
  EXPECT_EQ(Pan3D(World(), near, 2, o).coef[3], 0.0f);  // stereo has no LFE
  o.lfe = false;
  EXPECT_EQ(Pan3D(World(), near, 6, o).coef[3], 0.0f);
}

TEST(Pan3D, Doppler) {
  const float c = 343.5f;
  struct DCase { const char* name; Vec3 lv, ev; float expect; };
  // Emitter at +x 10 units, listener at the origin: u = emitter -> listener = (-1, 0, 0).
  const DCase cases[] = {
      {"emitter approaching", {0, 0, 0}, {-30, 0, 0}, c / (c - 30)},
      {"emitter receding", {0, 0, 0}, {30, 0, 0}, c / (c + 30)},
      {"listener approaching", {20, 0, 0}, {0, 0, 0}, (c + 20) / c},
      {"listener receding", {-20, 0, 0}, {0, 0, 0}, (c - 20) / c},
      {"sideways", {0, 0, 40}, {0, 50, 0}, 1.0f},
      {"faster than sound is limited", {0, 0, 0}, {-1000, 0, 0}, c / (c - 0.99f * c)},
  };
  for (const DCase& d : cases) {
    Listener3D l = World();
    l.velocity = d.lv;
    Emitter3D e;
    e.position = {10, 0, 0};
    e.velocity = d.ev;
    EXPECT_NEAR(Pan3D(l, e, 2, Pan3DOptions()).doppler, d.expect, 1e-4f * d.expect) << d.name;
  }
  Listener3D l = World();
  l.velocity = {50, 0, 0};
  Emitter3D same;
  same.velocity = {-50, 0, 0};
  const Pan3DResult r = Pan3D(l, same, 6, Pan3DOptions());
  EXPECT_EQ(r.doppler, 1.0f);  // coincident
  for (int ch : {0, 1, 2, 4, 5}) EXPECT_NEAR(r.coef[ch], 0.4472136f, 1e-6f);
}

}  // namespace
