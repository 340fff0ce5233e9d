// The electro world's pulse objects at work for 64 beats (100 metronomes, 50
// stem boxes, 20 spider webs with six notes each) against the same counts of
// plain pulse and rhythmic objects carrying the same components, in one level.
//
// BM_PulseObjectsVsPlain: an A level entered from a list written to a
// temporary data root (120 beats a minute, a player at x 2). Both sides share
// the level; the beat, tick and pulse calls of each frame come from one
// recorded run of the level's clock: 2,000 frames of 16 ms, 64 beats. On a
// beat every rhythmic entry of the side's in the clock's registry gets
// OnBeat(step), then the pulses a player would give on that beat (each
// metronome three beats out of eight, its phase set by its index, so that it
// charges to 75 and drains again; one box of each group of five in turn, so
// that every group switches); on a tick every pulse entry gets OnPulseTick;
// every frame each object on the update list gets the manager's three passes
// (components, Update with behaviours, PostUpdate with behaviours). Peer: the
// same calls on the plain objects, whose OnPulse, OnBeat and OnPulseTick do
// nothing. The level has no models, sound output or particle system: what is
// timed is the objects' own work. "x_plain" = our time / the peer's.
//
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// and read the medians.
#include "bench_level.h"
#include "bench_side_by_side.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/electro/game_metronome.h"
#include "jx_objects/electro/game_spider_web.h"
#include "jx_objects/electro/game_stem_box.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/beat/game_beat_clock.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/physic/game_component_trigger.h"

#include <benchmark/benchmark.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr u32 kMetronomes = 100;
constexpr u32 kGroups = 10;
constexpr u32 kGroupSize = 5;
constexpr u32 kStemBoxes = kGroups * kGroupSize;
constexpr u32 kWebs = 20;
constexpr u32 kBeats = 64;
constexpr u32 kFrameMs = 16;
constexpr double kFrameSeconds = kFrameMs / 1000.0;
constexpr u32 kFrames = kBeats * 500 / kFrameMs;
// Three pulses in a row out of eight: 75 at most, drained to 0 before the next.
constexpr u32 kMetronomeCycle = 8;
constexpr u32 kMetronomePulses = 3;

// Plain objects with each class's components and culling, and no behaviour.
class CBenchPlainMetronome final : public game::CAssetPulse
{
    JX_ASSET_CLASS(CBenchPlainMetronome, game::CAssetPulse)

public:
    CBenchPlainMetronome()
    {
        SetActor(AddComponent<game::CComponentActor>());
        SetTrigger(AddComponent<game::CComponentTrigger>());
        game::SetStaticObjectCulling(*this, game::CAssetManager::CATEGORY_NEAR | game::CAssetManager::CATEGORY_MIDDLE,
                                     true);
    }
};
JX_REGISTER_ASSET_CLASS(CBenchPlainMetronome);

class CBenchPlainStemBox final : public game::CAssetPulse
{
    JX_ASSET_CLASS(CBenchPlainStemBox, game::CAssetPulse)

public:
    CBenchPlainStemBox()
    {
        SetActor(AddComponent<game::CComponentActor>());
        SetTrigger(AddComponent<game::CComponentTrigger>());
        game::SetStaticObjectCulling(*this, game::CAssetManager::CATEGORY_NEAR, false);
    }
};
JX_REGISTER_ASSET_CLASS(CBenchPlainStemBox);

class CBenchPlainWeb final : public game::CAssetRhythmic
{
    JX_ASSET_CLASS(CBenchPlainWeb, game::CAssetRhythmic)

public:
    CBenchPlainWeb()
    {
        SetActor(AddComponent<game::CComponentActor>());
        game::SetStaticObjectCulling(*this, game::CAssetManager::CATEGORY_NEAR, true);
    }
};
JX_REGISTER_ASSET_CLASS(CBenchPlainWeb);

