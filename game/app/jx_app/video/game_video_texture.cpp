/*
 * Plays one clip into one texture in one of two modes, told apart by whether m_Source is set. Open
 * starts the streamed mode: Update uploads a first frame while the clip is paused, waits for
 * another, then starts it. OpenAnimated loads the video and its ranges, and nothing moves until
 * PlayRange picks one. Both modes end in the same pacing step of Update, which calls Upload once
 * enough time has gathered in m_Elapsed. m_Lock guards the texture handle between Upload,
 * GetTexture and the calls that replace or release it.
 */
#include "jx_app/video/game_video_texture.h"

#include "jx_app/fatal/game_fatal.h"
#include "jx_app/game/game.h"
#include "jx_app/video/game_fmv_player.h"

#include "host/video/video.h"
#include "jx_core/file/jx_file.h"
#include "jx_core/file/jx_file_path.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_format.h"
#include "jx_core/xml/jx_xml_lite.h"
#include "kavu/texture/kavu_texture.h"

namespace game
{

CVideoTexture::CVideoTexture()
{
    m_Lock.Create();
    m_Ranges.Init(MAX_RANGES, MAX_RANGES);
}

CVideoTexture::~CVideoTexture()
{
    // Close takes m_Lock to release the texture, so it has to run before the lock is destroyed.
    Close();
    m_Ranges.Init(0, 0);
    m_Lock.Destroy();
}

void CVideoTexture::DestroyClip()
{
    if (m_Clip != nullptr && m_Manager != nullptr)
    {
        m_Clip->Stop();
        m_Manager->DestroyClip(m_Clip);
    }
    // Cleared so that a second call does nothing.
    m_Clip = nullptr;
}

void CVideoTexture::EnsureTexture()
{
    if (m_Clip == nullptr)
    {
        return;
    }
    KSystem::CMutexScope guard(m_Lock);
    Kavu::CTexture* texture =
        m_Texture.GetDescriptor() != nullptr ? m_Texture.GetDescriptor()->GetOwnedTexture() : nullptr;
    if (texture != nullptr &&
        (texture->GetWidth() != u32(m_Clip->Width()) || texture->GetHeight() != u32(m_Clip->Height())))
    {
        // A texture of the wrong size is let go first; the null pointer then leads into the
        // creation below.
        m_Texture.Release();
        texture = nullptr;
    }
    if (texture == nullptr)
    {
        if (Kavu::CTextureManager* manager = Kavu::CTextureManager::GetInstance())
        {
            manager->CreateEmptyTexture("_video_texture", true, u32(m_Clip->Width()), u32(m_Clip->Height()),
                                        Kavu::CTexture::eFormatXRGB32, &m_Texture);
        }
    }
}

bool CVideoTexture::Open(const char* path, bool loop)
{
    if (m_Playing || m_WaitingToStart || IsAnimated())
    {
        Stop();
    }
    if (IsAnimated())
    {
        // Stop keeps an animated clip with its source and file. Close drops them, and with
        // m_Source gone Update takes the streamed branch.
        Close();
    }
    DestroyClip(); // a finished clip; its texture stays for the size check
    m_FirstFramePending = true;
    m_WaitingToStart = true;
    m_FrameReady = false;
    m_Ready = false;
    m_Playing = false;
    m_Manager = JxHost::Video::Manager::Instance();
    JxHost::Video::ClipOptions options;
    options.m_Precache = PRECACHE;
    m_Clip = m_Manager != nullptr && path != nullptr ? m_Manager->CreateClip(path, options) : nullptr;
    if (m_Clip == nullptr)
    {
        ReportFatalError(eFatalMissingFile);
    }
    // The texture runs on the clip's own clock, also when the file has sound.
    m_Clip->SetClock(nullptr);
    m_Clip->SetAutoRestart(loop);
    // The clip is held here until Update has shown the first frame and calls Play.
    m_Clip->Pause();
    EnsureTexture();
    m_Ready = true;
    return true;
}

void CVideoTexture::ReadRanges(const CKXmlNode* root, CKHashMap<u32, SVideoRange>& ranges)
{
    if (root == nullptr)
    {
        return;
    }
    for (const CKXmlNode* anim = root->GetChild("anim"); anim != nullptr; anim = anim->GetNextSiblingSameName())
    {
        char name[256] = {};
        if (!anim->GetAttributeText("name", name, sizeof name))
        {
            // Ranges without a name all count as the empty name, so they share one key and at most
            // the first is kept.
            name[0] = 0;
        }
        SVideoRange range;
        range.m_Start = anim->GetAttributeInt("start_frame", 1);
        range.m_End = anim->GetAttributeInt("end_frame", 1);
        // PlayRange looks ranges up by this same hash, so callers must hash the name with
        // KCRC32String too.
        const u32 key = KCRC32String(name);
        if (ranges.Contains(key))
        {
            continue;
        }
        ranges.Insert(key, range);
    }
}

void CVideoTexture::OpenAnimated(const char* path)
{
    if (m_Playing || m_WaitingToStart || IsAnimated())
    {
        Stop();
    }
    Close();
    m_Manager = JxHost::Video::Manager::Instance();
    m_MemoryFile = path != nullptr ? KFileOpen(path, eRead, KFILE_FLAG_CACHE | KFILE_FLAG_QUIET) : nullptr;
    const void* data = m_MemoryFile != nullptr ? m_MemoryFile->GetBuffer() : nullptr;
    if (data == nullptr || m_Manager == nullptr)
    {
        ReportFatalError(eFatalMissingFile);
    }
    // The source is built on the file's buffer, so m_MemoryFile has to stay open as long as the
    // source and its clip exist.
    m_Source.reset(new JxHost::Video::MemorySource(data, m_MemoryFile->GetSize(), path));
    JxHost::Video::ClipOptions options;
    options.m_Precache = PRECACHE;
    // Upload counts one frame for each one it takes, so a dropped frame would leave m_CurrentFrame
    // behind the clip's real position.
    options.m_DropLateFrames = false;
    m_Clip = m_Manager->CreateClip(*m_Source, options);
    if (m_Clip == nullptr)
    {
        ReportFatalError(eFatalMissingFile);
    }
    m_Clip->SetClock(nullptr);
    m_FramesPerSecond = s32(m_Clip->Fps());
    // The 8 extra bytes leave room for ".xmc" after the longest stem.
    char stem[KFILE_MAX_PATH], rangesPath[KFILE_MAX_PATH + 8];
    KPathStripExtension(path, stem, sizeof stem);
    KStrFormatN(rangesPath, sizeof rangesPath, "%s.xmc", stem);
    m_Ranges.Init(MAX_RANGES, MAX_RANGES);
    // The ranges file is optional. It is closed right after parsing, unlike the video file.
    if (CKFile* file = KFileOpen(rangesPath, eRead, KFILE_FLAG_QUIET))
    {
        CKXmlNodeLite root;
        if (root.Load(file))
        {
            ReadRanges(&root, m_Ranges);
        }
        file->Close();
        delete file;
    }
    m_Ready = true;
}

void CVideoTexture::PlayRange(u32 nameHash, bool loop)
{
    const SVideoRange* range = m_Ranges.FindValue(nameHash);
    if (range == nullptr || m_Clip == nullptr)
    {
        return; // an unknown range plays nothing
    }
    m_CurrentRange = *range;
    m_HasRange = true;
    // The end frame itself is not shown: with start 10 and end 12, Update uploads at 10 and 11,
    // then finds 12 and ends the range. A range whose start equals its end uploads nothing.
    m_CurrentFrame = range->m_Start;
    m_Clip->SeekToFrame(range->m_Start);
    m_RangeLoop = loop;
    m_RangePlaying = true;
    m_Elapsed = 0;
    // Stop released the texture but kept the clip, so a range played after it needs a new one.
    EnsureTexture();
}

void CVideoTexture::Upload()
{
    KSystem::CMutexScope guard(m_Lock);
    if (JxHost::Video::Frame* frame = m_Clip->NextFrame())
    {
        // Counted for each frame taken, even if its upload fails, to keep step with the clip.
        ++m_CurrentFrame;
        if (UploadVideoFrame(*frame, m_Texture))
        {
            ++m_Uploads;
        }
        // The frame is popped only after the upload has read it.
        m_Clip->PopFrame();
    }
    m_FrameReady = true;
}

void CVideoTexture::Update(u32 elapsedMs)
{
    if (!m_Ready || m_Clip == nullptr)
    {
        return;
    }
    if (IsAnimated())
    {
        if (!m_RangePlaying)
        {
            return;
        }
        // Tested before any upload, so the call that finds the end shows no new frame. The clip
        // can also run out before the range does.
        if (m_CurrentFrame >= m_CurrentRange.m_End || m_Clip->IsDone())
        {
            if (m_RangeLoop)
            {
                m_CurrentFrame = m_CurrentRange.m_Start;
                // The clip may be at its own end here, so it is restarted before the seek.
                m_Clip->Restart();
                m_Clip->SeekToFrame(m_CurrentRange.m_Start);
            }
            else
            {
                m_RangePlaying = false;
            }
            return;
        }
        // An animated clip is advanced here, in seconds; streamed ones get their time from
        // AdvanceAll.
        m_Clip->Update(f32(elapsedMs) / 1000.0f);
        m_Elapsed += s32(elapsedMs);
    }
    else
    {
        // Time spent waiting for frames is not counted, so playback does not begin with a backlog.
        if (m_Playing)
        {
            m_Elapsed += s32(elapsedMs);
        }
        if (CGame* game = CGame::GetInstance())
        {
            char line[256];
            KStrFormatN(line, sizeof line, "name: %s, dropped: %d, displayed: %d, ready: %d", m_Clip->Name().c_str(),
                        m_Clip->Dropped(), m_Clip->Displayed(), m_Clip->ReadyCount());
            game->AddDebugLine(line);
        }
        if (m_FirstFramePending)
        {
            // The first frame is uploaded as soon as it is ready, without pacing, so a picture
            // stands before the clip runs.
            if (m_Clip->ReadyCount() >= 1)
            {
                Upload();
                m_FirstFramePending = false;
            }
            return;
        }
        if (m_WaitingToStart)
        {
            // The first frame has been popped by now, so this waits for a further one before the
            // clip's clock starts.
            if (m_Clip->ReadyCount() < 1)
            {
                return;
            }
            m_WaitingToStart = false;
            m_Clip->Play();
            m_Playing = true;
        }
        if (m_Clip->IsDone())
        {
            m_Playing = false;
        }
    }
    // Whole milliseconds per frame: 30 frames a second give 33. A rate of zero or less falls back
    // to one frame a second.
    const s32 interval = m_FramesPerSecond > 0 ? 1000 / m_FramesPerSecond : 1000;
    if (m_Elapsed > interval)
    {
        // Only one interval is taken off, so late time carries over: 40 ms at an interval of 33
        // uploads one frame and leaves 7.
        m_Elapsed -= interval;
        Upload();
    }
}

Kavu::TTextureHandle CVideoTexture::GetTexture()
{
    KSystem::CMutexScope guard(m_Lock);
    return m_Texture;
}

void CVideoTexture::Stop()
{
    m_Playing = false;
    m_RangePlaying = false;
    if (IsAnimated())
    {
        if (m_Clip != nullptr)
        {
            // An animated clip is only stopped, so PlayRange can start again without loading; a
            // streamed one is destroyed and needs a new Open.
            m_Clip->Stop();
        }
    }
    else
    {
        DestroyClip();
        m_Ready = false;
        m_FrameReady = false;
    }
    KSystem::CMutexScope guard(m_Lock);
    m_Texture.Release();
}

void CVideoTexture::Close()
{
    m_FrameReady = false;
    m_Playing = false;
    m_Ready = false;
    m_RangePlaying = false;
    m_WaitingToStart = false;
    m_HasRange = false;
    // The order matters: the clip uses the source and the source uses the file's buffer, so they
    // go in that order and the file last.
    DestroyClip();
    m_Source.reset();
    {
        KSystem::CMutexScope guard(m_Lock);
        m_Texture.Release();
    }
    if (m_MemoryFile != nullptr)
    {
        m_MemoryFile->Close();
        delete m_MemoryFile;
        m_MemoryFile = nullptr;
    }
}

void CVideoTexture::AdvanceAll(u32 elapsedMs)
{
    if (JxHost::Video::Manager* manager = JxHost::Video::Manager::Instance())
    {
        manager->Update(f32(elapsedMs) / 1000.0f);
    }
}

} // namespace game
