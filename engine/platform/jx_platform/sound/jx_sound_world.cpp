/*
 * Owns the playing sounds, the loaded sound data, the listener and the effect settings, and leaves
 * the output itself to device functions such as InitDevice and ApplyReverbPreset. A sound is named
 * by a handle whose remainder by kSlots is its slot in m_Instances; each instance plays from
 * reference-counted data in m_DataTable. Init must succeed before a sound can play, and Update
 * then has to run regularly to move the listener, feed the streams and voice lines, and delete
 * sounds that have ended. Settings are stored first and passed on only when the device is ready.
 */
#include "jx_platform/sound/jx_sound_world.h"

#include "jx_core/file/jx_file_path.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/xml/jx_xml_node.h"
#include "jx_platform/sound/jx_sound_data.h"
#include "jx_platform/sound/jx_sound_fx.h"
#include "jx_platform/sound/jx_sound_instance.h"
#include "jx_platform/sound/jx_sound_math_private.h"
#include "jx_platform/sound/jx_sound_stream.h"
#include "jx_platform/sound/jx_sound_voice.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr u32 kSlots = KSOUND_INSTANCE_SLOTS;

constexpr f32 kPi = 3.14159265358979f;

// Brings an angle into -pi..pi by whole turns. The pan code passes at most 1.5 pi either way, so
// one step is enough: 1.5 pi becomes -0.5 pi.
f32 WrapAngle(f32 a)
{
    while (a > kPi)
        a -= 2 * kPi;
    while (a < -kPi)
        a += 2 * kPi;
    return a;
}

// The preset block for this platform among the elements of that name: the
// first whose "platform" is "xaudio2" (any case), else the last without a
// platform, else none.
const CKXmlNode* FindPlatformBlock(const CKXmlNode* root, const char* name)
{
    const CKXmlNode* anyPlatform = nullptr;
    for (const CKXmlNode* node = root->GetChild(name); node != nullptr; node = node->GetNextSiblingSameName())
    {
        // Missing empties the buffer; a value too long to fit leaves "?",
        // which names some other platform.
        char platform[16] = "?";
        node->GetAttributeText("platform", platform, sizeof(platform));
        if (KStrEqualsNoCase(platform, "xaudio2"))
            return node;
        if (platform[0] == '\0')
            anyPlatform = node;
    }
    return anyPlatform;
}

// Calls fn(slot, node) for the first preset slots' nodes of the platform's block.
template <typename Fn> void ForEachPresetNode(const CKXmlNode* root, const char* blockName, const char* nodeName, Fn fn)
{
    const CKXmlNode* block = FindPlatformBlock(root, blockName);
    if (block == nullptr)
        return;
    u32 count = block->GetChildCount(nodeName);
    const CKXmlNode* node = block->GetChild(nodeName);
    // The slot is the node's position in the block, so reordering the nodes renumbers the presets;
    // nodes after the fourth are ignored.
    for (u32 slot = 0; slot < count && slot < KSOUND_PRESET_SLOTS && node != nullptr;
         ++slot, node = node->GetNextSiblingSameName())
        fn(slot, node);
}
} // namespace

CKSoundWorld::CKSoundWorld()
    : m_Ready(false), m_DeviceFlags(0), m_Silenced(false), m_MasterVolume(1.0f), m_VoiceVolume(1.0f),
      m_FirstListenerUpdate(true), m_ListenerHeight(0.0f), m_UseListenerHeight(false), m_AttenuationMin(0.0f),
      m_AttenuationScale(1.0f), m_BleedFront(0.5f), m_BleedRear(0.4f), m_BleedLFE(0.7f), m_FilterCutoff(0.0f),
      m_NextHandle(1), m_EffectsEnabled(false), m_DefaultReverbSlot(KSOUND_SLOT_NONE),
      m_DefaultEchoSlot(KSOUND_SLOT_NONE), m_FXManager(nullptr), m_StreamManager(nullptr), m_VoiceManager(nullptr)
{
    std::memset(m_Instances, 0, sizeof(m_Instances));
    m_DataTable.Init(KSOUND_DATA_CAPACITY, KSOUND_DATA_MAXIMUM);
    m_Lock.Create();
}

