/*
 * Reads a shader's constant table and code, creates the device shader, and moves parameter values
 * from a settings block into device registers. Load comes first and builds the hash index that the
 * lookups use. BindEffectParameters then matches settings parameters to constants once and stores
 * the pairs by group in a bind table, which ApplyConstants walks to upload the current values. The
 * shaders share one global device; without it loading still works, but nothing is created or sent.
 */
#include "kavu/effect/kavu_effect_shader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"
#include "jx_core/string/jx_string.h"
#include "kavu/effect/kavu_effect.h"
#include "kavu/effect/kavu_material_settings.h"

namespace Kavu
{

namespace
{

// Not owned here. It should stay set until the last shader is gone, since the destructor releases
// its handle through it.
IEffectDevice* g_Device = nullptr;
EffectWarningHandler g_Warning = nullptr;

constexpr u32 kMaxNameLength = 255;
constexpr u32 kMaxConstants = 4096;
// Name length, type, register count, element count, three registers.
constexpr u32 kMinConstantBytes = 4 + 1 + 1 + 1 + 6;
constexpr u32 kVertexFloatRegisters = 256;
constexpr u32 kShaderPixelFloatRegisters = 224;
constexpr u32 kIntBoolRegisters = 16;
constexpr u32 kSamplers = 16;
// The engine sets these vertex registers itself.
constexpr s32 kEngineFirst = 185;
constexpr s32 kEngineLast = 223;

// The order must follow EWellKnown, because Load stores the constant found for entry i in
// m_WellKnown[i].
const char* const kWellKnownConstants[CEffectShader::WK_COUNT] = {"CascadeShadowMap",  "DiffuseTexture", "SHCoeffs",
                                                                  "DominantInfo",      "ShadowInfo",     "Lights",
                                                                  "ProjectedTextures", "SpotProjectors"};

// The range test relies on PARAM_FLOAT to PARAM_VECTOR4 being consecutive in the enum, with only
// float types between them.
bool IsFloatType(u32 type)
{
    return (type >= PARAM_FLOAT && type <= PARAM_VECTOR4) || type == PARAM_MATRIX4;
}

bool ReadName(CKStream* stream, CKName* name)
{
    // Room for 255 characters and the closing zero.
    char buffer[kMaxNameLength + 1];
    if (!KStreamReadString(stream, buffer, sizeof buffer))
    {
        return false;
    }
    name->Set(buffer);
    return true;
}

} // namespace

void SetEffectDevice(IEffectDevice* device)
{
    g_Device = device;
}

IEffectDevice* GetEffectDevice()
{
    return g_Device;
}

void SetEffectWarningHandler(EffectWarningHandler handler)
{
    g_Warning = handler;
}

// An installed handler replaces the output to stderr; the text does not go to both.
void EffectWarning(const char* text)
{
    if (g_Warning != nullptr)
    {
        g_Warning(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text);
}

CEffectShader::~CEffectShader()
{
    if (m_DeviceShader != nullptr && g_Device != nullptr)
    {
        g_Device->ReleaseShader(m_DeviceShader);
    }
}

// Binary search, valid only while m_Index is sorted by hash. Returns null for an unknown hash.
const SEffectConstant* CEffectShader::FindConstant(u32 hash) const
{
    auto at = std::lower_bound(m_Index.begin(), m_Index.end(), hash,
                               [](const std::pair<u32, SEffectConstant*>& e, u32 h) { return e.first < h; });
    return at != m_Index.end() && at->first == hash ? at->second : nullptr;
}

// Checks the whole span, not just the first register. In a pixel shader, 4 registers from 220 end
// at 224 and pass, while 4 from 221 reach 225 and are refused. A register of -1 means absent and
// passes.
bool CEffectShader::CheckRegisters(const SEffectConstant& c) const
{
    // 255 marks a constant that lives in a buffer. It has no register numbers to check.
    if (c.m_RegisterCount == 255)
    {
        return true;
    }
    u32 floats = m_Stage == STAGE_VERTEX ? kVertexFloatRegisters : kShaderPixelFloatRegisters;
    if (c.m_Type == PARAM_TEXTURE)
    {
        // A texture keeps its sampler unit in the float slot, so that slot is held to the sampler
        // limit instead.
        floats = kSamplers;
    }
    s32 f = c.m_Register[REGSET_FLOAT];
    // A count of 0 is still checked as one register.
    u32 span = std::max<u32>(c.m_RegisterCount, 1);
    if (f < -1 || (f >= 0 && u32(f) + span > floats))
    {
        return false;
    }
    for (u32 set : {u32(REGSET_BOOL), u32(REGSET_INT)})
    {
        s32 r = c.m_Register[set];
        if (r < -1 || (r >= 0 && u32(r) + span > kIntBoolRegisters))
        {
            return false;
        }
    }
    return true;
}

// Reads one entry and either adds it or merges it into the constant of the same name. A false
// return makes Load fail as well.
bool CEffectShader::ReadConstant(CKStream* stream)
{
    auto c = std::make_unique<SEffectConstant>();
    if (!ReadName(stream, &c->m_Name) || !KStreamReadU8(stream, &c->m_Type) ||
        !KStreamReadU8(stream, &c->m_RegisterCount) || !KStreamReadU8(stream, &c->m_ElementCount))
    {
        return false;
    }
    if (c->m_RegisterCount == 255)
    {
        if (!KStreamReadS16(stream, &c->m_BufferIndex) || !KStreamReadS32(stream, &c->m_Offset) ||
            !KStreamReadS32(stream, &c->m_Size))
        {
            return false;
        }
    }
    else
    {
        for (s16& r : c->m_Register)
        {
            if (!KStreamReadS16(stream, &r))
            {
                return false;
            }
        }
    }
    if (GetParameterTypeSize(c->m_Type) < 0 || !CheckRegisters(*c))
    {
        return false;
    }
    c->m_Hash = c->m_Name.GetHash();
    // Merging keeps the first entry's type and element count. If the first gives float register 10
    // and a repeat gives only bool register 3, the constant ends up with both, and with the
    // register count of the repeat.
    if (SEffectConstant* known = const_cast<SEffectConstant*>(FindConstant(c->m_Hash)))
    {
        for (u32 set = 0; set < 3; ++set)
        {
            // An absent register must not wipe out one that an earlier entry gave. Buffer entries
            // leave all three at -1, so this loop does nothing for them.
            if (c->m_Register[set] >= 0)
            {
                known->m_Register[set] = c->m_Register[set];
                known->m_RegisterCount = c->m_RegisterCount;
            }
        }
        if (c->m_RegisterCount == 255)
        {
            known->m_BufferIndex = c->m_BufferIndex;
            known->m_Offset = c->m_Offset;
            known->m_Size = c->m_Size;
        }
        return true;
    }
    // Inserting at the lower bound keeps the index sorted for FindConstant, which the next entry
    // already uses.
    auto at = std::lower_bound(m_Index.begin(), m_Index.end(), c->m_Hash,
                               [](const std::pair<u32, SEffectConstant*>& e, u32 h) { return e.first < h; });
    // The raw pointer stays good when m_Constants grows, since the vector moves only the
    // unique_ptrs. It has to be taken before c is moved from on the next line.
    m_Index.insert(at, {c->m_Hash, c.get()});
    m_Constants.push_back(std::move(c));
    return true;
}

bool CEffectShader::Load(CKStream* stream)
{
    u32 count;
    u32 codeSize;
    // Each constant takes at least 13 bytes, so a count of 100 needs 1300 bytes left in the
    // stream. The u64 product cannot wrap, and a false count is refused before any entry is read.
    if (!ReadName(stream, &m_Group) || !KStreamReadU32(stream, &count) || count > kMaxConstants ||
        u64(count) * kMinConstantBytes > KStreamKnownRemaining(stream))
    {
        return false;
    }
    m_GroupHash = KCRC32String(m_Group.GetText());
    for (u32 i = 0; i < count; ++i)
    {
        if (!ReadConstant(stream))
        {
            return false;
        }
    }
    // The size is checked before the resize, so a bad value cannot cause a huge allocation; 64 MiB
    // is the upper limit.
    if (!KStreamReadU32(stream, &codeSize) || codeSize > KStreamKnownRemaining(stream) || codeSize > (64u << 20))
    {
        return false;
    }
    m_Code.resize(codeSize);
    if (codeSize != 0 && !stream->Read(m_Code.data(), codeSize))
    {
        return false;
    }
    for (u32 i = 0; i < WK_COUNT; ++i)
    {
        // Looked up once the table is complete, so drawing code gets these without a search. Names
        // the shader lacks stay null. This relies on KCRC32String and CKName giving the same hash
        // for a name.
        m_WellKnown[i] = FindConstant(KCRC32String(kWellKnownConstants[i]));
    }
    // Its outcome does not change the result: a shader the device refuses still counts as loaded,
    // with IsUsable false.
    CreateDeviceShader();
    return true;
}

void CEffectShader::CreateDeviceShader()
{
    // Without a device this value stays, so GetRefusal reports no refusal although IsUsable is
    // false.
    m_Refused = SHADER_CREATED;
    if (g_Device == nullptr)
    {
        return;
    }
    EShaderCreateResult result = g_Device->CreateShader(m_Stage, m_Code.data(), u32(m_Code.size()), &m_DeviceShader);
    if (result == SHADER_CREATED)
    {
        return;
    }
    m_DeviceShader = nullptr;
    m_Refused = result;
}

// Writes the layout that Load reads, from the merged table: entries that repeated a name come out
// as one. The first failed write stops the rest.
bool CEffectShader::Save(CKStream* stream) const
{
    bool ok = KStreamWriteString(stream, m_Group.GetText()) && KStreamWriteU32(stream, u32(m_Constants.size()));
    for (u32 i = 0; ok && i < m_Constants.size(); ++i)
    {
        const SEffectConstant& c = *m_Constants[i];
        ok = KStreamWriteString(stream, c.m_Name.GetText()) && KStreamWriteU8(stream, c.m_Type) &&
             KStreamWriteU8(stream, c.m_RegisterCount) && KStreamWriteU8(stream, c.m_ElementCount);
        if (ok && c.m_RegisterCount == 255)
        {
            ok = KStreamWriteS16(stream, c.m_BufferIndex) && KStreamWriteS32(stream, c.m_Offset) &&
                 KStreamWriteS32(stream, c.m_Size);
        }
        else if (ok)
        {
            ok = KStreamWriteS16(stream, c.m_Register[0]) && KStreamWriteS16(stream, c.m_Register[1]) &&
                 KStreamWriteS16(stream, c.m_Register[2]);
        }
    }
    return ok && KStreamWriteU32(stream, u32(m_Code.size())) &&
           (m_Code.empty() || stream->Write(m_Code.data(), u32(m_Code.size())));
}

// The table stores pointers to the parameters, to this shader's constants and to the effect's
// samplers, not values. It must be rebuilt when any of these go away, but not when only values in
// the block change.
void CEffectShader::BindEffectParameters(CMaterialSettingsBinding& binding, SBindTable& table, bool bindAll,
                                         const CEffect& effect) const
{
    table.Clear();
    table.m_Owner = this;
    // Parameters come in any order, so they are sorted into groups here and joined below into one
    // array with a contiguous range per group.
    std::vector<SBindEntry> groups[SBindTable::GROUP_COUNT];
    const CMaterialSettings& settings = *binding.GetSettings();
    for (u32 i = 0; i < settings.GetCount(); ++i)
    {
        const CParameter& p = settings.GetParameter(i);
        const SEffectConstant* c = FindConstant(p.m_NameHash);
        if (c == nullptr)
        {
            continue;
        }
        s32 f = c->m_Register[REGSET_FLOAT];
        u32 group;
        if (IsFloatType(c->m_Type))
        {
            if (!bindAll && f >= kEngineFirst && f <= kEngineLast)
            {
                continue;
            }
            group = SBindTable::GROUP_FLOAT;
        }
        else if (c->m_Type == PARAM_BOOL)
        {
            group = SBindTable::GROUP_BOOL;
        }
        else if (c->m_Type == PARAM_INT)
        {
            group = SBindTable::GROUP_INT;
        }
        else if (c->m_Type == PARAM_TEXTURE)
        {
            group = SBindTable::GROUP_TEXTURE;
        }
        else
        {
            continue;
        }
        // Entries past the 64th of a group are dropped.
        if (groups[group].size() < SBindTable::MAX_GROUP)
        {
            const CEffectSampler* sampler =
                group == SBindTable::GROUP_TEXTURE ? &effect.FindSampler(p.m_NameHash) : nullptr;
            groups[group].push_back({&p, c, sampler});
        }
    }
    for (u32 g = 0; g < SBindTable::GROUP_COUNT; ++g)
    {
        // With 3 floats, 1 bool, no ints and 2 textures, m_Start becomes 0, 3, 4, 4, 6. An empty
        // group has equal start and end.
        table.m_Start[g] = u32(table.m_Entries.size());
        table.m_Entries.insert(table.m_Entries.end(), groups[g].begin(), groups[g].end());
    }
    table.m_Start[SBindTable::GROUP_COUNT] = u32(table.m_Entries.size());
}

// Reads the block anew on each call, so changed values go out without binding again. Entries whose
// value does not fit in the block are skipped.
void CEffectShader::ApplyConstants(CMaterialSettingsBinding& binding, const SBindTable& table) const
{
    if (g_Device == nullptr)
    {
        return;
    }
    std::vector<u8>& block = binding.GetBlock();
    // In a block of 32 bytes, 4 bytes at offset 28 are accepted and 4 at offset 30 give null.
    auto valueOf = [&](const CParameter& p, u32 bytes) -> const u8*
    { return u32(p.m_Offset) + bytes <= block.size() ? block.data() + p.m_Offset : nullptr; };
    if (m_Stage == STAGE_PIXEL)
    {
        for (u32 i = table.m_Start[SBindTable::GROUP_TEXTURE]; i < table.m_Start[SBindTable::GROUP_COUNT]; ++i)
        {
            const SBindEntry& e = table.m_Entries[i];
            const u8* v = valueOf(*e.m_Parameter, 4);
            u32 key = 0;
            if (v != nullptr)
            {
                std::memcpy(&key, v, 4);
            }
            s32 unit = e.m_Constant->m_Register[REGSET_FLOAT];
            ITextureSeam* seam = GetTextureSeam();
            // Nothing is sent for a zero key, so the unit keeps the texture it had.
            if (key == 0 || unit < 0 || seam == nullptr)
            {
                continue;
            }
            g_Device->SetTexture(u32(unit), seam->GetDeviceTexture(key));
            if (e.m_Sampler != nullptr)
            {
                g_Device->SetSampler(u32(unit), e.m_Sampler->GetFilterMode(), e.m_Sampler->GetAddressMode());
            }
        }
    }
    f32 registers[kVertexFloatRegisters * 4];
    for (u32 i = table.m_Start[SBindTable::GROUP_FLOAT]; i < table.m_Start[SBindTable::GROUP_BOOL]; ++i)
    {
        const SBindEntry& e = table.m_Entries[i];
        u32 count = e.m_Constant->m_RegisterCount;
        s32 first = e.m_Constant->m_Register[REGSET_FLOAT];
        const u8* v = valueOf(*e.m_Parameter, e.m_Parameter->m_ByteSize);
        if (first < 0 || count == 0 || v == nullptr)
        {
            continue;
        }
        // Value and registers can differ in size. A 12-byte value in one register leaves the
        // fourth float 0, and a 64-byte matrix in 3 registers sends only its first 48 bytes.
        std::memset(registers, 0, count * 16);
        std::memcpy(registers, v, std::min<u32>(count * 16, e.m_Parameter->m_ByteSize));
        g_Device->SetConstantF(m_Stage, u32(first), registers, count);
    }
    for (u32 i = table.m_Start[SBindTable::GROUP_BOOL]; i < table.m_Start[SBindTable::GROUP_COUNT]; ++i)
    {
        const SBindEntry& e = table.m_Entries[i];
        // Bools and ints lie next to each other and are handled together; the first texture entry
        // ends the loop.
        if (i >= table.m_Start[SBindTable::GROUP_TEXTURE])
        {
            break;
        }
        bool isBool = i < table.m_Start[SBindTable::GROUP_INT];
        // A bool takes one byte in the block, an int four.
        const u8* v = valueOf(*e.m_Parameter, isBool ? 1 : 4);
        if (v == nullptr)
        {
            continue;
        }
        s32 value = 0;
        if (isBool)
        {
            value = *v != 0 ? 1 : 0;
        }
        else
        {
            std::memcpy(&value, v, 4);
        }
        const SEffectConstant& c = *e.m_Constant;
        // A float register goes first: the value is then sent as a float, and the bool or int
        // register is not written.
        if (c.m_Register[REGSET_FLOAT] >= 0)
        {
            const f32 reg[4] = {f32(value), 0, 0, 0};
            g_Device->SetConstantF(m_Stage, u32(c.m_Register[REGSET_FLOAT]), reg, 1);
        }
        else if (isBool && c.m_Register[REGSET_BOOL] >= 0)
        {
            g_Device->SetConstantB(m_Stage, u32(c.m_Register[REGSET_BOOL]), value != 0);
        }
        else if (!isBool && c.m_Register[REGSET_INT] >= 0)
        {
            // Laid out as Direct3D loop constants are: count, start 0, step 1.
            const s32 reg[4] = {value, 0, 1, 0};
            g_Device->SetConstantI(m_Stage, u32(c.m_Register[REGSET_INT]), reg);
        }
    }
}

void CEffectShader::Bind() const
{
    if (g_Device != nullptr)
    {
        // The handle is null for a shader the device refused, so callers check IsUsable before
        // drawing.
        g_Device->SetShader(m_Stage, m_DeviceShader);
    }
}

// Sends a value straight to the device, past the bind table. A null constant is accepted and
// ignored, so the result of GetWellKnown can be passed unchecked.
void CEffectShader::SetConstant(const SEffectConstant* constant, const f32* values, u32 floatCount) const
{
    if (constant == nullptr || g_Device == nullptr || constant->m_Register[REGSET_FLOAT] < 0)
    {
        return;
    }
    u32 count = std::max<u32>(constant->m_RegisterCount, 1);
    f32 registers[kVertexFloatRegisters * 4] = {};
    // Copies no more than the constant holds and leaves the rest 0: 6 floats for 2 registers fill
    // 24 of 32 bytes, while 6 floats for 1 register are cut to 4.
    std::memcpy(registers, values, std::min(floatCount, count * 4) * 4);
    g_Device->SetConstantF(m_Stage, u32(constant->m_Register[REGSET_FLOAT]), registers, count);
}

} // namespace Kavu
