/*
 * Turns an effect id and context into a playing sound and keeps its volume in step with later
 * changes. Load reads categories, their effects and the banks from XML; LoadBank then brings in
 * the audio, and effects can be found just while their category is loaded. A play goes from the
 * manager, which adds the reverb override, to the effect, which draws a variant, fills in category
 * and world defaults and asks the world for an instance. That instance is tagged with its effect,
 * and the manager's calls for stopping, restarting and volume walk the world's slots looking for
 * the tag. Banks and categories count their loads separately, so banks can share a category.
 */
#include "jx_platform/sound/jx_sound_fx.h"

#include "jx_core/math/jx_random.h"
#include "jx_core/package/jx_file_pack.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/xml/jx_xml_node.h"
#include "jx_platform/sound/jx_sound_data.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_math_private.h"
#include "jx_platform/sound/jx_sound_world.h"

#include <cstdio>
#include <cstring>

namespace
{

// Clamps before narrowing to eight bits. A bare cast would turn 300 into 44; here it becomes 127,
// and -500 becomes -128.
s8 LimitPriority(s32 v)
{
    if (v < -127)
        return -128;
    return v >= 127 ? s8(127) : s8(v);
}

// Forced slots: 0, 1 and 2 as they are, anything else the last slot.
s32 MapForcedSlot(s32 slot)
{
    return slot >= 0 && slot <= 2 ? slot : 3;
}

bool IsEffectSlot(s32 slot)
{
    // The lower bound is tested first, so a negative slot means "none named" to the caller.
    return slot >= 0 && slot < s32(KSOUND_PRESET_SLOTS);
}

constexpr const char* kEffectsFolder = "common/audio/sfx";
constexpr u32 kPathSize = 260;
} // namespace

CKSoundFX::CKSoundFX()
    : m_Manager(nullptr), m_Id(0), m_Context(0), m_Category(nullptr), m_LastVariant(0), m_HasReverbSlot(false),
      m_StopWhenSilent(false), m_Priority(127), m_ForceEcho(false), m_EchoSlot(KSOUND_SLOT_NONE), m_ForceReverb(false),
      m_ReverbSlot(KSOUND_SLOT_NONE)
{
}

CKSoundFX::~CKSoundFX() = default;

// Missing attributes fall back to the category's values, so the category must have read its own
// attributes before it reads its effects.
void CKSoundFX::Read(const CKXmlNode* node, CKSoundCategory* category, CKSoundFXManager* manager)
{
    m_Manager = manager;
    m_Category = category;
    m_Id = node->GetAttributeFourCC("id", 0);
    m_Context = node->GetAttributeFourCC("context", 0);
    const f32 volume = KSoundMath::Clamp01(node->GetAttributeFloat("volume", 1.0f));
    m_ForceEcho = node->GetAttributeBool("force_echo", false);
    m_ForceReverb = node->GetAttributeBool("force_reverb", false);
    m_ReverbSlot = node->GetAttributeInt("reverb_slot", category->m_ReverbSlot);
    m_EchoSlot = node->GetAttributeInt("echo_slot", category->m_EchoSlot);
    m_StopWhenSilent = node->GetAttributeBool("stop_nil_volume", category->m_StopWhenSilent);
    m_Priority = LimitPriority(node->GetAttributeInt("priority", category->m_Priority));
    // Also true when the slot was inherited from the category.
    m_HasReverbSlot = m_ReverbSlot != KSOUND_SLOT_NONE;
    const u32 count = node->GetChildCount("data");
    m_Variants.Init(count, count);
    for (const CKXmlNode* data = node->GetChild("data"); data != nullptr; data = data->GetNextSiblingSameName())
    {
        CKSoundFXVariant* variant = m_Variants.AddNew();
        if (variant == nullptr)
            break;
        data->GetAttributeText("file", variant->m_File, sizeof(variant->m_File));
        // The effect's volume is folded in here once: 0.5 on the effect and 0.8 on the file give
        // 0.4. The category's volume stays out and is applied at play time.
        variant->m_Volume = KSoundMath::Clamp01(data->GetAttributeFloat("volume", 1.0f)) * volume;
    }
}

