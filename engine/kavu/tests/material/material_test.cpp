/*
 * Tests materials and their manager without a device: the alpha state drawn from parameters, clone
 * names, record keys, the list of changed materials and the saved record. Most tests share a
 * fixture whose manager hands out plain materials with no render data, made by name and then
 * looked up by key. Parameters are set through small helpers that add them first. The record test
 * keeps a manager of its own, because it runs once for each byte order.
 */
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/renderdata/kavu_material_seam.h"
#include "kavu/resource/kavu_resource_bank.h"
#include "tests/support/stream_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

// A manager of portable materials (no effect, no render data).
class CPortableMaterialManager final : public Kavu::CMaterialManager
{
public:
    CPortableMaterialManager() : Kavu::CMaterialManager(256, 64) {}
    Kavu::CMaterial* CreateMaterial(const char*, u32) override { return new Kavu::CMaterial(); }
    // The counter can only be raised, one step at a time. A value at or below the present one
    // changes nothing.
    void SetCounter(u32 value)
    {
        while (GetCounter() < value)
        {
            IncrementCounter();
        }
    }
    // Counts the names looked up and then does the usual work. Tests set the count to zero before
    // a clone and read it afterwards, to see how many names the clone tried.
    const char* CanonicalPath(const char* name, char* buffer, u32 size) override
    {
        ++m_Lookups;
        return Kavu::CMaterialManager::CanonicalPath(name, buffer, size);
    }
    u32 m_Lookups = 0;
};

class MaterialManager : public ::testing::Test
{
protected:
    Kavu::CMaterial* Make(const char* name)
    {
        const u32 key = m_Manager.CreateByName(name, Kavu::CLASS_TAG_MATERIAL);
        EXPECT_NE(key, 0u) << name;
        return m_Manager.Find(key);
    }
    CPortableMaterialManager m_Manager;
};

// Adds the parameter and then sets its four bytes. A failed ASSERT leaves only the helper, not the
// test that called it.
void SetFloat(Kavu::CMaterial& m, const char* name, f32 v)
{
    Kavu::CParameter* p = m.GetSettings().AddParameter(1, name, Kavu::PARAM_FLOAT);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(m.GetSettings().SetValue(*p, &v, 4));
}

void SetBool(Kavu::CMaterial& m, const char* name, bool on)
{
    Kavu::CParameter* p = m.GetSettings().AddParameter(1, name, Kavu::PARAM_BOOL);
    ASSERT_NE(p, nullptr);
    // A bool parameter is set from a single byte, hence the u8 and the size of 1.
    const u8 v = on ? 1 : 0;
    ASSERT_TRUE(m.GetSettings().SetValue(*p, &v, 1));
}

// One row of the alpha test. A null name means that the parameter is not added at all, which is
// not the same as adding it with 0 or false.
struct SAlphaCase
{
    const char* what;
    const char* floatName;
    f32 floatValue;
    const char* boolName;
    bool boolValue;
    bool alpha;
    bool punchThrough;
};

TEST_F(MaterialManager, AlphaAndPunchThroughFollowTheWellKnownParameters)
{
    const SAlphaCase cases[] = {
        {"nothing set", nullptr, 0, nullptr, false, false, false},
        {"transparency 0.2", "Transparency", 0.2f, nullptr, false, true, false},
        {"transparency 0", "Transparency", 0.0f, nullptr, false, false, false},
        {"opacity just below 1 but within the threshold", "Opacity", 0.99999f, nullptr, false, false, false},
        {"opacity 0.5", "Opacity", 0.5f, nullptr, false, true, false},
        {"opacity before transparency", "Opacity", 1.0f, "UseAlpha", true, false, true},
        {"force alpha", nullptr, 0, "ForceAlpha", true, true, false},
        {"additive", nullptr, 0, "Additive", true, true, false},
        {"alpha switch off wins over additive", "Additive", 1.0f, "Alpha", false, false, false},
        {"use alpha on an opaque material", nullptr, 0, "UseAlpha", true, false, true},
        {"use alpha on an alpha material", "Transparency", 0.5f, "UseAlpha", true, true, false},
    };
    for (const SAlphaCase& c : cases)
    {
        Kavu::CMaterial* m = Make((std::string("alpha_") + c.what).c_str());
        ASSERT_NE(m, nullptr);
        if (c.floatName != nullptr)
        {
            SetFloat(*m, c.floatName, c.floatValue);
        }
        if (c.boolName != nullptr)
        {
            SetBool(*m, c.boolName, c.boolValue);
        }
        EXPECT_EQ(m->IsAlpha(), c.alpha) << c.what;
        // Punch-through is for materials that ask for "UseAlpha" without being alpha: with nothing
        // else set it is on, but with a transparency of 0.5 the material is alpha and
        // punch-through stays off.
        EXPECT_EQ(m->IsPunchThrough(), c.punchThrough) << c.what;
    }
    // The opacity wins over the transparency when both are there.
    Kavu::CMaterial* both = Make("both");
    SetFloat(*both, "Opacity", 1.0f);
    SetFloat(*both, "Transparency", 0.9f);
    EXPECT_FALSE(both->IsAlpha());
}