// Releases only the lock. Instances, data and managers are freed by Shutdown, which must run
// earlier because its StopAll still takes the lock.
CKSoundWorld::~CKSoundWorld()
{
    m_Lock.Destroy();
}

bool CKSoundWorld::Init()
{
    m_DeviceFlags = KSOUND_DEVICE_EFFECTS | KSOUND_DEVICE_FILTERED;
    m_DataTable.Init(KSOUND_DATA_CAPACITY, KSOUND_DATA_MAXIMUM);
    std::memset(m_Instances, 0, sizeof(m_Instances));
    m_Ready = InitDevice();
    // A failed start may have left part of the device set up, so it is taken down here. The world
    // stays usable without sound: data can still be loaded, and PlaySound returns 0.
    if (!m_Ready)
        ShutdownDevice();
    if (m_FXManager == nullptr)
        m_FXManager = new CKSoundFXManager(this);
    if (m_StreamManager == nullptr)
        m_StreamManager = new CKSoundStreamManager(this);
    // Only constructs the manager; its own Init must also run before it accepts lines. A manager
    // left from an earlier Init is kept.
    if (m_VoiceManager == nullptr)
        m_VoiceManager = new CKSoundVoiceManager(this);
    return m_Ready;
}

// The order matters: instances go first because they play from the data, then the managers, since
// the voice manager's destructor stops sounds and releases data through this world, then the data,
// and the device last.
void CKSoundWorld::Shutdown()
{
    StopAll();
    delete m_FXManager;
    delete m_StreamManager;
    delete m_VoiceManager;
    m_FXManager = nullptr;
    m_StreamManager = nullptr;
    m_VoiceManager = nullptr;
    // Deletes whatever is still loaded, regardless of reference counts, so pointers from
    // LoadSoundData are dead after this.
    for (u32 i = 0; i < m_DataTable.GetCount(); ++i)
        delete m_DataTable[i];
    m_DataTable.Clear();
    std::memset(m_Instances, 0, sizeof(m_Instances));
    // A failed Init has already shut the device down.
    if (m_Ready)
        ShutdownDevice();
    m_Ready = false;
}

void CKSoundWorld::Update(const CKVector3& position, const CKVector3& side, const CKVector3& front, u32 elapsedMs)
{
    CKVector3 p = position;
    // Replaced before the velocity is worked out, so the vertical movement of the given position
    // does not count as listener speed.
    if (m_UseListenerHeight)
        p.y = m_ListenerHeight;
    f32 t = f32(elapsedMs) * 0.001f;
    // Units per second: a move of 0.08 in 16 ms gives 0.08 * 62.5 = 5. The first update has no
    // earlier position to compare with and a zero step would divide by zero, so both yield zero
    // velocity.
    m_ListenerVelocity =
        (m_FirstListenerUpdate || elapsedMs == 0) ? CKVector3() : (p - m_ListenerPosition) * (1.0f / t);
    m_ListenerPosition = p;
    m_ListenerSide = side;
    m_ListenerFront = front;
    // The listener's vertical axis, which ComputeStereoPan uses to flatten directions.
    m_ListenerCross = side.Cross(front);
    m_FirstListenerUpdate = false;
    // The listener is kept up to date even without a device; everything below needs one.
    if (!m_Ready)
        return;
    UpdateListener();
    if (m_StreamManager != nullptr)
        m_StreamManager->Update();
    // Kept outside the locked block below: clearing a voice entry calls StopSound, which takes
    // m_Lock itself.
    if (m_VoiceManager != nullptr)
        m_VoiceManager->Update(elapsedMs);
    {
        KSystem::CMutexScope guard(m_Lock);
        for (u32 slot = 0; slot < kSlots; ++slot)
        {
            CKSoundInstance* instance = m_Instances[slot];
            if (instance == nullptr)
                continue;
            instance->Update(t);
            // A prepared instance waits for RestartSound and is not judged by the checks below;
            // the voice manager stops one whose stream has died.
            if (instance->IsPrepared())
                continue;
            // A sound whose device voice has ended is marked as not running and so deleted just
            // below, in the same pass. Paused sounds are left out of this test, whatever their
            // voice reports.
            if (instance->IsRunning() && !instance->IsPaused() && !instance->VoiceIsAlive())
            {
                instance->VoiceStop();
                instance->SetRunning(false);
            }
            if (!instance->IsRunning())
                DeleteInstance(slot);
        }
    }
    PostUpdate();
}

