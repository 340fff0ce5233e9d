// Typed, named shader parameters (Kavu::CParameterSet and its material
// flavour Kavu::CMaterialSettings) and their render-side copy
// (Kavu::CMaterialSettingsBinding).
//
// Every value of a set lives in one value block at a 16-byte aligned offset;
// parameters are found by the CRC-32 of their name through a sorted index.
//
// Settings record (object stream, the stream's byte order): u32 parameter
// count, u32 block capacity (0 when none), then per parameter: name (stream
// string, at most 127 bytes), u16 type, u16 element count and the value of
// the first element only (float and int 4 bytes, vectors 2-4 floats, 4x4
// matrix 16 floats as the matrix record, bool 1 byte, 4x3 matrix nothing,
// texture the texture record). Later elements read back as zero.
//
// Limits a reader holds a record to: 64 parameters, a value block of 64 KB
// (offsets and sizes are 16-bit), an entry whose type matches the parameter
// already holding its name.
#pragma once

#include <memory>
#include <vector>

#include "jx_core/base/jx_types.h"
#include "jx_core/names/jx_name.h"

class CKStream;

namespace Kavu
{

class TTextureHandle;

enum EParameterType : u16
{
    PARAM_UNKNOWN = 0,
    PARAM_FLOAT = 1,
    PARAM_VECTOR2 = 2,
    PARAM_VECTOR3 = 3,
    PARAM_VECTOR4 = 4,
    PARAM_MATRIX4X3 = 5,
    PARAM_MATRIX4 = 6,
    PARAM_BOOL = 7,
    PARAM_INT = 8,
    PARAM_TEXTURE = 9,
};

// Bytes per element, -1 for any other type.
s32 GetParameterTypeSize(u32 type);

// A texture parameter holds a 32-bit texture key. The texture manager plugs
// in here: it counts the references the sets take and gives the device
// texture of a key. Without a seam keys are plain numbers.
class ITextureSeam
{
public:
    virtual ~ITextureSeam() {}
    virtual void AddRef(u32 key) = 0;
    virtual void Release(u32 key) = 0;
    // The device texture (a host texture object), null when none.
    virtual void* GetDeviceTexture(u32 key) = 0;
    // The texture record of a settings entry.
    virtual bool ReadKey(CKStream* stream, u32* key);
    virtual bool WriteKey(CKStream* stream, u32 key);
};
void SetTextureSeam(ITextureSeam* seam);
ITextureSeam* GetTextureSeam();
// Stores key in a texture slot: takes a reference on it and gives back the
// one the slot held.
void AssignTextureKey(u8* slot, u32 key);

class CParameterSet;

struct CParameter
{
    CParameterSet* m_Owner = nullptr;
    CKName m_Name;
    u32 m_NameHash = 0;
    u16 m_Type = PARAM_UNKNOWN;
    u16 m_Offset = 0xFFFF;
    u16 m_ByteSize = 0;
    u16 m_Count = 1;

    bool IsValid() const { return m_Owner != nullptr; }
    u16 GetType() const { return m_Type; }
    u16 GetSize() const { return m_ByteSize; }

    // The value of the first element in the stream's byte order: float and
    // int 4 bytes, vectors 2-4 floats, 4x4 matrix 16 floats, bool one byte,
    // texture the texture record, 4x3 matrix nothing.
    bool WriteValue(CKStream* stream) const;
    bool ReadValue(CKStream* stream);
    // Same type and the same value bytes.
    bool ValueEquals(const CParameter& other) const;
    // Textures by key (taking a reference), the rest byte for byte over the
    // smaller of the two sizes.
    void CopyValue(const CParameter& source);
    // A texture parameter gives back its references and holds none.
    void ReleaseValue();
};

class CParameterSet
{
public:
    static constexpr u32 MAX_PARAMETERS = 64;
    static constexpr u32 MAX_BLOCK_SIZE = 0xFFFF;
    static constexpr u32 MAX_NAME_LENGTH = 127;

    CParameterSet() {}
    virtual ~CParameterSet();
    CParameterSet(const CParameterSet&) = delete;
    CParameterSet& operator=(const CParameterSet&) = delete;

