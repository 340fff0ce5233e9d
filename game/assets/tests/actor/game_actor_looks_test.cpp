// The actor component's textures and colours over a model of three mesh
// entities ("body" with two materials, "Player", "prop"), portable
// materials and the texture manager: which texture slot each call writes,
// what leaves every slot as it was, the handles a call takes, and the
// diffuse colour on every material or on one entity.
#include "jx_assets/actor/game_component_actor.h"
#include "jx_assets/asset/game_asset.h"

#include "jx_core/names/jx_crc32.h"
#include "kavu/actor/kavu_actor.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/texture/kavu_texture_manager.h"
#include "kavu/world/kavu_scene_seams.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{

using game::CComponentActor;

// Makes a plain CMaterial for whatever name and tag it is asked, so the fixture can build its
// materials from parameters alone.
class CLooksMaterials final : public Kavu::CMaterialManager
{
public:
    CLooksMaterials() : Kavu::CMaterialManager(64, 16) {}
    Kavu::CMaterial* CreateMaterial(const char*, u32) override { return new Kavu::CMaterial(); }
};

// A mesh entity whose materials are given by key (no geometry needed).
class CMeshDouble : public Kavu::CEntity
{
public:
    u32 GetMaterialCount() override { return u32(m_Materials.size()); }
    // An index past the list answers 0, a key no material of the fixture has, since AddMaterial
    // insists on nonzero keys.
    u32 GetMaterial(u32 index) override { return index < m_Materials.size() ? m_Materials[index] : 0; }
    std::vector<u32> m_Materials;
};

const u32 kDiffuse = KCRC32String("DiffuseTexture");
const u32 kNormal = KCRC32String("NormalTexture");

// A handle without a descriptor gives 0, the same value AddMaterial stores in an empty texture
// slot, so handles and slots can be compared directly.
u32 KeyOf(const Kavu::TTextureHandle& h)
{
    return h.GetDescriptor() != nullptr ? h.GetDescriptor()->GetKey() : 0;
}

// Builds one actor with a known model and records every parameter value, so that a test can make a
// call and compare the state afterwards with m_Before.
class ActorLooks : public ::testing::Test
{
protected:
    // The order matters: AddMaterial needs the keys of the held textures, AddEntity the keys of
    // the materials, and the snapshot has to come last.
    void SetUp() override
    {
        for (const char* name : {"stone", "grass", "lava"})
        {
            // Asking for an unknown name creates its descriptor; the handle kept in m_Held is the
            // single reference the reference-count test expects.
            m_Textures.GetTextureHandle(name, &m_Held[name]);
        }
        // body: body_a (diffuse stone, no normal map yet), body_b (stone);
        // Player: skin (grass, a three-float colour); prop: plain (grass, a
        // float "Gloss", no colour).
        AddMaterial("body_a", {{"DiffuseTexture", "stone"}, {"NormalTexture", ""}}, Kavu::PARAM_VECTOR4);
        AddMaterial("body_b", {{"DiffuseTexture", "stone"}}, Kavu::PARAM_VECTOR4);
        AddMaterial("skin", {{"DiffuseTexture", "grass"}}, Kavu::PARAM_VECTOR3);
        AddMaterial("plain", {{"DiffuseTexture", "grass"}}, Kavu::PARAM_UNKNOWN);
        Kavu::CParameter* gloss =
            m_Materials.FindByName("plain")->GetSettings().AddParameter(1, "Gloss", Kavu::PARAM_FLOAT);
        ASSERT_NE(nullptr, gloss);
        const f32 half = 0.5f;
        m_Materials.FindByName("plain")->GetSettings().SetValue(*gloss, &half, 4);

        Kavu::CActor* model = Kavu::CreateEmptyActor("looks");
        AddEntity(model, "body", {"body_a", "body_b"});
        m_Player = AddEntity(model, "Player", {"skin"});
        AddEntity(model, "prop", {"plain"});
        m_Actor = m_Asset.AddComponent<CComponentActor>();
        m_Actor->SetModel(model);
        // Empties the dirty list, so that whatever Dirty reports later was marked by the call
        // under test.
        m_Materials.UploadDirty();
        m_Before = Snapshot();
    }

