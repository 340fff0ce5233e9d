// Sound effects played by four-character event codes: "sfx.xmc" defines
// categories of effects, each effect with one or more variant files of which
// one is drawn at random on every play, and the banks that group categories.
// A bank is a package (".msb") in the effects folder; loading it mounts the
// package whole, loads the data of its categories and unmounts it again.
// Data are released by reference count. Main thread only.
#pragma once

#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/math/jx_math_vector.h"
#include "jx_core/system/jx_singleton.h"
#include "jx_platform/sound/jx_sound_types.h"

class CKSoundCategory;
class CKSoundData;
class CKSoundFXManager;
class CKSoundInstance;
class CKSoundWorld;
class CKXmlNode;

constexpr u32 KSOUND_FX_FILE_SIZE = 32;
constexpr u32 KSOUND_BANK_NAME_SIZE = 64;
// Categories for other platforms are not loaded.
constexpr u32 KSOUND_FX_PLATFORM = JxFourCC('K', 'H', 'D', '\0');

class CKSoundFXVariant
{
public:
    char m_File[KSOUND_FX_FILE_SIZE] = {};
    CKSoundData* m_Data = nullptr;
    f32 m_Volume = 1.0f; // the variant's volume × the effect's
};

class CKSoundFX
{
public:
    CKSoundFX();
    virtual ~CKSoundFX();

    void Read(const CKXmlNode* node, CKSoundCategory* category, CKSoundFXManager* manager);
    u32 Play(const CKSoundPlayParams& params, const CKVector3* position);
    void SetInstanceVolume(CKSoundInstance* instance, f32 volume, u32 fadeMs);
    bool LoadData();
    void UnloadData();

    u32 GetId() const { return m_Id; }
    u32 GetContext() const { return m_Context; }
    CKSoundCategory* GetCategory() const { return m_Category; }
    u32 GetVariantCount() const { return m_Variants.GetCount(); }
    const CKSoundFXVariant& GetVariant(u32 index) const { return m_Variants[index]; }
    u16 GetLastVariant() const { return m_LastVariant; }
    bool HasReverbSlot() const { return m_HasReverbSlot; }
    bool GetStopWhenSilent() const { return m_StopWhenSilent; }
    s8 GetPriority() const { return m_Priority; }
    bool GetForceEcho() const { return m_ForceEcho; }
    s32 GetEchoSlot() const { return m_EchoSlot; }
    bool GetForceReverb() const { return m_ForceReverb; }
    s32 GetReverbSlot() const { return m_ReverbSlot; }

private:
    const CKSoundFXVariant* VariantOf(const CKSoundData* data) const;

    CKSoundFXManager* m_Manager;
    u32 m_Id;
    u32 m_Context;
    CKSoundCategory* m_Category;
    CKArray<CKSoundFXVariant> m_Variants;
    u16 m_LastVariant;
    bool m_HasReverbSlot;
    bool m_StopWhenSilent;
    s8 m_Priority;
    bool m_ForceEcho;
    s32 m_EchoSlot;
    bool m_ForceReverb;
    s32 m_ReverbSlot;
};

class CKSoundCategory
{
public:
    void Read(const CKXmlNode* node, CKSoundFXManager* manager);
    // Loads every effect's variants on the first load; true when all of
    // them have data.
    bool LoadData();
    void Release(bool force);
    void Unload();

    s32 m_DataCount = 0;
    f32 m_Volume = 1.0f;
    f32 m_AttMin = -1.0f;
    f32 m_AttScale = -1.0f;
    s32 m_ReverbSlot = KSOUND_SLOT_NONE;
    s32 m_EchoSlot = KSOUND_SLOT_NONE;
    bool m_StopWhenSilent = false;
    s8 m_Priority = 64;
    u32 m_Id = 0;
    CKArray<CKSoundFX> m_Effects;
    bool m_Loaded = false;
    bool m_Complete = false;
};

class CKSoundBank
{
public:
    char m_Name[KSOUND_BANK_NAME_SIZE] = {};
    CKArray<CKSoundCategory*> m_Categories;
    s32 m_ReferenceCount = 0;
};

class CKSoundFXManager : public CKSingleton<CKSoundFXManager>
{
public:
    explicit CKSoundFXManager(CKSoundWorld* world);
    ~CKSoundFXManager() override;

    bool Load(const CKXmlNode* root);
    CKSoundFX* FindFX(u32 id, u32 context) const;
    CKSoundCategory* FindCategory(u32 id) const;

    u32 PlayFX(u32 id, u32 context, const CKVector3* position, f32 volume, bool loop, f32 pitch);
    u32 PlayFXWith(const CKSoundPlayParams& params, u32 id, u32 context, const CKVector3* position);
    void StopAll(u32 fadeMs);
    void StopLoopingFX(u32 fadeMs);
    void RestartLoops();
    void ResetLoopVolumes(u32 fadeMs);
    bool SetFXVolume(u32 handle, f32 volume, u32 fadeMs);
    void SetVolume(f32 volume);
    f32 GetVolume() const { return m_UserVolume; }
    f32 GetFileVolume() const { return m_FileVolume; }

    s32 FindBank(const char* name) const;
    bool LoadBank(s32 index);
    bool LoadBank(const char* name) { return LoadBank(FindBank(name)); }
    void ReleaseBank(s32 index, bool force);
    void ReleaseBank(const char* name, bool force) { ReleaseBank(FindBank(name), force); }
    u32 GetBankCount() const { return m_Banks.GetCount(); }
    const CKSoundBank* GetBank(s32 index) const;

    void SetReverbOverride(s32 slot);
    void ClearReverbOverride();
    bool HasReverbOverride() const { return m_ReverbOverride; }
    s32 GetOverrideReverbSlot() const { return m_OverrideReverbSlot; }

    const char* GetFolder() const { return m_Folder; }
    u32 GetCategoryCount() const { return m_Categories.GetCount(); }
    const CKSoundCategory& GetCategory(u32 index) const { return m_Categories[index]; }
    CKSoundWorld* GetWorld() const { return m_World; }

private:
    void ReadBanks(const CKXmlNode* root);
    void UnloadBanks();
    void ApplyOverride(CKSoundPlayParams& params) const;

    CKSoundWorld* m_World;
    char m_Folder[KSOUND_FX_FILE_SIZE];
    f32 m_UserVolume;
    f32 m_FileVolume;
    CKArray<CKSoundCategory> m_Categories;
    CKArray<CKSoundBank> m_Banks;
    bool m_ReverbOverride;
    s32 m_OverrideReverbSlot;
};
