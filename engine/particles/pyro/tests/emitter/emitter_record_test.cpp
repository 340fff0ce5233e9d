/*
 * Checks the reading of binary emitter records and the copying of the emitters they fill. Records
 * are compiled from effect text or taken from named fixtures, read through ReadRecord, and
 * compared field by field. Bitmap and mesh ids are resolved through a links object, for which
 * CTestLinks stands in. The tests go through the version-dependent layout, nested sub-emitters,
 * limits on counts, truncated input, and instances that share their template's data.
 */
#include "pyro/emitter/jx_pyro_emitter.h"

#include "tests/support/pyro_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

using namespace PyroParticles;
using PyroTest::CompileRecord;
using PyroTest::FixtureRecord;
using PyroTest::ReadRecord;

namespace
{
// Bitmaps and mesh instances 1 to 9 exist; anything else does not.
class CTestLinks : public IPyroRecordLinks
{
public:
    // Bitmap ids 1 to 9 use slots 1 to 9, mesh instance ids 1 to 9 use slots 17 to 25, and the
    // scene uses slot 0. The same id therefore gives different addresses for a bitmap and a mesh,
    // and a mix-up of the two shows.
    CPyroBitmap* FindBitmap(u32 id) const override { return Slot<CPyroBitmap>(id); }
    CPyroAseInstance* FindMeshInstance(u32 id) const override { return Slot<CPyroAseInstance>(id + 16); }
    CPyroAse* GetScene() const override { return Slot<CPyroAse>(0); }
    template <class T> T* Slot(u32 i) const
    {
        // The address of a byte serves as the pointer. There is no real object behind it, so the
        // tests compare these pointers and nothing may read through them. An id such as 40 falls
        // outside the slots and gives null.
        return i < 32 && (i == 0 || (i % 16 >= 1 && i % 16 <= 9)) ? reinterpret_cast<T*>(const_cast<u8*>(&m_Slots[i]))
                                                                  : nullptr;
    }

private:
    u8 m_Slots[32] = {};
};

f32 Value(const CPyroCurve& c, f32 t = 0.0f)
{
    return c.GetValue(t);
}

// Reads a record and checks that the reader took exactly the bytes the
// writer laid out.
std::unique_ptr<CPyroParticleEmitter> ReadWhole(const std::vector<u8>& bytes, const IPyroRecordLinks* links = nullptr)
{
    // Uses EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The emitter is returned even after a failed read.
    auto e = std::make_unique<CPyroParticleEmitter>();
    s32 consumed = 0, size = 0;
    EXPECT_TRUE(ReadRecord(bytes, e.get(), links, &consumed, &size));
    // A field read under the wrong version shifts everything after it. Comparing the sizes catches
    // this even where the values checked happen to look right.
    EXPECT_EQ(consumed, size);
    return e;
}

std::string WithVersion(const char* version, const std::string& body)
{
    return std::string("<pyro version=\"") + version + "\">" + body + "</pyro>";
}

// Values differ from the defaults and from each other, so a check can tell a field that was read
// from one that was defaulted or copied. The grid is 3 by 4, so a copied row count shows as 3, and
// the two sets of size curves hold 2, 0.25, 1.5 and 20, 0.5, 3.
const char kGateEmitter[] = R"(
  <emitter name="gates" grid-x="3" grid-y="4" render-flag-a="1" render-flag-b="1"
           placement-angles="1 2 3" placement-position="4 5 6" plane-offset="7" plane-normal="0 1 0" plane-mode="2"
           direction-from-center="1" reference="42" sub-emitter-mode="1">
    <curve of="E15" value="5"/>
    <curve of="E16" value="7"/>
    <curve of="E17" value="9"/>
    <curve of="E1" value="3"/>
    <layer rotation-min="-5" rotation-max="5" random-mirror-u="1" max-particles="77" orbit3d="1">
      <curve of="L7" value="2"/><curve of="L17" value="0.25"/><curve of="L30" value="1.5"/>
      <curve of="L8" value="20"/><curve of="L18" value="0.5"/><curve of="L31" value="3"/>
      <curve of="L21" value="11"/>
      <curve of="L42" value="4"/><curve of="L44" value="6"/><curve of="L43" value="8"/>
    </layer>
  </emitter>)";
} // namespace

