/*
 * Keeps named shader parameters as typed bytes in one growing value block, and mirrors that block
 * into a render-side binding. AddParameter lays out the block, a hash-sorted index finds entries,
 * and SetValue writes bytes and then calls the virtual SetDirty. In material settings that call
 * tells the owner and hands a clean binding to the upload hook, or copies the values at once when
 * there is no hook. Texture slots hold 32-bit keys, whose references are counted through one
 * global seam, so key writes go through AssignTexture rather than a plain copy. The binding also
 * keeps four shader slots chosen by a packed pass key.
 */
#include "kavu/effect/kavu_material_settings.h"

#include <algorithm>
#include <cstring>

#include "jx_core/math/jx_math_vector.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/stream/jx_stream.h"
#include "jx_core/string/jx_string.h"
#include "kavu/effect/kavu_effect_shader.h"
#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{

namespace
{

ITextureSeam* g_TextureSeam = nullptr;
BindingUploadHook g_UploadHook = nullptr;
// Shared by all bindings: SelectPassSlot takes its low two bits as the next slot to overwrite, so
// wrapping past the u32 range does no harm.
u32 g_SlotCounter = 0;

// Must stay in the order of EWellKnown, because CacheWellKnownParameters uses the enum value as
// the index: entry 12 is "DiffuseTexture" and has to match WK_DIFFUSE_TEXTURE.
const char* const kWellKnownNames[CMaterialSettings::WK_COUNT] = {
    "numberOfActiveLights",
    "CameraWorldPosition",
    "numberOfProjectiveTextures",
    "CascadeShadowMap",
    "OffsetU",
    "OffsetV",
    "ForceAlpha",
    "UseAlpha",
    "Additive",
    "UseDiffuseTexture",
    "UseSpecularTexture",
    "UseNormalTexture",
    "DiffuseTexture",
    "Transparency",
    "Opacity",
    "Alpha",
    "UseDecal",
    "DepthTexture",
    "SceneColorTexture",
    "InvProjection",
    "Ambient",
};

// Filled by the renderer at draw time: never copied between sets.
bool IsRendererFilled(u32 hash)
{
    static const u32 hashes[] = {KCRC32String("DominantInfo"),      KCRC32String("ShadowInfo"),
                                 KCRC32String("SHCoeffs"),          KCRC32String("Lights"),
                                 KCRC32String("ProjectedTextures"), KCRC32String("SpotProjectors")};
    return std::find(std::begin(hashes), std::end(hashes), hash) != std::end(hashes);
}

// Next multiple of 16, or v itself when it already is one: 20 gives 35 & ~15 = 32, and 32 gives 47
// & ~15 = 32.
u32 RoundUp16(u32 v)
{
    return (v + 15u) & ~15u;
}

// Key 0 stands for "no texture" and is not counted, so zero-filled slots need no special handling
// by the callers.
void TextureAddRef(u32 key)
{
    if (g_TextureSeam != nullptr && key != 0)
    {
        g_TextureSeam->AddRef(key);
    }
}

void TextureRelease(u32 key)
{
    if (g_TextureSeam != nullptr && key != 0)
    {
        g_TextureSeam->Release(key);
    }
}

// Goes through memcpy because the slot is raw bytes in a u8 block; reading it through a u32
// pointer would break the aliasing rules.
u32 LoadU32(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// The new key is referenced before the old one is released. Storing the key a slot already holds
// then takes its count from 1 to 2 and back to 1, where the other order would pass through 0 and
// could free the texture.
void AssignTexture(u8* slot, u32 key)
{
    u32 old = LoadU32(slot);
    TextureAddRef(key);
    std::memcpy(slot, &key, 4);
    TextureRelease(old);
}

} // namespace

void AssignTextureKey(u8* slot, u32 key)
{
    AssignTexture(slot, key);
}

// The default record is the key as one u32, the same form CParameter uses when no seam is set. A
// seam that overrides this must override WriteKey to match, or its records will not read back.
bool ITextureSeam::ReadKey(CKStream* stream, u32* key)
{
    return KStreamReadU32(stream, key);
}

bool ITextureSeam::WriteKey(CKStream* stream, u32 key)
{
    return KStreamWriteU32(stream, key);
}

// The seam is not owned here and must outlive its use. Changing it moves no references: keys
// already sitting in slots were counted on the previous seam but will be released on the new one.
void SetTextureSeam(ITextureSeam* seam)
{
    g_TextureSeam = seam;
}

ITextureSeam* GetTextureSeam()
{
    return g_TextureSeam;
}

void SetBindingUploadHook(BindingUploadHook hook)
{
    g_UploadHook = hook;
}

// The table index is the EParameterType value, so a new type needs an entry here and a higher
// bound below. Type 3 gives 12 bytes and type 5 gives 48; type 0 gives -1, which makes
// AddParameter refuse PARAM_UNKNOWN.
s32 GetParameterTypeSize(u32 type)
{
    static const s32 sizes[] = {-1, 4, 8, 12, 16, 48, 64, 1, 4, 4};
    return type < 10 ? sizes[type] : -1;
}

// ---- CParameter ---------------------------------------------------------------

bool CParameter::WriteValue(CKStream* stream) const
{
    // The shared empty parameter from FindParameter has no owner and therefore no block to read
    // from.
    if (m_Owner == nullptr)
    {
        return false;
    }
    const u8* value = m_Owner->GetValue(*this);
    switch (m_Type)
    {
    case PARAM_FLOAT:
    case PARAM_INT:
        return KStreamWrite4Bytes(stream, value);
    case PARAM_VECTOR2:
    case PARAM_VECTOR3:
    case PARAM_VECTOR4:
        // The vector types are numbered by their component count, so m_Type doubles as the number
        // of 4-byte elements: PARAM_VECTOR3 writes 3 of them.
        return KStreamWriteArray(stream, value, 4, m_Type);
    case PARAM_MATRIX4:
    {
        CKMatrix4 m;
        std::memcpy(&m, value, 64);
        return CKMatrix4::Write(stream, m);
    }
    case PARAM_BOOL:
        return KStreamWriteU8(stream, *value);
    case PARAM_TEXTURE:
        return g_TextureSeam != nullptr ? g_TextureSeam->WriteKey(stream, LoadU32(value))
                                        : KStreamWriteU32(stream, LoadU32(value));
    // A 4x3 matrix ends up here: it adds no bytes to the record and still counts as success.
    // ReadValue has to skip it in the same way to keep its place in the stream.
    default:
        return true;
    }
}

// Mirrors WriteValue case by case; a change to the bytes of one must be made in the other. It
// writes into the block directly and does not call SetDirty.
bool CParameter::ReadValue(CKStream* stream)
{
    if (m_Owner == nullptr)
    {
        return false;
    }
    u8* value = m_Owner->GetValue(*this);
    switch (m_Type)
    {
    case PARAM_FLOAT:
    case PARAM_INT:
        return KStreamRead4Bytes(stream, value);
    case PARAM_VECTOR2:
    case PARAM_VECTOR3:
    case PARAM_VECTOR4:
        return KStreamReadArray(stream, value, 4, m_Type);
    case PARAM_MATRIX4:
    {
        // Read into a local first, so a failed read leaves the matrix in the block as it was.
        CKMatrix4 m;
        if (!CKMatrix4::Read(m, stream))
        {
            return false;
        }
        std::memcpy(value, &m, 64);
        return true;
    }
    case PARAM_BOOL:
        return KStreamReadU8(stream, value);
    case PARAM_TEXTURE:
    {
        u32 key = 0;
        ITextureSeam* seam = g_TextureSeam;
        bool ok = seam != nullptr ? seam->ReadKey(stream, &key) : KStreamReadU32(stream, &key);
        // A failed read stores key 0, which also gives back the reference on the key the slot held
        // before.
        AssignTexture(value, ok ? key : 0);
        return ok;
    }
    default:
        return true;
    }
}

bool CParameter::ValueEquals(const CParameter& other) const
{
    if (m_Owner == nullptr || other.m_Owner == nullptr || m_Type != other.m_Type || m_ByteSize != other.m_ByteSize)
    {
        return false;
    }
    return std::memcmp(m_Owner->GetValue(*this), other.m_Owner->GetValue(other), m_ByteSize) == 0;
}

// Does not call SetDirty, so the caller must do that if a binding is to pick up the new value.
void CParameter::CopyValue(const CParameter& source)
{
    if (m_Owner == nullptr || source.m_Owner == nullptr || this == &source)
    {
        return;
    }
    const u32 bytes = std::min(m_ByteSize, source.m_ByteSize);
    u8* to = m_Owner->GetValue(*this);
    const u8* from = source.m_Owner->GetValue(source);
    if (m_Type == PARAM_TEXTURE && source.m_Type == PARAM_TEXTURE)
    {
        // Each key is assigned on its own so that every slot keeps its count right. With sizes of
        // 8 and 12 bytes, two keys are copied and the third slot of the longer array is left
        // alone.
        for (u32 b = 0; b + 4 <= bytes; b += 4)
        {
            AssignTexture(to + b, LoadU32(from + b));
        }
        return;
    }
    if (m_Type == PARAM_TEXTURE || source.m_Type == PARAM_TEXTURE)
    {
        return; // a key is never made from plain bytes, nor bytes from a key
    }
    std::memcpy(to, from, bytes);
}

void CParameter::ReleaseValue()
{
    if (m_Owner == nullptr || m_Type != PARAM_TEXTURE)
    {
        return;
    }
    u8* value = m_Owner->GetValue(*this);
    for (u32 b = 0; b + 4 <= m_ByteSize; b += 4)
    {
        // Assigning 0 also clears the slot, so a later release of the whole set finds nothing more
        // to give back here.
        AssignTexture(value + b, 0);
    }
}

// ---- CParameterSet ----------------------------------------------------------

CParameterSet::~CParameterSet()
{
    ReleaseTextures();
}

// Gives back the references but leaves the keys in the block. The block must be dropped right
// after, as Reset and the destructor do; otherwise the same keys would be released a second time.
void CParameterSet::ReleaseTextures()
{
    for (auto& p : m_Parameters)
    {
        if (p->m_Type == PARAM_TEXTURE)
        {
            for (u32 i = 0; i < p->m_Count; ++i)
            {
                TextureRelease(LoadU32(GetValue(*p) + 4 * i));
            }
        }
    }
}

// The argument is a parameter count, not a byte size: it reserves the two vectors, clamped to
// 0..64. Pointers to parameters handed out earlier are invalid afterwards.
void CParameterSet::Reset(s32 capacity)
{
    ReleaseTextures();
    m_Parameters.clear();
    m_Index.clear();
    u32 room = std::min<u32>(capacity < 0 ? 0 : u32(capacity), MAX_PARAMETERS);
    m_Parameters.reserve(room);
    m_Index.reserve(room);
    m_Block.clear();
    m_Capacity = 0;
}

// Tracks the capacity number that goes into the record; the vector itself is resized by
// AddParameter. Adding three floats one by one asks for 20 bytes each time: the first sets 24, the
// second still finds 24 - 4 = 20 free, and the third finds 4 free and grows to 24 + 24 = 48.
bool CParameterSet::MakeRoom(u32 bytes)
{
    if (bytes > MAX_BLOCK_SIZE)
    {
        return false;
    }
    u32 capacity = m_Capacity;
    if (capacity == 0)
    {
        capacity = bytes + 4;
    }
    else if (capacity - u32(m_Block.size()) < bytes)
    {
        capacity += bytes + 4;
    }
    // A refused growth leaves the capacity as it was, so the set still saves
    // a record its reader takes.
    if (capacity > MAX_BLOCK_SIZE + 4)
    {
        return false;
    }
    m_Capacity = capacity;
    return true;
}

// The index holds raw pointers, which stay valid when m_Parameters grows because the parameters
// are separate heap objects. For an equal hash the new entry goes in front, so a lookup gives the
// one added last.
void CParameterSet::InsertIndex(CParameter* parameter)
{
    auto at = std::lower_bound(m_Index.begin(), m_Index.end(), parameter->m_NameHash,
                               [](const std::pair<u32, CParameter*>& e, u32 h) { return e.first < h; });
    m_Index.insert(at, {parameter->m_NameHash, parameter});
}

// Does not look for an existing parameter of that name; callers here check with FindByHash first.
// Resizing the block can move it, so value pointers fetched before this call must be fetched
// again.
CParameter* CParameterSet::AddParameter(u32 count, const char* name, u32 type)
{
    s32 elementSize = GetParameterTypeSize(type);
    if (elementSize < 0 || count == 0 || count > 0xFFFF || m_Parameters.size() >= MAX_PARAMETERS)
    {
        return nullptr;
    }
    u32 bytes = count * u32(elementSize);
    u32 offset = RoundUp16(u32(m_Block.size()));
    // The extra 16 covers the alignment gap, which is at most 15 bytes. Keeping offset + bytes
    // within 0xFFFF is also what makes the u16 casts below lossless.
    if (bytes > MAX_BLOCK_SIZE || offset + bytes > MAX_BLOCK_SIZE || !MakeRoom(bytes + 16))
    {
        return nullptr;
    }
    // The new bytes, alignment gap included, are zero, so a fresh texture slot starts with key 0
    // and holds no reference.
    m_Block.resize(offset + bytes, 0);
    auto parameter = std::make_unique<CParameter>();
    parameter->m_Owner = this;
    parameter->m_Name.Set(name);
    parameter->m_NameHash = KCRC32String(name);
    parameter->m_Type = u16(type);
    parameter->m_Offset = u16(offset);
    parameter->m_ByteSize = u16(bytes);
    parameter->m_Count = u16(count);
    CParameter* raw = parameter.get();
    m_Parameters.push_back(std::move(parameter));
    InsertIndex(raw);
    m_Changed = true;
    return raw;
}

const CParameter* CParameterSet::FindByHash(u32 hash) const
{
    auto at = std::lower_bound(m_Index.begin(), m_Index.end(), hash,
                               [](const std::pair<u32, CParameter*>& e, u32 h) { return e.first < h; });
    return at != m_Index.end() && at->first == hash ? at->second : nullptr;
}

CParameter* CParameterSet::FindByHash(u32 hash)
{
    return const_cast<CParameter*>(static_cast<const CParameterSet*>(this)->FindByHash(hash));
}

bool CParameterSet::HasParameter(const char* name) const
{
    return FindByHash(KCRC32String(name)) != nullptr;
}

const CParameter& CParameterSet::FindParameter(const char* name) const
{
    // Has no owner and offset 0xFFFF. Check IsValid before passing it to GetValue, which adds the
    // offset without a range check.
    static const CParameter empty;
    const CParameter* found = FindByHash(KCRC32String(name));
    return found != nullptr ? *found : empty;
}

// A smaller size is accepted and changes just the leading bytes; later elements of an array keep
// their values.
bool CParameterSet::SetValue(CParameter& parameter, const void* data, u32 size)
{
    if (parameter.m_Owner != this || size > parameter.m_ByteSize)
    {
        return false;
    }
    if (parameter.m_Type == PARAM_TEXTURE && size == 4)
    {
        u32 key;
        std::memcpy(&key, data, 4);
        AssignTexture(GetValue(parameter), key);
    }
    else
    {
        std::memcpy(GetValue(parameter), data, size);
    }
    // Comes after the write, because the override in CMaterialSettings may copy the block into the
    // binding during this call.
    SetDirty(true);
    m_Changed = true;
    return true;
}

bool CParameterSet::ReadEntry(CKStream* stream)
{
    char name[MAX_NAME_LENGTH + 1];
    u16 type;
    u16 count;
    if (!KStreamReadString(stream, name, sizeof name) || !KStreamReadU16(stream, &type) ||
        !KStreamReadU16(stream, &count))
    {
        return false;
    }
    // An entry whose name is already present overwrites that parameter's value, and the stored
    // element count is then not used. Otherwise the entry creates the parameter.
    CParameter* parameter = FindByHash(KCRC32String(name));
    if (parameter == nullptr)
    {
        parameter = AddParameter(count, name, type);
    }
    // The type decides how many bytes the value takes in the stream, so going on with a different
    // one would lose the place for all later entries.
    if (parameter == nullptr || parameter->m_Type != type)
    {
        return false;
    }
    return parameter->ReadValue(stream);
}

bool CParameterSet::Load(CKStream* stream)
{
    u32 count;
    u32 capacity;
    if (!KStreamReadU32(stream, &count) || count > MAX_PARAMETERS)
    {
        return false;
    }
    // Just an empty set is reset. Loading into a filled one keeps its parameters and merges the
    // record by name.
    if (m_Parameters.empty())
    {
        Reset(s32(count));
    }
    if (!KStreamReadU32(stream, &capacity) || capacity > MAX_BLOCK_SIZE + 4)
    {
        return false;
    }
    // A fresh block takes the writer's capacity as it stands, so a record
    // saves back as it was read.
    if (m_Capacity == 0)
    {
        m_Capacity = capacity;
    }
    else if (capacity != 0 && !MakeRoom(capacity))
    {
        return false;
    }
    for (u32 i = 0; i < count; ++i)
    {
        if (!ReadEntry(stream))
        {
            return false;
        }
    }
    return true;
}

bool CParameterSet::Save(CKStream* stream) const
{
    bool ok = KStreamWriteU32(stream, u32(m_Parameters.size())) && KStreamWriteU32(stream, m_Capacity);
    for (u32 i = 0; ok && i < m_Parameters.size(); ++i)
    {
        const CParameter& p = *m_Parameters[i];
        ok = KStreamWriteString(stream, p.m_Name.GetText()) && KStreamWriteU16(stream, p.m_Type) &&
             KStreamWriteU16(stream, p.m_Count) && p.WriteValue(stream);
    }
    return ok;
}

void CParameterSet::AddMissingParameters(const CParameterSet& source, CParameterSet& destination, bool copyValues)
{
    for (const auto& p : source.m_Parameters)
    {
        if (IsRendererFilled(p->m_NameHash) || destination.FindByHash(p->m_NameHash) != nullptr)
        {
            continue;
        }
        // A parameter the destination refuses is skipped and the loop goes on with the next.
        // Without copyValues the added ones keep their zero bytes.
        CParameter* added = destination.AddParameter(p->m_Count, p->m_Name.GetText(), p->m_Type);
        if (added == nullptr || !copyValues)
        {
            continue;
        }
        if (p->m_Type == PARAM_TEXTURE)
        {
            for (u32 i = 0; i < p->m_Count; ++i)
            {
                AssignTexture(destination.GetValue(*added) + 4 * i, LoadU32(source.GetValue(*p) + 4 * i));
            }
        }
        else
        {
            // Count and type are the same on both sides, so both values have the same byte size.
            std::memcpy(destination.GetValue(*added), source.GetValue(*p), p->m_ByteSize);
        }
    }
}

// An empty set first takes over the other's layout. Values are then paired by position, not by
// lookup; a pair with different hashes or types keeps its own value. SetDirty is not called.
void CParameterSet::CopyFrom(const CParameterSet& other)
{
    if (m_Parameters.empty())
    {
        AddMissingParameters(other, *this, false);
    }
    u32 n = std::min(GetCount(), other.GetCount());
    for (u32 i = 0; i < n; ++i)
    {
        CParameter& mine = *m_Parameters[i];
        const CParameter& theirs = *other.m_Parameters[i];
        if (mine.m_NameHash != theirs.m_NameHash || mine.m_Type != theirs.m_Type)
        {
            continue;
        }
        mine.CopyValue(theirs);
    }
}

// ---- CMaterialSettings ------------------------------------------------------

// The handles the settings hold, by parameter name hash.
struct CMaterialSettings::SHeldTextures
{
    // At most one entry per hash, found by linear search.
    std::vector<std::pair<u32, TTextureHandle>> m_Handles;
};

// Constructor and destructor are defined here because unique_ptr needs the complete SHeldTextures
// to delete it, and the header just declares that type.
CMaterialSettings::CMaterialSettings() = default;

CMaterialSettings::~CMaterialSettings() = default;

bool CMaterialSettings::Load(CKStream* stream)
{
    bool ok = CParameterSet::Load(stream);
    // The handles belonged to the keys before the load. They go after the new keys are in their
    // slots, and also when the load fails.
    m_HeldTextures.reset();
    // Runs after a failed load too, since the parameters read up to that point stay in the set.
    CacheWellKnownParameters();
    return ok;
}

void CMaterialSettings::SetDirty(bool dirty)
{
    CParameterSet::SetDirty(dirty);
    if (dirty && m_Owner != nullptr)
    {
        m_Owner->OnSettingsDirty(*this);
    }
    // The binding is handed over just on the step from clean to dirty, so many writes between two
    // uploads queue it once. A new binding starts out dirty, so nothing is handed over until its
    // flag has been cleared.
    if (m_Binding == nullptr || !dirty || m_Binding->IsDirty())
    {
        return;
    }
    m_Binding->SetDirty(true);
    if (g_UploadHook != nullptr)
    {
        g_UploadHook(m_Binding);
    }
    else
    {
        m_Binding->CopyValues();
    }
}

// The cached pointers are plain and become null for absent names. Call this again after adding
// parameters or after Reset, which destroys the objects they point to; Load does so itself.
void CMaterialSettings::CacheWellKnownParameters()
{
    for (u32 i = 0; i < WK_COUNT; ++i)
    {
        m_WellKnown[i] = FindByHash(KCRC32String(kWellKnownNames[i]));
    }
}

void CMaterialSettings::SetTexture(u32 hash, u32 textureKey)
{
    if (CParameter* p = FindByHash(hash))
    {
        SetValue(*p, &textureKey, 4);
        DropHeldTexture(hash);
    }
}

bool CMaterialSettings::SetTexture(u32 hash, const TTextureHandle& texture)
{
    CParameter* p = FindByHash(hash);
    if (p == nullptr || p->m_Type != PARAM_TEXTURE || p->m_ByteSize < 4)
    {
        return false;
    }
    if (m_HeldTextures == nullptr)
    {
        m_HeldTextures = std::make_unique<SHeldTextures>();
    }
    auto& handles = m_HeldTextures->m_Handles;
    auto held = std::find_if(handles.begin(), handles.end(), [hash](const auto& h) { return h.first == hash; });
    // The new reference first: the old one may be the last on the same texture.
    const TTextureHandle previous = held != handles.end() ? held->second : TTextureHandle();
    if (held == handles.end())
    {
        handles.emplace_back(hash, texture);
    }
    else
    {
        held->second = texture;
    }
    const CTextureDescriptor* descriptor = texture.GetDescriptor();
    const u32 key = descriptor != nullptr ? descriptor->GetKey() : 0;
    SetValue(*p, &key, 4);
    // An empty handle has just written key 0, so its entry is removed and GetHeldTextureCount
    // counts just handles that name a texture.
    if (descriptor == nullptr)
    {
        DropHeldTexture(hash);
    }
    return true;
}

u32 CMaterialSettings::GetHeldTextureCount() const
{
    return m_HeldTextures != nullptr ? u32(m_HeldTextures->m_Handles.size()) : 0;
}

void CMaterialSettings::DropHeldTexture(u32 hash)
{
    if (m_HeldTextures == nullptr)
    {
        return;
    }
    auto& handles = m_HeldTextures->m_Handles;
    handles.erase(std::remove_if(handles.begin(), handles.end(), [hash](const auto& h) { return h.first == hash; }),
                  handles.end());
}

void CMaterialSettings::SetFloat(u32 hash, f32 value)
{
    if (CParameter* p = FindByHash(hash))
    {
        SetValue(*p, &value, std::min<u32>(4, p->m_ByteSize));
    }
}

void CMaterialSettings::SetVector3(u32 hash, f32 x, f32 y, f32 z)
{
    const f32 v[3] = {x, y, z};
    if (CParameter* p = FindByHash(hash))
    {
        // Clamped because SetValue refuses a size above the parameter's. A VECTOR2 takes x and y
        // from the 12 bytes, while a VECTOR4 takes all three and keeps its w.
        SetValue(*p, v, std::min<u32>(12, p->m_ByteSize));
    }
}

void CMaterialSettings::SetVector4(u32 hash, f32 x, f32 y, f32 z, f32 w)
{
    const f32 v[4] = {x, y, z, w};
    if (CParameter* p = FindByHash(hash))
    {
        SetValue(*p, v, std::min<u32>(16, p->m_ByteSize));
    }
}

// ---- CMaterialSettingsBinding -----------------------------------------------

CMaterialSettingsBinding::CMaterialSettingsBinding(CMaterialSettings* settings) : m_Settings(settings)
{
    ResetPasses();
}

// Finds its texture slots through the settings' parameter list, so the settings must still be
// alive here.
CMaterialSettingsBinding::~CMaterialSettingsBinding()
{
    ForEachTextureSlot([](u8* slot, const u8*) { AssignTexture(slot, 0); });
    // The settings may have been given another binding since; that one must stay attached.
    if (m_Settings != nullptr && m_Settings->GetBinding() == this)
    {
        m_Settings->SetBinding(nullptr);
    }
}

template <class Visit> void CMaterialSettingsBinding::ForEachTextureSlot(Visit visit)
{
    if (m_Settings == nullptr)
    {
        return;
    }
    const std::vector<u8>& source = m_Settings->GetBlock();
    for (u32 i = 0; i < m_Settings->GetCount(); ++i)
    {
        const CParameter& p = m_Settings->GetParameter(i);
        // Steps through array elements: two textures at offset 32 are visited at 32 and 36. The
        // check inside leaves out slots past the end of either block, as the settings may have
        // grown since the last copy.
        for (u32 at = p.m_Offset; p.m_Type == PARAM_TEXTURE && at + 4 <= u32(p.m_Offset) + p.m_ByteSize; at += 4)
        {
            if (at + 4 <= m_Block.size() && at + 4 <= source.size())
            {
                visit(m_Block.data() + at, source.data() + at);
            }
        }
    }
}

// Copies keys as plain bytes and counts nothing. A block whose texture keys need references goes
// through ReceiveValues, because the destructor releases every nonzero slot it visits.
void CMaterialSettingsBinding::ReceiveBlock(const u8* block, u32 size)
{
    if (m_Block.size() < size)
    {
        m_Block.resize(size);
    }
    std::memcpy(m_Block.data(), block, size);
}

// Needs non-null settings, unlike ForEachTextureSlot, which checks for them.
void CMaterialSettingsBinding::CopyValues()
{
    const std::vector<u8>& source = m_Settings->GetBlock();
    AssignValues(source.data(), u32(source.size()));
}

void CMaterialSettingsBinding::ReceiveValues(const u8* block, u32 size)
{
    if (block != nullptr)
    {
        AssignValues(block, size);
    }
}

void CMaterialSettingsBinding::AssignValues(const u8* block, u32 size)
{
    if (m_Block.size() < size)
    {
        m_Block.resize(size, 0);
    }
    // Texture slots hold references of their own: the new keys are taken,
    // what this block held is given back.
    std::vector<u8> held(m_Block);
    std::copy(block, block + size, m_Block.begin());
    const u8* base = m_Block.data();
    ForEachTextureSlot(
        [&held, base](u8* slot, const u8*)
        {
            TextureAddRef(LoadU32(slot));
            TextureRelease(LoadU32(held.data() + (slot - base)));
        });
}

// Empties the bind tables but keeps them allocated for reuse. The next SelectPassSlot for a real
// pass then finds no key and takes a slot anew.
void CMaterialSettingsBinding::ResetPasses()
{
    for (SPassSlot& slot : m_Slots)
    {
        slot.m_Key = SPassSlot::UNSET_KEY;
        slot.m_Shader[0] = slot.m_Shader[1] = nullptr;
        for (auto& table : slot.m_Table)
        {
            if (table)
            {
                table->Clear();
            }
        }
    }
    m_Current = 0;
}

bool CMaterialSettingsBinding::SelectPassSlot(u32 passIndex, u32 lightCount, u32 projectorCount, bool lighting,
                                              bool furtherPass)
{
    // Bits 0-3 hold lights, 4-7 projectors, 8-11 the pass, 12 lighting and 13 the further pass.
    // Pass 1 with 3 lights, 2 projectors and lighting gives 0x3 | 0x20 | 0x100 | 0x1000 = 0x1123.
    u32 key = (lightCount & 0xF) | ((projectorCount & 0xF) << 4) | ((passIndex & 0xF) << 8) | (u32(lighting) << 12) |
              (u32(furtherPass) << 13);
    if (m_Slots[m_Current].m_Key == key)
    {
        ++m_Slots[m_Current].m_UseCount;
        return true;
    }
    for (u32 i = 0; i < PASS_SLOTS; ++i)
    {
        if (m_Slots[i].m_Key == key)
        {
            m_Current = i;
            return true;
        }
    }
    // No slot has the key, so one is overwritten in turn: a counter of 5 gives slot 1. The mask 3
    // has to follow PASS_SLOTS if that changes.
    m_Current = g_SlotCounter++ & 3;
    SPassSlot& slot = m_Slots[m_Current];
    slot.m_Key = key;
    slot.m_UseCount = 0;
    // Just the shader pointers are emptied; m_Table is left as it was for the caller to fill.
    slot.m_Shader[0] = slot.m_Shader[1] = nullptr;
    return false;
}

} // namespace Kavu