TEST_F(MaterialManager, CloneNamesTakeTheNextFreeCounterValue)
{
    Kavu::CMaterial* wall = Make("wall_clone3");
    SetFloat(*wall, "Opacity", 0.25f);
    wall->SetEffectName("diffuse");
    m_Manager.SetCounter(7);
    // The old "_clone3" tail is dropped, the suffix "red" is added to "wall", and the counter
    // steps from 7 to 8 for the new tail.
    const u32 key = wall->Clone(nullptr, "red");
    Kavu::CMaterial* clone = m_Manager.Find(key);
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->GetName(), "wallred_clone8");
    EXPECT_STREQ(clone->GetEffectName(), "diffuse");
    EXPECT_TRUE(clone->IsAlpha()) << "the clone copies the parameters and their values";
    EXPECT_EQ(clone->GetCloneRoot(), wall);
    EXPECT_EQ(wall->GetNewestClone(), clone);

    // A material loaded earlier under the next name does not get aliased.
    Kavu::CMaterial* taken = Make("wall_clone9");
    // The counter would give 9, but "wall_clone9" exists, so the clone moves on to 10. Without a
    // suffix the name is just "wall" and the tail.
    const u32 next = wall->Clone(nullptr, nullptr);
    Kavu::CMaterial* second = m_Manager.Find(next);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, taken);
    EXPECT_STREQ(second->GetName(), "wall_clone10");
}

TEST_F(MaterialManager, LongNamesAreShortenedSoThatTheCloneTailFits)
{
    const std::string longName(250, 'n');
    Kavu::CMaterial* m = Make(longName.c_str());
    ASSERT_NE(m, nullptr);
    const u32 key = m->Clone(nullptr, "x");
    Kavu::CMaterial* clone = m_Manager.Find(key);
    ASSERT_NE(clone, nullptr);
    const std::string name = clone->GetName();
    EXPECT_LT(name.size(), size_t(Kavu::CMaterial::NAME_BUFFER));
    // The cut falls on the 250 letters and never on the tail, whose eight characters have to
    // survive whole.
    EXPECT_EQ(name.substr(name.size() - 8), "x_clone1");
}

// The counter's digits land in an extension: the key is the one of the
// material itself until the kept name is shortened past its dot.
TEST_F(MaterialManager, CloneCountersThatCannotChangeTheKeyAreSkippedWidthByWidth)
{
    const std::string dotted = std::string(244, 'n') + ".e";
    Kavu::CMaterial* m = Make(dotted.c_str());
    m_Manager.m_Lookups = 0;
    const u32 key = m->Clone(nullptr, "x");
    Kavu::CMaterial* clone = m_Manager.Find(key);
    ASSERT_NE(clone, nullptr);
    // The result has 244 + 11 = 255 characters. With three digits the tail is one shorter and 245
    // characters of the old name are kept, the last of them the dot, so the digits still count as
    // extension. The fourth digit pushes the dot out and the key changes at last.
    EXPECT_EQ(std::string(clone->GetName()), std::string(244, 'n') + "x_clone1000");
    EXPECT_LT(m_Manager.m_Lookups, 40u) << "two tries for each width of the counter";

    // No width reaches the key: the clone fails after as many counter values
    // as trying each one would take.
    Kavu::CMaterial* wall = Make("wall.v2");
    const u32 before = m_Manager.GetCounter();
    m_Manager.m_Lookups = 0;
    EXPECT_EQ(wall->Clone(nullptr, "x"), 0u);
    EXPECT_EQ(m_Manager.GetCounter(), before + 4096);
    EXPECT_LT(m_Manager.m_Lookups, 40u);
}

TEST_F(MaterialManager, TheRecordKeyIgnoresFolderExtensionAndCase)
{
    EXPECT_EQ(Kavu::CMaterial::ComputeMaterialKey("props/wall.mat"),
              Kavu::CMaterial::ComputeMaterialKey("other/wall.mat"));
    EXPECT_EQ(Kavu::CMaterial::ComputeMaterialKey("props/Wall.mat"), Kavu::CMaterial::ComputeMaterialKey("wall"));
    EXPECT_NE(Kavu::CMaterial::ComputeMaterialKey("props/wall.mat"),
              Kavu::CMaterial::ComputeMaterialKey("props/floor.mat"));
}