// Finds the variant an instance was started from by its data pointer. If variants share the same
// data, the first one is returned.
const CKSoundFXVariant* CKSoundFX::VariantOf(const CKSoundData* data) const
{
    for (const CKSoundFXVariant& variant : m_Variants)
    {
        if (variant.m_Data == data)
            return &variant;
    }
    return nullptr;
}

// Returns the world's handle, or 0 when the effect has no variants or the drawn one has no data.
// Another variant is not tried in that case.
u32 CKSoundFX::Play(const CKSoundPlayParams& caller, const CKVector3* position)
{
    const u32 count = m_Variants.GetCount();
    if (count == 0)
        return 0;
    const u32 index = KRandomGenerator().Pick(u16(count), m_LastVariant);
    m_LastVariant = u16(index);
    const CKSoundFXVariant& variant = m_Variants[index];
    if (variant.m_Data == nullptr)
        return 0;
    CKSoundWorld* world = m_Manager->GetWorld();
    CKSoundPlayParams params = caller;
    // Four factors are multiplied: caller 1.0, category 0.5, variant 0.4 and manager 0.5 give 0.1.
    // SetInstanceVolume uses the same factors and must be kept in line with this.
    params.m_Volume =
        KSoundMath::Clamp01(caller.m_Volume * m_Category->m_Volume * variant.m_Volume * m_Manager->GetVolume());
    // The effect's own settings replace whatever the caller put in these two fields.
    params.m_StopWhenSilent = m_StopWhenSilent ? 1 : 0;
    params.m_Priority = m_Priority;

    // A negative distance means "not set". Each one is looked for in the caller's parameters, then
    // the category, then the world. With nothing from the caller, att_min 2 and no att_scale, the
    // minimum is 2 and the maximum comes from the world.
    if (params.m_MinDistance < 0.0f)
        params.m_MinDistance = m_Category->m_AttMin;
    if (params.m_MaxDistance < 0.0f)
        params.m_MaxDistance = m_Category->m_AttScale;
    else if (m_Category->m_AttScale > -KSOUND_SILENCE && m_Category->m_AttMin > -KSOUND_SILENCE)
        params.m_MinDistance = m_Category->m_AttMin;
    // The category value copied above may itself be negative, so the world's defaults have to come
    // last.
    if (params.m_MinDistance < 0.0f)
        params.m_MinDistance = world->GetAttenuationMin();
    if (params.m_MaxDistance < 0.0f)
        params.m_MaxDistance = world->GetAttenuationScale();

    // The category's slots, unless the caller names a reverb slot (the zone
    // override) or the effect forces its own.
    params.m_ReverbSlot = IsEffectSlot(caller.m_ReverbSlot) ? caller.m_ReverbSlot : m_Category->m_ReverbSlot;
    // The caller's echo slot is not used; just the category or a forced slot decides.
    params.m_EchoSlot = m_Category->m_EchoSlot;
    if (m_ForceEcho)
        params.m_EchoSlot = MapForcedSlot(m_EchoSlot);
    // Comes last, so a forced reverb slot also beats the one named by the caller or the manager's
    // override.
    if (m_ForceReverb)
        params.m_ReverbSlot = MapForcedSlot(m_ReverbSlot);

    const u32 handle = world->PlaySound(params, position, variant.m_Data);
    if (CKSoundInstance* instance = world->GetInstance(handle))
    {
        // Without this tag the manager's stop, restart and volume calls would pass over the
        // instance.
        instance->SetSoundFX(this);
        // Keeps the caller's volume before scaling, so that a later change can be worked out from
        // it afresh.
        instance->SetRequestedVolume(caller.m_Volume);
    }
    return handle;
}

// Rebuilds the final volume from the requested one instead of scaling the current one, so repeated
// changes do not pile up. If the instance's data matches no variant, the variant factor is left
// out.
void CKSoundFX::SetInstanceVolume(CKSoundInstance* instance, f32 volume, u32 fadeMs)
{
    instance->SetRequestedVolume(volume);
    f32 target = volume * m_Category->m_Volume * m_Manager->GetVolume();
    if (const CKSoundFXVariant* variant = VariantOf(instance->GetData()))
        target *= variant->m_Volume;
    instance->FadeTo(fadeMs, KSoundMath::Clamp01(target));
}