    // An empty texture name leaves the slot at key 0, and PARAM_UNKNOWN as the colour leaves out
    // DiffuseColor. A failed ASSERT ends just this helper, not SetUp, though the test still counts
    // as failed.
    void AddMaterial(const char* name, const std::vector<std::pair<const char*, const char*>>& textures,
                     Kavu::EParameterType colour)
    {
        const u32 key = m_Materials.CreateByName(name, Kavu::CLASS_TAG_MATERIAL);
        ASSERT_NE(0u, key);
        Kavu::CMaterialSettings& settings = m_Materials.Find(key)->GetSettings();
        for (const auto& [parameter, texture] : textures)
        {
            ASSERT_NE(nullptr, settings.AddParameter(1, parameter, Kavu::PARAM_TEXTURE));
            settings.SetTexture(KCRC32String(parameter), *texture != 0 ? KeyOf(m_Held[texture]) : 0);
        }
        if (colour != Kavu::PARAM_UNKNOWN)
        {
            ASSERT_NE(nullptr, settings.AddParameter(1, "DiffuseColor", colour));
        }
        m_MaterialKeys[name] = key;
    }

    // The order of the calls sets the entity index the tests use: body is 0, Player 1 and prop 2.
    // The materials must exist already, because an unknown name would add key 0 to m_MaterialKeys.
    Kavu::CEntity* AddEntity(Kavu::CActor* model, const char* name, const std::vector<const char*>& materials)
    {
        CMeshDouble* entity = new CMeshDouble();
        entity->SetName(name);
        for (const char* m : materials)
        {
            entity->m_Materials.push_back(m_MaterialKeys[m]);
        }
        entity->SetParent(model->GetRoot(), false);
        model->AddNode(entity);
        return entity;
    }

    // Every parameter's value bytes, by "material.parameter".
    std::map<std::string, std::vector<u8>> Snapshot()
    {
        std::map<std::string, std::vector<u8>> out;
        for (const auto& [name, key] : m_MaterialKeys)
        {
            Kavu::CMaterialSettings& s = m_Materials.Find(key)->GetSettings();
            for (u32 i = 0; i < s.GetCount(); ++i)
            {
                const Kavu::CParameter& p = s.GetParameter(i);
                const u8* v = s.GetValue(p);
                out[name + "." + p.m_Name.GetText()] = std::vector<u8>(v, v + p.GetSize());
            }
        }
        return out;
    }

    // Reads the slot's value as a 32-bit texture key. The material must have the parameter, as the
    // result of FindByHash is used unchecked.
    u32 TextureIn(const char* material, u32 parameter)
    {
        Kavu::CMaterialSettings& s = m_Materials.Find(m_MaterialKeys[material])->GetSettings();
        u32 key = 0;
        std::memcpy(&key, s.GetValue(*s.FindByHash(parameter)), 4);
        return key;
    }

    std::vector<f32> ColourOf(const char* material)
    {
        Kavu::CMaterialSettings& s = m_Materials.Find(m_MaterialKeys[material])->GetSettings();
        const Kavu::CParameter* p = s.FindByHash(KCRC32String("DiffuseColor"));
        // A three-float colour of 12 bytes gives three elements, a four-float one of 16 bytes
        // gives four.
        std::vector<f32> out(p->GetSize() / 4);
        std::memcpy(out.data(), s.GetValue(*p), p->GetSize());
        return out;
    }

    bool Dirty(const char* material) { return m_Materials.IsListedDirty(m_Materials.Find(m_MaterialKeys[material])); }

