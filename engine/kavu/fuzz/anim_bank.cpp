// Fuzz target: ".ani" banks over arbitrary bytes, read through
// LoadAnimationResourcesFromStream by the animation-data and key-buffer
// managers into a bank, then played, sampled, saved, read back and
// released.
//
// Input: one control byte, then the file.
//   bit 1  the file is byte-swapped
// Checked: nothing crashes, hangs or leaks; every key buffer and data that
// loaded saves a record that reads back into the same record; every data
// plays forward, backward and looping with its events armed.
#include "growing_stream.h"
#include "jx_core/file/jx_file_memory.h"
#include "kavu/animation/kavu_animation.h"
#include "kavu/animation/kavu_animation_buffer.h"
#include "kavu/animation/kavu_animation_data.h"
#include "kavu/resource/kavu_resource_bank.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Kavu;

namespace
{
// Turns one input into loaded animation resources and aborts at the first broken expectation,
// printing the line of the Check that failed. The entry point loads the file into local managers
// and a bank, so nothing of them carries over to the next input. Key buffers are sampled and sent
// through CheckRoundTrip; animation data takes the same round trip and is then played by key. The
// bank is released last, since the collected pointers refer to what was loaded.
void AnimCheckAt(bool condition, int line)
{
    if (!condition)
    {
        std::fprintf(stderr, "anim_bank: check at line %d failed\n", line);
        std::abort();
    }
}
#define Check(condition) AnimCheckAt(condition, __LINE__)

struct SListener final : CAnimationEventListener
{
    void OnAnimationEvent() override { ++m_Count; }
    u32 m_Count = 0;
};

std::vector<u8> SaveAnimObject(CBase& object, u32 flags)
{
    CFuzzGrowingStream out(flags, 1u << 22);
    Check(object.Save(&out));
    // A member is not moved by a plain return, so the explicit move saves a copy of the bytes.
    return std::move(out.m_Bytes);
}

template <class T> void CheckRoundTrip(CBase& object, T& back, u32 flags)
{
    const std::vector<u8> saved = SaveAnimObject(object, flags);
    std::vector<u8> bytes = saved;
    // The extra zero lies outside the length given to OpenMemory: 100 saved bytes make a length of
    // 100 in a buffer of 101. It also keeps the buffer from being empty.
    bytes.push_back(0);
    CKMemoryFile again;
    Check(again.OpenMemory(bytes.data(), u32(saved.size()), u32(bytes.size()), eRead, flags, "again"));
    Check(back.Load(&again));
    // Compares two saves with each other and not with the input.
    Check(SaveAnimObject(back, flags) == saved);
}

void Play(CAnimationData& data, u32 key)
{
    const s32 steps[] = {16, 250, 1000, 0, 70000, 3};
    for (f32 speed : {1.0f, -1.0f, 2.5f})
    {
        CAnimation animation;
        animation.SetAnimationData(key);
        SListener listener;
        for (u32 i = 0; i < data.GetChannelSet().GetEventCount(); ++i)
        {
            const char* name = data.GetChannelSet().GetEvent(i)->GetEventName();
            // An event without a name is reached under "unknown".
            animation.SetEventListener(name[0] != '\0' ? name : "unknown", &listener);
        }
        animation.SetSpeed(speed);
        animation.Play(speed > 2.0f ? 2 : 0, speed < 0.0f);
        for (s32 dt : steps)
        {
            animation.Update(dt);
            animation.ApplyChannels();
            (void)animation.GetMotionTranslation(dt);
            (void)animation.GetMotionRotation(dt);
        }
        animation.SetTime(data.GetEnd() / 2);
        // A zero step applies the jump to the middle without moving on from it.
        animation.Update(0);
        animation.ApplyChannels();
        animation.SetEventListener("unknown", nullptr);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    const u32 flags = (data[0] & 2) != 0 ? KFILE_FLAG_SWAPPED : KFILE_FLAG_NATIVE;
    std::vector<u8> bytes(data + 1, data + size);
    // With only the control byte given, this zero is the whole buffer and the file length is 0.
    bytes.push_back(0);
    CAnimationKeyBufferManager buffers(256, 256);
    CAnimationDataManager animations(64, 64);
    CResourceBank bank(512);
    CKMemoryFile in;
    Check(in.OpenMemory(bytes.data(), u32(size - 1), u32(size), eRead, flags, "fuzz"));
    LoadAnimationResourcesFromStream(&in, &bank);

    std::vector<CAnimationKeyBufferBase*> loaded;
    buffers.ForEachResource([&](u32, CAnimationKeyBufferBase* buffer) { loaded.push_back(buffer); });
    for (CAnimationKeyBufferBase* buffer : loaded)
    {
        // Carried from one sample to the next, so each call starts from the value left by a
        // different time, up to the jump from 500 to the largest s32.
        u32 cached = 0;
        for (s32 t : {-1, 0, 1, 500, 0x7FFFFFFF})
        {
            Check(buffer->Sample(t, cached, true) != nullptr);
            Check(buffer->Sample(t, cached, false) != nullptr);
        }
        (void)buffer->GetKey(0, nullptr);
        // The class tag selects the concrete type to read back into; the new buffer is deleted
        // here by hand.
        CAnimationKeyBufferBase* back = CreateAnimationKeyBuffer(buffer->GetClassTag());
        Check(back != nullptr);
        CheckRoundTrip(*buffer, *back, flags);
        delete back;
    }
    std::vector<std::pair<u32, CAnimationData*>> datas;
    animations.ForEachResource([&](u32 key, CAnimationData* d) { datas.emplace_back(key, d); });
    for (auto& [key, d] : datas)
    {
        CAnimationData back;
        CheckRoundTrip(*d, back, flags);
        back.SetRootMotionKeyBuffer(0);
        Play(*d, key);
    }
    bank.ReleaseAll();
    return 0;
}

#undef Check
