// The 3-D resource manager over a files double (descriptions as text XML,
// animation files that count their loads) and a component double that
// records its layers and maps.
#include "jx_app/resources/game_3d_resource_manager.h"

#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_raw.h"
#include "kavu/actor/kavu_actor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

// The manager is run against text and counters in place of real files. It asks CFilesDouble for a
// description's XML and for the animation files the description names, and keeps the result under
// its path. Applying a description then adds its animations to an actor and stores the returned
// ids in CComponentDouble by layer and name hash. The tests follow that path from parsing through
// caching and applying to cloned models, and end with the limits on path length and on the number
// of descriptions.
class CFilesDouble : public game::C3DResourceFiles
{
public:
    bool Exists(const char* path) override { return m_Files.count(path) != 0 || m_Documents.count(path) != 0; }
    // The load is counted before the lookup, so failed attempts count too. An absent document and
    // one that does not parse both give null.
    std::unique_ptr<CKXmlNode> LoadDocument(const char* path) override
    {
        ++m_DocumentLoads[path];
        auto found = m_Documents.find(path);
        if (found == m_Documents.end())
            return nullptr;
        std::string text = found->second;
        // Lets the descriptions use single quotes and stay free of escapes in the C++ strings. It
        // works on a copy, so the stored text can be loaded again.
        std::replace(text.begin(), text.end(), '\'', '"');
        std::unique_ptr<CKXmlNodeRaw> root(new CKXmlNodeRaw());
        return root->Parse(CKStrUTF8(text.c_str())) ? std::move(root) : nullptr;
    }
    void LoadAnimationFile(const char* path, Kavu::CResourceBank*) override { ++m_AnimationLoads[path]; }
    // The key is the hash of the whole path, so a test can work out which file an entry must refer
    // to.
    u32 FindAnimationData(const char* path) override { return KCRC32String(path); }
    // The id is the index of the new record, starting at 0 and running on across all actors.
    u32 AddAnimation(Kavu::CActor* instance, u32 dataKey, const char* name) override
    {
        m_Added.push_back({instance, dataKey, name});
        return u32(m_Added.size() - 1);
    }
    Kavu::CActor* LoadModel(const char* path) override
    {
        m_ModelLoads.push_back(path);
        return new Kavu::CActor();
    }
    // Ignores the source actor and notes the flags, which is enough to show that the caller's
    // flags arrive unchanged.
    Kavu::CActor* CloneModel(Kavu::CActor*, u32 flags) override
    {
        m_CloneFlags.push_back(flags);
        return new Kavu::CActor();
    }

    struct SAdded
    {
        Kavu::CActor* m_Instance;
        u32 m_Data;
        std::string m_Name;
    };
    std::set<std::string> m_Files;
    std::map<std::string, std::string> m_Documents;
    // Keyed by the path exactly as the manager passes it, so a path with other separators would
    // show up as a second key.
    std::map<std::string, u32> m_DocumentLoads;
    std::map<std::string, u32> m_AnimationLoads;
    std::vector<SAdded> m_Added;
    std::vector<std::string> m_ModelLoads;
    std::vector<u32> m_CloneFlags;
};

class CComponentDouble : public game::IAnimationComponent
{
public:
    void SetAnimationDescription(const game::SAnimationDescription* d) override { m_Description = d; }
    void AddAnimationLayer(const game::SAnimationLayerRecord& r) override { m_Layers.push_back(r); }
    void StoreAnimationId(s32 layer, u32 hash, u32 id) override { m_Maps[layer][hash] = id; }

    const game::SAnimationDescription* m_Description = nullptr;
    std::vector<game::SAnimationLayerRecord> m_Layers;
    std::map<s32, std::map<u32, u32>> m_Maps; // -1: the additive map
};

