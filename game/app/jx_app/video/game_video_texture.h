// game::CVideoTexture: one video played into one engine texture. A streamed
// video is read from disk by the kit and runs on its clip's own clock,
// paced at the texture's frame rate; an animated video is read whole into
// memory with its ranges file (the video's path with ".xmc") and plays named
// frame ranges, once or looping. At most one frame is uploaded per update.
//
// A streamed or animated file that cannot be opened is fatal error 7 (a
// missing game file). The texture follows the clip's size: reopening with a
// clip of another size makes a new texture.
#pragma once

#include "jx_core/base/jx_critical_section.h"
#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_hash_map.h"
#include "kavu/texture/kavu_texture_manager.h"

#include <memory>

class CKFile;
class CKXmlNode;
namespace JxHost::Video
{
class Clip;
class Manager;
class MemorySource;
} // namespace JxHost::Video

namespace game
{

struct SVideoRange
{
    s32 m_Start = 1;
    s32 m_End = 1;
};

class CVideoTexture
{
public:
    static constexpr u32 MAX_RANGES = 100;
    static constexpr s32 PRECACHE = 10;
    static constexpr s32 STREAMED_FPS = 30;

    CVideoTexture();
    ~CVideoTexture();
    CVideoTexture(const CVideoTexture&) = delete;
    CVideoTexture& operator=(const CVideoTexture&) = delete;

    // Streamed playback of a disk file.
    bool Open(const char* path, bool loop);
    void OpenAnimated(const char* path);
    void PlayRange(u32 nameHash, bool loop);
    void Update(u32 elapsedMs);
    Kavu::TTextureHandle GetTexture();
    void Stop();
    void Close();
    // Advances every streamed clip of the shared manager.
    static void AdvanceAll(u32 elapsedMs);

    // The ranges of a ranges document into a table (a range whose name is
    // already there is left out, so is one beyond the table's maximum).
    static void ReadRanges(const CKXmlNode* root, CKHashMap<u32, SVideoRange>& ranges);

    bool IsReady() const { return m_Ready; }
    bool IsPlaying() const { return m_Playing; }
    bool IsWaitingToStart() const { return m_WaitingToStart; }
    bool IsFrameReady() const { return m_FrameReady; }
    bool IsRangePlaying() const { return m_RangePlaying; }
    bool IsAnimated() const { return m_Source != nullptr; }
    s32 GetFramesPerSecond() const { return m_FramesPerSecond; }
    s32 GetElapsed() const { return m_Elapsed; }
    s32 GetCurrentFrame() const { return m_CurrentFrame; }
    u32 GetUploadCount() const { return m_Uploads; }
    u32 GetRangeCount() const { return m_Ranges.GetCount(); }
    JxHost::Video::Clip* GetClip() const { return m_Clip; }

private:
    void Upload();
    void EnsureTexture();
    void DestroyClip();

    KSystem::CMutex m_Lock;
    bool m_FrameReady = false;
    bool m_Ready = false;
    bool m_WaitingToStart = false;
    bool m_Playing = false;
    JxHost::Video::Manager* m_Manager = nullptr;
    JxHost::Video::Clip* m_Clip = nullptr;
    s32 m_FramesPerSecond = STREAMED_FPS;
    s32 m_Elapsed = 0;
    Kavu::TTextureHandle m_Texture;
    CKHashMap<u32, SVideoRange> m_Ranges;
    CKFile* m_MemoryFile = nullptr;
    std::unique_ptr<JxHost::Video::MemorySource> m_Source;
    bool m_RangePlaying = false;
    bool m_RangeLoop = false;
    s32 m_CurrentFrame = 1;
    SVideoRange m_CurrentRange;
    bool m_HasRange = false;
    bool m_FirstFramePending = false;
    u32 m_Uploads = 0;
};

} // namespace game
