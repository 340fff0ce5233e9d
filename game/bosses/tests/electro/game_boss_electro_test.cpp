// The electro boss in a level the tests write and the level's own loading
// loads (D0 "map4_1", 120 bpm: a beat of 500 ms, fixed 10 ms frames from an
// injected frame counter): the boss and its eggs with their descriptions
// from the game data, the two bombing scripts compiled into the map folder,
// particle effects recorded. Without a model the launch ends at once; the
// model tests load the boss's own model and animations.
#include "jx_bosses/electro/game_boss_electro.h"
#include "jx_bosses/electro/game_electro_bombing.h"

#include "jx_objects/common/game_object_conventions.h"
#include "jx_objects/common/game_object_links.h"
#include "jx_objects/remaining/game_remaining_objects.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/level/game_level.h"
#include "jx_assets/physic/game_component_trigger.h"
#include "tests/support/game_level_doubles.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "jx_core/file/jx_file_memory.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace game;
using test_assets::CLevelWorld;

// The one map of theme D in this fixture's world, so Select('D', 0) picks it. Scripts and the
// level list must be written under this same name to be found by the loading.
constexpr const char* kMap = "map4_1";

// Takes a path relative to JX_DATA_DIR. A missing or empty file fails the running test through
// EXPECT but still returns an empty string, so the caller goes on.
std::string ReadGameData(const std::string& path)
{
    std::ifstream in(std::string(JX_DATA_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    // Inserting the buffer of an empty or unopened file only sets the stream's failbit; str()
    // still returns an empty string, which the check below reports.
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// A script of rows, each the list of its columns.
std::string Rows(const std::vector<std::vector<int>>& rows)
{
    // A row with no columns still writes its empty Beat, so it keeps its place and the rows after
    // it keep their numbers. The ids are written unchecked, which lets a test pass ones outside
    // the six columns.
    std::string text = "<root><sequence>";
    for (const auto& row : rows)
    {
        text += "<Beat>";
        for (int id : row)
            text += "<Position id=\"" + std::to_string(id) + "\"/>";
        text += "</Beat>";
    }
    return text + "</sequence></root>";
}

// Writes one Beat for each value, with the text passed through as it stands so that tests can try
// unusual spellings. A null pointer writes a Beat without the launch attribute, which is a
// different case from an attribute saying 0.
std::string Launches(const std::vector<const char*>& values)
{
    std::string text = "<root><sequence>";
    for (const char* v : values)
        text += v == nullptr ? std::string("<Beat/>") : std::string("<Beat launch=\"") + v + "\"/>";
    return text + "</sequence></root>";
}

// The level list with its player line naming the electro variant.
std::string WithElectroPlayer(std::string text)
{
    // The key includes the closing quote, so it cannot match a type that merely starts with this
    // name, such as the electro variant itself. Only the first match is replaced, and a text
    // without one comes back unchanged.
    const std::string key = "type=\"CAssetPlayer\"";
    const size_t at = text.find(key);
    return at == std::string::npos ? text : text.replace(at, key.size(), "type=\"CAssetPlayerElectro\"");
}

// Stands in for the particle system: it creates nothing and keeps the path of each effect asked
// for, in order. It is reached through a global pointer, so it must outlive the level whose
// objects call it.
class CRecordedEffects final : public IParticleInstances
{
public:
    u32 CreateInstance(const char* path, const CKVector3&, Kavu::CNode** root) override
    {
        m_Paths.push_back(path);
        // No node is created, so the caller's pointer is cleared rather than left with whatever it
        // held.
        if (root != nullptr)
            *root = nullptr;
        // The new size serves as the instance id, so ids run from 1 and zero is not handed out.
        return u32(m_Paths.size());
    }
    // Compares whole paths exactly; a longer path that merely contains the given one is not
    // counted.
    size_t Count(const std::string& path) const
    {
        size_t n = 0;
        for (const std::string& p : m_Paths)
            n += p == path ? 1 : 0;
        return n;
    }
    std::vector<std::string> m_Paths;
};

// One egg leaving the pool: when (level ms), where it starts, which kind.
struct SThrow
{
    // Stamped at the end of the frame, like the entries of m_BeatMs, so that the two can be
    // compared directly.
    u32 m_Ms;
    // The x of the egg's start: for a falling egg this tells which column it was dropped on.
    f32 m_X;
    // True for a background egg that rises, false for one that falls on a column.
    bool m_Launched;
};

// Drives one level by hand, frame by frame. A test first puts the inputs in place with
// Descriptions, Scripts and, if it needs animations, Models, because Load reads them; then
// ToBombing skips the waiting and FramesUntil runs up to a condition. Each frame also logs the
// eggs thrown and the beats passed, and the tests compare these two logs.
class ElectroBoss : public ::testing::Test
{
protected:
    // At 120 bpm a beat of 500 ms is exactly 50 of these frames and the 200 ms delay is 20, so
    // events can be checked to the frame.
    static constexpr u32 kFrameMs = 10;

    ElectroBoss()
    {
        LinkPlayerClass();
        LinkObjectClasses();
        LinkElectroBossClasses();
        // The frame source counts in seconds, here 0.01, while Update and PostUpdate take
        // milliseconds. Both must describe the same frame length.
        m_World.m_Services.m_FrameSource = [] { return kFrameMs / 1000.0; };
        m_World.m_Data.AddDescriptions(ReadGameData("common/assets/descriptions/common.xml"));
        SetParticleInstances(&m_Effects);
    }
    ~ElectroBoss() override
    {
        // The level goes first, while the resources and the effect recorder its objects may use
        // still exist. Only then are the global hooks cleared, so that none is left pointing into
        // this fixture.
        m_Level.reset();
        m_Resources.reset();
        SetParticleInstances(nullptr);
        m_World.m_Services.m_FrameSource = nullptr;
    }

    // Called by each test rather than by the constructor, so that a test can pass an edited text
    // instead of the game's own.
    void Descriptions(const std::string& text = ReadGameData("common/assets/descriptions/bosses_electro.xml"))
    {
        m_World.m_Data.AddDescriptions(text);
    }
    void Scripts(const std::string& rows, const std::string& launches)
    {
        m_World.WriteCompiled(CLevelWorld::MapFile('D', kMap, "bombing_sequences.xmc"), rows);
        // An empty launches string writes no background file at all, which is not the same as a
        // file with an empty sequence.
        if (!launches.empty())
            m_World.WriteCompiled(CLevelWorld::MapFile('D', kMap, "bombing_sequences_bg.xmc"), launches);
    }
    // The boss's and the egg's models and animations as the build writes them.
    void Models()
    {
        // Turns the scene sources into the binary files the game loads, under the folder and file
        // names derived from each model's name.
        for (const char* model : {"boss_electro", "obj_boss_egg"})
        {
            const std::string name = model;
            const std::string out = "common/assets/objects/" + name + "/";
            const JxScene::SScene scene = SceneOf("packages/scenes/objects/" + name + ".xml");
            m_World.m_Root.Write(out + name + ".kwo", JxScene::WriteKwo(scene));
            m_World.m_Root.Write(out + name + ".geo", JxScene::WriteGeo(scene));
        }
        const std::string out = "common/assets/objects/boss_electro/";
        for (const char* animation : {"idle01", "idle02", "egg_launch"})
        {
            const JxScene::SScene bank =
                SceneOf(std::string("packages/scenes/objects/anims/boss_electro_") + animation + ".xml");
            m_World.m_Root.Write(out + "anims/" + animation + ".ani", JxScene::WriteAni(bank));
        }
        m_World.WriteCompiled(out + "boss_electro.xmc",
                              ReadGameData("packages/data/common/assets/objects/boss_electro/boss_electro.xml"));
        // Created only here, once the files are in place. In a test that does not call Models the
        // pointer stays null and the boss has no model.
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    static JxScene::SScene SceneOf(const std::string& path)
    {
        JxScene::SScene scene;
        std::string error;
        // A parse failure is reported with its path and message but does not stop the helper,
        // which returns the scene as far as it was filled.
        EXPECT_TRUE(JxScene::ParseScene(ReadGameData(path), &scene, &error)) << path << ": " << error;
        return scene;
    }

    // The level: 120 bpm, the player, the boss (40:40) and, unless told
    // otherwise, the exit.
    CLevel& Load(bool withExit = true)
    {
        // The 120 bpm give 60000 / 120 = 500 ms a beat. The player stands at x -30, well left of
        // the leftmost column at -12, so the tests that need a touch report it themselves.
        const std::string text =
            "<level><asset type=\"CAssetBackgroundPhysic\" ID=\"1\" pos_x=\"0\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\">"
            "<settings><setting name=\"bpm\" type=\"int\" value=\"120\"/>"
            "<setting name=\"beat_marging\" type=\"int\" value=\"100\"/>"
            "<setting name=\"music_id\" type=\"string\" value=\"TMUS\"/></settings></asset>"
            "<asset type=\"CAssetPlayerElectro\" ID=\"2:2\" pos_x=\"-30\" pos_y=\"0\" pos_z=\"1\" rot_w=\"1\"/>"
            "<asset type=\"CAssetBossElectro\" ID=\"40:40\" pos_x=\"0\" pos_y=\"60\" pos_z=\"0\" rot_w=\"1\"/>" +
            std::string(withExit ? "<asset type=\"CAssetExit\" ID=\"50:50\" pos_x=\"90\" pos_y=\"0\" pos_z=\"0\" "
                                   "rot_w=\"1\"/>"
                                 : "") +
            "</level>";
        m_World.WriteCompiled(CLevelWorld::MapFile('D', kMap, "level.xmc"), text);
        m_World.Select('D', 0);
        // The new level is constructed before the assignment destroys an old one. A test that
        // loads a second time therefore resets m_Level first, so that two levels do not exist at
        // once.
        m_Level = std::make_unique<CLevel>();
        m_Level->Enter();
        EXPECT_TRUE(m_Level->IsLoaded());
        m_Level->OnLoaded();
        return *m_Level;
    }
    CAssetBossElectro& Boss() const
    {
        auto* boss = AssetAs<CAssetBossElectro>(m_Level->GetBossElectro());
        EXPECT_NE(boss, nullptr);
        return *boss;
    }
    CElectroBossPhase1& Bombing() const { return *Boss().GetPhase1(); }
    CAssetExit* Exit() const
    {
        return AssetAs<CAssetExit>(m_Level->GetAssetManager()->FindByNetworkId(ParseAssetId("50:50"), 0));
    }
    CAssetPlayer& Player() const { return *AsPlayer(m_Level->GetPlayer()); }
    const CBeatClock& Clock() const { return m_Level->GetClock(); }

    // One frame; the eggs that left the pool in it are recorded.
    void Frame()
    {
        // The time is advanced only after both updates, and the throws and the beat are logged
        // after that. An egg dropped on a beat thus gets the same m_Ms as the beat itself, which
        // the tests compare for equality.
        m_Level->Update(kFrameMs);
        m_Level->PostUpdate(kFrameMs);
        m_Ms += kFrameMs;
        RecordThrows();
        // The beat is logged when the counter changes, not from a computed time, so m_BeatMs holds
        // the end of the first frame in which the new beat was visible.
        if (Clock().GetBeatCounter() != m_LastBeat)
        {
            m_LastBeat = Clock().GetBeatCounter();
            m_BeatMs.push_back(m_Ms);
        }
    }
    void RecordThrows()
    {
        CAssetSpawnerManager<CElectroBossPhaseExplodingEgg>& eggs = Bombing().GetEggs();
        // On the first call the lists grow to the pool's size with each egg idle at time 0; on
        // later calls with the same size nothing changes.
        m_Active.resize(eggs.GetCount(), false);
        m_Timers.resize(eggs.GetCount(), 0);
        for (u32 i = 0; i < eggs.GetCount(); ++i)
        {
            // Taken in this frame, or back and taken again since the last.
            CElectroBossPhaseExplodingEgg* egg = eggs.Get(i);
            const bool active = !egg->m_Disabled;
            // A timer that went backwards shows a reuse that the flag alone would hide: an egg
            // last seen at 1990 ms and now at 10 ms was active both times, yet it is a new throw.
            if (active && (!m_Active[i] || egg->GetTimer() < m_Timers[i]))
            {
                m_Throws.push_back({m_Ms, egg->GetStart().x, egg->IsLaunched()});
            }
            m_Active[i] = active;
            m_Timers[i] = egg->GetTimer();
        }
    }
    // Frames until the bombing runs (after the eight waiting beats and the
    // launch), right after the frame that switched to it.
    void ToBombing()
    {
        // The limit of 2000 frames is 20 s, against 4 s for the eight waiting beats, so a boss
        // that never starts bombing fails the check instead of hanging the test.
        for (int i = 0; i < 2000 && Bombing().GetState() != CElectroBossPhase1::eBombing; ++i)
            Frame();
        ASSERT_EQ(Bombing().GetState(), CElectroBossPhase1::eBombing);
        // Drops what was logged during the waiting and the launch, including its background eggs.
        // From here index 0 of m_BeatMs is the first beat inside the bombing, the one on which the
        // first row falls.
        m_Throws.clear();
        m_BeatMs.clear();
    }
    // The condition is checked before each frame, so one that already holds costs no time. It is
    // called once per frame and may therefore keep its own records. The default limit of 5000
    // frames is 50 s.
    template <class F> bool FramesUntil(F&& done, int limit = 5000)
    {
        for (int i = 0; i < limit; ++i)
        {
            if (done())
                return true;
            Frame();
        }
        return done();
    }
    // Returns the first active egg of the asked kind in pool order, not the oldest one, or null
    // when there is none.
    CElectroBossPhaseExplodingEgg* ActiveEgg(bool launched = false)
    {
        CAssetSpawnerManager<CElectroBossPhaseExplodingEgg>& eggs = Bombing().GetEggs();
        for (u32 i = 0; i < eggs.GetCount(); ++i)
            if (!eggs.Get(i)->m_Disabled && eggs.Get(i)->IsLaunched() == launched)
                return eggs.Get(i);
        return nullptr;
    }
    // Hands the egg a contact directly, without moving the player or running into the physics. The
    // body found by the box name is what lets the egg tell its landing plane from its hit box.
    void PlayerTouches(CElectroBossPhaseExplodingEgg& egg, const char* box, bool enters)
    {
        CContactInfo contact{};
        contact.m_Kind = enters ? eContactBegin : eContactEnd;
        contact.m_OtherAsset = m_Level->GetPlayer();
        contact.m_SelfBody = egg.GetTrigger() != nullptr ? egg.GetTrigger()->FindBody(box) : nullptr;
        enters ? egg.NotifyTriggerEnter(contact) : egg.NotifyTriggerExit(contact);
    }

    // Members are destroyed in reverse order, so the world written here outlives the managers, the
    // resources and the level declared below it.
    CLevelWorld m_World{{{'D', {kMap}}}};
    CRecordedEffects m_Effects;
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    // What the animation files fill.
    Kavu::CAnimationKeyBufferManager m_KeyBuffers{256, 64};
    Kavu::CAnimationDataManager m_AnimationData{64, 16};
    std::unique_ptr<C3DResourceManager> m_Resources;
    std::unique_ptr<CLevel> m_Level;
    // Total time of the frames run, in ms. It goes on counting when a test loads a second level.
    u32 m_Ms = 0;
    s32 m_LastBeat = 0;
    std::vector<u32> m_BeatMs;
    std::vector<SThrow> m_Throws;
    // The flag and timer of each pool slot as RecordThrows last saw them. ToBombing leaves them
    // alone, so an egg still in the air then is not logged again as a new throw.
    std::vector<bool> m_Active;
    std::vector<u32> m_Timers;
};

// ---- the script -------------------------------------------------------------------------

TEST_F(ElectroBoss, ScriptRowsTakeTheirColumnsAndLaunchBytesTheirTruthValue)
{
    Descriptions();
    Scripts(Rows({{0, 5}, {}, {2, 2, 9, -1}}), Launches({"1", "0", "TRUE", "yes", "3", nullptr}));
    Load();
    const CElectroBossPhase1& phase = Bombing();
    ASSERT_EQ(phase.GetRows().GetCount(), 3u);
    // The third row names column 2 twice and also 9 and -1: the repeat sets the flag once, and ids
    // outside 0 to 5 are ignored without spoiling the row.
    const u8 expected[3][6] = {{1, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 6; ++c)
            EXPECT_EQ(phase.GetRows()[r].m_Columns[c], expected[r][c]) << r << " " << c;
    ASSERT_EQ(phase.GetLaunches().GetCount(), 6u);
    // The value TRUE counts in capitals and so does the non-zero number 3, while yes and the Beat
    // without the attribute read as 0.
    const u8 launches[6] = {1, 0, 1, 0, 1, 0};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(phase.GetLaunches()[i], launches[i]) << i;
    EXPECT_EQ(phase.GetEggs().GetCount(), CElectroBossPhase1::POOL_SIZE);
    EXPECT_EQ(phase.GetEggs().CountActive(), 0u);
    // The spacing is uneven, 4.5 between the two outermost columns on each side and 5 between the
    // others, so the positions cannot be computed from the index.
    const f32 columns[6] = {-12.0f, -7.5f, -2.5f, 2.5f, 7.5f, 12.0f};
    for (u32 c = 0; c < 6; ++c)
        EXPECT_FLOAT_EQ(phase.GetColumn(c).x, columns[c]);
}

TEST_F(ElectroBoss, ScriptsPastTheLimitOrDamagedOrMissingReadSafely)
{
    Descriptions();
    Scripts(Rows({}), "");
    Load();
    CElectroBossPhase1& phase = Bombing();
    // No background file at all: no launch bytes, rows as read.
    EXPECT_EQ(phase.GetRows().GetCount(), 0u);
    EXPECT_EQ(phase.GetLaunches().GetCount(), 0u);

    // Two sequences of 700 rows: one list, cut at 1024.
    std::string rows = "<root>";
    // Together 1400 rows, so the limit of 1024 keeps all 700 of the first sequence and 324 of the
    // second.
    for (int s = 0; s < 2; ++s)
    {
        rows += "<sequence>";
        for (int i = 0; i < 700; ++i)
            rows += "<Beat><Position id=\"" + std::to_string(i % 6) + "\"/></Beat>";
        rows += "</sequence>";
    }
    rows += "</root>";
    std::vector<u8> compiled = test_assets::CompileBytes(rows);
    CKMemoryFile file;
    ASSERT_TRUE(file.OpenMemory(compiled.data(), u32(compiled.size()), u32(compiled.size()), eRead, 0, "rows.xmc"));
    phase.LoadScripts(&file, nullptr);
    ASSERT_EQ(phase.GetRows().GetCount(), CElectroBossPhase1::MAX_ROWS);
    // The second sequence starts again at i = 0, so row 700 has column 0 set. Had the numbering
    // run on, 700 % 6 would have set column 4.
    EXPECT_EQ(phase.GetRows()[700].m_Columns[0], 1) << "the second sequence follows the first";

    // Every cut of a valid document fails to load or reads as a list of
    // whole rows; garbage reads as nothing.
    std::vector<u8> small = test_assets::CompileBytes(Rows({{1}, {2, 3}}));
    // Tries the lengths 1, 4, 7 and so on. The bound of 2 is the row count of the whole document,
    // so leftovers of the 1024 rows loaded before would also show here.
    for (size_t cut = 1; cut < small.size(); cut += 3)
    {
        CKMemoryFile part;
        ASSERT_TRUE(part.OpenMemory(small.data(), u32(cut), u32(cut), eRead, 0, "cut.xmc"));
        phase.LoadScripts(&part, &part);
        EXPECT_LE(phase.GetRows().GetCount(), 2u) << cut;
    }
    std::string garbage(64, '\xFF');
    CKMemoryFile bad;
    ASSERT_TRUE(bad.OpenMemory(reinterpret_cast<u8*>(garbage.data()), 64, 64, eRead, 0, "bad.xmc"));
    phase.LoadScripts(&bad, nullptr);
    EXPECT_EQ(phase.GetRows().GetCount(), 0u);
}

// ---- the fight --------------------------------------------------------------------------

TEST_F(ElectroBoss, PhasesStartDisabledAndTheIntroHandsOverToTheBombing)
{
    Descriptions();
    Scripts(Rows({{0}}), "");
    Load();
    CAssetBossElectro& boss = Boss();
    EXPECT_FALSE(boss.GetPhase1()->IsEnabled()) << "the description disables the bombing at load";
    EXPECT_EQ(boss.GetPhase(), CAssetBossElectro::ePhaseIntro);
    EXPECT_TRUE(boss.GetIntro()->IsEnabled()) << "Start enters the intro";
    // The camera stays within 6 of the boss's x.
    auto* camera = AssetAs<CAssetCamera>(m_Level->GetCamera());
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->GetRig().m_ClampX);
    EXPECT_FLOAT_EQ(camera->GetRig().m_ClampMinX, -6.0f);
    EXPECT_FLOAT_EQ(camera->GetRig().m_ClampMaxX, 6.0f);
    // Taken before the first frame because loading may already have restarted the loops; only the
    // difference counts.
    const u32 restarts = m_World.m_Services.m_LoopRestarts;
    // The intro runs from the frame after Start switched it on.
    Frame();
    EXPECT_EQ(boss.GetPhase(), CAssetBossElectro::ePhaseIntro);
    Frame();
    EXPECT_EQ(boss.GetPhase(), CAssetBossElectro::ePhaseBombing);
    EXPECT_FALSE(boss.GetIntro()->IsEnabled());
    EXPECT_TRUE(boss.GetPhase1()->IsEnabled());
    EXPECT_EQ(Bombing().GetState(), CElectroBossPhase1::eWaiting);
    EXPECT_EQ(m_World.m_Services.m_LoopRestarts, restarts + 1) << "entering the bombing restarts the loops";
}

TEST_F(ElectroBoss, SixRowsFireOnTheBeatAndTwoHundredMsLaterThenTheBossFinishesAndTheExitOpens)
{
    Descriptions();
    // The rows fire in pairs, one pair per beat: row 2n on the beat and row 2n + 1 200 ms later.
    // Six rows thus take three beats.
    Scripts(Rows({{0, 5}, {1}, {2}, {3}, {4}, {0}}), "");
    Load();
    ToBombing();
    ASSERT_TRUE(FramesUntil([&] { return Boss().GetPhase() == CAssetBossElectro::ePhaseFinished; }));
    ASSERT_GE(m_BeatMs.size(), 4u);
    const struct
    {
        u32 m_Beat;
        bool m_Late;
        std::vector<f32> m_X;
    } rows[] = {
        {0, false, {-12.0f, 12.0f}}, {0, true, {-7.5f}}, {1, false, {-2.5f}},
        {1, true, {2.5f}},           {2, false, {7.5f}}, {2, true, {-12.0f}},
    };
    size_t next = 0;
    for (const auto& row : rows)
    {
        for (f32 x : row.m_X)
        {
            ASSERT_LT(next, m_Throws.size());
            const SThrow& t = m_Throws[next++];
            EXPECT_FLOAT_EQ(t.m_X, x);
            EXPECT_FALSE(t.m_Launched);
            const u32 beat = m_BeatMs[row.m_Beat];
            if (row.m_Late)
            {
                // One frame of tolerance on each side of 200 ms, since the delay can only be
                // noticed at the end of a frame.
                EXPECT_GE(t.m_Ms, beat + 190) << x;
                EXPECT_LE(t.m_Ms, beat + 210) << x;
            }
            else
            {
                EXPECT_EQ(t.m_Ms, beat) << x;
            }
        }
    }
    EXPECT_EQ(next, m_Throws.size()) << "no row fires twice";
    // The last egg lands 2000 ms after row 5, past the fourth beat: the boss
    // finishes on the first beat with the pool idle.
    const u32 lastLanding = m_Throws.back().m_Ms + 2000;
    EXPECT_GE(m_Ms, lastLanding);
    EXPECT_EQ(m_Ms, m_BeatMs.back());
    EXPECT_LT(m_BeatMs[m_BeatMs.size() - 2], lastLanding);
    EXPECT_EQ(Bombing().GetEggs().CountActive(), 0u);
    EXPECT_FALSE(Bombing().IsEnabled());

    // The exit opens on the first update past 2000 ms in phase 2.
    ASSERT_NE(Exit(), nullptr);
    u32 seen = 0;
    ASSERT_TRUE(FramesUntil(
        [&]
        {
            // Keeps the last timer value seen before the phase changes. Reading 2000 here and 2010
            // afterwards shows that the comparison is strict: the exit opens one frame after the
            // 2000 ms are reached.
            if (Boss().GetPhase() == CAssetBossElectro::ePhaseFinished)
                seen = Boss().GetEndTimer();
            return Boss().GetPhase() == CAssetBossElectro::ePhaseExitOpened;
        }));
    EXPECT_EQ(seen, 2000u) << "still waiting at exactly 2000 ms";
    EXPECT_EQ(Boss().GetEndTimer(), 2010u);
    EXPECT_TRUE(Exit()->IsActive());
}

TEST_F(ElectroBoss, WithoutAnExitTheBossStillReachesPhaseThree)
{
    Descriptions();
    // With no rows there is no egg to wait for, so the run goes through the end phases without
    // anything dropped.
    Scripts(Rows({}), "");
    Load(false);
    ToBombing();
    ASSERT_TRUE(FramesUntil([&] { return Boss().GetPhase() == CAssetBossElectro::ePhaseExitOpened; }));
    EXPECT_EQ(m_Level->GetExit(), nullptr);
}

TEST_F(ElectroBoss, OddRowCountFiresItsLastRowOnceAndFinishes)
{
    Descriptions();
    Scripts(Rows({{0}, {1}, {2}}), "");
    Load();
    ToBombing();
    ASSERT_TRUE(FramesUntil([&] { return Boss().GetPhase() >= CAssetBossElectro::ePhaseFinished; }));
    ASSERT_EQ(m_Throws.size(), 3u);
    EXPECT_FLOAT_EQ(m_Throws[2].m_X, -2.5f);
    // The pair count includes the half pair: rows 0 and 1 are the first, row 2 alone is the
    // second.
    EXPECT_EQ(Bombing().GetRowPair(), 2u);
}

TEST_F(ElectroBoss, AFallingEggLandsAfterFourBeatsAndKillsThePlayerOnItsPlane)
{
    Descriptions();
    Scripts(Rows({{2}}), "");
    Load();
    ToBombing();
    ASSERT_TRUE(FramesUntil([&] { return ActiveEgg() != nullptr; }));
    CElectroBossPhaseExplodingEgg& egg = *ActiveEgg();
    ASSERT_NE(egg.GetPlane(), nullptr);
    EXPECT_FALSE(egg.GetPlane()->m_Enabled) << "the landing zone is off while the egg falls";
    EXPECT_EQ(egg.GetState(), CElectroBossPhaseExplodingEgg::eFalling);
    EXPECT_FLOAT_EQ(egg.GetStart().x, -2.5f);
    EXPECT_FLOAT_EQ(egg.GetStart().y, 20.0f);
    EXPECT_FLOAT_EQ(egg.GetStart().z, 25.0f);
    EXPECT_FLOAT_EQ(egg.GetEnd().y, 0.0f);
    EXPECT_FLOAT_EQ(egg.GetEnd().z, 0.0f);
    EXPECT_EQ(m_Effects.Count(CElectroBossPhaseExplodingEgg::FALL_EFFECT), 1u);
    // Half-way down at 1000 ms.
    ASSERT_TRUE(FramesUntil([&] { return egg.GetTimer() >= 1000; }));
    // The depth runs evenly from 25 to 0 in 2000 ms, so half the time gives 12.5.
    EXPECT_NEAR(egg.GetWorldPosition().z, 12.5f, 0.01f);
    // This contact is sent once, during the fall. The death after landing therefore depends on the
    // egg remembering that the player is on its plane.
    PlayerTouches(egg, "plane01", true);
    Frame();
    EXPECT_FALSE(m_Level->IsRestartRequested()) << "the zone kills only on landing";
    ASSERT_TRUE(FramesUntil([&] { return egg.GetState() != CElectroBossPhaseExplodingEgg::eFalling; }));
    EXPECT_EQ(egg.GetTimer(), 2000u);
    EXPECT_EQ(egg.GetState(), CElectroBossPhaseExplodingEgg::eLanded);
    EXPECT_TRUE(egg.GetPlane()->m_Enabled);
    EXPECT_NEAR(egg.GetWorldPosition().z, 0.0f, 1e-5f);
    EXPECT_EQ(m_Effects.Count("common/vfx/pyro/boss_eggs_blow2"), 1u);
    // The landing frame only switches the plane on; the kill and the return to the pool are seen
    // one frame later.
    Frame();
    EXPECT_EQ(Player().GetState(), PlayerState::Dead);
    EXPECT_TRUE(m_Level->IsRestartRequested());
    EXPECT_TRUE(egg.m_Disabled) << "back in its pool";
}

TEST_F(ElectroBoss, TouchingAFallingEggKillsAtOnceButALandingBesideThePlaneDoesNot)
{
    Descriptions();
    Scripts(Rows({{0}, {5}}), "");
    Load();
    ToBombing();
    ASSERT_TRUE(FramesUntil([&] { return ActiveEgg() != nullptr; }));
    CElectroBossPhaseExplodingEgg& first = *ActiveEgg();
    // The player walks into the plane and out again before the landing.
    PlayerTouches(first, "plane01", true);
    // The end of the contact must undo its beginning, otherwise the landing would kill a player
    // who has already left.
    PlayerTouches(first, "plane01", false);
    ASSERT_TRUE(FramesUntil([&] { return first.m_Disabled; }));
    EXPECT_FALSE(m_Level->IsRestartRequested());

    Descriptions();
    m_Level.reset();
    Load();
    ToBombing();
    ASSERT_TRUE(FramesUntil([&] { return ActiveEgg() != nullptr; }));
    CElectroBossPhaseExplodingEgg& egg = *ActiveEgg();
    // The hit box works during the fall: one frame after the contact the player is dead, long
    // before the 2000 ms of the landing.
    PlayerTouches(egg, "hit_box", true);
    EXPECT_TRUE(egg.IsPlayerInHitBox());
    Frame();
    EXPECT_EQ(Player().GetState(), PlayerState::Dead);
    EXPECT_TRUE(m_Level->IsRestartRequested());
}

TEST_F(ElectroBoss, BackgroundEggsRiseForOneBeatHarmlessly)
{
    Descriptions();
    // Both rows are empty, so the only egg can come from the launch script, whose first entry is
    // true and whose second has no attribute.
    Scripts(Rows({{}, {}}), Launches({"true", nullptr}));
    Load();
    ToBombing();
    ASSERT_TRUE(FramesUntil([&] { return ActiveEgg(true) != nullptr; }));
    CElectroBossPhaseExplodingEgg& egg = *ActiveEgg(true);
    EXPECT_EQ(egg.GetState(), CElectroBossPhaseExplodingEgg::eLaunched);
    EXPECT_FALSE(egg.GetTrigger()->IsEnabled());
    EXPECT_FLOAT_EQ(egg.GetStart().x, 0.0f);
    EXPECT_FLOAT_EQ(egg.GetStart().y, 20.0f);
    EXPECT_FLOAT_EQ(egg.GetStart().z, 10.0f);
    EXPECT_FLOAT_EQ(egg.GetEnd().y, 80.0f);
    EXPECT_FLOAT_EQ(egg.GetEnd().z, 30.0f);
    EXPECT_EQ(m_Effects.Count("common/vfx/pyro/boss_eggs_drop2"), 1u);
    // The trigger is disabled, but these contacts are passed in by hand, so the egg itself has to
    // ignore them while it rises.
    PlayerTouches(egg, "hit_box", true);
    PlayerTouches(egg, "plane01", true);
    ASSERT_TRUE(FramesUntil([&] { return egg.m_Disabled; }));
    EXPECT_EQ(egg.GetTimer(), 500u);
    EXPECT_FALSE(m_Level->IsRestartRequested());
    EXPECT_NE(Player().GetState(), PlayerState::Dead);
    EXPECT_EQ(m_Throws.size(), 1u) << "the empty rows drop nothing";
}

TEST_F(ElectroBoss, AnEggWithoutItsPlaneLandsWithoutBodySwitchesAndKillsOnlyByTouch)
{
    std::string text = ReadGameData("common/assets/descriptions/bosses_electro.xml");
    const size_t at = text.find("<shape name=\"plane01\"");
    ASSERT_NE(at, std::string::npos);
    // Cuts the whole shape element out of the text: the length is the distance to its closing mark
    // plus the mark's own two characters.
    text.erase(at, text.find("/>", at) + 2 - at);
    Descriptions(text);
    Scripts(Rows({{3}}), "");
    Load();
    ToBombing();
    ASSERT_TRUE(FramesUntil([&] { return ActiveEgg() != nullptr; }));
    CElectroBossPhaseExplodingEgg& egg = *ActiveEgg();
    EXPECT_EQ(egg.GetPlane(), nullptr);
    ASSERT_TRUE(FramesUntil([&] { return egg.m_Disabled; }));
    EXPECT_FALSE(m_Level->IsRestartRequested());
    EXPECT_TRUE(FramesUntil([&] { return Boss().GetPhase() >= CAssetBossElectro::ePhaseFinished; }));
}

// ---- with the boss's model ----------------------------------------------------------------

TEST_F(ElectroBoss, TheLaunchThrowsBackgroundEggsInItsMiddleAndRowsElevenAndTwentySevenReplayIt)
{
    Models();
    Descriptions();
    // Rows 0 to 27 are the fewest that contain both replay rows. They are empty, so no falling
    // eggs mix with the animation checks.
    std::vector<std::vector<int>> rows(28);
    Scripts(Rows(rows), "");
    Load();
    CAssetBossElectro& boss = Boss();
    ASSERT_TRUE(HasLayer0(boss));
    ASSERT_NE(boss.GetActor()->FindModelNode(KCRC32StringNoCase("egg_launch")), nullptr);
    const s32 length = boss.GetActor()->GetAnimationLength(CAssetBossElectro::EGG_LAUNCH);
    // The launch must be longer than this for the first background egg at about 1000 ms, and it
    // also keeps length - 200 positive for the unsigned comparison below.
    ASSERT_GT(length, 1000);
    ASSERT_TRUE(FramesUntil([&] { return Bombing().GetState() == CElectroBossPhase1::eLaunching; }));
    EXPECT_EQ(Layer0Animation(boss), CAssetBossElectro::EGG_LAUNCH);
    m_Throws.clear();
    const u32 launchStart = m_Ms;
    ASSERT_TRUE(FramesUntil([&] { return Bombing().GetState() == CElectroBossPhase1::eBombing; }));
    EXPECT_NEAR(f32(m_Ms - launchStart), f32(length), 20.0f);
    EXPECT_EQ(Layer0Animation(boss), CAssetBossElectro::IDLE02);
    // A background egg each 200 ms of the launch's time past 800 ms, while
    // 200 ms of it remain.
    ASSERT_GE(m_Throws.size(), 4u);
    ASSERT_LE(m_Throws.size(), 5u);
    for (size_t i = 0; i < m_Throws.size(); ++i)
    {
        EXPECT_TRUE(m_Throws[i].m_Launched) << i;
        EXPECT_GE(m_Throws[i].m_Ms - launchStart, 990u) << i;
        EXPECT_LE(m_Throws[i].m_Ms - launchStart, u32(length - 200)) << i;
        if (i > 0)
        {
            EXPECT_NEAR(f32(m_Throws[i].m_Ms - m_Throws[i - 1].m_Ms), 200.0f, 10.0f) << i;
        }
    }

    // The replays: the row just fired is the pair's second (2n + 1).
    std::vector<u32> replays;
    bool idleBetween = false;
    u32 shown = Layer0Animation(boss);
    ASSERT_TRUE(FramesUntil(
        [&]
        {
            const u32 now = Layer0Animation(boss);
            // Logs only the change to the launch animation, so a replay that lasts many frames
            // counts once. The pair count has already moved on by then: 6 gives 2 * 6 - 1 = 11 and
            // 14 gives 27.
            if (now == CAssetBossElectro::EGG_LAUNCH && shown != now)
                replays.push_back(2 * Bombing().GetRowPair() - 1);
            idleBetween = idleBetween || (!replays.empty() && now == CAssetBossElectro::IDLE01);
            shown = now;
            return Boss().GetPhase() >= CAssetBossElectro::ePhaseFinished;
        },
        20000));
    EXPECT_EQ(replays, (std::vector<u32>{11, 27}));
    EXPECT_TRUE(idleBetween) << "idle01 follows a replay, in step with the music";
    EXPECT_EQ(Layer0Animation(boss), CAssetBossElectro::IDLE02);
}

// ---- the game's own arena ----------------------------------------------------------------

TEST_F(ElectroBoss, TheShippedArenaBombsFromItsScriptsToItsExit)
{
    Models();
    Descriptions();
    const std::string map = "packages/data/themes/theme_D/maps/map4_1/";
    for (const char* file : {"bombing_sequences", "bombing_sequences_bg"})
        m_World.WriteCompiled(CLevelWorld::MapFile('D', kMap, std::string(file) + ".xmc"),
                              ReadGameData(map + file + ".xml"));
    // The level is set up here rather than through Load, which would overwrite the game's own
    // level list with the small test one.
    m_World.WriteCompiled(CLevelWorld::MapFile('D', kMap, "level.xmc"),
                          WithElectroPlayer(ReadGameData(map + "level.xml")));
    m_World.Select('D', 0);
    m_Level = std::make_unique<CLevel>();
    m_Level->Enter();
    ASSERT_TRUE(m_Level->IsLoaded());
    m_Level->OnLoaded();
    EXPECT_EQ(m_Level->GetLevelName(), kMap);

    const CElectroBossPhase1& phase = Bombing();
    const u32 rows = phase.GetRows().GetCount();
    EXPECT_EQ(rows % 2, 0u) << "an even row count";
    EXPECT_GT(rows, 27u) << "rows 11 and 27 replay the launch";
    // The two scripts belong together row by row, so a row added to one needs its entry in the
    // other.
    EXPECT_EQ(phase.GetLaunches().GetCount(), rows);
    auto* exit = AssetAs<CAssetExit>(m_Level->GetExit());
    ASSERT_NE(exit, nullptr);
    // Out of the bombed columns, the player watches it all.
    Player().SetPosition(CKVector3(-40.0f, 0.0f, 1.0f));
    ASSERT_TRUE(FramesUntil([&] { return Boss().GetPhase() == CAssetBossElectro::ePhaseExitOpened; }, 20000));
    EXPECT_TRUE(exit->IsActive());
    EXPECT_FALSE(m_Level->IsRestartRequested());
    size_t dropped = 0;
    // ToBombing is not used here, so the log still holds the background eggs of the launch; only
    // the falling ones are counted.
    for (const SThrow& t : m_Throws)
        dropped += t.m_Launched ? 0 : 1;
    size_t expected = 0;
    // Each column flag is 0 or 1, so the sum over all rows is the number of eggs the script asks
    // for.
    for (u32 r = 0; r < rows; ++r)
        for (u8 c : phase.GetRows()[r].m_Columns)
            expected += c;
    EXPECT_EQ(dropped, expected) << "every egg of the script fell";
}

} // namespace
