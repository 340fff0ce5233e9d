// The disco boss in the bosses' 120-bpm test level, with its description,
// model and animations and the arena's falling rocks as the build writes
// them (the scene tool's writers over the packages' sources), the level
// scene's nodes as test nodes, and the walls and the exit beside it.
#pragma once

#include "jx_bosses/disco/game_boss_disco.h"
#include "jx_bosses/disco/game_disco_phase1.h"
#include "jx_bosses/disco/game_disco_phase2.h"

#include "tests/support/game_qte_level.h"

#include "jx_objects/remaining/game_remaining_objects.h"
#include "jx_objects/remaining/game_wall_no_wall_jump.h"

#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/physic/game_component_physic.h"

#include "jx_app/physics/game_physic_contact_report.h"
#include "jx_app/resources/game_3d_resource_manager.h"

#include "jx_core/system/jx_time.h"
#include "jx_core/system/jx_timer.h"

#include "kavu/actor/kavu_actor.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace test_disco
{

using namespace game;
using test_bosses::QteLevel;

// Reads a source file whole and unchanged from below JX_DATA_DIR. An empty result fails the test
// with the path but does not end it.
inline std::string DiscoData(const std::string& path)
{
    std::ifstream in(std::string(JX_DATA_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << path;
    return text.str();
}

// Adds the parser's own message to a failure, then returns the scene in whatever state parsing
// left it.
inline JxScene::SScene DiscoScene(const std::string& path)
{
    JxScene::SScene scene;
    std::string error;
    EXPECT_TRUE(JxScene::ParseScene(DiscoData(path), &scene, &error)) << path << ": " << error;
    return scene;
}

// The names of the boss's animations, from its animation description.
inline std::vector<std::string> DiscoAnimationNames()
{
    std::vector<std::string> names;
    const std::string text = DiscoData("packages/data/common/assets/boss/disco/boss_disco.xml");
    // The description is scanned as text, not parsed. An element counts only if it is spelled
    // exactly like this, with name as its first attribute after a single space.
    const std::string key = "<anim name=\"";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
    {
        // The key is 12 characters long. If it is found at 100 in <anim name="abc">, the name
        // starts at 112, the closing quote is at 115, and substr(112, 3) gives "abc".
        const size_t start = at + key.size();
        names.push_back(text.substr(start, text.find('"', start) - start));
    }
    return names;
}

// The constructor writes the boss's own files. Rocks adds the falling rocks separately, and
// LoadBoss builds the level that the accessors and the contact helpers below work on, so it has to
// come before them.
class DiscoBossLevel : public QteLevel
{
protected:
    DiscoBossLevel()
    {
        LinkDiscoBossClasses();
        LinkWallNoWallJumpClass();
        m_World.m_Data.AddDescriptions(DiscoData("common/assets/descriptions/common.xml"));
        const std::string out = "common/assets/boss/disco/";
        const JxScene::SScene scene = DiscoScene("packages/scenes/bosses/boss_disco.xml");
        m_World.m_Root.Write(out + "boss_disco.kwo", JxScene::WriteKwo(scene));
        m_World.m_Root.Write(out + "boss_disco.geo", JxScene::WriteGeo(scene));
        for (const std::string& name : DiscoAnimationNames())
        {
            // In the sources each bank carries the model's name as a prefix; in the data root it
            // is just the animation's name inside anims/.
            const JxScene::SScene bank = DiscoScene("packages/scenes/bosses/anims/boss_disco_" + name + ".xml");
            m_World.m_Root.Write(out + "anims/" + name + ".ani", JxScene::WriteAni(bank));
        }
        m_World.WriteCompiled(out + "boss_disco.xmc", DiscoData("packages/data/" + out + "boss_disco.xml"));
        m_Resources = std::make_unique<C3DResourceManager>();
        // Gives each test the same known frame time to start from, whatever an earlier test left
        // in the global timer.
        SetFrameTime(16);
    }
    ~DiscoBossLevel() override
    {
        // The level is a base-class member, so it is released by hand while the resource manager
        // and the engine managers still exist.
        m_Level.reset();
        m_Resources.reset();
        // The services hold plain addresses of m_Nodes, which are destroyed before the base
        // class's world. Clearing the map leaves no dangling pointers there.
        m_World.m_Services.m_SceneNodes.clear();
        // The timer is global to the process, so the minimum that SetFrameTime lowered to 0 is put
        // back for later tests.
        KSystem::GetGlobalFrameTimer().SetMinFrameTime(KSystem::CFrameTimer::DEFAULT_MIN_FRAME_TIME);
    }

    // The arena's three rocks and the level scene's nodes they hang from.
    void Rocks()
    {
        const std::string out = "common/assets/background_animation/";
        for (int i = 1; i <= 3; ++i)
        {
            const std::string rock = "boss_falling_rock" + std::to_string(i);
            const JxScene::SScene scene = DiscoScene("packages/scenes/bosses/" + rock + ".xml");
            m_World.m_Root.Write(out + rock + ".kwo", JxScene::WriteKwo(scene));
            m_World.m_Root.Write(out + rock + ".geo", JxScene::WriteGeo(scene));
            // The rock's name already starts with "boss_", and the bank's source adds "rock_" in
            // front: "rock_boss_falling_rock1.xml" becomes "boss_falling_rock1.ani".
            m_World.m_Root.Write(out + rock + ".ani",
                                 JxScene::WriteAni(DiscoScene("packages/scenes/bosses/anims/rock_" + rock + ".xml")));
        }
        for (size_t i = 0; i < 5; ++i)
        {
            // The first name has no zero before its digit, unlike the other four. The spelling
            // matters because the nodes are registered by the hash of their names; only upper and
            // lower case make no difference.
            static const char* const kNodes[5] = {"dummy_fx1", "dummy_fx02", "dummy_fx03", "dummy_fx04", "dummy_fx05"};
            m_Nodes[i].SetName(kNodes[i]);
            // Spreads the nodes evenly along x, at -14, -7, 0, 7 and 14, all at the same height
            // and depth.
            m_Nodes[i].SetPosition(CKVector3(f32(i) * 7.0f - 14.0f, 4.0f, 20.0f));
            m_World.m_Services.m_SceneNodes[KCRC32StringNoCase(kNodes[i])] = &m_Nodes[i];
        }
    }

    // The level with the boss at x (its description from the game data
    // unless one is given), the two walls and, unless told otherwise, the exit.
    CLevel& LoadBoss(f32 x = 40.0f, const std::string& settings = "", bool exit = true,
                     const std::string& description = DiscoData("common/assets/descriptions/bosses_disco.xml"))
    {
        // The description is added once per fixture. A second LoadBoss in the same test keeps the
        // first one, even if it passes another text.
        if (!m_Described)
        {
            m_World.m_Data.AddDescriptions(description);
            m_Described = true;
        }
        // to_string writes six decimals, so the default x becomes "40.000000". The settings text
        // is pasted in as it is and must already be valid XML.
        const std::string at = std::to_string(x);
        std::string objects = "<asset type=\"CAssetBossDisco\" ID=\"30:30\" pos_x=\"" + at +
                              "\" pos_y=\"0\" pos_z=\"0\" rot_w=\"1\"><settings>" + settings +
                              "</settings></asset>"
                              "<asset type=\"CAssetWallNoWallJump\" ID=\"40:40\" pos_x=\"-23\" pos_y=\"0\" "
                              "pos_z=\"0\" rot_w=\"1\"/>"
                              "<asset type=\"CAssetWallNoWallJump\" ID=\"41:41\" pos_x=\"23\" pos_y=\"0\" "
                              "pos_z=\"0\" rot_w=\"1\"/>";
        if (exit)
        {
            objects += "<asset type=\"CAssetExit\" ID=\"50:50\" pos_x=\"-21\" pos_y=\"0\" pos_z=\"11\" rot_w=\"1\"/>";
        }
        return Load(objects);
    }
    // Needs a level from LoadBoss. The lookup is repeated on every call, so the helpers do not
    // keep a pointer to the boss of an earlier level.
    CAssetBossDisco& Boss() const
    {
        auto* boss = Find<CAssetBossDisco>("30:30");
        EXPECT_NE(boss, nullptr);
        return *boss;
    }
    // Both phases are returned by reference, so a test reads and changes the boss's own state, not
    // a copy.
    CDiscoBossPhase1& Phase1() const { return *Boss().GetPhase1(); }
    CDiscoBossPhase2& Phase2() const { return *Boss().GetPhase2(); }
    CAssetPlayer& Player() const { return *AsPlayer(m_Level->GetPlayer()); }
    CAssetExit* Exit() const { return Find<CAssetExit>("50:50"); }
    // Gives the hash of the animation on layer 0, to be compared with Named("...").
    u32 Animation() const { return Boss().GetActor()->GetLayerAnimation(0); }
    static u32 Named(const char* name) { return KCRC32String(name); }

    // The game frame timer's frame time (the rocks' seed), in ms up to 500.
    static void SetFrameTime(u32 ms)
    {
        KSystem::CFrameTimer& timer = KSystem::GetGlobalFrameTimer();
        timer.SetMinFrameTime(0);
        timer.ResetAt(0);
        // Turns milliseconds into timer ticks: 16 ms at 10,000,000 ticks a second is 160,000. The
        // 64-bit product matters, since 500 ms would give 5,000,000,000 before the division, and
        // dividing last keeps the precision.
        timer.UpdateAt(s64(ms) * KSystem::GetTimerFrequency() / 1000);
    }

    // A frame right after the dispatch of the next beat of that step.
    void ToStep(u32 step)
    {
        // Remembers the current beat so that it cannot satisfy the wait itself. The step is the
        // beat modulo 16, so beat 37 is step 5; asking for step 5 during beat 37 runs on to beat
        // 53. Steps above 15 never match.
        const s32 beat = Clock().GetBeatCounter();
        ASSERT_TRUE(
            RunUntil([&] { return Clock().GetBeatCounter() != beat && u32(Clock().GetBeatCounter() & 15) == step; }));
    }
    // Into the first phase (entered on the intro's first step 8).
    void ToPhase1()
    {
        // Only runs frames and does not activate the boss. A failed wait leaves this helper, not
        // the calling test.
        ASSERT_TRUE(RunUntil([this] { return Boss().GetPhase() == CAssetBossDisco::ePhaseOne; }));
    }

    // The player touches the boss's body or box of that name (begin/stay),
    // the normal as reported to the boss.
    bool Touch(const char* body, const CKVector3& normal, s32 kind = eContactBegin, u32 points = 1)
    {
        // Builds the contact by hand and gives it straight to the boss, so no physics step is
        // needed. Fields not set below stay zero.
        CContactInfo contact{};
        contact.m_Kind = kind;
        contact.m_OtherAsset = m_Level->GetPlayer();
        contact.m_SelfBody = Boss().GetPhysic()->FindBody(body);
        contact.m_PointCount = s32(points);
        // Every point gets the same normal. The count must fit the contact's fixed array, and with
        // 0 the boss gets a contact without points.
        for (u32 i = 0; i < points; ++i)
            contact.m_Points[i].m_Normal = normal;
        return Boss().NotifyCollision(contact);
    }
    // The player enters or leaves a trigger box of the boss.
    void Zone(const char* box, bool enters)
    {
        CContactInfo contact{};
        contact.m_Kind = enters ? eContactBegin : eContactEnd;
        contact.m_OtherAsset = m_Level->GetPlayer();
        // Without a trigger component the contact is still sent, with a null body.
        contact.m_SelfBody = Boss().GetTrigger() != nullptr ? Boss().GetTrigger()->FindBody(box) : nullptr;
        enters ? Boss().NotifyTriggerEnter(contact) : Boss().NotifyTriggerExit(contact);
    }
    // A living player in the state, at x.
    void PlayerIs(PlayerState state, f32 x = 0.0f)
    {
        Player().SetState(state);
        Player().SetPosition(CKVector3(x, 0.0f, 1.0f));
        // Brings the world matrix up to date at once, so that code reading it before the next
        // frame sees the new place.
        Player().GetNode().UpdateWorldMatrix();
    }
    bool IsDead() const { return Player().GetState() == PlayerState::Dead; }
    size_t Count(const std::vector<std::string>& list, const std::string& item) const
    {
        size_t n = 0;
        for (const std::string& s : list)
            n += s == item ? 1 : 0;
        return n;
    }
    std::vector<std::string> Loops() const
    {
        std::vector<std::string> out;
        // Entries look like "loop ZIC1". Dropping the first 5 characters, the word and its space,
        // leaves "ZIC1".
        for (const std::string& s : m_World.m_Services.Of("loop"))
            out.push_back(s.substr(5));
        return out;
    }

    // The engine managers are declared before m_Resources and so exist before it is created in the
    // constructor's body.
    Kavu::CFactory m_Factory;
    Kavu::CAnimationDataManager m_AnimationData{64, 16};
    Kavu::CAnimationKeyBufferManager m_KeyBuffers{256, 64};
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
    // Owned here; Rocks hands their addresses to the services, so they must stay in place while a
    // level uses them.
    Kavu::CNode m_Nodes[5];
    bool m_Described = false;
};

} // namespace test_disco