// Each oddity here stands for one rule: a second additive set, names that differ only in case, a
// transition given twice, an animation without a file and a name with a dot in it. Four entries
// remain: breathe, Idle, idle and wave.dae.
const char* const kHeroDescription =
    "<anims>"
    "<anim_additive name='add' directory='hero/add' fade_in='50'>"
    "<anim name='breathe'/>"
    "</anim_additive>"
    "<anim_additive directory='hero/other'><anim name='ignored'/></anim_additive>"
    "<anim_layer directory='hero/base' type='3' fade_out='200' previous_fade_out='20'>"
    "<anim name='Idle'><transition name='Run' fade_in='10' fade_out='11'/><transition name='run' fade_in='12'/></anim>"
    "<anim name='idle' new_name='idle' fade_in='7'/>"
    "<anim name='missing'/>"
    "</anim_layer>"
    "<anim_layer directory='hero/top'><anim name='wave.dae'/></anim_layer>"
    "</anims>";

class ResourceManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Files.m_Documents["hero/hero.xmc"] = kHeroDescription;
        // "hero/base/missing.ani" is left out on purpose. "hero/other/ignored.ani" is there, so
        // its absence from the entries proves the rule about additive sets and not just a file
        // that was not found.
        for (const char* f : {"hero/add/breathe.ani", "hero/other/ignored.ani", "hero/base/Idle.ani",
                              "hero/base/idle.ani", "hero/top/wave.dae.ani"})
            m_Files.m_Files.insert(f);
    }
    // Entries are keyed by the case-sensitive hash, so "Idle" and "idle" find different ones; null
    // means there is no such entry.
    const game::SAnimationEntry* Entry(const game::SAnimationDescription* d, const char* name)
    {
        auto found = d->m_Entries.find(KCRC32String(name));
        return found != d->m_Entries.end() ? &found->second : nullptr;
    }

    CFilesDouble m_Files;
    // Takes the address of m_Files, which is declared above it and so is built earlier and
    // destroyed later.
    game::C3DResourceManager m_Manager{&m_Files};
};

TEST_F(ResourceManager, DescriptionGroupsNamesAndFades)
{
    const game::SAnimationDescription* d = m_Manager.LoadAnimationDescription("hero/hero.xmc");
    ASSERT_NE(nullptr, d);
    // The first additive set only, two layers, the missing file skipped.
    EXPECT_EQ(4u, d->m_Entries.size());
    EXPECT_EQ(nullptr, Entry(d, "ignored"));
    EXPECT_EQ(nullptr, Entry(d, "missing"));
    ASSERT_EQ(2u, d->m_Layers.size());
    EXPECT_EQ(0, d->m_Layers[0].m_Index);
    EXPECT_EQ(3, d->m_Layers[0].m_Type);
    EXPECT_EQ(1, d->m_Layers[1].m_Index);

    const game::SAnimationEntry* breathe = Entry(d, "breathe");
    ASSERT_NE(nullptr, breathe);
    EXPECT_EQ(-1, breathe->m_Layer);
    // The fade-in of 50 comes from the set, as the animation names none. Values given nowhere fall
    // back to 100 for the fade-out and -1 for the previous fade-out.
    EXPECT_EQ(50, breathe->m_FadeIn);
    EXPECT_EQ(100, breathe->m_FadeOut);
    EXPECT_EQ(-1, breathe->m_PreviousFadeOut);
    EXPECT_EQ(KCRC32String("hero/add/breathe.ani"), breathe->m_Animation);

    // Named after the file with ".ani" dropped again: "wave.dae".
    const game::SAnimationEntry* wave = Entry(d, "wave.dae");
    ASSERT_NE(nullptr, wave);
    EXPECT_EQ(1, wave->m_Layer);

    // "Idle" and "idle" are two entries; their transitions share a key.
    const game::SAnimationEntry* idleUpper = Entry(d, "Idle");
    const game::SAnimationEntry* idleLower = Entry(d, "idle");
    ASSERT_NE(nullptr, idleUpper);
    ASSERT_NE(nullptr, idleLower);
    // Idle has no fades of its own and takes 200 and 20 from its layer, while the other entry's
    // own fade_in of 7 is used as given.
    EXPECT_EQ(200, idleUpper->m_FadeOut);
    EXPECT_EQ(20, idleUpper->m_PreviousFadeOut);
    EXPECT_EQ(7, idleLower->m_FadeIn);
    ASSERT_EQ(1u, idleUpper->m_Transitions.size());
    const game::SAnimationTransition& run = idleUpper->m_Transitions.at(KCRC32StringNoCase("RUN"));
    EXPECT_EQ(12, run.m_FadeIn);
    // The later transition replaces the earlier one as a whole: the fade-in is 12, and the
    // fade-out is the default 100, not the 11 of the first.
    EXPECT_EQ(100, run.m_FadeOut);
}