// Tries the remaining variants even after one fails, so an incomplete effect can still play those
// that have data.
bool CKSoundFX::LoadData()
{
    bool complete = true;
    for (CKSoundFXVariant& variant : m_Variants)
    {
        // Variants that already have data are skipped, so a repeated call does not ask the world
        // for them again.
        if (variant.m_Data != nullptr)
            continue;
        char path[kPathSize];
        const int length = std::snprintf(path, sizeof(path), "%s/%s.wav", m_Manager->GetFolder(), variant.m_File);
        // snprintf returns the length it wanted to write. A path that was cut is not loaded, and
        // the variant counts as missing.
        if (length > 0 && length < int(sizeof(path)))
            variant.m_Data = m_Manager->GetWorld()->LoadSoundData(path, eSoundDataMemory);
        complete = complete && variant.m_Data != nullptr;
    }
    return complete;
}

void CKSoundFX::UnloadData()
{
    for (CKSoundFXVariant& variant : m_Variants)
    {
        m_Manager->GetWorld()->ReleaseSoundData(variant.m_Data, true);
        // Cleared so that Play refuses the variant and the next LoadData fetches it again.
        variant.m_Data = nullptr;
    }
}

void CKSoundCategory::Read(const CKXmlNode* node, CKSoundFXManager* manager)
{
    m_Id = node->GetAttributeFourCC("id", 0);
    m_Volume = KSoundMath::Clamp01(node->GetAttributeFloat("volume", 1.0f));
    m_ReverbSlot = node->GetAttributeInt("reverb", KSOUND_SLOT_NONE);
    m_EchoSlot = node->GetAttributeInt("echo", KSOUND_SLOT_NONE);
    m_StopWhenSilent = node->GetAttributeBool("stop_nil_volume", false);
    m_Priority = LimitPriority(node->GetAttributeInt("priority", 64));
    // -1 marks a distance as not set, which lets Play fall through to the world's default.
    m_AttMin = node->GetAttributeFloat("att_min", -1.0f);
    m_AttScale = node->GetAttributeFloat("att_scale", -1.0f);
    const u32 count = node->GetChildCount("sound");
    m_Effects.Init(count, count);
    // Runs after the category's own attributes are set, because the effects take them as defaults.
    for (const CKXmlNode* sound = node->GetChild("sound"); sound != nullptr; sound = sound->GetNextSiblingSameName())
    {
        CKSoundFX* fx = m_Effects.AddNew();
        if (fx == nullptr)
            break;
        fx->Read(sound, this, manager);
    }
}

bool CKSoundCategory::LoadData()
{
    // Set even if some files turn out to be missing: FindFX then still finds the effects that did
    // load.
    m_Loaded = true;
    // Just the first load does the work; later ones raise the count and return the stored result.
    if (m_DataCount++ == 0)
    {
        m_Complete = true;
        for (CKSoundFX& fx : m_Effects)
            m_Complete = fx.LoadData() && m_Complete;
    }
    return m_Complete;
}

// Counts down one load, and unloads at the last one: a count of 2 drops to 1, and the next call
// unloads. With force it unloads whatever the count; without it, a count of 0 stays as it is.
void CKSoundCategory::Release(bool force)
{
    if (!force && m_DataCount != 1)
    {
        if (m_DataCount > 0)
            --m_DataCount;
        return;
    }
    Unload();
}

void CKSoundCategory::Unload()
{
    for (CKSoundFX& fx : m_Effects)
        fx.UnloadData();
    m_DataCount = 0;
    m_Loaded = false;
}

CKSoundFXManager::CKSoundFXManager(CKSoundWorld* world)
    : m_World(world), m_UserVolume(1.0f), m_FileVolume(1.0f), m_ReverbOverride(false),
      m_OverrideReverbSlot(KSOUND_SLOT_NONE)
{
    m_Folder[0] = '\0';
}