// Empties the slot without stopping or deleting the instance, which remains the caller's to deal
// with.
void CKSoundWorld::FreeSlot(u32 slot)
{
    m_Instances[slot] = nullptr;
}

void CKSoundWorld::DeleteInstance(u32 slot)
{
    CKSoundInstance* instance = m_Instances[slot];
    // The slot is emptied before the instance is stopped, so a lookup made during the stop no
    // longer finds it. Empty slots are accepted, which StopAll relies on.
    m_Instances[slot] = nullptr;
    if (instance == nullptr)
        return;
    instance->StopNow();
    delete instance;
}

u32 CKSoundWorld::TakeHandle(u64 handle)
{
    // The counter starts again at 1 before a handle (plus a table's worth)
    // could overflow 32 bits; 0 is never a handle.
    if (handle + kSlots + 1 > 0xFFFFFFFFull)
        m_NextHandle = 1;
    else
        m_NextHandle = u32(handle + 1);
    return u32(handle);
}

// Frees a slot for a new sound by deleting the least important one it may replace. Sounds with
// negative priority are passed over, and among equals the lowest slot is picked.
bool CKSoundWorld::StealSlot(s32 priority, u32& slot)
{
    s32 best[2] = {-1, -1}; // non-looping, looping
    for (u32 i = 0; i < kSlots; ++i)
    {
        const CKSoundInstance* instance = m_Instances[i];
        s32 p = instance != nullptr ? instance->GetParams().m_Priority : -1;
        if (p < 0)
            continue;
        int group = instance->GetParams().m_Loop ? 1 : 0;
        if (best[group] < 0 || p < m_Instances[best[group]]->GetParams().m_Priority)
            best[group] = s32(i);
    }
    // Non-looping sounds are tried first, and a looping one goes only if none of them may be
    // replaced. For a request of priority 3 with lowest priorities 5 (non-looping) and 2
    // (looping), 3 >= 5 fails and 3 >= 2 holds, so the looping sound goes. Equal priority is
    // enough, and a negative request may replace either.
    for (s32 candidate : best)
    {
        if (candidate >= 0 && (priority < 0 || priority >= m_Instances[candidate]->GetParams().m_Priority))
        {
            slot = u32(candidate);
            DeleteInstance(slot);
            return true;
        }
    }
    return false;
}

// Returns a handle whose slot is empty, or 0 if nothing may be replaced. The slot is not reserved:
// the caller stores its instance there afterwards, and a failure in between just leaves it empty.
u32 CKSoundWorld::AllocateSlot(s32 priority)
{
    for (u32 i = 0; i < kSlots; ++i)
    {
        // Trying kSlots successive handles visits each slot once. With m_NextHandle at 70, slot 6
        // is tried first; if it is taken and slot 7 is free, the handle is 71 and the next search
        // starts at 72.
        u64 handle = u64(m_NextHandle) + i;
        if (handle > 0xFFFFFFFFull)
            break;
        if (m_Instances[handle % kSlots] == nullptr)
            return TakeHandle(handle);
    }
    u32 slot = 0;
    if (!StealSlot(priority, slot))
        return 0;
    // Rounds up to a whole number of tables so that the new handle is not below m_NextHandle and
    // still falls in the stolen slot. With m_NextHandle 130 and slot 5, rounds is 193 / 64 = 3 and
    // the handle is 5 + 192 = 197, which is 5 modulo 64.
    u64 rounds = (u64(m_NextHandle) + kSlots - 1) / kSlots;
    u64 handle = slot + kSlots * rounds;
    // Starts again from the lowest handle of that slot; slot 0 uses 64 because 0 means no sound.
    if (handle > 0xFFFFFFFFull)
        handle = slot == 0 ? kSlots : slot;
    return TakeHandle(handle);
}