    // Members are destroyed from the last to the first, so the asset and the held textures go
    // while both managers still exist.
    CLooksMaterials m_Materials;
    Kavu::CTextureManager m_Textures;
    std::map<std::string, Kavu::TTextureHandle> m_Held;
    std::map<std::string, u32> m_MaterialKeys;
    std::map<std::string, std::vector<u8>> m_Before;
    game::CAsset m_Asset;
    CComponentActor* m_Actor = nullptr;
    Kavu::CEntity* m_Player = nullptr;
};

// One row of the table: a call on the actor and the change it should make. The map passed to the
// call gives the keys of the fixture's held textures by name.
struct STextureCase
{
    const char* what;
    std::function<void(CComponentActor&, const std::map<std::string, u32>&)> call;
    // The one slot that changes ("material.parameter") and the texture it
    // then holds ("" for none); no slot when the call changes nothing.
    const char* slot;
    const char* texture;
};

// GoogleTest finds this by overload and prints the row's description instead of its raw bytes.
void PrintTo(const STextureCase& c, std::ostream* out)
{
    *out << c.what;
}

using KeyMap = std::map<std::string, u32>;

// Entity indexes follow SetUp, so entity 2 with material 0 is plain. ReplaceMeshTexture takes the
// new texture first and the one to be replaced last: with lava, kDiffuse and grass, both skin and
// plain hold grass, but Player comes before prop, so only skin changes. Looking for key 0 must
// match nothing, although the normal slot of body_a holds 0. Rows with a null slot expect the
// whole snapshot to stay the same.
const STextureCase kTextureCases[] = {
    {"the break texture: first entity, material 0", [](CComponentActor& a, const KeyMap&) { a.ApplyBreakTexture(); },
     "body_a.DiffuseTexture", "plateform_break01"},
    {"by name into entity 0, material 1",
     [](CComponentActor& a, const KeyMap&) { a.SetMeshTextureByName("lava", "DiffuseTexture", 0, 1); },
     "body_b.DiffuseTexture", "lava"},
    {"by a name the manager does not hold: its empty texture",
     [](CComponentActor& a, const KeyMap&) { a.SetMeshTextureByName("fresh_paint", "NormalTexture", 0, 0); },
     "body_a.NormalTexture", "fresh_paint"},
    {"by key", [](CComponentActor& a, const KeyMap& k) { a.SetMeshTexture(k.at("lava"), kDiffuse, 2, 0); },
     "plain.DiffuseTexture", "lava"},
    {"by a key the manager does not hold: no texture",
     [](CComponentActor& a, const KeyMap&) { a.SetMeshTexture(0xBADu, kDiffuse, 1, 0); }, "skin.DiffuseTexture", ""},
    {"a null handle clears the slot",
     [](CComponentActor& a, const KeyMap&) { a.SetMeshTextureHandle(0, kDiffuse, Kavu::TTextureHandle()); },
     "body_a.DiffuseTexture", ""},
    {"the player texture goes to the entity named Player",
     [](CComponentActor& a, const KeyMap& k) { a.SetPlayerTexture(k.at("lava"), kDiffuse); }, "skin.DiffuseTexture",
     "lava"},
    {"replace: only the first entity using the texture",
     [](CComponentActor& a, const KeyMap& k) { a.ReplaceMeshTexture(k.at("lava"), kDiffuse, k.at("grass")); },
     "skin.DiffuseTexture", "lava"},
    {"replace: a texture no entity uses",
     [](CComponentActor& a, const KeyMap& k) { a.ReplaceMeshTexture(k.at("grass"), kDiffuse, k.at("lava")); }, nullptr,
     nullptr},
    {"replace: no texture matches no slot",
     [](CComponentActor& a, const KeyMap& k) { a.ReplaceMeshTexture(k.at("lava"), kNormal, 0); }, nullptr, nullptr},
    {"an entity past the model's",
     [](CComponentActor& a, const KeyMap& k) { a.SetMeshTexture(k.at("lava"), kDiffuse, 3, 0); }, nullptr, nullptr},
    {"a material past the entity's",
     [](CComponentActor& a, const KeyMap&) { a.SetMeshTextureByName("lava", "DiffuseTexture", 1, 1); }, nullptr,
     nullptr},
    {"a parameter that is no texture",
     [](CComponentActor& a, const KeyMap&) { a.SetMeshTextureByName("lava", "Gloss", 2, 0); }, nullptr, nullptr},
    {"a parameter the material lacks",
     [](CComponentActor& a, const KeyMap& k) { a.SetMeshTexture(k.at("lava"), kNormal, 2, 0); }, nullptr, nullptr},
    {"null names", [](CComponentActor& a, const KeyMap&) { a.SetMeshTextureByName(nullptr, nullptr, 0, 0); }, nullptr,
     nullptr},
};

