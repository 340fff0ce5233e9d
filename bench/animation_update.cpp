// CAnimationManager::Update of 100 actors, each playing one animation of
// 40 node channels over 'KTCT' key buffers (30 keys per second, 10 s),
// against a plain loop over flat arrays doing the same work: the cached
// key search, decoding the packed translation and the 16-bit rotation,
// linear and spherical interpolation and the weighted blend into each
// node's transform, side by side in the same run ("speed_vs_peer": the
// peer's time over the manager's; the aim is at least 0.5).
// Run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/animation/kavu_animation_manager.h"
#include "kavu/scene/kavu_node.h"

#include "bench_side_by_side.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Kavu;

namespace
{
// Plays the same keys twice, once through actors with managers and node hierarchies and once
// through flat arrays, and compares the two times. SWorld fills one key buffer per channel, copies
// its keys into m_Flat and starts the actors at staggered times. SPeer reads those copies by
// reference and starts its own clocks at the same offsets, so the world has to be built first and
// outlive it. Each iteration then moves both sides on by kStep.
constexpr u32 kActors = 100;
constexpr u32 kChannels = 40;
constexpr u32 kKeys = 301; // 30 per second over 10 s
constexpr s32 kStep = 16;

SAnimationKeyValue KeyValue(u32 channel, u32 key)
{
    SAnimationKeyValue v;
    const f32 a = 0.01f * f32(key) + 0.1f * f32(channel);
    v.m_Translation = CKVector3(std::sin(a) * 2.0f, std::cos(a), 0.5f * std::sin(2.0f * a));
    v.m_Rotation = CKQuaternion(0.0f, std::sin(a * 0.5f), 0.0f, std::cos(a * 0.5f));
    return v;
}

// Minimum plus extent gives (2, 1, 0.5), exactly the range of the sines in KeyValue. Larger
// amplitudes there need a larger box here, since a packed component can only express 0 to 1 of the
// extent.
const CKVector3 kBoxMinimum(-2.0f, -1.0f, -0.5f);
const CKVector3 kBoxExtent(4.0f, 2.0f, 1.0f);

struct STargets final : IAnimationTargets
{
    CNode* root = nullptr;
    CNode* GetRootNode() override { return root; }
    CNode* FindNode(u32 hash) override { return root->FindByNameCrc(hash); }
    CResourceBank* GetResourceBank() override { return nullptr; }
};

struct SActor
{
    SActor() : m_Animations(&m_NodeAnimations) {}
    // Unlinks the whole chain while every node still exists; m_Nodes would otherwise destroy nodes
    // that are still linked to one another.
    ~SActor()
    {
        for (auto& n : m_Nodes)
            n->SetParent(nullptr, false);
    }
    CNode m_Root;
    std::vector<std::unique_ptr<CNode>> m_Nodes;
    CNodeAnimationManager m_NodeAnimations;
    CAnimationManager m_Animations;
};

struct SWorld
{
    SWorld()
    {
        CAnimationData* data = m_Data.CreateData("walk");
        data->CreateChannelSet(kChannels, 0, 0, 0);
        for (u32 c = 0; c < kChannels; ++c)
        {
            auto* buffer = static_cast<CAnimationKeyBufferTinyCompTransComp*>(
                CreateAnimationKeyBuffer(CLASS_TAG_KEY_TINY_COMP_TRANS_COMP));
            buffer->SetName(("bone" + std::to_string(c)).c_str());
            buffer->SetTranslationBox(kBoxMinimum, kBoxExtent);
            // Integer division drops the fraction, so the keys lie at 0, 33, 66, 100 ms and so on
            // up to 300 * 1000 / 30 = 10000 ms.
            for (u32 k = 0; k < kKeys; ++k)
                buffer->AppendKey(k * 1000 / 30, KeyValue(c, k));
            CNodeAnimation* channel = data->GetChannelSet().GetNode(c);
            channel->SetTargetName(("bone" + std::to_string(c)).c_str());
            channel->SetKeyBuffer(m_Buffers.RegisterBuffer(buffer));
            m_Flat.push_back(buffer->GetKeys());
        }
        data->SetTimes(0, s32((kKeys - 1) * 1000 / 30));
        const u32 key = m_Data.GetKey("walk", CLASS_TAG_ANIMATION_DATA);
        for (u32 a = 0; a < kActors; ++a)
        {
            auto actor = std::make_unique<SActor>();
            for (u32 c = 0; c < kChannels; ++c)
            {
                actor->m_Nodes.push_back(std::make_unique<CNode>());
                actor->m_Nodes.back()->SetName(("bone" + std::to_string(c)).c_str());
                actor->m_Nodes.back()->SetParent(c == 0 ? &actor->m_Root : actor->m_Nodes[c - 1].get(), false);
            }
            auto* animation = new CAnimation();
            animation->SetAnimationData(key);
            actor->m_Animations.Add(animation);
            STargets targets;
            targets.root = &actor->m_Root;
            animation->BindTargets(targets);
            animation->Play(0, false);
            // Start times run from 0 to 99 * 37 = 3663 ms, which spreads the actors over different
            // keys. SPeer repeats the formula, and the two have to stay equal.
            animation->Update(s32(a * 37));
            m_Actors.push_back(std::move(actor));
        }
    }
    CAnimationKeyBufferManager m_Buffers{256, 64};
    CAnimationDataManager m_Data{16, 16};
    std::vector<std::unique_ptr<SActor>> m_Actors;
    std::vector<std::vector<TAnimationKeyTinyCompTransComp>> m_Flat;
};

// ---- the peer ------------------------------------------------------------------------

struct SPeerNode
{
    f32 t[3];
    f32 q[4];
    f32 s[3];
    f32 weight;
};

// Bits 0 to 10 hold x, 11 to 21 y and 22 up z, each decoded to 0 to 1; Frame applies the box
// afterwards. An x field of 2047 becomes 1, then 1 * 4 - 2 = 2.
inline void Decode(const TAnimationKeyTinyCompTransComp& k, f32 t[3], f32 q[4])
{
    t[0] = f32(k.m_Translation & 0x7FFu) / 2047.0f;
    t[1] = f32((k.m_Translation >> 11) & 0x7FFu) / 2047.0f;
    t[2] = f32(k.m_Translation >> 22) / 1023.0f;
    for (u32 i = 0; i < 4; ++i)
        q[i] = f32(k.m_Rotation[i]) / 32767.0f;
}

// b0 is copied and a[i] is read before out[i] is written, so out may be the same array as a, as in
// Frame's last call.
inline void Slerp(const f32 a[4], const f32 b0[4], f32 x, f32 out[4])
{
    f32 b[4] = {b0[0], b0[1], b0[2], b0[3]};
    f32 d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // q and -q are the same rotation; flipping b takes the shorter arc.
    if (d < 0.0f)
    {
        d = -d;
        for (f32& v : b)
            v = -v;
    }
    f32 wa = 1.0f - x, wb = x;
    // Near 1 the sine in the divisor goes to 0, and a dot rounded above 1 would make acos return
    // NaN, so such close rotations keep the linear weights.
    if (d < 0.9999f)
    {
        const f32 angle = std::acos(d);
        const f32 inv = 1.0f / std::sin(angle);
        wa = std::sin((1.0f - x) * angle) * inv;
        wb = std::sin(x * angle) * inv;
    }
    for (u32 i = 0; i < 4; ++i)
        out[i] = wa * a[i] + wb * b[i];
}

struct SPeer
{
    explicit SPeer(const SWorld& world) : m_Keys(world.m_Flat)
    {
        m_Nodes.resize(kActors * kChannels);
        m_Cached.assign(kActors * kChannels, 0);
        for (u32 a = 0; a < kActors; ++a)
            m_Time.push_back(s32(a * 37));
        m_Length = s32((kKeys - 1) * 1000 / 30);
    }
    void Frame()
    {
        for (u32 a = 0; a < kActors; ++a)
        {
            m_Time[a] = (m_Time[a] + kStep) % m_Length;
            const s64 t = m_Time[a];
            for (u32 c = 0; c < kChannels; ++c)
            {
                SPeerNode& n = m_Nodes[a * kChannels + c];
                n = SPeerNode{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, 0.0f};
                const auto& keys = m_Keys[c];
                u32& cached = m_Cached[a * kChannels + c];
                u32 k = cached % u32(keys.size());
                // A cached key that is not before t, as after the time wraps, restarts the search
                // at the first key. The search ends on the last key earlier than t: t = 50 gives
                // the key at 33, and x = (50 - 33) / (66 - 33), about 0.52.
                if (s64(keys[k].m_Time) >= t)
                    k = 0;
                while (k + 1 < keys.size() && s64(keys[k + 1].m_Time) < t)
                    ++k;
                cached = k;
                f32 t0[3], q0[4], t1[3], q1[4], q[4];
                Decode(keys[k], t0, q0);
                // The last key would pair with itself, and the equal times then make x 0 instead
                // of dividing by zero.
                Decode(keys[k + 1 < keys.size() ? k + 1 : k], t1, q1);
                const s64 k0 = keys[k].m_Time, k1 = keys[k + 1 < keys.size() ? k + 1 : k].m_Time;
                const f32 x = k1 > k0 ? f32(t - k0) / f32(k1 - k0) : 0.0f;
                Slerp(q0, q1, x, q);
                const f32 w = 1.0f;
                n.weight += w;
                // The weight was just reset, so blend is 1 / 1 and the sample replaces the reset
                // transform entirely; a second one of equal weight would get 1 / 2.
                const f32 blend = w / n.weight;
                const f32 box[3] = {kBoxExtent.x, kBoxExtent.y, kBoxExtent.z};
                const f32 lo[3] = {kBoxMinimum.x, kBoxMinimum.y, kBoxMinimum.z};
                for (u32 i = 0; i < 3; ++i)
                {
                    const f32 v = ((1.0f - x) * t0[i] + x * t1[i]) * box[i] + lo[i];
                    n.t[i] = (1.0f - blend) * n.t[i] + blend * v;
                }
                Slerp(n.q, q, blend, n.q);
            }
        }
    }
    const std::vector<std::vector<TAnimationKeyTinyCompTransComp>>& m_Keys;
    std::vector<SPeerNode> m_Nodes;
    std::vector<u32> m_Cached;
    std::vector<s32> m_Time;
    s32 m_Length;
};

// Both sides in every iteration, in turn first, on this thread's clock.
void BM_AnimationManagerUpdateVsFlatPeer(benchmark::State& state)
{
    SWorld world;
    SPeer peer(world);
    JxBench::SSideBySide side;
    for (auto _ : state)
    {
        side.Run(
            [&]
            {
                for (auto& actor : world.m_Actors)
                    actor->m_Animations.Update(kStep);
            },
            [&]
            {
                peer.Frame();
                // Keeps the compiler from dropping the peer's results, which nothing else reads.
                benchmark::DoNotOptimize(peer.m_Nodes.data());
            });
    }
    side.ReportRate(state, "speed_vs_peer");
}
} // namespace

BENCHMARK(BM_AnimationManagerUpdateVsFlatPeer)->Unit(benchmark::kMicrosecond)->Apply(JxBench::WithSpread);

BENCHMARK_MAIN();