// Unloading hands data back to the world, so the world must still exist at this point.
CKSoundFXManager::~CKSoundFXManager()
{
    UnloadBanks();
}

void CKSoundFXManager::UnloadBanks()
{
    for (CKSoundBank& bank : m_Banks)
    {
        if (bank.m_ReferenceCount == 0)
            continue;
        for (CKSoundCategory* category : bank.m_Categories)
            category->Unload();
        bank.m_ReferenceCount = 0;
    }
    // Banks hold bare pointers to elements of the category array, so they go before it.
    m_Banks.Free();
    m_Categories.Free();
}

// A null root is refused before anything is unloaded, leaving the earlier definitions in use.
bool CKSoundFXManager::Load(const CKXmlNode* root)
{
    if (root == nullptr)
        return false;
    UnloadBanks();
    std::strcpy(m_Folder, kEffectsFolder);
    m_FileVolume = KSoundMath::Clamp01(root->GetAttributeFloat("master", 1.0f));
    u32 count = 0;
    for (const CKXmlNode* node = root->GetChild("category"); node != nullptr; node = node->GetNextSiblingSameName())
        count += node->GetAttributeFourCC("platform", KSOUND_FX_PLATFORM) == KSOUND_FX_PLATFORM ? 1 : 0;
    // Effects and banks keep pointers to the categories, so the array must not move its elements
    // once they are read.
    m_Categories.Init(count, count);
    for (const CKXmlNode* node = root->GetChild("category"); node != nullptr; node = node->GetNextSiblingSameName())
    {
        if (node->GetAttributeFourCC("platform", KSOUND_FX_PLATFORM) != KSOUND_FX_PLATFORM)
            continue;
        if (CKSoundCategory* category = m_Categories.AddNew())
            category->Read(node, this);
    }
    // Banks look up their categories by id, so the categories have to be there first.
    ReadBanks(root);
    return true;
}

void CKSoundFXManager::ReadBanks(const CKXmlNode* root)
{
    const u32 count = root->GetChildCount("hdbank");
    if (count == 0)
        return;
    m_Banks.Init(count, count);
    for (const CKXmlNode* node = root->GetChild("hdbank"); node != nullptr; node = node->GetNextSiblingSameName())
    {
        const u32 members = node->GetChildCount("category");
        // A bank without members takes no index: if the second of three is empty, the third one in
        // the file gets index 1.
        if (members == 0)
            continue;
        CKSoundBank* bank = m_Banks.AddNew();
        if (bank == nullptr)
            break;
        node->GetAttributeText("name", bank->m_Name, sizeof(bank->m_Name));
        bank->m_Categories.Init(members, members);
        for (const CKXmlNode* member = node->GetChild("category"); member != nullptr;
             member = member->GetNextSiblingSameName())
        {
            // Ids that were not read, such as those of categories for another platform, are left
            // out of the bank.
            if (CKSoundCategory* category = FindCategory(member->GetAttributeFourCC("id", 0)))
                bank->m_Categories.PushBack(category);
        }
    }
}

// An exact context match wins within a category; otherwise its last effect with that id and
// context 0 serves as the fallback. Categories are searched in order, so a fallback in an earlier
// one beats an exact match in a later one.
CKSoundFX* CKSoundFXManager::FindFX(u32 id, u32 context) const
{
    for (const CKSoundCategory& category : m_Categories)
    {
        if (!category.m_Loaded)
            continue;
        const CKSoundFX* any = nullptr;
        for (const CKSoundFX& fx : category.m_Effects)
        {
            if (fx.GetId() != id)
                continue;
            if (fx.GetContext() == context)
                return const_cast<CKSoundFX*>(&fx);
            if (fx.GetContext() == 0)
                any = &fx;
        }
        if (any != nullptr)
            return const_cast<CKSoundFX*>(any);
    }
    return nullptr;
}

// Ignores the loaded state, since ReadBanks needs to find categories before their audio is in
// memory.
CKSoundCategory* CKSoundFXManager::FindCategory(u32 id) const
{
    for (const CKSoundCategory& category : m_Categories)
    {
        if (category.m_Id == id)
            return const_cast<CKSoundCategory*>(&category);
    }
    return nullptr;
}