class ActorTextures : public ActorLooks, public ::testing::WithParamInterface<STextureCase>
{
};

// Checks the expected slot first, then sets it back to its old value and compares everything,
// which catches a write to another slot too.
TEST_P(ActorTextures, ACallWritesOneSlotOrNone)
{
    const STextureCase& c = GetParam();
    KeyMap held;
    for (const auto& [name, handle] : m_Held)
    {
        held[name] = KeyOf(handle);
    }
    c.call(*m_Actor, held);
    auto after = Snapshot();
    if (c.slot != nullptr)
    {
        Kavu::TTextureHandle expected;
        if (*c.texture != 0)
        {
            // Asked before the handle is taken, because GetTextureHandle would create a missing
            // texture and hide that the call had not done so.
            ASSERT_TRUE(m_Textures.HasTexture(c.texture));
            m_Textures.GetTextureHandle(c.texture, &expected);
        }
        // Guards the lookups below: operator[] would add an empty vector for a misspelt slot, and
        // the copy would read four bytes from nothing.
        ASSERT_EQ(1u, after.count(c.slot));
        u32 key = 0;
        std::memcpy(&key, after[c.slot].data(), 4);
        EXPECT_EQ(KeyOf(expected), key);
        const std::string material = std::string(c.slot).substr(0, std::string(c.slot).find('.'));
        EXPECT_TRUE(Dirty(material.c_str())) << "the changed material is marked";
        after[c.slot] = m_Before[c.slot];
    }
    EXPECT_EQ(m_Before, after) << "no other slot changes";
}

