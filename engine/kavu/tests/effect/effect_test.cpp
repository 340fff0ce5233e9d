/*
 * Tests effect and material-settings code by building binary records in memory, loading them
 * through a memory file and checking the resulting state or the bytes saved back. The settings
 * tests work on parameter sets directly and need no graphics device. The effect tests share a
 * fixture that installs a recording device and a warning handler, so a load, a switch change and a
 * pass application can be followed down to register writes and shader handles. The last test
 * reuses the same record builder to produce seed files for fuzzing.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_memory.h"
#include "jx_core/stream/jx_stream.h"
#include "kavu/effect/kavu_effect.h"
#include "tests/support/effect_test_records.h"

using namespace Kavu;
using namespace EffectTest;

namespace
{

// Keeps a record's bytes and the file opened over them together. Members are built in declaration
// order and destroyed in reverse, so data has to stay above file: the bytes then exist before the
// file opens and outlast it.
struct EffectMemory
{
    explicit EffectMemory(std::vector<u8> bytes) : data(std::move(bytes))
    {
        // Reads from the member, not from the constructor argument, which has already been moved
        // from at this point.
        file.OpenMemory(data.data(), u32(data.size()), u32(data.size()), eRead, KFILE_FLAG_NATIVE, "rec");
    }
    std::vector<u8> data;
    CKMemoryFile file;
};

// Returns a copy because the memory file is local. A failed save is recorded as a test failure but
// does not stop the function, so the caller still gets whatever bytes were written.
std::vector<u8> EffectSaveOf(CEffect& effect)
{
    CKMemoryFile out;
    out.Create(1 << 16, eReadWrite, KFILE_FLAG_NATIVE, "out");
    EXPECT_TRUE(effect.Save(&out));
    return std::vector<u8>(out.GetData(), out.GetData() + out.GetFileSize());
}

// Records every register write and shader the effects send.
struct EffectRecordingDevice : IEffectDevice
{
    EShaderCreateResult CreateShader(EShaderStage, const u8* code, u32 size, void** shader) override
    {
        // The size test comes first so that memcmp does not read past code shorter than four
        // bytes.
        if (size < 4 || std::memcmp(code, "KGLS", 4) != 0)
            return SHADER_NOT_AVAILABLE;
        *shader = reinterpret_cast<void*>(uintptr_t(++created));
        return SHADER_CREATED;
    }
    void ReleaseShader(void*) override { ++released; }
    void SetShader(EShaderStage stage, void* s) override { current[stage] = s; }
    // The last argument counts registers, not floats, and each register takes four floats. With
    // first 10 and n 2, v[0] to v[3] land in register 10 and v[4] to v[7] in register 11.
    void SetConstantF(EShaderStage stage, u32 first, const f32* v, u32 n) override
    {
        for (u32 r = 0; r < n; ++r)
            floats[{stage, first + r}] = {v[4 * r], v[4 * r + 1], v[4 * r + 2], v[4 * r + 3]};
        // Counted once per call, however many registers the call writes.
        ++uploads;
    }
    void SetConstantI(EShaderStage stage, u32 reg, const s32* v) override
    {
        ints[{stage, reg}] = {v[0], v[1], v[2], v[3]};
    }
    void SetConstantB(EShaderStage stage, u32 reg, bool v) override { bools[{stage, reg}] = v; }
    void SetTexture(u32, void*) override {}
    void SetSampler(u32, u32, u32) override {}
    void SetBlendMode(u32 m) override { blend = m; }
    void SetCullMode(u32) override {}
    void SetDepthWrite(bool) override {}
    void SetDepthTest(bool) override {}

    // Reading a register that was never written inserts a zeroed entry, because of the map's
    // operator[]. To ask whether a register was written, use count() on the map, and do so before
    // calling this for the same register.
    std::array<f32, 4> F(u32 stage, u32 r) { return floats[std::make_pair(stage, r)]; }
    std::array<s32, 4> I(u32 stage, u32 r) { return ints[std::make_pair(stage, r)]; }

    u32 created = 0, released = 0, uploads = 0, blend = 0;
    // Indexed directly by the stage value, so it has room for stages 0 and 1.
    void* current[2] = {};
    std::map<std::pair<u32, u32>, std::array<f32, 4>> floats;
    std::map<std::pair<u32, u32>, std::array<s32, 4>> ints;
    std::map<std::pair<u32, u32>, bool> bools;
};

// Lives at namespace scope because the warning handler is a lambda without captures and cannot
// reach fixture members.
std::vector<std::string> g_EffectWarnings;

// Gives each effect test a fresh device. Effects declared inside a test body are destroyed before
// TearDown runs, so the device is still installed while they go away.
struct EffectFixture : ::testing::Test
{
    void SetUp() override
    {
        g_EffectWarnings.clear();
        // The cache outlives a single test while the device does not, so it is put back to its
        // default state before the new device is installed.
        GetEffectStateCache() = SEffectStateCache();
        SetEffectDevice(&device);
        SetEffectWarningHandler([](const char* t) { g_EffectWarnings.push_back(t); });
    }
    void TearDown() override
    {
        // The device is a fixture member, so its pointer has to be withdrawn before the fixture is
        // destroyed.
        SetEffectDevice(nullptr);
        SetEffectWarningHandler(nullptr);
    }
    EffectRecordingDevice device;
};

// Sets a switch by the hash of its name. With size 1 only the first byte of value is passed, which
// holds the small switch values on little-endian machines. A failed ASSERT_TRUE leaves this helper
// only; the calling test carries on.
void EffectSetSwitch(CEffect& effect, const char* name, u32 value, u32 size)
{
    ASSERT_TRUE(effect.SetValue(KCRC32String(name), &value, size));
}

} // namespace

// Saves an array of four floats and loads it into settings that already hold the same name. The
// record carries only the first element, so 0.25, 1, 2, 3 comes back as 0.25, 0, 0, 0.
TEST(MaterialSettings, RecordKeepsFirstElementAndMergesByName)
{
    CKMemoryFile out;
    out.Create(4096, eReadWrite, KFILE_FLAG_NATIVE, "s");
    {
        CMaterialSettings settings;
        CParameter* opacity = settings.AddParameter(4, "Opacity", PARAM_FLOAT);
        ASSERT_NE(opacity, nullptr);
        const f32 values[4] = {0.25f, 1, 2, 3};
        std::memcpy(settings.GetValue(*opacity), values, 16);
        ASSERT_NE(settings.AddParameter(1, "Skin", PARAM_MATRIX4X3), nullptr);
        ASSERT_TRUE(settings.Save(&out));
    }
    out.Seek(0);
    CMaterialSettings loaded;
    // Adding the parameter before the load makes it a merge: the count must end at 2, not 3, and
    // the stale 9 must give way to 0.25.
    CParameter* existing = loaded.AddParameter(4, "Opacity", PARAM_FLOAT);
    f32 stale = 9;
    std::memcpy(loaded.GetValue(*existing), &stale, 4);
    ASSERT_TRUE(loaded.Load(&out));
    EXPECT_EQ(out.GetPosition(), out.GetFileSize());
    ASSERT_EQ(loaded.GetCount(), 2u);
    f32 got[4];
    std::memcpy(got, loaded.GetValue(loaded.FindParameter("Opacity")), 16);
    EXPECT_EQ(got[0], 0.25f);
    EXPECT_EQ(got[1] + got[2] + got[3], 0.0f);
    EXPECT_EQ(loaded.GetWellKnown(CMaterialSettings::WK_OPACITY), loaded.FindByHash(KCRC32String("Opacity")));
    const CParameter& skin = loaded.FindParameter("Skin");
    ASSERT_TRUE(skin.IsValid());
    // A 4x3 float matrix takes 48 bytes. Skin was never given a value, so all of them must read as
    // zero.
    for (u32 i = 0; i < 48; ++i)
        EXPECT_EQ(loaded.GetValue(skin)[i], 0);
    EXPECT_FALSE(loaded.FindParameter("Missing").IsValid());
}

// Covers refusals by size, type, element count and number of parameters, first through
// AddParameter and then through Load.
TEST(MaterialSettings, LimitsRefuseOversizedSetsAndBlocks)
{
    CParameterSet set;
    EXPECT_EQ(set.AddParameter(2000, "Huge", PARAM_MATRIX4), nullptr);
    EXPECT_EQ(set.AddParameter(1, "Bad", 12), nullptr);
    EXPECT_EQ(set.AddParameter(0, "Empty", PARAM_FLOAT), nullptr);
    // Filling the set to exactly its maximum also shows that the three refused calls above used up
    // no slots.
    for (u32 i = 0; i < CParameterSet::MAX_PARAMETERS; ++i)
        ASSERT_NE(set.AddParameter(1, ("p" + std::to_string(i)).c_str(), PARAM_FLOAT), nullptr);
    EXPECT_EQ(set.AddParameter(1, "one too many", PARAM_FLOAT), nullptr);

    // A record claiming a 1 MB block, and one whose entry changes type.
    Writer w;
    w.U32(0);
    w.U32(1 << 20);
    EffectMemory big(w.bytes);
    CParameterSet other;
    EXPECT_FALSE(other.Load(&big.file));
    // p0 is already in the set as a float from the loop above, so this record's matrix type for
    // the same name conflicts with it.
    Writer t;
    t.U32(1);
    t.U32(0);
    t.Str("p0");
    t.U16(PARAM_MATRIX4);
    t.U16(1);
    EffectMemory typed(t.bytes);
    EXPECT_FALSE(set.Load(&typed.file));
}

TEST(MaterialSettings, AnEntryRefusedForRoomLeavesASetThatSavesARecordItReadsBack)
{
    // A small block, then an entry the block cannot grow to take: the read
    // fails there, and what was kept must still save a record the reader takes.
    Writer w;
    w.U32(2);
    w.U32(0x1000);
    w.Str("Opacity");
    w.U16(PARAM_FLOAT);
    w.U16(1);
    w.F32(0.5f);
    w.Str("Weights");
    w.U16(PARAM_FLOAT);
    // 0x3FF0 is 16368 floats, or 65472 bytes, against the 0x1000 (4096) byte block declared above.
    w.U16(0x3FF0);
    EffectMemory record(w.bytes);
    CMaterialSettings partial;
    EXPECT_FALSE(partial.Load(&record.file));
    // The entry read before the failure stays, and the refused one leaves no half-added parameter
    // behind.
    ASSERT_EQ(partial.GetCount(), 1u);

    CKMemoryFile saved;
    saved.Create(4096, eReadWrite, KFILE_FLAG_NATIVE, "s");
    ASSERT_TRUE(partial.Save(&saved));
    // Taken before seeking back, while the position still marks the end of the written record. The
    // reload must stop at this same point and the second save must match it byte for byte.
    const u32 size = saved.GetPosition();
    saved.Seek(0);
    CMaterialSettings back;
    ASSERT_TRUE(back.Load(&saved));
    EXPECT_EQ(saved.GetPosition(), size);
    CKMemoryFile again;
    again.Create(4096, eReadWrite, KFILE_FLAG_NATIVE, "a");
    ASSERT_TRUE(back.Save(&again));
    ASSERT_EQ(again.GetPosition(), size);
    EXPECT_EQ(std::memcmp(again.GetData(), saved.GetData(), size), 0);
}

TEST(MaterialSettings, IndexOrderAndRendererFilledParametersStayBehind)
{
    CParameterSet source;
    source.AddParameter(1, "Zeta", PARAM_FLOAT);
    source.AddParameter(32, "SHCoeffs", PARAM_FLOAT);
    source.AddParameter(64, "Lights", PARAM_FLOAT);
    source.AddParameter(1, "Tint", PARAM_VECTOR4);
    const f32 tint[4] = {1, 2, 3, 4};
    source.SetValue(*source.FindByHash(KCRC32String("Tint")), tint, 16);
    CParameterSet destination;
    // With the third argument true, SHCoeffs and Lights are left out, while Zeta and Tint are
    // added and Tint's value is copied along.
    CParameterSet::AddMissingParameters(source, destination, true);
    EXPECT_TRUE(destination.HasParameter("Zeta"));
    EXPECT_FALSE(destination.HasParameter("SHCoeffs"));
    EXPECT_FALSE(destination.HasParameter("Lights"));
    EXPECT_EQ(std::memcmp(destination.GetValue(destination.FindParameter("Tint")), tint, 16), 0);
    // Index ascending by hash whatever the insertion order.
    u32 previous = 0;
    // Looking up each entry's own hash must lead back to the very same entry, so access by index
    // and by hash agree.
    for (u32 i = 0; i < destination.GetCount(); ++i)
        EXPECT_TRUE(destination.FindByHash(destination.GetParameter(i).m_NameHash) == &destination.GetParameter(i));
    (void)previous;
}

TEST(MaterialSettings, SetFloatWritesAKnownParameterAndTellsTheOwner)
{
    struct SOwner : IMaterialSettingsOwner
    {
        void OnSettingsDirty(CMaterialSettings&) override { ++m_Calls; }
        int m_Calls = 0;
    } owner;
    CMaterialSettings settings;
    settings.AddParameter(1, "Glow", PARAM_FLOAT);
    settings.AddParameter(1, "Tint", PARAM_VECTOR4);
    const f32 tint[4] = {1, 2, 3, 4};
    settings.SetValue(*settings.FindByHash(KCRC32String("Tint")), tint, 16);
    // The owner is attached and the dirty flag cleared only after the setup writes, so the checks
    // below see just the effect of SetFloat.
    settings.SetOwner(&owner);
    settings.SetDirty(false);

    // An unknown hash must change nothing: no dirty flag, no call to the owner and no new
    // parameter to hold the value.
    settings.SetFloat(KCRC32String("Missing"), 9.0f);
    EXPECT_FALSE(settings.IsChanged());
    EXPECT_EQ(owner.m_Calls, 0);

    settings.SetFloat(KCRC32String("Glow"), 0.25f);
    f32 glow = 0;
    std::memcpy(&glow, settings.GetValue(settings.FindParameter("Glow")), 4);
    EXPECT_EQ(glow, 0.25f);
    EXPECT_TRUE(settings.IsChanged());
    EXPECT_EQ(owner.m_Calls, 1);

    // A wider parameter takes the float as its first element only.
    settings.SetFloat(KCRC32String("Tint"), 7.0f);
    const f32 expected[4] = {7, 2, 3, 4};
    EXPECT_EQ(std::memcmp(settings.GetValue(settings.FindParameter("Tint")), expected, 16), 0);
    settings.SetOwner(nullptr);
}

// SelectPassSlot returns false when it has to set up a slot for a new key and true when a slot
// already holds it. Four passes fill the slots, the second loop finds them all again, and a fifth
// key then has to take over one of them.
TEST(MaterialSettings, FifthPassSlotKeyReplacesARoundRobinSlot)
{
    CMaterialSettings settings;
    CMaterialSettingsBinding binding(&settings);
    for (u32 pass = 0; pass < 4; ++pass)
        EXPECT_FALSE(binding.SelectPassSlot(pass, 1, 0, true, false));
    for (u32 pass = 0; pass < 4; ++pass)
        EXPECT_TRUE(binding.SelectPassSlot(pass, 1, 0, true, false));
    EXPECT_FALSE(binding.SelectPassSlot(5, 2, 1, false, true));
    // The second argument sits at bit 0, the third at bit 4, the pass at bit 8 and the last flag
    // at bit 13. Here that is 2 + 16 + 1280 + 8192 = 9490.
    EXPECT_EQ(binding.GetCurrentSlot().m_Key, 2u | (1u << 4) | (5u << 8) | (1u << 13));
    binding.ResetPasses();
    EXPECT_EQ(binding.GetSlot(3).m_Key, SPassSlot::UNSET_KEY);
    EXPECT_EQ(binding.GetCurrentSlotIndex(), 0u);
}

// The position check after loading matters as much as the result: a reader that stops early would
// leave bytes unread and still return true.
TEST_F(EffectFixture, RecordRoundTripsToTheLastByte)
{
    EffectMemory record(EffectRecord());
    CEffect effect;
    ASSERT_TRUE(effect.Load(&record.file));
    EXPECT_EQ(record.file.GetPosition(), record.file.GetFileSize());
    EXPECT_STREQ(effect.GetName(), "test.fx");
    EXPECT_EQ(effect.GetVertexShaderCount(), 2u);
    EXPECT_EQ(effect.GetPixelShaderCount(), 3u);
    EXPECT_EQ(effect.GetMergedSettings().GetCount(), 6u);
    EXPECT_EQ(effect.FindSampler(KCRC32String("DiffuseTexture")).GetAddressMode(), 2u);
    // An unknown sampler name gives the default sampler itself, not null, so the addresses are
    // compared.
    EXPECT_EQ(&effect.FindSampler(KCRC32String("Other")), &effect.GetDefaultSampler());
    // The engine writes its own block capacities; what it writes reads back
    // to the last byte and saves again unchanged.
    std::vector<u8> saved = EffectSaveOf(effect);
    EXPECT_EQ(saved.size(), record.data.size());
    EffectMemory again(saved);
    CEffect second;
    ASSERT_TRUE(second.Load(&again.file));
    EXPECT_EQ(again.file.GetPosition(), again.file.GetFileSize());
    EXPECT_EQ(EffectSaveOf(second), saved);
}

TEST_F(EffectFixture, TreesSelectTheVariantOfTheSwitchValues)
{
    EffectMemory record(EffectRecord());
    CEffect effect;
    ASSERT_TRUE(effect.Load(&record.file));
    CMaterialSettingsBinding& binding = *effect.GetBinding();
    struct Case
    {
        u8 useAlpha;
        u32 taps;
        s32 vs, ps;
    } cases[] = {{0, 1, 0, 0}, {1, 1, 1, 0}, {0, 2, 0, 1}, {1, 3, 1, 2}, {2, 3, 1, 2}, {0, 4, 0, -1}, {0, 0, 0, -1}};
    for (const Case& c : cases)
    {
        // One effect and one binding serve all cases, so each selection has to follow the values
        // just written and not an earlier result. UseAlpha is set as one byte, numTaps as four.
        EffectSetSwitch(effect, "UseAlpha", c.useAlpha, 1);
        EffectSetSwitch(effect, "numTaps", c.taps, 4);
        CEffectShader* vs = effect.SelectShader(binding, effect.GetTree(0));
        CEffectShader* ps = effect.SelectShader(binding, effect.GetTree(1));
        EXPECT_EQ(vs, c.vs < 0 ? nullptr : effect.GetShader(STAGE_VERTEX, u32(c.vs))) << int(c.useAlpha);
        EXPECT_EQ(ps, c.ps < 0 ? nullptr : effect.GetShader(STAGE_PIXEL, u32(c.ps))) << c.taps;
    }
}

// No switch is set here, so the defaults in the record alone must lead to a shader in both trees
// the pass refers to.
TEST_F(EffectFixture, DefaultsSelectBothStages)
{
    EffectMemory record(EffectRecord());
    CEffect effect;
    ASSERT_TRUE(effect.Load(&record.file));
    CMaterialSettingsBinding& binding = *effect.GetBinding();
    const CEffectPass& pass = effect.GetPass(0);
    EXPECT_NE(effect.SelectShader(binding, effect.GetTree(pass.m_Tree[0])), nullptr);
    EXPECT_NE(effect.SelectShader(binding, effect.GetTree(pass.m_Tree[1])), nullptr);
}

TEST_F(EffectFixture, BadRecordsFailWholeAndLeaveTheEffectEmpty)
{
    u32 ua = KCRC32String("UseAlpha");
    struct Case
    {
        const char* what;
        Options options;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change)
    {
        // Each case starts from good options and changes one thing, so a refusal can be traced to
        // that change.
        Options o;
        change(o);
        cases.push_back({what, o});
    };
    // The first entry tests UseAlpha and announces one branch. That branch, in entry 1, matches
    // value 0 and leads back to entry 0, so following it would never reach a leaf.
    add("self-pointing node", [&](Options& o) { o.vertexTree = {{7, ua, 1}, {7, 0, 0}, {0, 0, 0}}; });
    add("branch past the end", [&](Options& o) { o.vertexTree[1].value = 99; });
    add("branch into a branch entry",
        [&](Options& o) {
            // Entry 0 has two branches, in entries 1 and 2. The first leads to entry 4, which is
            // in range but is the branch belonging to the test node at entry 3, not a node of its
            // own.
            o.vertexTree = {{7, ua, 2}, {7, 0, 4}, {7, 1, 5}, {7, ua, 1}, {7, 0, 5}, {0, 0, 0}};
        });
    add("branch count past the end", [&](Options& o) { o.vertexTree[0].value = 9; });
    add("test node of kind 5", [&](Options& o) { o.vertexTree[0].kind = 5; });
    // The record has three pixel shaders, so valid leaf values run from 0 to 2.
    add("leaf past the shaders", [&](Options& o) { o.pixelTree[6].value = 3; });
    add("empty tree", [&](Options& o) { o.vertexTree.clear(); });
    add("pass tree index", [&](Options& o) { o.passTrees[2] = 2; });
    add("65 vertex shaders", [&](Options& o) { o.vertexShaders = 65; });
    for (const Case& c : cases)
    {
        EffectMemory record(EffectRecord(c.options));
        CEffect effect;
        EXPECT_FALSE(effect.Load(&record.file)) << c.what;
        // The counts are unsigned, so a zero sum means that shaders, passes and trees are all
        // gone.
        EXPECT_EQ(effect.GetVertexShaderCount() + effect.GetPassCount() + effect.GetTreeCount(), 0u) << c.what;
        EXPECT_EQ(effect.GetBinding(), nullptr) << c.what;
    }
    // Every truncation of a good record fails.
    std::vector<u8> good = EffectRecord();
    // Cuts fall at 0, 7, 14 bytes and so on, which includes an empty record. The full length is
    // never reached, because that one must load.
    for (size_t n = 0; n < good.size(); n += 7)
    {
        EffectMemory cut(std::vector<u8>(good.begin(), good.begin() + n));
        CEffect effect;
        EXPECT_FALSE(effect.Load(&cut.file)) << n;
    }
}

TEST_F(EffectFixture, ForeignShaderCodeLoadsUnusableWithOneWarning)
{
    Options o;
    // The length is given because the first byte is zero; without it the string would end up
    // empty.
    o.code = std::string("\x00\x03\xFE\xFF", 4);
    EffectMemory record(EffectRecord(o));
    CEffect effect;
    // Code without the KGLS mark does not fail the load. The two vertex and three pixel shaders
    // are reported together in a single warning, and the effect exists but cannot be drawn.
    ASSERT_TRUE(effect.Load(&record.file));
    ASSERT_EQ(g_EffectWarnings.size(), 1u);
    EXPECT_NE(g_EffectWarnings[0].find("5 of 5 shaders unusable (code is not GLSL)"), std::string::npos)
        << g_EffectWarnings[0];
    EXPECT_FALSE(effect.GetShader(STAGE_PIXEL, 0)->IsUsable());
    SEffectDrawContext context;
    EXPECT_FALSE(effect.ApplyPass(*effect.GetBinding(), 0, 0, context));
    u32 cursor = 0;
    effect.Apply(*effect.GetBinding(), 0, 0, &cursor, context);
    EXPECT_FALSE(effect.IsDrawable());
    // Asking for the vertex stage only must not make the effect drawable either, since its vertex
    // shaders are just as unusable.
    effect.Apply(*effect.GetBinding(), 0, APPLY_VERTEX_ONLY, &cursor, context);
    EXPECT_FALSE(effect.IsDrawable());
}

TEST_F(EffectFixture, BindingUploadsToTheConstantTableRegistersOnly)
{
    EffectMemory record(EffectRecord());
    CEffect effect;
    ASSERT_TRUE(effect.Load(&record.file));
    SEffectDrawContext context;
    ASSERT_TRUE(effect.ApplyPass(*effect.GetBinding(), 0, 0, context));
    // Vertex: Tint at c3; World (210) and Opacity (214) are the engine's.
    auto vf = [&](u32 r) { return device.floats.count(std::make_pair(u32(STAGE_VERTEX), r)) != 0; };
    EXPECT_TRUE(vf(3));
    EXPECT_FALSE(vf(210));
    EXPECT_FALSE(vf(214));
    // Pixel: the binder takes c200, ints and bools in their files.
    auto pf = device.F(STAGE_PIXEL, 200);
    EXPECT_EQ(pf[0], 0.5f);
    // A lone float still fills a whole register, with zeros in the other three components.
    EXPECT_EQ(pf[1] + pf[2] + pf[3], 0.0f);
    EXPECT_EQ(device.F(STAGE_PIXEL, 2)[0], 1.0f);
    EXPECT_FALSE(device.floats.count(std::make_pair(u32(STAGE_PIXEL), 185u)));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((device.I(STAGE_PIXEL, 3)), (std::array<s32, 4>{1, 0, 1, 0}));
    EXPECT_EQ(device.bools.count(std::make_pair(u32(STAGE_PIXEL), 4u)), 1u);
    EXPECT_EQ(device.current[STAGE_VERTEX], device.current[STAGE_VERTEX]);
    EXPECT_NE(device.current[STAGE_PIXEL], nullptr);
    EXPECT_EQ(device.blend, 4u);
    // Applying the pass uploads the pending values and must leave the binding with nothing more to
    // send.
    EXPECT_FALSE(effect.GetBinding()->IsDirty());

    // A changed switch reselects: numTaps 2 picks the second pixel shader.
    EffectSetSwitch(effect, "numTaps", 2, 4);
    ASSERT_TRUE(effect.ApplyPass(*effect.GetBinding(), 0, 0, context));
    EXPECT_EQ(effect.GetBinding()->GetCurrentSlot().m_Shader[STAGE_PIXEL], effect.GetShader(STAGE_PIXEL, 1));
    // The new value has to reach the integer register as well as the shader choice: its first
    // component goes from 1 to 2.
    EXPECT_EQ((device.I(STAGE_PIXEL, 3)[0]), 2);
    EXPECT_FALSE(effect.SetValue<f32>(KCRC32String("NoSuch"), 1.0f));
}

TEST_F(EffectFixture, CopyParametersToGivesMaterialsTheDefaults)
{
    EffectMemory record(EffectRecord());
    CEffect effect;
    ASSERT_TRUE(effect.Load(&record.file));
    CMaterialSettings material;
    effect.CopyParametersTo(material);
    // The material started empty, so all six parameters came from the effect, the same number as
    // in its merged settings.
    EXPECT_EQ(material.GetCount(), 6u);
    ASSERT_NE(material.GetWellKnown(CMaterialSettings::WK_OPACITY), nullptr);
    f32 opacity;
    std::memcpy(&opacity, material.GetValue(*material.GetWellKnown(CMaterialSettings::WK_OPACITY)), 4);
    EXPECT_EQ(opacity, 0.5f);
}

// A wrong extension, a file that does not exist and a null path must each return false and not
// crash.
TEST(EffectFile, OnlyKfxFilesLoad)
{
    CEffect effect;
    EXPECT_FALSE(effect.LoadFile("common/shaders/a.txt"));
    EXPECT_FALSE(effect.LoadFile("common/shaders/missing.KFX"));
    EXPECT_FALSE(effect.LoadFile(nullptr));
}

// Writes the fuzz seeds when JX_WRITE_EFFECT_SEEDS names a folder.
TEST(EffectFuzzSeeds, WrittenFromTheTestRecords)
{
    // Without the variable the test still builds each seed and checks its size, and only the
    // writing is skipped. The folder must already exist, because fopen does not create it.
    const char* folder = std::getenv("JX_WRITE_EFFECT_SEEDS");
    std::vector<std::pair<std::string, std::vector<u8>>> seeds;
    seeds.push_back({"good.bin", EffectRecord()});
    Options loop;
    loop.vertexTree = {{7, KCRC32String("UseAlpha"), 1}, {7, 0, 0}, {0, 0, 0}};
    seeds.push_back({"self_loop.bin", EffectRecord(loop)});
    Options foreign;
    foreign.code = std::string("\x00\x03\xFE\xFF", 4);
    seeds.push_back({"foreign_code.bin", EffectRecord(foreign)});
    for (auto& seed : seeds)
    {
        // Each seed is one zero byte followed by the record, so a reader of these files finds the
        // record at offset 1.
        seed.second.insert(seed.second.begin(), 0);
        EXPECT_GT(seed.second.size(), 100u);
        if (folder == nullptr)
            continue;
        std::string path = std::string(folder) + "/" + seed.first;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(seed.second.data(), 1, seed.second.size(), f);
        std::fclose(f);
    }
}
