// Fuzz target: the audio manager's voice table and debug list, from one
// compiled document read as both. Every voice's names lie inside the name
// array, and the debug list stops at its maximum.
#include "jx_app/audio/game_audio_manager.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<u8*>(data), u32(size), u32(size), eRead, 0, "voices.xmc"))
        return 0;
    CKXmlNodeLite root;
    if (!root.Load(&file))
        return 0;
    CKHashMap<u32, game::SVoiceEntry> voices;
    CKArray<u32> names;
    game::CAudioManager::ReadVoiceTable(&root, voices, names);
    for (const auto& node : voices)
    {
        if (u32(node.m_Value.m_First) + node.m_Value.m_Count > names.GetCount())
            std::abort();
        for (u32 i = 0; i < node.m_Value.m_Count; ++i)
            if (names[node.m_Value.m_First + i] == 0)
                std::abort();
    }
    CKArray<game::SDebugSound> sounds(game::CAudioManager::DEBUG_SOUND_ROOM, game::CAudioManager::MAX_DEBUG_SOUNDS);
    game::CAudioManager::ReadDebugSounds(&root, sounds);
    if (sounds.GetCount() > game::CAudioManager::MAX_DEBUG_SOUNDS)
        std::abort();
    return 0;
}