TEST_F(ResourceManager, DescriptionsAndAnimationFilesLoadOnce)
{
    // A second description that names an animation file the first one also uses, to show that
    // files are shared between descriptions.
    m_Files.m_Documents["hero/hero_alt.xmc"] = "<anims><anim_layer directory='hero/base'><anim name='Idle'/>"
                                               "</anim_layer></anims>";
    m_Manager.LoadAnimationDescription("hero/hero.xmc");
    m_Manager.LoadAnimationDescription("hero\\hero.xmc"); // the same path, other separators
    m_Manager.LoadAnimationDescription("hero/hero_alt.xmc");
    EXPECT_EQ(1u, m_Files.m_DocumentLoads["hero/hero.xmc"]);
    EXPECT_EQ(2u, m_Manager.GetDescriptionCount());
    EXPECT_EQ(1u, m_Files.m_AnimationLoads["hero/base/Idle.ani"]);
    for (const auto& load : m_Files.m_AnimationLoads)
        EXPECT_EQ(1u, load.second) << load.first;
    // The hero description brings in four files, and the alternative one adds none.
    EXPECT_EQ(4u, m_Manager.GetLoadedAnimationFileCount());
}

TEST_F(ResourceManager, ApplyFillsTheComponentsLayersAndMaps)
{
    Kavu::CActor instance;
    CComponentDouble component;
    m_Manager.ApplyAnimationDescription("hero/hero.xmc", &instance, &component);
    EXPECT_NE(nullptr, component.m_Description);
    ASSERT_EQ(2u, component.m_Layers.size());
    EXPECT_EQ(3, component.m_Layers[0].m_Type);
    EXPECT_EQ(4u, m_Files.m_Added.size());
    for (const CFilesDouble::SAdded& a : m_Files.m_Added)
        EXPECT_EQ(&instance, a.m_Instance);
    EXPECT_EQ(1u, component.m_Maps[-1].count(KCRC32String("breathe")));
    // Layer 0 holds Idle and idle under separate hashes; the additive animation is stored under
    // -1.
    EXPECT_EQ(2u, component.m_Maps[0].size());
    EXPECT_EQ(1u, component.m_Maps[1].count(KCRC32String("wave.dae")));
}

TEST_F(ResourceManager, ApplyWithoutComponentOnlyAddsAnimations)
{
    Kavu::CActor instance;
    m_Manager.ApplyAnimationDescription("hero/hero.xmc", &instance, nullptr);
    EXPECT_EQ(4u, m_Files.m_Added.size());
    // A description that does not exist applies nothing.
    CComponentDouble component;
    m_Manager.ApplyAnimationDescription("hero/none.xmc", &instance, &component);
    EXPECT_TRUE(component.m_Layers.empty());
    EXPECT_EQ(nullptr, component.m_Description);
    // Still the four from the first call.
    EXPECT_EQ(4u, m_Files.m_Added.size());
}