CKSoundInstance* CKSoundWorld::Find(u32 handle) const
{
    if (handle == 0)
        return nullptr;
    CKSoundInstance* instance = m_Instances[handle % kSlots];
    // The full handle is compared because a slot is reused: 71 and 135 both map to slot 7, and the
    // older one must not reach the newer sound.
    return instance != nullptr && instance->GetHandle() == handle ? instance : nullptr;
}

CKSoundInstance* CKSoundWorld::GetInstance(u32 handle) const
{
    return Find(handle);
}

// Returns 0 if there is no data, no device, no slot to be had, or the start fails. A null position
// is passed on to SetParams as it is.
u32 CKSoundWorld::PlaySound(const CKSoundPlayParams& params, const CKVector3* position, CKSoundData* data)
{
    if (data == nullptr || !m_Ready)
        return 0;
    u32 handle = AllocateSlot(params.m_Priority);
    if (handle == 0)
        return 0;
    CKSoundInstance* instance = CreateInstance(data);
    if (instance == nullptr)
        return 0;
    instance->SetHandle(handle);
    instance->SetParams(params, position);
    if (!instance->Start())
    {
        delete instance;
        return 0;
    }
    // Stored only after a successful start, so the failure path above has just the instance to
    // delete and no slot to clean up.
    m_Instances[handle % kSlots] = instance;
    return handle;
}

u32 CKSoundWorld::PlaySoundData(CKSoundData* data, f32 volume, bool loop)
{
    CKSoundPlayParams params;
    params.m_Loop = loop ? 1 : 0;
    params.m_Volume = volume;
    return PlaySound(params, nullptr, data);
}

u32 CKSoundWorld::PrepareStream(CKSoundData* data)
{
    if (data == nullptr || !m_Ready)
        return 0;
    // Asks with negative priority, so it may replace any sound of priority 0 or more.
    u32 handle = AllocateSlot(-1);
    if (handle == 0)
        return 0;
    CKSoundInstance* instance = CreateInstance(data);
    if (instance == nullptr)
        return 0;
    instance->SetHandle(handle);
    // Unlike PlaySound, success is not known yet: the handle is returned at once and the caller
    // polls IsSoundReady before calling RestartSound.
    instance->Prepare();
    m_Instances[handle % kSlots] = instance;
    return handle;
}

// On false the handle is dead in both cases: it was not found, or its instance failed to start and
// has been deleted.
bool CKSoundWorld::RestartSound(u32 handle, const CKSoundPlayParams& params)
{
    CKSoundInstance* instance = Find(handle);
    if (instance == nullptr)
        return false;
    instance->SetParams(params, nullptr);
    if (instance->Start())
        return true;
    DeleteInstance(handle % kSlots);
    return false;
}

void CKSoundWorld::StopSound(u32 handle, u32 fadeMs)
{
    KSystem::CMutexScope guard(m_Lock);
    CKSoundInstance* instance = Find(handle);
    if (instance == nullptr)
        return;
    instance->Stop(fadeMs);
    // A sound that stopped at once is deleted here; one that is still fading stays in its slot
    // until Update finds it no longer running.
    if (instance->IsFinished())
        DeleteInstance(handle % kSlots);
}

bool CKSoundWorld::PauseSound(u32 handle)
{
    CKSoundInstance* instance = Find(handle);
    return instance != nullptr && instance->Pause();
}

bool CKSoundWorld::ResumeSound(u32 handle)
{
    CKSoundInstance* instance = Find(handle);
    return instance != nullptr && instance->Resume();
}

void CKSoundWorld::StopAll()
{
    KSystem::CMutexScope guard(m_Lock);
    for (u32 slot = 0; slot < kSlots; ++slot)
        DeleteInstance(slot);
}