INSTANTIATE_TEST_SUITE_P(Calls, ActorTextures, ::testing::ValuesIn(kTextureCases),
                         [](const ::testing::TestParamInfo<STextureCase>& info)
                         {
                             std::string name;
                             for (const char* p = info.param.what; *p != 0; ++p)
                             {
                                 // Test names may hold letters, digits and underscores, so "by
                                 // key" becomes by_key; two descriptions must still differ after
                                 // that. The cast is needed because isalnum is undefined for
                                 // negative char values.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

TEST_F(ActorLooks, ByHandleIntoMaterialZeroOfTheEntity)
{
    // Entity 1 is Player, whose material 0 is skin; a call that ignored the index would change
    // body_a.
    m_Actor->SetMeshTextureHandle(1, kDiffuse, m_Held["lava"]);
    EXPECT_EQ(KeyOf(m_Held["lava"]), TextureIn("skin", kDiffuse));
    EXPECT_EQ(KeyOf(m_Held["stone"]), TextureIn("body_a", kDiffuse));
}

TEST_F(ActorLooks, TheHandleOfACallIsLetGoAtItsEnd)
{
    // A handle taken for the call raises the count while it lives, so a count of 1 afterwards
    // shows it was released.
    m_Actor->SetMeshTexture(KeyOf(m_Held["lava"]), kDiffuse, 0, 0);
    EXPECT_EQ(1u, m_Held["lava"].GetDescriptor()->GetRefCount()) << "only the test's own handle";

    // A placeholder made for the call is queued for deferred destruction
    // once its handle goes (no texture seam counts the slot's reference
    // here).
    m_Actor->SetMeshTextureByName("fresh_paint", "DiffuseTexture", 0, 0);
    // Destruction is deferred, so the name can still be found while its descriptor waits in the
    // queue.
    EXPECT_TRUE(m_Textures.HasTexture("fresh_paint"));
    EXPECT_EQ(1u, m_Textures.GetDeferredDestroyCount());

    // A call that writes nothing makes no descriptor.
    const u32 descriptors = m_Textures.GetDescriptorCount();
    // Entity 9 does not exist and Gloss is a float, so both calls must give up before asking the
    // manager for the name; asking would create it.
    m_Actor->SetMeshTextureByName("never_made", "DiffuseTexture", 9, 0);
    m_Actor->SetMeshTextureByName("never_made", "Gloss", 2, 0);
    EXPECT_EQ(descriptors, m_Textures.GetDescriptorCount());
    EXPECT_FALSE(m_Textures.HasTexture("never_made"));
}

TEST_F(ActorLooks, TheDiffuseColourGoesToEveryMaterialOrToOneEntity)
{
    // The colour is packed as alpha, red, green, blue: 0x80 is alpha 128, 0xFF red 255, 0x40 green
    // 64 and 0x00 blue 0. The material holds red first and alpha last, each divided by 255.
    m_Actor->SetMaterialColor(0x80FF4000u);
    const std::vector<f32> rgba = {1.0f, 64.0f / 255.0f, 0.0f, 128.0f / 255.0f};
    EXPECT_EQ(rgba, ColourOf("body_a"));
    EXPECT_EQ(rgba, ColourOf("body_b"));
    EXPECT_EQ(std::vector<f32>(rgba.begin(), rgba.begin() + 3), ColourOf("skin")) << "a three-float colour";
    EXPECT_TRUE(Dirty("body_a") && Dirty("body_b") && Dirty("skin"));
    EXPECT_FALSE(Dirty("plain")) << "no colour parameter, nothing written";
    auto after = Snapshot();
    EXPECT_EQ(m_Before["plain.Gloss"], after["plain.Gloss"]);
    EXPECT_EQ(m_Before["body_a.DiffuseTexture"], after["body_a.DiffuseTexture"]);

    // Clears the marks left by SetMaterialColor; otherwise body_a would still be listed as dirty
    // further down.
    m_Materials.UploadDirty();
    // 0xFF0000FF is opaque blue, so skin gets 0, 0, 1, while the materials of the other entities
    // keep the earlier colour.
    m_Actor->SetEntityColor(m_Player, 0xFF0000FFu);
    EXPECT_EQ((std::vector<f32>{0.0f, 0.0f, 1.0f}), ColourOf("skin"));
    EXPECT_EQ(rgba, ColourOf("body_a"));
    EXPECT_FALSE(Dirty("body_a"));
    // A null entity must not mean every entity: white would then show up in body_b.
    m_Actor->SetEntityColor(nullptr, 0xFFFFFFFFu);
    EXPECT_EQ(rgba, ColourOf("body_b"));
}

// The texture manager exists here, so a call that asked for a texture before looking for the model
// would leave a descriptor behind and fail the last check.
TEST(ActorLooksWithoutModel, ChangeNothing)
{
    Kavu::CTextureManager textures;
    game::CAsset asset;
    CComponentActor* actor = asset.AddComponent<CComponentActor>();
    Kavu::TTextureHandle none;
    actor->ApplyBreakTexture();
    actor->SetMeshTextureByName("lava", "DiffuseTexture", 0, 0);
    actor->SetMeshTexture(1, kDiffuse, 0, 0);
    actor->SetMeshTextureHandle(0, kDiffuse, none);
    actor->SetPlayerTexture(1, kDiffuse);
    actor->ReplaceMeshTexture(1, kDiffuse, 2);
    actor->SetMaterialColor(0xFFFFFFFFu);
    actor->SetEntityColor(nullptr, 0xFFFFFFFFu);
    EXPECT_EQ(nullptr, actor->GetModel());
    EXPECT_EQ(0u, textures.GetDescriptorCount()) << "no texture taken";
}

} // namespace