TEST_F(MaterialManager, DirtyMaterialsAreListedOnceAndLeaveTheListWhenDestroyed)
{
    Kavu::CMaterial* a = Make("dirty_a");
    Kavu::CMaterial* b = Make("dirty_b");
    a->MarkChanged();
    a->MarkChanged();
    // This takes the other way onto the list, through the settings and not through the material's
    // own MarkChanged.
    b->GetSettings().SetDirty(true);
    EXPECT_EQ(m_Manager.GetDirtyCount(), 2u);
    EXPECT_TRUE(a->IsDirty());
    EXPECT_TRUE(m_Manager.IsListedDirty(b)) << "settings turning dirty tell their material";

    // The material is gone after this, so the list must not keep its pointer for the upload below.
    m_Manager.Destroy(a);
    EXPECT_EQ(m_Manager.GetDirtyCount(), 1u);
    EXPECT_TRUE(m_Manager.IsListedDirty(b));

    // Without render data the upload is skipped, the flag still cleared.
    m_Manager.UploadDirty();
    EXPECT_EQ(m_Manager.GetDirtyCount(), 0u);
    EXPECT_FALSE(b->IsDirty());
}

TEST_F(MaterialManager, TheDirtyListGrowsPastItsInitialRoom)
{
    const u32 count = Kavu::CMaterialManager::DIRTY_CAPACITY + 5;
    // These materials are made outside the manager and listed by hand, so the test owns them. The
    // upload empties the list before they are destroyed at the end of the test.
    std::vector<std::unique_ptr<Kavu::CMaterial>> materials;
    for (u32 i = 0; i < count; ++i)
    {
        materials.push_back(std::make_unique<Kavu::CMaterial>());
        m_Manager.MarkDirty(materials.back().get());
    }
    EXPECT_EQ(m_Manager.GetDirtyCount(), count);
    EXPECT_TRUE(m_Manager.IsListedDirty(materials.back().get()));
    m_Manager.UploadDirty();
    EXPECT_EQ(m_Manager.GetDirtyCount(), 0u);
}

TEST_F(MaterialManager, TheManagerIsTheSceneMaterialSourceWhileItExists)
{
    // The fixture's manager is the source found here, as the lookup through m_Manager below
    // confirms.
    Kavu::IMaterialSource* source = Kavu::GetMaterialSource();
    ASSERT_NE(source, nullptr);
    const u32 key = source->Create("seam_material", Kavu::CLASS_TAG_MATERIAL);
    ASSERT_NE(key, 0u);
    EXPECT_EQ(source->Create("seam_material", Kavu::CLASS_TAG_MATERIAL), key) << "the same name, the same material";
    EXPECT_EQ(source->FindByName("seam_material"), m_Manager.Find(key));
    EXPECT_EQ(source->Find(0x1234567u), nullptr);
}

// The parameter is the byte order handed to the streams, the same one for writing and for reading.
class MaterialRecord : public ::testing::TestWithParam<bool>
{
};

TEST_P(MaterialRecord, RoundTripsInEitherByteOrder)
{
    CPortableMaterialManager manager;
    Kavu::CMaterial* m = manager.Find(manager.CreateByName("props/crate.mat", Kavu::CLASS_TAG_MATERIAL));
    ASSERT_NE(m, nullptr);
    m->SetEffectName("diffuse");
    SetFloat(*m, "Opacity", 0.5f);
    KavuTest::SMemoryStream stream(GetParam());
    ASSERT_TRUE(m->Save(stream.Get()));

    // The copy belongs to no manager, so its name, effect, key and alpha state can come only from
    // the record.
    Kavu::CMaterial copy;
    ASSERT_TRUE(copy.Load(stream.Rewind()));
    EXPECT_STREQ(copy.GetEffectName(), "diffuse");
    EXPECT_STREQ(copy.GetName(), "props/crate.mat");
    EXPECT_EQ(copy.GetMaterialKey(), Kavu::CMaterial::ComputeMaterialKey("crate"));
    EXPECT_TRUE(copy.IsAlpha());
    EXPECT_TRUE(copy.IsEffectBound());

    // Every cut of the record is refused.
    const KavuTest::Bytes bytes = stream.GetBytes();
    // Runs from the empty record up to one byte short of the whole, which is left out because it
    // would load. The byte order is kept, so the missing bytes are the only difference, and each
    // cut gets a fresh material.
    for (size_t size = 0; size < bytes.size(); ++size)
    {
        KavuTest::SReadStream cut(KavuTest::Bytes(bytes.begin(), bytes.begin() + long(size)), GetParam());
        Kavu::CMaterial partial;
        EXPECT_FALSE(partial.Load(cut.Get())) << size;
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, MaterialRecord, ::testing::Values(false, true));

} // namespace