void CKSoundWorld::PauseAll()
{
    for (CKSoundInstance* instance : m_Instances)
    {
        if (instance != nullptr && instance->IsRunning() && !instance->IsPaused())
            instance->Pause();
    }
}

// No record is kept of what PauseAll paused, so sounds paused one by one are resumed as well.
void CKSoundWorld::ResumeAll()
{
    for (CKSoundInstance* instance : m_Instances)
    {
        if (instance != nullptr)
            instance->Resume();
    }
}

void CKSoundWorld::SetSoundPosition(u32 handle, const CKVector3& position)
{
    if (CKSoundInstance* instance = Find(handle))
        instance->SetPosition(position);
}

// Asks the device voice, not the instance's own running flag that Update goes by.
bool CKSoundWorld::IsSoundRunning(u32 handle)
{
    CKSoundInstance* instance = Find(handle);
    return instance != nullptr && instance->VoiceIsRunning();
}

bool CKSoundWorld::IsSoundAlive(u32 handle)
{
    CKSoundInstance* instance = Find(handle);
    return instance != nullptr && instance->VoiceIsAlive();
}

bool CKSoundWorld::IsSoundPaused(u32 handle) const
{
    CKSoundInstance* instance = Find(handle);
    return instance != nullptr && instance->IsPaused();
}

bool CKSoundWorld::IsSoundReady(u32 handle)
{
    CKSoundInstance* instance = Find(handle);
    return instance != nullptr && instance->VoiceIsReady();
}

bool CKSoundWorld::IsFXPlaying(const CKSoundFX* fx) const
{
    for (const CKSoundInstance* instance : m_Instances)
    {
        // The null test keeps a null fx from matching instances that belong to no effect.
        if (instance != nullptr && fx != nullptr && instance->GetSoundFX() == fx)
            return true;
    }
    return false;
}

// Returns data already loaded or loads it from file, in either case with one reference for the
// caller, to be given back through ReleaseSoundData. The table owns the object.
CKSoundData* CKSoundWorld::LoadSoundData(const char* path, s32 kind)
{
    char name[KPATH_MAX];
    if (path == nullptr || !KPathNormalize(path, name, sizeof(name), '\\'))
        return nullptr;
    // The key is taken without extension or case, so "a.wav" and "A" name the same data.
    KPathRemoveExtension(name);
    u32 key = KCRC32StringNoCase(name);
    // Every kind other than stream is loaded as memory data. The kind is part of the match, so one
    // file can be present twice, once as each.
    s32 wanted = kind == eSoundDataStream ? eSoundDataStream : eSoundDataMemory;
    for (CKSoundData* data : m_DataTable)
    {
        if (data->GetKind() == wanted && data->GetKey() == key)
        {
            data->SetReferenceCount(u16(data->GetReferenceCount() + 1));
            return data;
        }
    }
    if (m_DataTable.GetCount() >= KSOUND_DATA_MAXIMUM)
        return nullptr;
    char file[KPATH_MAX];
    // The four characters of ".wav" and the terminator must both fit.
    if (std::strlen(name) + 4 >= sizeof(file))
        return nullptr;
    std::strcpy(file, name);
    std::strcat(file, ".wav");
    CKSoundData* data = nullptr;
    bool loaded = false;
    if (wanted == eSoundDataStream)
    {
        // Without a device the plain data class is used, so loading and reference counting work
        // the same way.
        CKSoundStreamData* stream = m_Ready ? CreateStreamData() : new CKSoundStreamData();
        loaded = stream != nullptr && stream->Load(file);
        data = stream;
    }
    else
    {
        CKSoundMemoryData* memory = m_Ready ? CreateMemoryData() : new CKSoundMemoryData();
        loaded = memory != nullptr && memory->Load(file);
        data = memory;
    }
    // Reached with null data when creation failed, which delete accepts. Data that the table could
    // not take has no owner and is deleted too.
    if (!loaded || m_DataTable.PushBack(data) == nullptr)
    {
        delete data;
        return nullptr;
    }
    data->SetReferenceCount(1);
    data->SetKey(key);
    return data;
}