// The slot travels in the caller's field. Play takes it just if it lies in the effect range, and
// uses the category's slot otherwise.
void CKSoundFXManager::ApplyOverride(CKSoundPlayParams& params) const
{
    if (m_ReverbOverride)
        params.m_ReverbSlot = m_OverrideReverbSlot;
}

u32 CKSoundFXManager::PlayFX(u32 id, u32 context, const CKVector3* position, f32 volume, bool loop, f32 pitch)
{
    CKSoundPlayParams params;
    params.m_Loop = loop ? 1 : 0;
    params.m_EffectSends = 1;
    params.m_StopWhenSilent = 0;
    // A placeholder: Play sets the priority and the silence rule from the effect.
    params.m_Priority = -1;
    params.m_Pitch = pitch;
    params.m_Volume = volume;
    return PlayFXWith(params, id, context, position);
}

// Returns 0 when no loaded category has a matching effect.
u32 CKSoundFXManager::PlayFXWith(const CKSoundPlayParams& caller, u32 id, u32 context, const CKVector3* position)
{
    CKSoundPlayParams params = caller;
    ApplyOverride(params);
    CKSoundFX* fx = FindFX(id, context);
    return fx != nullptr ? fx->Play(params, position) : 0;
}

// Instances without an effect tag keep playing.
void CKSoundFXManager::StopAll(u32 fadeMs)
{
    for (u32 slot = 0; slot < KSOUND_INSTANCE_SLOTS; ++slot)
    {
        CKSoundInstance* instance = m_World->GetSlot(slot);
        if (instance != nullptr && instance->GetSoundFX() != nullptr)
            m_World->StopSound(instance->GetHandle(), fadeMs);
    }
}

void CKSoundFXManager::StopLoopingFX(u32 fadeMs)
{
    for (u32 slot = 0; slot < KSOUND_INSTANCE_SLOTS; ++slot)
    {
        CKSoundInstance* instance = m_World->GetSlot(slot);
        if (instance != nullptr && instance->GetSoundFX() != nullptr && instance->GetParams().m_Loop)
            m_World->StopSound(instance->GetHandle(), fadeMs);
    }
}

void CKSoundFXManager::RestartLoops()
{
    for (u32 slot = 0; slot < KSOUND_INSTANCE_SLOTS; ++slot)
    {
        CKSoundInstance* instance = m_World->GetSlot(slot);
        // Sounds that are paused or fading out to a stop are left alone; a restart would bring
        // them back to life.
        if (instance == nullptr || instance->GetSoundFX() == nullptr || !instance->GetParams().m_Loop ||
            instance->IsPaused() || instance->IsStopAfterFade())
            continue;
        // The fade is read before the stop and put back after the start, so a loop caught in a
        // fade still heads for the same target at the same speed.
        const bool fading = instance->IsFading();
        const f32 target = instance->GetFadeTarget();
        const f32 speed = instance->GetFadeSpeed();
        instance->StopNow();
        instance->Start();
        if (fading)
            instance->SetFade(target, speed);
    }
}

void CKSoundFXManager::ResetLoopVolumes(u32 fadeMs)
{
    for (u32 slot = 0; slot < KSOUND_INSTANCE_SLOTS; ++slot)
    {
        CKSoundInstance* instance = m_World->GetSlot(slot);
        if (instance != nullptr && instance->GetSoundFX() != nullptr && instance->GetParams().m_Loop)
            instance->GetSoundFX()->SetInstanceVolume(instance, 1.0f, fadeMs);
    }
}

// False means the handle has no instance, or the instance was not started by an effect.
bool CKSoundFXManager::SetFXVolume(u32 handle, f32 volume, u32 fadeMs)
{
    CKSoundInstance* instance = m_World->GetInstance(handle);
    if (instance == nullptr || instance->GetSoundFX() == nullptr)
        return false;
    instance->GetSoundFX()->SetInstanceVolume(instance, volume, fadeMs);
    return true;
}