TEST_F(ResourceManager, CachedModelsAreClonedWithTheirDescription)
{
    CComponentDouble component;
    // LoadDescription does not load a model by itself; it answers null until CreateModel has put
    // the model in the cache.
    EXPECT_EQ(nullptr, m_Manager.LoadDescription("hero/hero.kwo", &component, 1));
    m_Manager.CreateModel("hero/hero.kwo");
    m_Manager.CreateModel("hero/hero.kwo");
    EXPECT_EQ(1u, m_Files.m_ModelLoads.size());
    EXPECT_EQ(1u, m_Manager.GetModelCount());
    // No description path is passed: it is derived from the model's, hero/hero.kwo giving
    // hero/hero.xmc.
    Kavu::CActor* clone = m_Manager.LoadDescription("hero/hero.kwo", &component, 5);
    ASSERT_NE(nullptr, clone);
    // One record only, so the failed call with flags 1 never got as far as cloning.
    EXPECT_EQ(std::vector<u32>{5}, m_Files.m_CloneFlags);
    EXPECT_EQ(2u, component.m_Layers.size());
    EXPECT_EQ(clone, m_Files.m_Added.back().m_Instance);
    // The clone belongs to the caller; ReleaseAll is left to deal with the cached model.
    delete clone;
    m_Manager.ReleaseAll();
    EXPECT_EQ(0u, m_Manager.GetModelCount());
    EXPECT_EQ(1u, m_Manager.GetDescriptionCount()); // descriptions stay cached
}

TEST_F(ResourceManager, PathsThatDoNotFitAreSkipped)
{
    char out[16];
    EXPECT_TRUE(game::C3DResourceManager::DefaultDescriptionPath("a/b.kwo", out, sizeof out));
    EXPECT_STREQ("a/b.xmc", out);
    // The result would need 26 characters and a terminator, but the buffer has 16 bytes. The
    // output is then emptied, so the path from the call before does not linger in it.
    EXPECT_FALSE(game::C3DResourceManager::DefaultDescriptionPath("folder/long_model_name.kwo", out, sizeof out));
    EXPECT_STREQ("", out);

    // An animation path past the buffer is skipped, not cut into another
    // file's name (the cut name exists).
    const std::string dir(240, 'd');
    // The full path has 240 + 1 + 20 + 4 = 265 characters. 259 is what fits a 260-byte buffer with
    // its terminator, and a file of that shortened name exists, so a cut path would be found and
    // loaded.
    const std::string cut = (dir + "/walkwalkwalkwalkwalk.ani").substr(0, 259);
    m_Files.m_Files.insert(cut);
    m_Files.m_Documents["long.xmc"] = "<anims><anim_layer directory='" + dir +
                                      "'><anim name='walkwalkwalkwalkwalk'/>"
                                      "</anim_layer></anims>";
    const game::SAnimationDescription* d = m_Manager.LoadAnimationDescription("long.xmc");
    // The description itself is still returned; only the animation is dropped from it.
    ASSERT_NE(nullptr, d);
    EXPECT_TRUE(d->m_Entries.empty());
    EXPECT_TRUE(m_Files.m_AnimationLoads.empty());
}

TEST_F(ResourceManager, DescriptionsPast512AreRefused)
{
    // None of these documents exists in the double, yet each path gets a description that is not
    // null and takes up a place, so names alone fill the table.
    for (u32 i = 0; i < game::C3DResourceManager::MAX_DESCRIPTIONS; ++i)
        ASSERT_NE(nullptr, m_Manager.LoadAnimationDescription(("d" + std::to_string(i) + ".xmc").c_str()));
    EXPECT_EQ(nullptr, m_Manager.LoadAnimationDescription("one_more.xmc"));
    EXPECT_EQ(512u, m_Manager.GetDescriptionCount());
    // The cache is searched before the limit applies, so a full table still serves the paths it
    // knows.
    EXPECT_NE(nullptr, m_Manager.LoadAnimationDescription("d0.xmc")); // cached ones still answer
}

} // namespace