// Gives up one reference. Only the last one can stop instances and delete the data; earlier calls
// just lower the count, even with stopInstances set.
void CKSoundWorld::ReleaseSoundData(CKSoundData* data, bool stopInstances)
{
    if (data == nullptr)
        return;
    if (data->GetReferenceCount() >= 2)
    {
        data->SetReferenceCount(u16(data->GetReferenceCount() - 1));
        return;
    }
    if (stopInstances && data->GetInstanceCount() > 0)
    {
        for (u32 slot = 0; slot < kSlots; ++slot)
        {
            // The count is lowered only after these stops, so the data is still referenced while
            // its instances are being deleted.
            if (m_Instances[slot] != nullptr && m_Instances[slot]->GetData() == data)
                StopSound(m_Instances[slot]->GetHandle(), 0);
        }
    }
    if (data->GetReferenceCount() > 0)
        data->SetReferenceCount(u16(data->GetReferenceCount() - 1));
    // Data that an instance is still playing stays loaded although its count is now zero.
    if (data->GetInstanceCount() == 0)
        RemoveSoundData(data);
}

void CKSoundWorld::RemoveSoundData(CKSoundData* data)
{
    m_DataTable.RemoveSwap(data);
    delete data;
}

// Removes the data without looking at either count, so the caller must be sure that no reference
// and no instance remains.
void CKSoundWorld::OnDataUnused(CKSoundData* data)
{
    RemoveSoundData(data);
}

void CKSoundWorld::SetReverbPreset(s32 slot, const CKSoundReverbPreset& preset)
{
    if (!KSoundMath::IsPresetSlot(slot))
        return;
    m_ReverbPresets[slot] = preset;
    // The stored copy is the clamped one, so GetReverbPreset and the device see the same values.
    // Without a device the preset is only stored.
    ClampReverbPreset(m_ReverbPresets[slot]);
    if (m_Ready && (m_DeviceFlags & KSOUND_DEVICE_EFFECTS))
        ApplyReverbPreset(slot, m_ReverbPresets[slot]);
}

const CKSoundReverbPreset* CKSoundWorld::GetReverbPreset(s32 slot) const
{
    // KSOUND_SLOT_DEFAULT stands for the world's default slot. That starts as KSOUND_SLOT_NONE,
    // and the result is then null.
    if (slot == KSOUND_SLOT_DEFAULT)
        slot = m_DefaultReverbSlot;
    return KSoundMath::IsPresetSlot(slot) ? &m_ReverbPresets[slot] : nullptr;
}

void CKSoundWorld::SetEchoPreset(s32 slot, const CKSoundEchoPreset& preset)
{
    if (!KSoundMath::IsPresetSlot(slot))
        return;
    m_EchoPresets[slot] = preset;
    ClampEchoPreset(m_EchoPresets[slot]);
    if (m_Ready)
        ApplyEchoPreset(slot, m_EchoPresets[slot]);
}

const CKSoundEchoPreset* CKSoundWorld::GetEchoPreset(s32 slot) const
{
    if (slot == KSOUND_SLOT_DEFAULT)
        slot = m_DefaultEchoSlot;
    return KSoundMath::IsPresetSlot(slot) ? &m_EchoPresets[slot] : nullptr;
}

void CKSoundWorld::EnableEffects(bool enabled)
{
    // The device is told only about a change, so repeated calls cost nothing.
    if (enabled == m_EffectsEnabled)
        return;
    m_EffectsEnabled = enabled;
    if (m_Ready && (m_DeviceFlags & KSOUND_DEVICE_EFFECTS))
        ApplyEffectsEnabled(enabled);
}

void CKSoundWorld::SetFilterCutoff(f32 hz)
{
    if (hz == m_FilterCutoff)
        return;
    m_FilterCutoff = hz;
    if (m_Ready && (m_DeviceFlags & KSOUND_DEVICE_FILTERED))
        ApplyFilterCutoff(hz);
}

void CKSoundWorld::ApplyFilterCutoff(f32) {}