void CKSoundFXManager::SetVolume(f32 volume)
{
    volume = KSoundMath::Clamp01(volume);
    if (volume == m_UserVolume)
        return;
    // Must be stored before the loop, because SetInstanceVolume reads it back through GetVolume.
    m_UserVolume = volume;
    for (u32 slot = 0; slot < KSOUND_INSTANCE_SLOTS; ++slot)
    {
        CKSoundInstance* instance = m_World->GetSlot(slot);
        // Works from the requested volume: with the other factors at 1, a request of 0.8 plays at
        // 0.4 under a manager volume of 0.5 and returns to 0.8 at 1.0.
        if (instance != nullptr && instance->GetSoundFX() != nullptr)
            instance->GetSoundFX()->SetInstanceVolume(instance, instance->GetRequestedVolume(), 0);
    }
}

s32 CKSoundFXManager::FindBank(const char* name) const
{
    if (name == nullptr)
        return -1;
    for (u32 i = 0; i < m_Banks.GetCount(); ++i)
    {
        if (KStrEqualsNoCase(m_Banks[i].m_Name, name))
            return s32(i);
    }
    // LoadBank and ReleaseBank accept -1 and do nothing with it, so an unknown name can be passed
    // straight on.
    return -1;
}

const CKSoundBank* CKSoundFXManager::GetBank(s32 index) const
{
    return index >= 0 ? m_Banks.ElementAt(u32(index)) : nullptr;
}

// False can mean that nothing was loaded or that some files were missing. In the second case the
// bank is still counted and needs its release.
bool CKSoundFXManager::LoadBank(s32 index)
{
    CKSoundBank* bank = index >= 0 ? m_Banks.ElementAt(u32(index)) : nullptr;
    if (bank == nullptr)
        return false;
    CKPackageManager* packages = CKPackageManager::Create();
    // A loaded bank is just counted again, with no mount; this path returns true even if the first
    // load was incomplete.
    if (bank->m_ReferenceCount > 0)
    {
        ++bank->m_ReferenceCount;
        return true;
    }
    char folder[kPathSize];
    char path[kPathSize];
    const int folderLength = std::snprintf(folder, sizeof(folder), "%s/", m_Folder);
    const int pathLength = std::snprintf(path, sizeof(path), "%s%s.msb", folder, bank->m_Name);
    if (folderLength <= 0 || folderLength >= int(sizeof(folder)) || pathLength <= 0 || pathLength >= int(sizeof(path)))
        return false;
    // A bank that does not mount is not counted: nothing of it is loaded, and
    // the next load tries again.
    CKPackage* package = packages->Mount(path, KPACKAGE_MOUNT_WHOLE, folder);
    if (package == nullptr)
        return false;
    bool complete = true;
    for (CKSoundCategory* category : bank->m_Categories)
        complete = category->LoadData() && complete;
    // The package is needed just while the categories read their files, so it is unmounted once
    // they are done.
    packages->Unmount(package);
    ++bank->m_ReferenceCount;
    return complete;
}

void CKSoundFXManager::ReleaseBank(s32 index, bool force)
{
    CKSoundBank* bank = index >= 0 ? m_Banks.ElementAt(u32(index)) : nullptr;
    if (bank == nullptr || bank->m_ReferenceCount == 0)
        return;
    // Earlier releases lower the bank's count and leave its categories alone.
    if (!force && bank->m_ReferenceCount != 1)
    {
        --bank->m_ReferenceCount;
        return;
    }
    // Each category lowers its own count. One shared by two loaded banks stands at 2, so releasing
    // the first bank without force keeps its audio.
    for (CKSoundCategory* category : bank->m_Categories)
        category->Release(force);
    bank->m_ReferenceCount = 0;
}

// Affects sounds played from now on; instances already playing keep their slot.
void CKSoundFXManager::SetReverbOverride(s32 slot)
{
    m_ReverbOverride = true;
    m_OverrideReverbSlot = slot;
}

void CKSoundFXManager::ClearReverbOverride()
{
    m_ReverbOverride = false;
    m_OverrideReverbSlot = KSOUND_SLOT_NONE;
}