TEST(PyroEmitterRecord, FieldsFollowTheVersionGates)
{
    struct SCase
    {
        const char* version;
        std::function<void(const CPyroParticleEmitter&)> check;
    };
    // The versions mostly sit on either side of a layout change, such as 0x24FFF and 0x25000. Each
    // check confirms what has just appeared and, in several cases, that the next addition still
    // has its default.
    const SCase cases[] = {
        {"0x15000",
         [](const CPyroParticleEmitter& e)
         {
             // The text sets sub-emitter mode 1 and reference 42, but this version has neither, so
             // 0 and 100 remain. The row count repeats the column count, 3.
             EXPECT_EQ(e.m_SubEmitterMode, 0u);
             EXPECT_EQ(e.m_ReferenceValue, 100.0f);
             EXPECT_EQ(e.m_GridCountY, 3);
         }},
        {"0x24FFF",
         [](const CPyroParticleEmitter& e)
         {
             // Shape width doubled into height and depth, times untouched.
             for (s32 c : {E_SHAPE_WIDTH, E_SHAPE_HEIGHT, E_SHAPE_DEPTH})
             {
                 ASSERT_EQ(e.m_Curves[c].GetCount(), 1);
                 EXPECT_EQ(e.m_Curves[c].GetKey(0).Time, 0.0f);
                 // The width of 5 becomes 10 and serves all three dimensions; the height of 7 and
                 // the depth of 9 in the text play no part.
                 EXPECT_EQ(e.m_Curves[c].GetKey(0).Value, 10.0f);
             }
             EXPECT_EQ(e.m_ReferenceValue, 42.0f);
             EXPECT_EQ(e.m_SubEmitterMode, 1u);
             EXPECT_EQ(e.m_GridCountY, 3);
         }},
        {"0x25000",
         [](const CPyroParticleEmitter& e)
         {
             EXPECT_EQ(Value(e.m_Curves[E_SHAPE_WIDTH]), 5.0f);
             EXPECT_EQ(Value(e.m_Curves[E_SHAPE_HEIGHT]), 7.0f);
             // Width and height are now separate and no longer doubled, while depth still repeats
             // the width: 5, not the 9 in the text.
             EXPECT_EQ(Value(e.m_Curves[E_SHAPE_DEPTH]), 5.0f);
             EXPECT_EQ(e.m_GridCountY, 4);
             const CPyroParticleLayer& l = e.GetLayer(0);
             // The y size takes the first set of curves, 2, 0.25 and 1.5; from the next case on it
             // has its own 20, 0.5 and 3.
             EXPECT_EQ(Value(l.m_Curves[L_SIZE_Y]), 2.0f);
             EXPECT_EQ(Value(l.m_Curves[L_SIZE_Y_VAR]), 0.25f);
             EXPECT_EQ(Value(l.m_Curves[L_SIZE_Y_OVER_LIFE]), 1.5f);
         }},
        {"0x26FFF",
         [](const CPyroParticleEmitter& e)
         {
             const CPyroParticleLayer& l = e.GetLayer(0);
             EXPECT_EQ(Value(l.m_Curves[L_SIZE_Y]), 20.0f);
             EXPECT_EQ(Value(l.m_Curves[L_SIZE_Y_VAR]), 0.5f);
             EXPECT_EQ(Value(l.m_Curves[L_SIZE_Y_OVER_LIFE]), 3.0f);
             // The spare curve stays without keys and the rotation limits stay 0; both are read in
             // the next case.
             EXPECT_EQ(l.m_Curves[L_SPARE].GetCount(), 0);
             EXPECT_EQ(l.m_RotationMax, 0);
         }},
        {"0x27006",
         [](const CPyroParticleEmitter& e)
         {
             const CPyroParticleLayer& l = e.GetLayer(0);
             EXPECT_EQ(Value(l.m_Curves[L_SPARE]), 11.0f);
             EXPECT_EQ(l.m_RotationMin, -5);
             EXPECT_TRUE(l.m_RandomMirrorU);
             EXPECT_EQ(l.m_MaxParticles, 77);
             for (auto [c, v] :
                  {std::pair<s32, f32>{L_ORBIT_SHIFT, 0}, {L_ORBIT_SHIFT_OVER_LIFE, 1}, {L_ORBIT_SHIFT_VAR, 0}})
             {
                 // A missing orbit shift is filled with real one-key curves and not left empty. An
                 // empty curve evaluates to zero, which would be wrong for the over-life curve,
                 // whose default is 1.
                 ASSERT_EQ(l.m_Curves[c].GetCount(), 1);
                 EXPECT_EQ(l.m_Curves[c].GetKey(0).Time, 0.0f);
                 EXPECT_EQ(l.m_Curves[c].GetKey(0).Value, v);
             }
             EXPECT_FALSE(l.m_Orbit3D);
             EXPECT_EQ(Value(e.m_Curves[E_SHAPE_DEPTH]), 5.0f);
             EXPECT_FALSE(e.m_DirectionFromCenter);
         }},
        {"0x27007",
         [](const CPyroParticleEmitter& e)
         {
             const CPyroParticleLayer& l = e.GetLayer(0);
             EXPECT_EQ(Value(l.m_Curves[L_ORBIT_SHIFT]), 4.0f);
             EXPECT_EQ(Value(l.m_Curves[L_ORBIT_SHIFT_OVER_LIFE]), 6.0f);
             EXPECT_EQ(Value(l.m_Curves[L_ORBIT_SHIFT_VAR]), 8.0f);
             EXPECT_TRUE(l.m_Orbit3D);
             // Depth finally has its own curve, 9 instead of the copied width.
             EXPECT_EQ(Value(e.m_Curves[E_SHAPE_DEPTH]), 9.0f);
             EXPECT_TRUE(e.m_DirectionFromCenter);
             // The render flags come one version later and the placement position two later, so
             // both still have their defaults here.
             EXPECT_FALSE(e.m_RenderFlagA);
             EXPECT_EQ(e.m_PlacementPosition.x, 0.0f);
         }},
        {"0x27008",
         [](const CPyroParticleEmitter& e)
         {
             EXPECT_TRUE(e.m_RenderFlagA && e.m_RenderFlagB);
             EXPECT_EQ(e.m_PlacementAngles.z, 0.0f);
         }},
        {"0x27009",
         [](const CPyroParticleEmitter& e)
         {
             EXPECT_EQ(e.m_PlacementAngles.x, 1.0f);
             EXPECT_EQ(e.m_PlacementPosition.z, 6.0f);
             EXPECT_EQ(e.m_PlaneMode, 0u);
             // The plane is not read yet: mode 0 and the default normal (0, 0, 1) remain.
             EXPECT_EQ(e.m_PlaneNormal.z, 1.0f);
         }},
        {"0x2700A",
         [](const CPyroParticleEmitter& e)
         {
             EXPECT_EQ(e.m_PlaneOffset, 7.0f);
             EXPECT_EQ(e.m_PlaneNormal.y, 1.0f);
             // The default normal has z = 1, so a zero here shows that the whole vector was
             // replaced and not just its y.
             EXPECT_EQ(e.m_PlaneNormal.z, 0.0f);
             EXPECT_EQ(e.m_PlaneMode, 2u);
         }},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.version);
        // The same text is compiled afresh for each version, so the record writer has to follow
        // the same gates as the reader.
        std::unique_ptr<CPyroParticleEmitter> e = ReadWhole(CompileRecord(WithVersion(c.version, kGateEmitter)));
        ASSERT_EQ(e->GetNumLayers(), 1);
        EXPECT_STREQ(e->GetName(), "gates");
        // The read itself fills the current emission from the curve's value of 3; no step has run
        // yet.
        EXPECT_EQ(e->m_CurrentValues[V_EMISSION], 3.0f);
        c.check(*e);
    }
}