void CKSoundWorld::SetBleeding(f32 front, f32 rear, f32 lfe)
{
    m_BleedFront = KSoundMath::Clamp01(front);
    m_BleedRear = KSoundMath::Clamp01(rear);
    m_BleedLFE = KSoundMath::Clamp01(lfe);
}

// From the next Update on, this height replaces the y of the position passed in.
void CKSoundWorld::SetListenerHeight(f32 height)
{
    m_ListenerHeight = height;
    m_UseListenerHeight = true;
}

CKSoundDirectData* CKSoundWorld::CreateDirectData()
{
    return new CKSoundDirectData();
}

CKSoundDirectData* CKSoundWorld::CreateVideoAudioData(bool stereo, f32 sampleRate)
{
    if (m_DataTable.GetCount() >= KSOUND_DATA_MAXIMUM)
        return nullptr;
    CKSoundDirectData* data = m_Ready ? CreateDirectData() : new CKSoundDirectData();
    if (data == nullptr)
        return nullptr;
    data->Init(stereo, sampleRate);
    data->SetNameFromPath("video_audio");
    data->SetReferenceCount(1);
    // The data is not added to m_DataTable here, so LoadSoundData does not find it and the loop in
    // Shutdown does not delete it; the caller has to release it.
    data->SetKey(0);
    return data;
}

// Splits volume between left and right by the horizontal angle to the point, with no effect from
// distance. The two levels add up to volume, and a point ahead pans like its mirror image behind.
void CKSoundWorld::ComputeStereoPan(const CKVector3& point, f32 volume, f32& left, f32& right) const
{
    CKVector3 d = point - m_ListenerPosition;
    // Removes the part of the direction along the listener's vertical axis. This holds only if
    // m_ListenerCross has unit length, so side and front must be perpendicular unit vectors.
    d = d - m_ListenerCross * d.Dot(m_ListenerCross);
    f32 a = 0.0f;
    f32 length = d.Length();
    // A point at the listener, or straight above or below, has no horizontal direction; the angle
    // stays 0 and each side gets half the volume.
    if (length >= 0.00001f)
    {
        d = d * (1.0f / length);
        f32 c = d.Dot(m_ListenerFront);
        // Rounding can push the dot product just past 1 or -1, where acos would return NaN.
        a = std::acos(c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c));
        // acos cannot tell the two sides apart, so the sign comes from the side vector: positive
        // towards m_ListenerSide, which is the right.
        if (d.Dot(m_ListenerSide) < 0.0f)
            a = -a;
    }
    // Equal to volume * (1 - sin a) / 2 on the left and (1 + sin a) / 2 on the right. At 30
    // degrees to the right with volume 1, that is 0.25 and 0.75.
    left = volume * (std::cos(WrapAngle(a + kPi / 2)) + 1.0f) * 0.5f;
    right = volume * (std::cos(WrapAngle(a - kPi / 2)) + 1.0f) * 0.5f;
}

// Applies whichever settings the file holds; a missing element, or a missing attribute in the
// blocks read here, keeps the current value. Needs a ready device, so it must follow a successful
// Init.
bool CKSoundWorld::LoadConfig(const CKXmlNode* root)
{
    if (!m_Ready || root == nullptr)
        return false;
    if (const CKXmlNode* volume = root->GetChild("volume"))
    {
        m_MasterVolume = KSoundMath::Clamp01(volume->GetAttributeFloat("master", m_MasterVolume));
        // The manager's volume is the fallback because it may have been changed directly since
        // m_VoiceVolume was last set.
        m_VoiceVolume =
            volume->GetAttributeFloat("voice", m_VoiceManager ? m_VoiceManager->GetVolume() : m_VoiceVolume);
        if (m_VoiceManager != nullptr)
            m_VoiceManager->SetVolume(m_VoiceVolume);
    }
    if (const CKXmlNode* attenuation = root->GetChild("attenuation"))
    {
        SetAttenuationMin(attenuation->GetAttributeFloat("min", m_AttenuationMin));
        SetAttenuationScale(attenuation->GetAttributeFloat("scale", m_AttenuationScale));
    }
    if (const CKXmlNode* bleeding = root->GetChild("bleeding"))
    {
        SetBleeding(bleeding->GetAttributeFloat("front", m_BleedFront),
                    bleeding->GetAttributeFloat("rear", m_BleedRear), bleeding->GetAttributeFloat("lfe", m_BleedLFE));
    }
    // The element alone switches on the fixed height, even without pos_y.
    if (const CKXmlNode* listener = root->GetChild("listener"))
        SetListenerHeight(listener->GetAttributeFloat("pos_y", m_ListenerHeight));
    LoadReverbPresets(root);
    LoadEchoPresets(root);
    return true;
}

