// The stem boxes and their display in small levels at 120 bpm on 10 ms
// frames, with the game's own descriptions and models (written into the
// level's data root by the tools' writers, as the packages' build does):
// two exclusive groups of three boxes mixing the stems and filling the
// combination matrix, the display's shapes, variants, door and effects.
#include "jx_objects/electro/game_stem_box.h"
#include "jx_objects/remaining/game_fx_activable.h"
#include "tests/support/game_club_rock_fixture.h"
#include "tests/support/game_test_files.h"

#include "jx_assets/level/game_level_runtime.h"

#include "jx_app/resources/game_3d_resource_manager.h"

#include "kavu/animation/kavu_animation_data.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/geometry/kavu_face_tree.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"
#include "scene/scene.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <set>

namespace
{

using namespace game;
using namespace test_objects;

// A test names a box by its place 0 to 5 in this table, and kStemCodes runs parallel to it: box 4
// is asset 71:2 with the stem SB02. Places 0 to 2 and 3 to 5 are the two groups. The codes stand
// in ascending order, which the sorted comparison in the first test relies on.
const char* const kStemBoxIds[6] = {"70:1", "70:2", "70:3", "71:1", "71:2", "71:3"};
const char* const kStemCodes[6] = {"SA01", "SA02", "SA03", "SB01", "SB02", "SB03"};
// Box() writes this id into each box it makes, and Display() gives it to the display, so the boxes
// find their display only in a level that has both.
constexpr const char* kStemDisplayId = "72:1";

// Fixture for both classes. A test that needs layers, nodes or textures calls WriteModels() before
// Load(), because the files must be in the data root when the level is loaded. The tests that skip
// WriteModels() run without any model.
class StemBoxes : public ClubRockLevel
{
protected:
    StemBoxes() { m_World.m_Data.AddDescriptions(ReadDescriptions("stem_box_objects.xml")); }
    // The level belongs to the base class, so left alone it would outlive the members declared
    // here. It is dropped first, while the resource manager and the Kavu managers still exist, and
    // the resource manager goes next, ahead of those managers.
    ~StemBoxes() override
    {
        m_Level.reset();
        m_Resources.reset();
    }

    // The models of both classes, their animations and layer tables; the
    // display's scene text may be changed first.
    void WriteModels(const std::function<void(std::string&)>& editDisplay = nullptr)
    {
        // The two models come from two places: the scene texts and animations from the test scenes
        // folder, the layer table from the package data. The table is the real one, so the
        // animations it names decide which animation scenes have to exist.
        const std::string scenes = JX_STEM_BOX_SCENES_DIR;
        for (const char* model : {"obj_stem_box", "obj_stem_display"})
        {
            const std::string folder = std::string("common/assets/objects/") + model;
            std::string text = ReadObjectTestFile(scenes + "/" + model + ".xml");
            if (editDisplay && std::string(model) == "obj_stem_display")
            {
                editDisplay(text);
            }
            // The edited text, not the file on disk, is what gets written, so a test can rename
            // nodes for its own level without touching the shared scene.
            WriteScene(text, folder + "/" + model, true);
            const std::string table =
                ReadObjectTestFile(std::string(JX_PACKAGE_DATA_DIR) + "/" + folder + "/" + model + ".xml");
            m_World.WriteCompiled(folder + "/" + model + ".xmc", table);
            // Walks the table for every animation entry by plain text search. The search resumes
            // one character after the last match, so the same entry is not found twice, and a
            // table without entries writes no animations.
            for (size_t at = table.find("<anim name=\""); at != std::string::npos;
                 at = table.find("<anim name=\"", at + 1))
            {
                // The searched text is 12 characters long, so the name begins at the match plus 12
                // and runs up to the next quote. An entry named up1 in the display's table gives
                // the scene obj_stem_display_up1.xml and the output anims/up1.
                const size_t start = at + 12;
                const std::string anim = table.substr(start, table.find('"', start) - start);
                WriteScene(ReadObjectTestFile(scenes + "/anims/" + model + "_" + anim + ".xml"),
                           folder + "/anims/" + anim, false);
            }
        }
        // Assigning builds the new manager before the old one is destroyed. A test that calls
        // WriteModels() twice therefore resets m_Resources in between, after the level, so that
        // two managers never exist side by side.
        m_Resources = std::make_unique<C3DResourceManager>();
    }
    // An animation scene gives only the .ani file, while a model gives the .kwo and .geo files as
    // well, all under the same base name.
    void WriteScene(const std::string& text, const std::string& out, bool model)
    {
        JxScene::SScene scene;
        std::string error;
        // A failed ASSERT leaves only this helper. The test is marked as failed with the name and
        // the parser's message, but WriteModels() goes on with the next file.
        ASSERT_TRUE(JxScene::ParseScene(text, &scene, &error)) << out << ": " << error;
        if (model)
        {
            m_World.m_Root.Write(out + ".kwo", JxScene::WriteKwo(scene));
            m_World.m_Root.Write(out + ".geo", JxScene::WriteGeo(scene));
        }
        m_World.m_Root.Write(out + ".ani", JxScene::WriteAni(scene));
    }