TEST(PyroEmitterRecord, OmittedFieldsKeepTheRecordDefaults)
{
    std::unique_ptr<CPyroParticleEmitter> e = ReadWhole(FixtureRecord("minimal"));
    EXPECT_STREQ(e->GetName(), "minimal");
    EXPECT_EQ(e->m_Tint[0], 1.0f);
    EXPECT_EQ(e->m_Tint[3], 1.0f);
    EXPECT_EQ(e->m_ReferenceValue, 100.0f);
    EXPECT_EQ(e->m_PlaneNormal.z, 1.0f);
    EXPECT_EQ(e->m_Properties[0], 0);
    ASSERT_EQ(e->GetNumLayers(), 1);
    EXPECT_EQ(e->GetLayer(0).m_Bitmap, nullptr);
    // An omitted curve has no keys at all, which differs from a curve with one key of value 0.
    EXPECT_EQ(e->GetLayer(0).m_Curves[L_LIFE].GetCount(), 0);
}

TEST(PyroEmitterRecord, TextsAreCutAndAnEmptyNameStaysNull)
{
    std::string properties(300, 'p');
    // The digits cover positions 250 to 259, so the cut at 255 falls inside them and the kept text
    // must end in "01234". A cut one character off would change the ending.
    properties.replace(250, 10, "0123456789");
    std::string material(40, 'm');
    std::unique_ptr<CPyroParticleEmitter> e = ReadWhole(CompileRecord(WithVersion(
        "0x28000", "<emitter properties=\"" + properties + "\" material=\"" + material + "\"><layer/></emitter>")));
    EXPECT_EQ(std::string(e->m_Properties), properties.substr(0, 255));
    EXPECT_EQ(std::string(e->m_MaterialName), material.substr(0, 31));
    EXPECT_EQ(e->GetName(), nullptr);
    // Copying must cope with the null name and not turn it into an empty string.
    CPyroParticleEmitter instance(*e);
    EXPECT_EQ(instance.GetName(), nullptr);
}