    // False (the set keeps what it read so far) on a short stream or a
    // record over the limits above.
    virtual bool Load(CKStream* stream);
    virtual void SetDirty(bool dirty) { m_Changed = dirty; }
    bool Save(CKStream* stream) const;

    // Drops every parameter and the block.
    void Reset(s32 capacity);
    // Null when the type is unknown, the count is 0, the set is full or the
    // value would take the block past 64 KB.
    CParameter* AddParameter(u32 count, const char* name, u32 type);
    bool HasParameter(const char* name) const;
    // The shared empty parameter when absent.
    const CParameter& FindParameter(const char* name) const;
    CParameter* FindByHash(u32 hash);
    const CParameter* FindByHash(u32 hash) const;

    // Parameters of source that destination lacks, except those the
    // renderer fills at draw time; with copyValues their values too.
    static void AddMissingParameters(const CParameterSet& source, CParameterSet& destination, bool copyValues);
    void CopyFrom(const CParameterSet& other);

    u8* GetValue(const CParameter& parameter) { return m_Block.data() + parameter.m_Offset; }
    const u8* GetValue(const CParameter& parameter) const { return m_Block.data() + parameter.m_Offset; }
    // Writes one value of the parameter's type (textures by key, taking a
    // reference) and calls SetDirty (true). False when size does not fit.
    bool SetValue(CParameter& parameter, const void* data, u32 size);

    u32 GetCount() const { return u32(m_Parameters.size()); }
    CParameter& GetParameter(u32 i) { return *m_Parameters[i]; }
    const CParameter& GetParameter(u32 i) const { return *m_Parameters[i]; }
    const std::vector<u8>& GetBlock() const { return m_Block; }
    u32 GetBlockCapacity() const { return m_Capacity; }
    u32 GetBlockUsed() const { return u32(m_Block.size()); }
    bool IsChanged() const { return m_Changed; }

protected:
    bool MakeRoom(u32 bytes);
    bool ReadEntry(CKStream* stream);
    void ReleaseTextures();
    void InsertIndex(CParameter* parameter);

    std::vector<std::unique_ptr<CParameter>> m_Parameters;
    // (hash, parameter) ascending by hash.
    std::vector<std::pair<u32, CParameter*>> m_Index;
    bool m_Changed = false;
    std::vector<u8> m_Block;
    u32 m_Capacity = 0;
};

class CMaterialSettingsBinding;
class CMaterialSettings;

// The object a material's settings belong to: told when they turn dirty.
class IMaterialSettingsOwner
{
public:
    virtual ~IMaterialSettingsOwner() = default;
    virtual void OnSettingsDirty(CMaterialSettings& settings) = 0;
};

class CMaterialSettings : public CParameterSet
{
public:
    enum EWellKnown : u32
    {
        WK_NUMBER_OF_ACTIVE_LIGHTS,
        WK_CAMERA_WORLD_POSITION,
        WK_NUMBER_OF_PROJECTIVE_TEXTURES,
        WK_CASCADE_SHADOW_MAP,
        WK_OFFSET_U,
        WK_OFFSET_V,
        WK_FORCE_ALPHA,
        WK_USE_ALPHA,
        WK_ADDITIVE,
        WK_USE_DIFFUSE_TEXTURE,
        WK_USE_SPECULAR_TEXTURE,
        WK_USE_NORMAL_TEXTURE,
        WK_DIFFUSE_TEXTURE,
        WK_TRANSPARENCY,
        WK_OPACITY,
        WK_ALPHA,
        WK_USE_DECAL,
        WK_DEPTH_TEXTURE,
        WK_SCENE_COLOR_TEXTURE,
        WK_INV_PROJECTION,
        WK_AMBIENT,
        WK_COUNT
    };

    CMaterialSettings();
    ~CMaterialSettings() override;