void CKSoundWorld::LoadReverbPresets(const CKXmlNode* root)
{
    ForEachPresetNode(root, "reverbs", "reverb",
                      [this](u32 slot, const CKXmlNode* node)
                      {
                          // Starts from the slot's present values, so the attributes down to
                          // hf_reference change only where the node gives them.
                          CKSoundReverbPreset p = m_ReverbPresets[slot];
                          p.m_Room = node->GetAttributeFloat("room", p.m_Room);
                          p.m_RoomHF = node->GetAttributeFloat("room_hf", p.m_RoomHF);
                          p.m_RoomRolloff = node->GetAttributeFloat("room_rolloff", p.m_RoomRolloff);
                          p.m_DecayTime = node->GetAttributeFloat("decay_time", p.m_DecayTime);
                          p.m_DecayHFRatio = node->GetAttributeFloat("decay_hf", p.m_DecayHFRatio);
                          p.m_Reflections = node->GetAttributeFloat("reflections", p.m_Reflections);
                          p.m_ReflectionsDelay = node->GetAttributeFloat("reflections_delay", p.m_ReflectionsDelay);
                          p.m_Reverb = node->GetAttributeFloat("reverb", p.m_Reverb);
                          p.m_ReverbDelay = node->GetAttributeFloat("reverb_delay", p.m_ReverbDelay);
                          p.m_Diffusion = node->GetAttributeFloat("diffusion", p.m_Diffusion);
                          p.m_Density = node->GetAttributeFloat("density", p.m_Density);
                          p.m_LFReference = node->GetAttributeFloat("lf_reference", p.m_LFReference);
                          p.m_HFReference = node->GetAttributeFloat("hf_reference", p.m_HFReference);
                          // From here on the fallbacks are fixed numbers: a node without room_lf
                          // sets it to 0.5 whatever the slot held before.
                          p.m_RoomLF = node->GetAttributeFloat("room_lf", 0.5f);
                          p.m_Dry = node->GetAttributeFloat("dry", 0.00001f);
                          p.m_EarlyReflectionScalar = node->GetAttributeFloat("early_reflection_scalar", 100.0f);
                          // A negative number becomes a very large u32 and is then clamped to 5.
                          p.m_EarlyReflectionPatternLeft =
                              u32(node->GetAttributeInt("early_reflectionPattern_left", 0));
                          p.m_EarlyReflectionPatternRight =
                              u32(node->GetAttributeInt("early_reflectionPattern_right", 1));
                          ClampReverbPreset(p);
                          SetReverbPreset(s32(slot), p);
                      });
}

void CKSoundWorld::LoadEchoPresets(const CKXmlNode* root)
{
    ForEachPresetNode(root, "echos", "echo",
                      [this](u32 slot, const CKXmlNode* node)
                      {
                          CKSoundEchoPreset p = m_EchoPresets[slot];
                          p.m_Delay = node->GetAttributeFloat("delay", p.m_Delay);
                          p.m_Feedback = node->GetAttributeFloat("feedback", p.m_Feedback);
                          p.m_WetDryMix = node->GetAttributeFloat("wet_dry_mix", p.m_WetDryMix);
                          // SetEchoPreset does the clamping, so a delay of 5000 in the file is
                          // stored as 2000.
                          SetEchoPreset(s32(slot), p);
                      });
}