TEST(PyroEmitterRecord, LayerFlagWordSetsItsSwitches)
{
    struct SCase
    {
        const char* flags;
        bool burst, immortal, spinSign, orbitSign, sameSize;
    };
    // 0x17 is 0x10 + 0x04 + 0x02 + 0x01 and turns on the four switches together. 0x20 works the
    // other way round: the sizes count as the same when it is clear, so a flag word of 0 gives
    // true. 0x08 changes none of the five.
    for (const SCase& c :
         {SCase{"0x20", false, false, false, false, false}, SCase{"0", false, false, false, false, true},
          SCase{"0x17", true, true, true, true, true}, SCase{"0x08", false, false, false, false, true}})
    {
        std::unique_ptr<CPyroParticleEmitter> e = ReadWhole(CompileRecord(
            WithVersion("0x28000", std::string("<emitter name=\"f\"><layer flags=\"") + c.flags + "\"/></emitter>")));
        const CPyroParticleLayer& l = e->GetLayer(0);
        EXPECT_EQ(l.m_Burst, c.burst) << c.flags;
        EXPECT_EQ(l.m_Immortal, c.immortal) << c.flags;
        EXPECT_EQ(l.m_RandomSpinSign, c.spinSign) << c.flags;
        EXPECT_EQ(l.m_RandomOrbitSign, c.orbitSign) << c.flags;
        EXPECT_EQ(l.m_SameSizeXY, c.sameSize) << c.flags;
    }
}