    // Everything that differs between boxes follows from i: the id, the stem, the place (box 2
    // stands at x = 18) and the state sent to the display. Boxes 0 to 2 thus ask for a shape and
    // boxes 3 to 5 for a variant. The fades of 200 and 300 ms are read back in the first test.
    static std::string Box(u32 i, const std::string& group, const std::string& extra = "")
    {
        return ClubAsset("CAssetStemBox", kStemBoxIds[i], 10.0f + 4.0f * f32(i), 0.0f,
                         ClubSetting("id_sfx", "string", kStemCodes[i]) + ClubSetting("fade_in", "int", "200") +
                             ClubSetting("fade_out", "int", "300") + ClubSetting("stem_boxes", "asset_list", group) +
                             ClubSetting("stem_box_display", "asset", kStemDisplayId) +
                             ClubSetting("stem_box_display_state", "int", std::to_string(i)) + extra);
    }
    // Boxes 0..2 and 3..5 each switch the other two of their three off.
    static std::string TwoGroups()
    {
        std::string text;
        for (u32 i = 0; i < 6; ++i)
        {
            // The first place of the box's own three. For box 4 this is 3, the inner loop visits
            // 3, 4 and 5 and leaves out 4 itself, and the list becomes 71:1;71:3.
            const u32 first = i < 3 ? 0 : 3;
            std::string group;
            for (u32 j = first; j < first + 3; ++j)
            {
                if (j != i)
                {
                    group += std::string(group.empty() ? "" : ";") + kStemBoxIds[j];
                }
            }
            text += Box(i, group);
        }
        return text;
    }
    // The first list is switched on and the second switched off when the door opens. Both are
    // lists of ids parted by semicolons, and an empty one leaves the display with nothing to act
    // on.
    static std::string Display(const std::string& activate, const std::string& deactivate = "")
    {
        return ClubAsset("CAssetStemBoxDisplay", kStemDisplayId, 40.0f, 0.0f,
                         ClubSetting("activable_asset", "asset_list", activate) +
                             ClubSetting("deactivate_list", "asset_list", deactivate));
    }
    // The name given here carries no variant suffix. An opened display replaces it with the name
    // of its shape and variant, so a changed name tells a test that the display reached this
    // asset.
    static std::string FxActivable(const char* id, f32 x)
    {
        return ClubAsset("CAssetFxActivable", id, x, 0.0f, ClubSetting("fx_name", "string", "fx_teseract_particles"));
    }

    // The display's effects among those the level made.
    u32 DisplayEffectsCreated() const
    {
        // Counts by parts of the path, since the level may create effects of its own. The shorter
        // pattern covers both the icosahedron and the dodecahedron names, and the tesseract
        // effects need the second one.
        u32 count = 0;
        for (const std::string& path : m_Effects.m_Created)
        {
            count += path.find("hedron_particles") != std::string::npos ||
                             path.find("teseract_particles") != std::string::npos
                         ? 1
                         : 0;
        }
        return count;
    }
    // The number is the place in kStemBoxIds, not the box's GetIndex(), which follows the
    // manager's order and may differ. Code that addresses the combination matrix has to go through
    // GetIndex().
    CAssetStemBox& BoxAt(u32 i) const { return Get<CAssetStemBox>(kStemBoxIds[i]); }
    CAssetStemBoxDisplay& TheDisplay() const { return Get<CAssetStemBoxDisplay>(kStemDisplayId); }
    std::vector<std::string> PlayingStems() const
    {
        // The codes keep the order of the ambient list. A test that expects several stems sorts
        // them first, while comparing two unsorted results also notices a stem that changed its
        // place.
        std::vector<std::string> codes;
        CLevelAmbientSounds& ambient = m_Level->GetRuntime()->GetAmbient();
        for (u32 i = 0; i < ambient.GetCount(); ++i)
        {
            // The level's music is no stem.
            if (ClubCode(ambient.GetCode(i)) != "TMUS")
            {
                codes.push_back(ClubCode(ambient.GetCode(i)));
            }
        }
        return codes;
    }
    // One character for each box with box 0 on the left, so 010100 means that boxes 1 and 3 are
    // on.
    std::string OnBoxes() const
    {
        std::string on;
        for (u32 i = 0; i < 6; ++i)
        {
            on += BoxAt(i).IsOn() ? '1' : '0';
        }
        return on;
    }