    bool Load(CKStream* stream) override;
    // Hands a binding that turns dirty to the upload hook (or copies its
    // values at once when no hook is set); dirty settings tell their owner.
    void SetDirty(bool dirty) override;
    IMaterialSettingsOwner* GetOwner() const { return m_Owner; }
    void SetOwner(IMaterialSettingsOwner* owner) { m_Owner = owner; }

    void CacheWellKnownParameters();
    CParameter* GetWellKnown(EWellKnown which) const { return m_WellKnown[which]; }

    // Nothing happens for an unknown hash.
    void SetTexture(u32 hash, u32 textureKey);
    // A texture parameter by handle (an empty handle: none). While the
    // parameter names that texture the settings hold a reference on it of
    // their own (taken before the key is written, so a seam finds the texture
    // alive), whatever the seam does; the one held for the texture named
    // before goes. A key written in any other way drops the held reference
    // when written through SetTexture or Load. False, nothing changed, when
    // the settings have no texture parameter of that hash.
    bool SetTexture(u32 hash, const TTextureHandle& texture);
    // The references held through the handle form (tests).
    u32 GetHeldTextureCount() const;
    void SetFloat(u32 hash, f32 value);
    void SetVector3(u32 hash, f32 x, f32 y, f32 z);
    void SetVector4(u32 hash, f32 x, f32 y, f32 z, f32 w);

    CMaterialSettingsBinding* GetBinding() const { return m_Binding; }
    void SetBinding(CMaterialSettingsBinding* binding) { m_Binding = binding; }

private:
    struct SHeldTextures;
    void DropHeldTexture(u32 hash);

    CParameter* m_WellKnown[WK_COUNT] = {};
    CMaterialSettingsBinding* m_Binding = nullptr;
    IMaterialSettingsOwner* m_Owner = nullptr;
    std::unique_ptr<SHeldTextures> m_HeldTextures;
};

// Queues a binding that turned dirty (the material manager's upload list).
using BindingUploadHook = void (*)(CMaterialSettingsBinding* binding);
void SetBindingUploadHook(BindingUploadHook hook);

class CEffectShader;
struct SBindTable;

struct SPassSlot
{
    static constexpr u32 UNSET_KEY = 0xFFF;

    CEffectShader* m_Shader[2] = {};
    std::unique_ptr<SBindTable> m_Table[2];
    u32 m_UseCount = 0;
    u32 m_Key = UNSET_KEY;
};

class CMaterialSettingsBinding
{
public:
    static constexpr u32 PASS_SLOTS = 4;

    explicit CMaterialSettingsBinding(CMaterialSettings* settings);
    ~CMaterialSettingsBinding();

    // The settings' values into the binding's block (grown when smaller).
    void CopyValues();
    // A block sent from the game thread over the binding's own (grown when smaller).
    void ReceiveBlock(const u8* block, u32 size);
    // The same, the texture slots taking references on the keys they get and
    // giving back the ones they held.
    void ReceiveValues(const u8* block, u32 size);
    void ResetPasses();
    // False when a new slot was taken for the key (the caller selects and
    // binds shaders into it).
    bool SelectPassSlot(u32 passIndex, u32 lightCount, u32 projectorCount, bool lighting, bool furtherPass);

    CMaterialSettings* GetSettings() const { return m_Settings; }
    u8* GetValue(const CParameter& parameter) { return m_Block.data() + parameter.m_Offset; }
    std::vector<u8>& GetBlock() { return m_Block; }
    bool IsDirty() const { return m_Dirty; }
    void SetDirty(bool dirty) { m_Dirty = dirty; }
    SPassSlot& GetCurrentSlot() { return m_Slots[m_Current]; }
    SPassSlot& GetSlot(u32 i) { return m_Slots[i]; }
    u32 GetCurrentSlotIndex() const { return m_Current; }

private:
    // visit(slot in this block, the settings' value of that slot).
    template <class Visit> void ForEachTextureSlot(Visit visit);
    void AssignValues(const u8* block, u32 size);

    SPassSlot m_Slots[PASS_SLOTS];
    CMaterialSettings* m_Settings;
    std::vector<u8> m_Block;
    bool m_Dirty = true;
    u32 m_Current = 0;
};

} // namespace Kavu