TEST(PyroEmitterRecord, WholeEffectResolvesItsReferencesThroughTheLinks)
{
    CTestLinks links;
    std::unique_ptr<CPyroParticleEmitter> e = ReadWhole(FixtureRecord("full"), &links);
    EXPECT_STREQ(e->GetName(), "fire");
    EXPECT_EQ(e->m_Wind.x, 0.5f);
    EXPECT_EQ(e->m_Wind.z, 0.0f);
    EXPECT_EQ(e->m_Shape, 4u);
    EXPECT_TRUE(e->m_Emitter3D);
    EXPECT_STREQ(e->m_Properties, "DownScale SoftParticles");
    EXPECT_STREQ(e->m_MaterialName, "fire_mat");
    ASSERT_EQ(e->GetNumLayers(), 2);
    const CPyroParticleLayer& flames = e->GetLayer(0);
    EXPECT_EQ(flames.m_Bitmap, links.FindBitmap(1));
    // The scene is attached to the mesh list as a whole, while each entry below finds its own
    // instance by id.
    EXPECT_EQ(flames.m_Meshes.m_Scene, links.GetScene());
    ASSERT_EQ(flames.m_Meshes.m_Count, 2);
    EXPECT_EQ(flames.m_Meshes.m_Entries[0].m_Instance, links.FindMeshInstance(7));
    EXPECT_TRUE(flames.m_Meshes.m_Entries[0].m_RandomAxis);
    EXPECT_EQ(flames.m_Meshes.m_Entries[0].m_Scale, 0.5f);
    EXPECT_EQ(flames.m_Meshes.m_Entries[1].m_Instance, links.FindMeshInstance(8));
    // The total is the sum of the entry weights, 3 + 1.
    EXPECT_EQ(flames.m_Meshes.m_TotalWeight, 4);
    ASSERT_EQ(flames.m_Gradient.m_Count, 3);
    EXPECT_EQ(flames.m_Gradient.m_Keys[1].G, 0.5f);
    EXPECT_EQ(flames.m_Gradient.m_Repeat, 2);
    EXPECT_TRUE(flames.m_Gradient.m_RandomPick);
    // Aux4 comes before Aux3 in the file; checking both shows that they are not swapped.
    EXPECT_EQ(flames.m_Curves[L_SIZE_X].GetKey(0).Aux4, 4.0f);
    EXPECT_EQ(flames.m_Curves[L_SIZE_X].GetKey(0).Aux3, 3.0f);
    ASSERT_EQ(flames.m_NumSubEmitters, 1);
    const CPyroParticleEmitter& sparks = flames.m_SubEmitters[0];
    EXPECT_STREQ(sparks.GetName(), "sparks");
    // The sub-emitter keeps the address of the layer that holds it, so a layer must not move in
    // memory once its sub-emitters are read.
    EXPECT_EQ(sparks.m_ParentLayer, &flames);
    EXPECT_EQ(sparks.m_SubEmitterMode, 1u);
    ASSERT_EQ(sparks.GetNumLayers(), 1);
    EXPECT_STREQ(sparks.GetLayer(0).m_SubEmitters[0].GetName(), "embers");
    EXPECT_TRUE(e->UsesBitmap(links.FindBitmap(1)));
    EXPECT_FALSE(e->UsesBitmap(links.FindBitmap(2)));
}

TEST(PyroEmitterRecord, BitmapOfASubEmitterCountsAsUsed)
{
    CTestLinks links;
    std::unique_ptr<CPyroParticleEmitter> e = ReadWhole(
        CompileRecord(WithVersion("0x28000", "<emitter name=\"top\"><layer><emitter name=\"sub\"><layer bitmap=\"3\"/>"
                                             "</emitter></layer><layer bitmap=\"40\"/></emitter>")),
        &links);
    EXPECT_EQ(e->GetLayer(1).m_Bitmap, nullptr);
    EXPECT_TRUE(e->UsesBitmap(links.FindBitmap(3)));
    // A layer without a bitmap must not make null count as used, although the pointers would
    // compare equal.
    EXPECT_FALSE(e->UsesBitmap(nullptr));
    // Without links every reference is null.
    std::unique_ptr<CPyroParticleEmitter> bare = ReadWhole(FixtureRecord("full"));
    EXPECT_EQ(bare->GetLayer(0).m_Bitmap, nullptr);
    EXPECT_EQ(bare->GetLayer(0).m_Meshes.m_Entries[0].m_Instance, nullptr);
}