    // Members are destroyed from the last to the first, so m_Resources has to stay below the
    // managers: it then goes before them. A manager added later belongs above it for the same
    // reason.
    Kavu::CAnimationDataManager m_AnimationData{256, 64};
    Kavu::CFactory m_Factory;
    Kavu::CHardwareBufferManager m_Buffers;
    Kavu::CGeometryManager m_Geometry;
    Kavu::CFaceTreeManager m_Trees;
    KavuDx9::CMaterialManager m_Materials{nullptr};
    std::unique_ptr<C3DResourceManager> m_Resources;
};

// ---- stem boxes -------------------------------------------------------------------------------

TEST_F(StemBoxes, PulsesMixTheGroupsFillTheMatrixAndUnlockTheAchievementAtEighteen)
{
    WriteModels();
    Load(TwoGroups() + Display(""));
    // Indices follow the manager's order, the same list for every box.
    std::set<s32> indices;
    // Entry i of the shared list must carry index i, but which box sits there is left open. The
    // boxes' own indices are therefore gathered in a set and compared as a whole: each of 0 to 5
    // has to occur once.
    for (u32 i = 0; i < 6; ++i)
    {
        ASSERT_EQ(BoxAt(i).GetAllBoxes().GetCount(), 6u);
        EXPECT_EQ(BoxAt(i).GetAllBoxes()[i], BoxAt(0).GetAllBoxes()[i]);
        EXPECT_EQ(static_cast<CAssetStemBox*>(BoxAt(0).GetAllBoxes()[i])->GetIndex(), s32(i));
        indices.insert(BoxAt(i).GetIndex());
        EXPECT_EQ(Layer0Animation(BoxAt(i)), CAssetStemBox::OFF);
    }
    EXPECT_EQ(indices, (std::set<s32>{0, 1, 2, 3, 4, 5}));
    // Each new pair of boxes from different groups fills two entries, one for each order of the
    // pair. Pulsing 0 and then 3 gives 2, pulsing 1 swaps 0 out and adds the pair 1 and 3, giving
    // 4. The nine possible pairs make 18 in the eleventh row, and the last row repeats the pair 0
    // and 4, so the count stays.
    const struct
    {
        u32 m_Pulsed;
        const char* m_On;
        u32 m_Entries;
    } pulses[] = {
        {0, "100000", 0},  {3, "100100", 2},  {0, "100100", 2},  {1, "010100", 4},
        {4, "010010", 6},  {0, "100010", 8},  {2, "001010", 10}, {3, "001100", 12},
        {5, "001001", 14}, {1, "010001", 16}, {0, "100001", 18}, {4, "100010", 18},
    };
    u32 row = 0;
    for (const auto& p : pulses)
    {
        SCOPED_TRACE("pulse " + std::to_string(row++) + " of box " + std::to_string(p.m_Pulsed));
        // The state, the stems and the unlocks are taken before the pulse, because the checks
        // below compare against what this one pulse changed.
        const bool wasOn = BoxAt(p.m_Pulsed).IsOn();
        const std::vector<std::string> stemsBefore = PlayingStems();
        const bool unlockedBefore = !m_Host.m_Unlocks.empty();
        BoxAt(p.m_Pulsed).OnPulse();
        EXPECT_EQ(OnBoxes(), p.m_On);
        EXPECT_EQ(CAssetStemBox::CountCombinations(), p.m_Entries);
        if (wasOn)
        {
            EXPECT_EQ(PlayingStems(), stemsBefore) << "a box already on restarts nothing";
        }
        // Built in box order, which is also the alphabetical order of the codes, so it can be
        // compared with the sorted list of playing stems.
        std::vector<std::string> want;
        for (u32 i = 0; i < 6; ++i)
        {
            if (p.m_On[i] == '1')
            {
                want.push_back(kStemCodes[i]);
            }
        }
        std::vector<std::string> playing = PlayingStems();
        std::sort(playing.begin(), playing.end());
        EXPECT_EQ(playing, want);
        for (u32 i = 0; i < 6; ++i)
        {
            const bool on = p.m_On[i] == '1';
            EXPECT_EQ(Layer0Animation(BoxAt(i)), on ? CAssetStemBox::ON : CAssetStemBox::OFF) << i;
        }
        // The pulsed box is on after every row, also when it was on already, so its texture needs
        // no case of its own.
        EXPECT_STREQ(BoxAt(p.m_Pulsed).GetShownTexture(), "stem_box_on");
        // Only the pulse that brings the matrix to 18 entries unlocks.
        const bool unlocksNow = p.m_Entries >= 18 && !unlockedBefore;
        // The count stays 0 for ten rows, becomes 1 in the eleventh and must still be 1 in the
        // twelfth, where the matrix is full but the achievement was unlocked before.
        EXPECT_EQ(m_Host.m_Unlocks.size(), unlocksNow || unlockedBefore ? 1u : 0u);
    }
    EXPECT_EQ(m_Host.m_Unlocks, std::vector<s32>{CAssetStemBox::ACHIEVEMENT});
    for (u32 a = 0; a < 6; ++a)
    {
        for (u32 b = 0; b < 6; ++b)
        {
            // True when exactly one of the two boxes is in the first group. Boxes 1 and 4 must be
            // recorded, while 1 and 2, or 1 with itself, must not, since boxes of one group are
            // never on together.
            const bool crossGroup = (a < 3) != (b < 3);
            EXPECT_EQ(CAssetStemBox::GetCombination(u32(BoxAt(a).GetIndex()), u32(BoxAt(b).GetIndex())),
                      crossGroup ? 1 : 0)
                << a << "," << b;
        }
    }
    // The last pulses leave boxes 0 and 4 on. Box 1 was lit twice on the way, so its texture has
    // to have been changed back.
    EXPECT_STREQ(BoxAt(1).GetShownTexture(), "stem_box_off");
    EXPECT_EQ(BoxAt(0).GetFadeInMs(), 200u);
    EXPECT_EQ(BoxAt(0).GetFadeOutMs(), 300u);
}

TEST_F(StemBoxes, CullingHidesAndStopsTheBoxAndEnablingPlaysItsLookAgain)
{
    WriteModels();
    Load(TwoGroups() + Display(""));
    CAssetStemBox& box = BoxAt(0);
    box.OnPulse();
    box.Disable(CAssetManager::CATEGORY_NEAR);
    EXPECT_FALSE(Shown(box));
    // Animation 0 means that the layer plays nothing. It differs from OFF, which is a look of its
    // own that a visible box plays.
    EXPECT_EQ(Layer0Animation(box), 0u);
    box.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_TRUE(Shown(box));
    EXPECT_EQ(Layer0Animation(box), CAssetStemBox::ON);
    // Box 1 is in the group of box 0 and switches it off. The second cull cycle must then bring
    // back OFF, which shows that the look is chosen from the box's present state and not from the
    // one it had at the first cull.
    BoxAt(1).OnPulse();
    box.Disable(CAssetManager::CATEGORY_NEAR);
    box.Enable(CAssetManager::CATEGORY_NEAR);
    EXPECT_EQ(Layer0Animation(box), CAssetStemBox::OFF);
}

TEST_F(StemBoxes, AReloadedLevelStartsWithAnEmptyMatrix)
{
    Load(TwoGroups() + Display(""));
    BoxAt(0).OnPulse();
    BoxAt(3).OnPulse();
    ASSERT_EQ(CAssetStemBox::CountCombinations(), 2u);
    // The matrix is reached through static functions and so is not tied to one level object. The
    // old level is destroyed before the next is loaded, and the two entries made above must not be
    // counted in the new one.
    m_Level.reset();
    Load(TwoGroups() + Display(""));
    EXPECT_EQ(CAssetStemBox::CountCombinations(), 0u);
    EXPECT_FALSE(BoxAt(0).IsOn());
    // A box refused by the list has index -1, so a value from 0 up shows that the boxes were
    // registered anew.
    EXPECT_GE(BoxAt(5).GetIndex(), 0);
}

// Level data naming nothing, or an asset of another class, where a stem box
// or a display is wanted: those entries are skipped.
TEST_F(StemBoxes, GroupAndDisplayIdsThatNameNoStemBoxOrDisplayAreSkipped)
{
    // Of these five entries only the first names a stem box. The second names no asset, and the
    // third and fifth name the display and an effect asset, so the group has five places but only
    // one box to switch off.
    const std::string others = std::string(kStemBoxIds[1]) + ";99:99;" + kStemDisplayId + ";2:2;80:1";
    Load(Box(0, others) + Box(1, "") +
         ClubAsset("CAssetStemBox", kStemBoxIds[2], 30.0f, 0.0f,
                   ClubSetting("stem_boxes", "asset_list", kStemBoxIds[0]) +
                       ClubSetting("stem_box_display", "asset", kStemBoxIds[1]) +
                       ClubSetting("stem_box_display_state", "int", "3")) +
         Display(std::string(kStemBoxIds[0]) + ";99:99;80:1;2:2", "99:99;" + std::string(kStemBoxIds[1])) +
         FxActivable("80:1", 50.0f));
    CAssetStemBox& listsOthers = BoxAt(0);
    CAssetStemBox& plain = BoxAt(1);
    CAssetStemBox& wrongDisplay = BoxAt(2);
    EXPECT_EQ(listsOthers.GetGroup().GetCount(), 5u) << "entries stay in place";
    EXPECT_EQ(listsOthers.GetGroup().Get(1), nullptr);
    EXPECT_EQ(wrongDisplay.GetDisplay(), nullptr) << "a stem box is no display";
    EXPECT_EQ(wrongDisplay.GetStemCode(), 0u);

    // The plain box lists nobody and sends state 1. Box 0 then switches it off and sends state 0,
    // so shape 1 below, and not shape 2, shows that the later pulse decided.
    plain.OnPulse();
    listsOthers.OnPulse();
    EXPECT_TRUE(listsOthers.IsOn());
    EXPECT_FALSE(plain.IsOn());
    EXPECT_EQ(TheDisplay().GetShape(), 1u);
    EXPECT_EQ(PlayingStems(), std::vector<std::string>{"SA01"});
    // This box lists box 0 and switches it off, but the asset it names as its display is a stem
    // box. Its state 3 goes nowhere and the real display is left without a variant.
    wrongDisplay.OnPulse();
    EXPECT_TRUE(wrongDisplay.IsOn());
    EXPECT_FALSE(listsOthers.IsOn());
    EXPECT_TRUE(PlayingStems().empty()) << "an empty \"id_sfx\" starts no sound";

    // The display acts on the activable entries of its lists only.
    auto& fx = Get<CAssetFxActivable>("80:1");
    // Shape 1 is still set from box 0, and state 4 adds variant 2. With both present the display
    // opens, switches the effect asset on and names it after the tesseract with the suffix 2.
    TheDisplay().SetState(4);
    EXPECT_TRUE(TheDisplay().IsOpened());
    EXPECT_TRUE(fx.IsActive());
    EXPECT_EQ(fx.GetEffectName(), "fx_teseract_particles_2");
}

// The list of all boxes holds 1024: the rest are refused, keep no index and
// record nothing, and nothing is written past the list.
TEST_F(StemBoxes, BoxesPastTheThousandAndTwentyFourthAreLeftOutOfTheMatrix)
{
    std::string text;
    // Makes 1030 boxes with the ids 90:1 to 90:1030, six more than the list can take.
    for (u32 i = 0; i < CAssetStemBox::MAX_BOXES + 6; ++i)
    {
        text += ClubAsset("CAssetStemBox", ("90:" + std::to_string(i + 1)).c_str(), f32(i), 0.0f);
    }
    Load(text);
    const CKArray<CAsset*>& all = Get<CAssetStemBox>("90:1").GetAllBoxes();
    ASSERT_EQ(all.GetCount(), CAssetStemBox::MAX_BOXES);
    // Picks a box by its place in the list, because the order of the ids need not be the order in
    // which the manager registered the boxes.
    auto listed = [&all](u32 index) -> CAssetStemBox& { return *static_cast<CAssetStemBox*>(all[index]); };
    EXPECT_EQ(listed(CAssetStemBox::MAX_BOXES - 1).GetIndex(), s32(CAssetStemBox::MAX_BOXES - 1));
    std::vector<CAssetStemBox*> refused;
    for (u32 i = 0; i < CAssetStemBox::MAX_BOXES + 6; ++i)
    {
        auto& box = Get<CAssetStemBox>(("90:" + std::to_string(i + 1)).c_str());
        // The refused boxes are found by their index of -1 and not by their id, so the test does
        // not depend on which six came last.
        if (box.GetIndex() == -1)
        {
            refused.push_back(&box);
        }
    }
    ASSERT_EQ(refused.size(), 6u);
    // Two refused boxes are pulsed, so that a pair would be there to record if they took part.
    // They still switch on like any other box.
    refused[0]->OnPulse();
    refused[5]->OnPulse();
    EXPECT_TRUE(refused[5]->IsOn());
    EXPECT_EQ(CAssetStemBox::CountCombinations(), 0u);
    listed(7).OnPulse();
    EXPECT_EQ(CAssetStemBox::CountCombinations(), 0u) << "index 7 is outside the matrix";
    // Indices 0 and 5 both lie inside the matrix and fill the two entries of their pair. Whatever
    // is still on from the pulses before adds nothing.
    listed(0).OnPulse();
    listed(5).OnPulse();
    EXPECT_EQ(CAssetStemBox::CountCombinations(), 2u);
    EXPECT_EQ(CAssetStemBox::GetCombination(0, 5), 1u);
}

// ---- display ----------------------------------------------------------------------------------

struct SDisplayStep
{
    // The state handed to SetState(): 0 to 2 choose shapes 1 to 3, and 3 to 5 choose variants 1 to
    // 3. The other fields are what must hold after the call, with shape or variant 0 meaning that
    // none was chosen yet.
    u8 m_State;
    u8 m_Shape;
    u8 m_Variant;
    bool m_Opened;
    // Per layer 0..4 the animation started (0: none / stopped; ~0u: as before).
    std::array<u32, 5> m_Layers;
    const char* m_FxName;
    const char* m_Body;
};

// Not an animation number: the test replaces it with the animation the layer had just before the
// step.
constexpr u32 kKeep = ~0u;
constexpr u32 kUp1 = CAssetStemBoxDisplay::UP[1];
constexpr u32 kUp2 = CAssetStemBoxDisplay::UP[2];
constexpr u32 kUp3 = CAssetStemBoxDisplay::UP[3];
constexpr u32 kDown1 = CAssetStemBoxDisplay::DOWN[1];
// The tables are indexed by shape, and index 0 is the state before any shape was chosen. Leaving
// it plays on layer 3, while shapes 1 to 3 use layers 0 to 2.
constexpr u32 kDown4 = CAssetStemBoxDisplay::DOWN[0];

TEST_F(StemBoxes, TheDisplayShowsShapesAndVariantsAndOpensOnceWhateverTheOrder)
{
    // The door needs both a shape and a variant, whichever comes first. State 0 gives shape 1 and
    // leaves it closed, and state 3 adds variant 1 and opens it. State 1 then changes the shape of
    // the open display, lowering shape 1 on layer 0 and raising shape 2 on layer 1, and state 5
    // changes only the names and textures.
    const struct
    {
        const char* m_Name;
        std::vector<SDisplayStep> m_Steps;
    } orders[] = {
        {"shape first",
         {{0,
           1,
           0,
           false,
           {kUp1, 0, 0, kDown4, CAssetStemBoxDisplay::FX_STASE},
           "fx_teseract_particles",
           "stem_box_model3"},
          {3,
           1,
           1,
           true,
           {kKeep, kKeep, kKeep, kKeep, CAssetStemBoxDisplay::FX_ON},
           "fx_teseract_particles_1",
           "stem_box_model"},
          {1, 2, 1, true, {kDown1, kUp2, 0, 0, kKeep}, "fx_icosahedron_particles_1", "stem_box_model"},
          {5, 2, 3, true, {kKeep, kKeep, kKeep, kKeep, kKeep}, "fx_icosahedron_particles_3", "stem_box_model2"}}},
        {"variant first",
         {{4,
           0,
           2,
           false,
           {0, 0, 0, CAssetStemBoxDisplay::IDLE_COLOR, CAssetStemBoxDisplay::FX_STASE},
           "fx_teseract_particles",
           "stem_box_model1"},
          {2,
           3,
           2,
           true,
           {0, 0, kUp3, kDown4, CAssetStemBoxDisplay::FX_ON},
           "fx_dodecahedron_particles_2",
           "stem_box_model1"}}},
    };
    for (const auto& order : orders)
    {
        SCOPED_TRACE(order.m_Name);
        WriteModels();
        Load(Display("80:1;80:2", "80:3") + FxActivable("80:1", 50.0f) + FxActivable("80:2", 52.0f) +
             ClubAsset("CAssetFxActivable", "80:3", 54.0f, 0.0f, ClubSetting("active_at_start", "bool", "true")));
        CAssetStemBoxDisplay& display = TheDisplay();
        CComponentActor& actor = *display.GetActor();
        ASSERT_EQ(actor.GetLayerCount(), CAssetStemBoxDisplay::LAYER_COUNT);
        EXPECT_EQ(display.GetLastState(), CAssetStemBoxDisplay::STATE_AFTER_INIT);
        EXPECT_EQ(actor.GetLayerAnimation(3), CAssetStemBoxDisplay::START);
        // Layer 5 has an animation of its own from the start and is not part of the steps, which
        // cover layers 0 to 4.
        EXPECT_EQ(actor.GetLayerAnimation(5), CAssetStemBoxDisplay::FLIP_FLAP);
        EXPECT_EQ(display.GetBodyMeshCount(), 7u) << "all but the buttons, the door and the lines";
        EXPECT_STREQ(display.GetBodyTexture(), "stem_box_model3");
        auto& ground = Get<CAssetFxActivable>("80:3");
        ASSERT_TRUE(ground.IsActive());
        for (const SDisplayStep& step : order.m_Steps)
        {
            SCOPED_TRACE("state " + std::to_string(step.m_State));
            // Read before the state is set, as the expected value for layers marked kKeep.
            std::array<u32, 5> before;
            for (u32 layer = 0; layer < 5; ++layer)
            {
                before[layer] = actor.GetLayerAnimation(layer);
            }
            display.SetState(step.m_State);
            EXPECT_EQ(display.GetShape(), step.m_Shape);
            EXPECT_EQ(display.GetVariant(), step.m_Variant);
            EXPECT_EQ(display.IsOpened(), step.m_Opened);
            EXPECT_EQ(actor.IsNodeHidden("door"), step.m_Opened);
            EXPECT_EQ(display.GetFlashes(), step.m_Opened ? 1u : 0u) << "the flash only on opening";
            for (u32 layer = 0; layer < 5; ++layer)
            {
                EXPECT_EQ(actor.GetLayerAnimation(layer),
                          step.m_Layers[layer] == kKeep ? before[layer] : step.m_Layers[layer])
                    << "layer " << layer;
            }
            for (const char* id : {"80:1", "80:2"})
            {
                auto& fx = Get<CAssetFxActivable>(id);
                EXPECT_EQ(fx.IsActive(), step.m_Opened) << id;
                EXPECT_EQ(fx.GetEffectName(), step.m_FxName) << id;
            }
            EXPECT_EQ(ground.IsActive(), !step.m_Opened) << "the deactivate list at the opening";
            EXPECT_STREQ(display.GetBodyTexture(), step.m_Body);
            EXPECT_STREQ(display.GetShapeButtonTexture(), step.m_Shape != 0 ? "stem_box_on" : "");
            EXPECT_STREQ(display.GetVariantButtonTexture(), step.m_Variant != 0 ? "stem_box_on" : "");
            EXPECT_TRUE(display.AreEffectsShown());
            // Rows count from 0 and shapes from 1, so shape 3 uses row 2. With no shape chosen the
            // row is 0 too, the same as for shape 1.
            EXPECT_EQ(display.GetCurrentRow(), step.m_Shape == 0 ? 0u : step.m_Shape - 1u);
        }
        // An activated list stays so: the door opened once.
        auto& first = Get<CAssetFxActivable>("80:1");
        // Switched off by hand while the display is open. A further state must neither switch it
        // on again nor flash a second time.
        first.Deactivate();
        display.SetState(0);
        EXPECT_FALSE(first.IsActive());
        EXPECT_EQ(display.GetFlashes(), 1u);
        display.Disable(CAssetManager::CATEGORY_NEAR);
        display.Enable(CAssetManager::CATEGORY_NEAR);
        EXPECT_TRUE(actor.IsNodeHidden("door")) << "an opened door stays hidden";
        m_Level.reset();
        m_Resources.reset();
    }
}

TEST_F(StemBoxes, TheDisplayStartsTheShapesIdleOnceItsAnimationHasEnded)
{
    WriteModels();
    Load(Display(""));
    CAssetStemBoxDisplay& display = TheDisplay();
    CComponentActor& actor = *display.GetActor();
    // State 0 raises shape 1, and its idle has to wait until that animation has ended.
    display.SetState(0);
    EXPECT_TRUE(display.IsIdlePending());
    Frame();
    EXPECT_EQ(actor.GetLayerAnimation(0), kUp1) << "waits for \"up1\"";
    // At most 200 frames, which is two seconds of level time. If the wait never ended, the check
    // below would fail instead of the test hanging.
    for (int i = 0; i < 200 && display.IsIdlePending(); ++i)
    {
        Frame();
    }
    EXPECT_FALSE(display.IsIdlePending());
    EXPECT_EQ(actor.GetLayerAnimation(0), CAssetStemBoxDisplay::IDLE[1]);

    // The same shape again: no up or down, but the effects are hidden and
    // shown again and the idle wait starts over on the stopped layer.
    display.SetState(0);
    EXPECT_EQ(actor.GetLayerAnimation(0), 0u);
    EXPECT_EQ(actor.GetLayerAnimation(3), 0u);
    EXPECT_TRUE(display.IsIdlePending());
    EXPECT_TRUE(display.AreEffectsShown());
    // One frame is enough this time: the layer was stopped, so there is no animation left to wait
    // for.
    Frame();
    EXPECT_FALSE(display.IsIdlePending());
    EXPECT_EQ(actor.GetLayerAnimation(0), CAssetStemBoxDisplay::IDLE[1]);
}

TEST_F(StemBoxes, TheDisplayMakesTwelveEffectsAtEachEmitterItsModelHas)
{
    const struct
    {
        const char* m_Name;
        bool m_OnlyFirstNode;
    } models[] = {{"three emitters", false}, {"only dummy_fx01", true}};
    for (const auto& model : models)
    {
        SCOPED_TRACE(model.m_Name);
        // The list and the id counter start over together, because the check below looks up an
        // effect's path at its id minus 1. Resetting only one of them would shift every lookup for
        // the second model.
        m_Effects.m_Created.clear();
        m_Effects.m_NextId = 0;
        WriteModels(
            [&](std::string& text)
            {
                if (model.m_OnlyFirstNode)
                {
                    for (const std::string node : {"name=\"dummy_fx02\"", "name=\"dummy_fx03\""})
                    {
                        // The first 11 characters are the attribute's opening and the word dummy,
                        // so dummy_fx02 becomes spare_fx02. The node stays in the model, but the
                        // display no longer finds an emitter under that name.
                        text.replace(text.find(node), node.size(), "name=\"spare" + node.substr(11));
                    }
                }
            });
        Load(Display(""));
        const CAssetStemBoxDisplay& display = TheDisplay();
        const u32 nodes = model.m_OnlyFirstNode ? 1 : 3;
        ASSERT_EQ(DisplayEffectsCreated(), 12u * nodes);
        std::set<u32> ids;
        for (u32 row = 0; row < CAssetStemBoxDisplay::SHAPE_ROWS; ++row)
        {
            for (u32 variant = 0; variant < CAssetStemBoxDisplay::VARIANT_COUNT; ++variant)
            {
                for (u32 node = 0; node < 3; ++node)
                {
                    const u32 id = display.GetEffectId(row, variant, node);
                    // Id 0 stands for a missing emitter. With only the first node present, places
                    // 1 and 2 must be 0 for every row and variant.
                    EXPECT_EQ(id != 0, node < nodes) << row << " " << variant << " " << node;
                    if (id != 0)
                    {
                        EXPECT_EQ(m_Effects.m_Created[id - 1], CAssetStemBoxDisplay::EFFECTS[row][variant]);
                        ids.insert(id);
                    }
                }
            }
        }
        // A set drops repeated values, so the full size of 36 or 12 shows that no effect is shared
        // between two places.
        EXPECT_EQ(ids.size(), 12u * nodes);
        EXPECT_FALSE(display.AreEffectsShown());
        m_Level.reset();
        m_Resources.reset();
    }
}

// Without a model every step that needs a layer, a node or an entity is
// skipped; the states still count.
TEST_F(StemBoxes, ADisplayWithoutItsModelStillTakesItsStates)
{
    Load(Display("80:1") + FxActivable("80:1", 50.0f));
    CAssetStemBoxDisplay& display = TheDisplay();
    EXPECT_EQ(DisplayEffectsCreated(), 0u);
    // State 9 is neither a shape nor a variant and changes neither. State 2 gives shape 3, and
    // state 5 gives variant 3 and opens the display. Update() runs after each state to pass
    // through the wait for the idle without any layers.
    for (u8 state : {u8(2), u8(9), u8(5)})
    {
        display.SetState(state);
        display.Update(kFrameMs);
    }
    EXPECT_EQ(display.GetShape(), 3u);
    EXPECT_EQ(display.GetVariant(), 3u);
    EXPECT_EQ(display.GetLastState(), 5u);
    EXPECT_TRUE(display.IsOpened());
    EXPECT_EQ(Get<CAssetFxActivable>("80:1").GetEffectName(), "fx_dodecahedron_particles_3");
    // Nothing is checked afterwards: the two calls only have to return when there is no model to
    // pause.
    display.Pause();
    display.Resume();
}

} // namespace