std::string PulseBenchSetting(const char* name, const char* type, const std::string& value)
{
    return std::string("<setting name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>";
}

std::string PulseBenchAsset(const char* type, const std::string& id, f32 x, f32 z, const std::string& settings = "")
{
    std::ostringstream out;
    out << "<asset type=\"" << type << "\" ID=\"" << id << "\" pos_x=\"" << x << "\" pos_y=\"0\" pos_z=\"" << z
        << "\" rot_w=\"1\"><settings>" << settings << "</settings></asset>";
    return out.str();
}

std::string StemBoxId(u32 index)
{
    return "30:" + std::to_string(index + 1);
}

// Each box switches off the other four of its group; every box has a stem.
std::string StemBoxSettings(u32 index)
{
    const u32 first = index / kGroupSize * kGroupSize;
    std::string group;
    for (u32 j = first; j < first + kGroupSize; ++j)
    {
        if (j != index)
            group += (group.empty() ? "" : ";") + StemBoxId(j);
    }
    const std::string stem = std::string("S") + char('A' + index / kGroupSize) + "0" + char('1' + index % kGroupSize);
    return PulseBenchSetting("id_sfx", "string", stem) + PulseBenchSetting("fade_in", "int", "200") +
           PulseBenchSetting("fade_out", "int", "300") + PulseBenchSetting("stem_boxes", "asset_list", group);
}

// Ours on row z 0, the plain ones on row z 40, each pair at the same x.
std::string PulseBenchList()
{
    std::string list = "<level><asset type=\"CAssetBackgroundPhysic\"><settings>" +
                       PulseBenchSetting("bpm", "int", "120") + PulseBenchSetting("beat_marging", "int", "100") +
                       "</settings></asset>"
                       "<asset type=\"CAssetPlayer\" pos_x=\"2\" pos_z=\"1\" rot_w=\"1\"/>";
    const std::string metronome =
        PulseBenchSetting("sound_id", "string", "HEA1") + PulseBenchSetting("sound_id_activated", "string", "HEA2");
    for (u32 i = 0; i < kMetronomes; ++i)
    {
        const f32 x = 2.0f * f32(i);
        list += PulseBenchAsset("CAssetMetronome", "10:" + std::to_string(i + 1), x, 0.0f, metronome);
        list += PulseBenchAsset("CBenchPlainMetronome", "20:" + std::to_string(i + 1), x, 40.0f, metronome);
    }
    for (u32 i = 0; i < kStemBoxes; ++i)
    {
        const f32 x = 4.0f * f32(i);
        list += PulseBenchAsset("CAssetStemBox", StemBoxId(i), x, 10.0f, StemBoxSettings(i));
        list += PulseBenchAsset("CBenchPlainStemBox", "40:" + std::to_string(i + 1), x, 50.0f, StemBoxSettings(i));
    }
    for (u32 i = 0; i < kWebs; ++i)
    {
        const f32 x = 30.0f * f32(i);
        list += PulseBenchAsset("CAssetSpiderWeb", "50:" + std::to_string(i + 1), x, 20.0f);
        list += PulseBenchAsset("CBenchPlainWeb", "60:" + std::to_string(i + 1), x, 60.0f);
    }
    return list + "</level>";
}

// The boxes' pulse trigger, on the boxes and on their stand-ins.
std::string PulseBenchDescriptions()
{
    std::string text = "<descriptions>";
    for (const char* type : {"CAssetStemBox", "CBenchPlainStemBox"})
    {
        text += std::string("<asset type=\"") + type +
                "\"><component type=\"CComponentTrigger\"><mode name=\"pulse\"><shape name=\"trigger_box\" "
                "type=\"box\" size_x=\"2\" size_y=\"1\" size_z=\"2\" offset_3D_z=\"1\"/></mode></component></asset>";
    }
    return text + "</descriptions>";
}

struct SPulseBenchFrame
{
    bool m_Beat;
    u32 m_Step;
    bool m_Tick;
};

// One side's objects and its entries of the clock's registries, in the
// clock's order.
struct SPulseBenchSide
{
    std::vector<game::CAsset*> m_Assets;
    std::vector<game::CAssetPulse*> m_Metronomes;
    std::vector<game::CAssetPulse*> m_StemBoxes;
    std::vector<game::IBeatReceiver*> m_Beats;
    std::vector<game::IPulseReceiver*> m_Ticks;

    void Add(game::CAsset* asset)
    {
        m_Assets.push_back(asset);
        m_Rhythmic.insert(static_cast<game::IBeatReceiver*>(static_cast<game::CAssetRhythmic*>(asset)));
        if (asset->IsA(game::CAssetPulse::CLASS_ID))
            m_Pulse.insert(static_cast<game::IPulseReceiver*>(static_cast<game::CAssetPulse*>(asset)));
    }
    void TakeEntries(const game::CBeatClock& clock)
    {
        for (u32 i = 0; i < clock.GetRhythmicCount(); ++i)
        {
            if (m_Rhythmic.count(clock.GetRhythmic(i)) != 0)
                m_Beats.push_back(clock.GetRhythmic(i));
        }
        for (u32 i = 0; i < clock.GetPulseCount(); ++i)
        {
            if (m_Pulse.count(clock.GetPulse(i)) != 0)
                m_Ticks.push_back(clock.GetPulse(i));
        }
    }

    void PulseOnBeat(u32 beat) const
    {
        for (u32 i = 0; i < m_Metronomes.size(); ++i)
        {
            if ((beat + i) % kMetronomeCycle < kMetronomePulses)
                m_Metronomes[i]->OnPulse();
        }
        for (u32 g = 0; g + kGroupSize <= m_StemBoxes.size(); g += kGroupSize)
            m_StemBoxes[g + beat % kGroupSize]->OnPulse();
    }

    void Run(const std::vector<SPulseBenchFrame>& schedule) const
    {
        u32 beat = 0;
        for (const SPulseBenchFrame& frame : schedule)
        {
            if (frame.m_Tick)
            {
                for (game::IPulseReceiver* p : m_Ticks)
                    p->OnPulseTick();
            }
            if (frame.m_Beat)
            {
                for (game::IBeatReceiver* r : m_Beats)
                    r->OnBeat(frame.m_Step);
                PulseOnBeat(beat++);
            }
            for (game::CAsset* asset : m_Assets)
            {
                if (asset->m_OnUpdateList)
                    asset->UpdateComponents(kFrameMs);
            }
            for (game::CAsset* asset : m_Assets)
            {
                if (asset->m_OnUpdateList)
                    asset->UpdateWithBehaviours(kFrameMs);
            }
            for (game::CAsset* asset : m_Assets)
            {
                if (asset->m_OnUpdateList)
                    asset->PostUpdateWithBehaviours(kFrameMs);
            }
        }
    }

private:
    std::set<game::IBeatReceiver*> m_Rhythmic;
    std::set<game::IPulseReceiver*> m_Pulse;
};

void CollectPulseBenchSides(game::CLevel& level, SPulseBenchSide& ours, SPulseBenchSide& plain)
{
    for (game::CAsset* asset : level.GetAssetManager()->GetAssets())
    {
        if (asset->IsA(game::CAssetMetronome::CLASS_ID) || asset->IsA(game::CAssetStemBox::CLASS_ID) ||
            asset->IsA(game::CAssetSpiderWeb::CLASS_ID))
        {
            ours.Add(asset);
        }
        else if (asset->IsA(CBenchPlainMetronome::CLASS_ID) || asset->IsA(CBenchPlainStemBox::CLASS_ID) ||
                 asset->IsA(CBenchPlainWeb::CLASS_ID))
        {
            plain.Add(asset);
        }
        if (asset->IsA(game::CAssetMetronome::CLASS_ID))
            ours.m_Metronomes.push_back(static_cast<game::CAssetPulse*>(asset));
        else if (asset->IsA(CBenchPlainMetronome::CLASS_ID))
            plain.m_Metronomes.push_back(static_cast<game::CAssetPulse*>(asset));
        else if (asset->IsA(game::CAssetStemBox::CLASS_ID))
            ours.m_StemBoxes.push_back(static_cast<game::CAssetPulse*>(asset));
        else if (asset->IsA(CBenchPlainStemBox::CLASS_ID))
            plain.m_StemBoxes.push_back(static_cast<game::CAssetPulse*>(asset));
    }
    ours.TakeEntries(level.GetClock());
    plain.TakeEntries(level.GetClock());
}

// The calls of 64 beats of frames from a run of the level's clock; the clock
// is left where it started inside its beat.
std::vector<SPulseBenchFrame> RecordPulseBenchSchedule(game::CBeatClock& clock)
{
    std::vector<SPulseBenchFrame> schedule;
    for (u32 f = 0; f < kFrames; ++f)
    {
        const s32 counter = clock.GetBeatCounter();
        const s32 ticked = clock.GetTickedBeat();
        clock.AdvanceFrame(kFrameSeconds, kFrameMs, false);
        clock.Update();
        clock.FinishFrame();
        const bool beat = clock.GetBeatCounter() != counter;
        schedule.push_back({beat, u32(clock.GetBeatCounter()) & 15, !beat && clock.GetTickedBeat() > ticked});
    }
    return schedule;
}

u32 CountPulseBenchFrames(const std::vector<SPulseBenchFrame>& schedule, bool SPulseBenchFrame::*flag)
{
    u32 count = 0;
    for (const SPulseBenchFrame& frame : schedule)
        count += frame.*flag ? 1 : 0;
    return count;
}

// The webs' six notes: two of each colour, all leaving egg 0 for egg 1.
void FeedPulseBenchWebs(const SPulseBenchSide& ours)
{
    for (game::CAsset* asset : ours.m_Assets)
    {
        auto* web = game::AssetAs<game::CAssetSpiderWeb>(asset);
        for (u8 colour = 0; web != nullptr && colour < game::CAssetSpiderWeb::COLOUR_COUNT; ++colour)
        {
            web->AddTraveller(colour, 0, 1);
            web->AddTraveller(colour, 0, 1);
        }
    }
}

bool PulseBenchSidesComplete(const SPulseBenchSide& ours, const SPulseBenchSide& plain)
{
    const size_t objects = kMetronomes + kStemBoxes + kWebs;
    const bool counts = ours.m_Assets.size() == objects && plain.m_Assets.size() == objects &&
                        ours.m_Metronomes.size() == kMetronomes && plain.m_Metronomes.size() == kMetronomes &&
                        ours.m_StemBoxes.size() == kStemBoxes && plain.m_StemBoxes.size() == kStemBoxes;
    // The metronomes and webs take beats, the stem boxes left them; every
    // metronome and box takes ticks.
    return counts && ours.m_Beats.size() == kMetronomes + kWebs && ours.m_Ticks.size() == kMetronomes + kStemBoxes &&
           plain.m_Beats.size() == objects && plain.m_Ticks.size() == kMetronomes + kStemBoxes;
}

// What the objects did in the last 64 beats, for the counters.
struct SPulseBenchWork
{
    u32 m_Charged = 0;
    u32 m_StemsOn = 0;
    u32 m_Notes = 0;
    u32 m_Activated = 0;
};

SPulseBenchWork PulseBenchWork(const SPulseBenchSide& ours)
{
    SPulseBenchWork work;
    for (game::CAsset* asset : ours.m_Assets)
    {
        if (auto* metronome = game::AssetAs<game::CAssetMetronome>(asset))
        {
            work.m_Charged += metronome->m_Charge > 0 ? 1 : 0;
            work.m_Activated += metronome->IsActivated() ? 1 : 0;
        }
        else if (auto* box = game::AssetAs<game::CAssetStemBox>(asset))
        {
            work.m_StemsOn += box->IsOn() ? 1 : 0;
        }
        else if (auto* web = game::AssetAs<game::CAssetSpiderWeb>(asset))
        {
            work.m_Notes += web->GetTravellerCount();
        }
    }
    return work;
}

void BM_PulseObjectsVsPlain(benchmark::State& state)
{
    game::LinkPlayerClass();
    game::LinkObjectClasses();
    JxBench::RegisterBenchDescriptions("jx_bench_pulse_descriptions", PulseBenchDescriptions());
    {
        JxBench::CBenchLevel bench("jx_bench_pulse", 'A', 0, PulseBenchList(), kFrameSeconds);
        game::CLevel& level = bench.Level();
        // Past the count-in and two beats of the music, with whole level frames.
        for (u32 f = 0, after = 0; f < 10 * kFrames && after < 2 * 500 / kFrameMs; ++f)
        {
            after += level.GetClock().IsCountingIn() ? 0 : 1;
            level.Update(kFrameMs);
            level.PostUpdate(kFrameMs);
        }
        SPulseBenchSide ours;
        SPulseBenchSide plain;
        CollectPulseBenchSides(level, ours, plain);
        FeedPulseBenchWebs(ours);
        const std::vector<SPulseBenchFrame> schedule = RecordPulseBenchSchedule(level.GetClock());
        const u32 beats = CountPulseBenchFrames(schedule, &SPulseBenchFrame::m_Beat);
        const u32 ticks = CountPulseBenchFrames(schedule, &SPulseBenchFrame::m_Tick);
        if (!PulseBenchSidesComplete(ours, plain))
            state.SkipWithError("the level or the clock's registries do not hold every object");
        else if (level.GetClock().IsCountingIn() || beats != kBeats || ticks != kBeats)
            state.SkipWithError("the clock's run does not hold 64 beats of music and their 64 ticks");
        JxBench::SSideBySide times;
        for (auto _ : state)
            times.Run([&] { ours.Run(schedule); }, [&] { plain.Run(schedule); });
        times.ReportTime(state, "x_plain");
        const SPulseBenchWork work = PulseBenchWork(ours);
        state.counters["charged"] = double(work.m_Charged);
        state.counters["activated"] = double(work.m_Activated);
        state.counters["stems_on"] = double(work.m_StemsOn);
        state.counters["notes"] = double(work.m_Notes);
    }
    game::CAssetFactory::GetInstance()->Clear();
}

} // namespace

BENCHMARK(BM_PulseObjectsVsPlain)->Unit(benchmark::kMillisecond)->Apply(JxBench::WithSpread);
BENCHMARK_MAIN();