TEST(PyroEmitterInstance, DestroyedBeforeItsTemplateLeavesTheTemplateWhole)
{
    CTestLinks links;
    std::unique_ptr<CPyroParticleEmitter> t = ReadWhole(FixtureRecord("full"), &links);
    const CPyroParticleLayer& tl = t->GetLayer(0);
    {
        // The instances live in an inner scope, so they are destroyed while the template remains
        // to be checked afterwards.
        CPyroParticleEmitter instance(*t);
        EXPECT_STREQ(instance.GetName(), "fire");
        // The name has the same text at another address: the instance owns its copy, unlike the
        // curves, gradient keys and mesh entries, which it borrows.
        EXPECT_NE(instance.GetName(), t->GetName());
        EXPECT_EQ(instance.m_Template, t.get());
        EXPECT_TRUE(instance.m_IsCopy);
        EXPECT_TRUE(instance.m_Emitting && instance.m_EmitOnMove);
        ASSERT_EQ(instance.GetNumLayers(), 2);
        const CPyroParticleLayer& il = instance.GetLayer(0);
        EXPECT_EQ(il.m_Owner, &instance);
        EXPECT_TRUE(il.m_IsCopy);
        // The burst state belongs to the instance, so each copy starts with its burst still to
        // come.
        EXPECT_FALSE(il.m_BurstDone);
        EXPECT_TRUE(il.m_Gradient.m_Shared && il.m_Meshes.m_Shared);
        EXPECT_EQ(il.m_Gradient.m_Keys, tl.m_Gradient.m_Keys);
        EXPECT_EQ(il.m_Meshes.m_Entries, tl.m_Meshes.m_Entries);
        // The sub-emitter array is borrowed as well, so a change made through an instance would
        // reach the template and all its other instances.
        EXPECT_EQ(il.m_SubEmitters, tl.m_SubEmitters);
        EXPECT_EQ(il.m_Bitmap, tl.m_Bitmap);
        for (s32 c = 0; c < EMITTER_CURVE_COUNT; ++c)
            EXPECT_TRUE(instance.m_Curves[c].IsShared());
        // Five keys: the instance points at the template's array.
        EXPECT_EQ(instance.m_Curves[E_SHAPE_WIDTH].GetKeys(), t->m_Curves[E_SHAPE_WIDTH].GetKeys());
        EXPECT_EQ(instance.m_Curves[E_SHAPE_WIDTH].GetValue(3.5f), t->m_Curves[E_SHAPE_WIDTH].GetValue(3.5f));
        // An instance of an instance shares the same data.
        CPyroParticleEmitter second(instance);
        // The copy's keys lead straight to the template's array, not to storage inside the first
        // instance.
        EXPECT_EQ(second.m_Curves[E_SHAPE_WIDTH].GetKeys(), t->m_Curves[E_SHAPE_WIDTH].GetKeys());
    }
    EXPECT_STREQ(t->GetName(), "fire");
    // The template still owns its keys. Had an instance freed borrowed data, the values read from
    // here on would come from released memory.
    EXPECT_FALSE(t->m_Curves[E_SHAPE_WIDTH].IsShared());
    EXPECT_EQ(t->m_Curves[E_SHAPE_WIDTH].GetCount(), 5);
    EXPECT_EQ(t->m_Curves[E_SHAPE_WIDTH].GetValue(4.0f), 16.0f);
    EXPECT_EQ(tl.m_Gradient.m_Keys[2].R, 0.2f);
    EXPECT_EQ(tl.m_Meshes.m_Entries[0].m_Weight, 3);
    EXPECT_STREQ(tl.m_SubEmitters[0].GetName(), "sparks");
    EXPECT_FALSE(tl.m_IsCopy);
    EXPECT_EQ(t->GetLayer(1).m_Curves[L_VISIBILITY_OVER_LIFE].GetValue(0.5f), 1.0f);
}

