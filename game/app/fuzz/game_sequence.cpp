// Fuzz target: an animation sequence file. A compiled document loads or is
// refused; the tracks read keep their texts terminated, and a sequence over
// them plays, loops, pauses and ends without running past its tracks.
#include "jx_app/sequence/game_animation_sequence.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "kavu/animation/kavu_animation.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace
{

// Answers the sequence's look-ups without a real actor. The parity of a name's length decides
// whether its animation exists, so both the found and the refused path run, and a name gets the
// same answer throughout one input.
class CFuzzSequenceModel : public game::ISequenceModel
{
public:
    Kavu::CAnimation* FindAnimation(const char* name) override
    {
        if (std::strlen(name) % 2 == 1)
            return nullptr;
        // One default-made animation per name, owned by the map. The unique_ptr keeps its address
        // fixed, so a pointer handed out earlier stays good while other names are added.
        auto& slot = m_Animations[name];
        if (!slot)
            slot = std::make_unique<Kavu::CAnimation>();
        return slot.get();
    }
    u32 GetDiffuseTexture(const char*) override { return 1; }
    void SetDiffuseTexture(const char*, u32) override {}
    u32 FindTexture(u32 hash) override { return hash; }

private:
    std::map<std::string, std::unique_ptr<Kavu::CAnimation>> m_Animations;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<u8*>(data), u32(size), u32(size), eRead, 0, "sequence.xmc"))
        return 0;
    CKXmlNodeLite root;
    const bool loaded = root.Load(&file);
    // Model and manager are declared before the sequence, so they outlive it.
    CFuzzSequenceModel model;
    game::CAnimationSequenceManager manager;
    game::CAnimationSequence sequence(&manager, &model);
    sequence.ReadTracks(loaded ? &root : nullptr);
    for (u32 i = 0; i < sequence.GetTrackCount(); ++i)
    {
        const game::SSequenceTrack& t = sequence.GetTrack(i);
        if (std::strlen(t.m_Name) >= sizeof t.m_Name || std::strlen(t.m_TextureName) >= sizeof t.m_TextureName ||
            t.m_Script.size() > game::SSequenceTrack::MAX_SCRIPT)
            std::abort();
    }
    for (bool loop : {false, true})
    {
        sequence.Play(loop);
        // The frame limit ends the looping pass, which need not stop by itself.
        for (u32 frame = 0; frame < 200 && sequence.GetState() != game::CAnimationSequence::eStopped; ++frame)
        {
            // Frames 0, 7, 14 and so on update with no time elapsed.
            manager.Update(frame % 7 == 0 ? 0 : 97);
            // Frames 51 and 52 are updated while paused, since the resume comes after frame 52's
            // update.
            if (frame == 50)
                manager.PauseAll();
            if (frame == 52)
                manager.ResumeAll();
            // With no tracks no index could pass, so the check is left out then.
            if (sequence.GetTrackCount() != 0 && sequence.GetCurrentTrack() >= sequence.GetTrackCount())
                std::abort();
        }
        sequence.Stop();
    }
    return 0;
}