TEST(PyroEmitterRecord, CountsFromTheFileAreCheckedBeforeAllocating)
{
    struct SCase
    {
        const char* fixture;
        const char* report;
    };
    // The reports are matched by part of their text. The request for 16000000000 bytes does not
    // fit in 32 bits, so the size has to be worked out in a wider type before it is checked. The
    // weight total of 2147483648 is one past the largest signed 32-bit value, so it is refused
    // before it can wrap to a negative number.
    const SCase cases[] = {
        {"mend_curve_keys", "Archive serialization error: Cannot read"},
        {"mend_curve_negative", "Invalid curve key count -1"},
        {"mend_layers", "Archive serialization error: Cannot read"},
        {"mend_gradient", "Archive serialization error: Cannot read 1000000008 bytes"},
        {"mend_meshes", "Archive serialization error: Cannot read 16000000000 bytes"},
        {"mend_sub_emitters", "Archive serialization error: Cannot read"},
        {"mend_name_length", "Archive serialization error: Cannot read 4294967280 bytes"},
        {"mend_nesting", "Pyro sub-emitters nest deeper than 16"},
        {"mend_grid_negative", "Invalid Pyro emitter grid -3 x 4"},
        {"mend_grid_cap", "Invalid Pyro emitter grid 100000 x 100000"},
        {"mend_mesh_weight_negative", "Invalid Pyro mesh weight -1"},
        {"mend_mesh_weight_total", "Invalid Pyro mesh weight 1 (total 2147483648)"},
    };
    for (const SCase& c : cases)
    {
        // A new recorder for each case, so that a report from an earlier fixture cannot satisfy a
        // later one.
        PyroTest::CReportRecorder reports;
        CPyroParticleEmitter e;
        EXPECT_FALSE(ReadRecord(FixtureRecord(c.fixture), &e)) << c.fixture;
        EXPECT_TRUE(reports.Saw(c.report)) << c.fixture << ": " << (reports.Get().empty() ? "" : reports.Get()[0]);
        // A refused read may leave the emitter partly filled. It must still be in a state that can
        // be copied and then destroyed, so its counts may not promise entries that were never
        // made.
        CPyroParticleEmitter instance(e);
    }
}

TEST(PyroEmitterRecord, SixteenNestedSubEmittersAreRead)
{
    std::unique_ptr<CPyroParticleEmitter> e = ReadWhole(FixtureRecord("nesting_deepest"));
    const CPyroParticleEmitter* level = e.get();
    s32 depth = 0;
    // Goes down through the first layer until one has no sub-emitter, counting the steps.
    while (level->GetLayer(0).m_NumSubEmitters == 1)
    {
        level = &level->GetLayer(0).m_SubEmitters[0];
        ++depth;
    }
    EXPECT_EQ(depth, PYRO_MAX_SUB_EMITTER_DEPTH);
    // The top emitter is not counted in the depth, so 16 nested levels end at the seventeenth
    // emitter. One level more is the nesting error among the refused fixtures.
    EXPECT_STREQ(level->GetName(), "level17");
}

TEST(PyroEmitterRecord, EveryCutOfARecordFails)
{
    const std::vector<u8> whole = FixtureRecord("full");
    PyroTest::CReportRecorder reports;
    // Stops one byte short of the full record, which would be read successfully. Every shorter
    // length from 4 up must fail, so a reader that treated a missing tail as defaults would be
    // caught.
    for (size_t size = 4; size < whole.size(); ++size)
    {
        std::vector<u8> cut(whole.begin(), whole.begin() + s64(size));
        CPyroParticleEmitter e;
        ASSERT_FALSE(ReadRecord(cut, &e)) << "cut at " << size;
        // Copies and destroys the emitter after each cut, so that a failure at any field, nested
        // ones included, has to leave pointers and counts that agree.
        CPyroParticleEmitter instance(e);
    }
}

TEST(PyroEmitterRecord, OldestVersionRecordReadsItsOwnLayout)
{
    std::unique_ptr<CPyroParticleEmitter> e = ReadWhole(FixtureRecord("old"));
    EXPECT_EQ(e->m_GridCountX, 6);
    // The old layout has one grid count, used for both directions.
    EXPECT_EQ(e->m_GridCountY, 6);
    EXPECT_EQ(Value(e->m_Curves[E_SHAPE_HEIGHT]), 10.0f);
    const CPyroParticleLayer& l = e->GetLayer(0);
    // The two sizes are marked as different here, and the y size has a value of its own, 3.
    EXPECT_FALSE(l.m_SameSizeXY);
    EXPECT_EQ(Value(l.m_Curves[L_SIZE_Y]), 3.0f);
    // Keys of this age hold only time and value, so the extra fields must be zero and not leftover
    // memory.
    EXPECT_EQ(l.m_Curves[L_SIZE_X].GetKey(0).Aux1, 0.0f);
}
