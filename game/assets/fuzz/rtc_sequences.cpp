// Fuzz target: a cut-scene file. A compiled document loads or is refused; a
// loaded one is read by the cut-scene player as the map's and as the common
// file over a small level (a player, two activables, the level camera),
// then 90 frames advance and draw the current sequence, play names taken
// from the input or from the loaded sequences, pause, save and restore,
// and delete one of the named assets half-way. The limits hold and no
// sequence keeps the deleted asset.
#include "jx_assets/asset/game_asset.h"
#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/camera/game_asset_camera.h"
#include "jx_assets/manager/game_asset_manager.h"
#include "jx_assets/rtc/game_rtc_player.h"
#include "jx_assets/rtc/game_rtc_services.h"

#include "jx_assets/settings/game_global_settings.h"
#include "ui/draw/jx_text_style.h"

#include "jx_app/ops/game_ops.h"
#include "jx_app/physics/game_physic_manager.h"

#include "jx_core/file/jx_file_memory.h"
#include "jx_core/xml/jx_xml_lite.h"

#include <cstdlib>
#include <string>

namespace
{

// Adds nothing to CAsset; it exists so that the manager can create an asset under this class name
// for the level built below.
class CAssetPlayer final : public game::CAsset
{
    JX_ASSET_CLASS(CAssetPlayer, game::CAsset)
};
JX_REGISTER_ASSET_CLASS(CAssetPlayer);

// Engine-free services whose answers change from frame to frame.
class CFuzzRtcServices final : public game::CRTCServices
{
public:
    // The handle is the code's two low bits, so it runs from 0 to 3 and many codes share one:
    // codes 5 and 9 both give 1, and 8 gives 0.
    u32 PlaySfx(u32 code, f32) override { return code & 3u; }
    // The extra bit puts loops at 4 to 7, so a loop's handle never equals one returned by PlaySfx.
    u32 PlayLoop(u32 code) override { return (code & 3u) | 4u; }
    // Depends on the frame, so a sound can end and later be alive again: handle 4 is dead on
    // frames 2, 5 and 8 and alive between them.
    bool IsSoundAlive(u32 handle) override { return (handle + m_Frame) % 3 != 0; }
    void PauseSound(u32) override {}
    void ResumeSound(u32) override {}
    void StopSound(u32, u32) override {}
    // Gives mode 2 on frames 0, 29, 58 and 87 only, so the mode flips for single frames while
    // sequences run.
    s32 GetGameMode() override { return m_Frame % 29 == 0 ? 2 : 0; }
    char GetThemeLetter() override { return "ACD"[m_Frame % 3]; }
    s32 GetLevelIndex() override { return s32(m_Frame % 8); }
    bool WasActionPressed(u32 action) override { return action == 2 && m_Frame % 5 == 0; }
    bool IsKeyboardUsedLast() override { return m_Frame % 2 == 0; }
    // Odd ids are missing and leave an empty text. Even ids give up to six letters and then one
    // two-byte UTF-8 character: id 8 gives one letter before it, id 14 gives that character alone.
    bool FindText(u32 id, std::string& out) override
    {
        out = id % 2 == 0 ? std::string(id % 7, 'w') + "\xC3\xA9" : "";
        return id % 2 == 0;
    }
    u32 GetDialogFontId() override { return 1; }
    f32 GetScreenScale() override { return 1.0f; }
    void GetTextureHandle(const char*, Kavu::TTextureHandle*) override {}
    void DrawSprite(const Kavu::TTextureHandle&, const CKVector2&, f32, f32, u32) override {}
    void DrawText(const char* text, const game::SRTCTextDraw& draw) override
    {
        if (draw.m_Modifier == nullptr || text == nullptr)
            return;
        // Asks for a colour once per byte, not per character, so a two-byte character steps the
        // modifier twice.
        for (const char* c = text; *c != 0; ++c)
        {
            u32 out = 0;
            draw.m_Modifier->ModifyColor(&out, 0xFF102030u);
        }
    }
    u32 StartEffect(const char*, const CKVector3&, Kavu::CNode*) override { return 1; }
    u32 m_Frame = 0;
};

// Places the asset at the origin without rotation and gives it the id parsed from the reference
// text. Returns null when the manager makes no asset of that type.
game::CAsset* MakeFuzzAsset(game::CAssetManager& manager, const char* type, const char* reference)
{
    game::CAsset* asset = manager.CreateAsset(type, CKVector3(), CKQuaternion(0, 0, 0, 1), false);
    if (asset != nullptr)
        asset->SetNetworkId(game::ParseAssetId(reference), 0);
    return asset;
}

// Runs after every frame and aborts on the first broken limit. A null gone turns off only the test
// for the deleted asset; the pointer is compared and never followed, so it may outlive its asset.
void CheckRtcLimits(game::CRTCPlayer& player, const game::CAsset* gone)
{
    game::CRTCSequenceList& list = player.GetSequences();
    if (list.GetCount() > game::CRTCSequenceList::MAX_SEQUENCES)
        std::abort();
    for (u32 i = 0; i < list.GetCount(); ++i)
    {
        const game::CRTCSequence& s = list.Get(i);
        if (s.GetTrackCount() > game::CRTCSequence::MAX_TRACKS || s.GetAliasCount() > game::CRTCSequence::MAX_ALIASES ||
            s.GetName().size() > game::CRTCSequence::MAX_NAME || (gone != nullptr && s.GetLuaToActivate() == gone))
            std::abort();
        for (u32 t = 0; t < s.GetTrackCount(); ++t)
        {
            // The current position may equal the action count, meaning past the last action: a
            // track with 3 actions allows 0 to 3.
            const game::CRTCTrack* track = s.GetTrack(t);
            if (track->GetActionCount() > game::CRTCTrack::MAX_ACTIONS || track->m_Current < 0 ||
                track->m_Current > s32(track->GetActionCount()))
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CKMemoryFile file;
    if (!file.OpenMemory(const_cast<u8*>(data), u32(size), u32(size), eRead, 0, "rtc_sequences.xmc"))
        return 0;
    CKXmlNodeLite root;
    if (!root.Load(&file))
        return 0;
    // Made by the first input that gets this far and then kept for the following ones.
    if (game::CGlobalSettings::GetInstance() == nullptr)
        new game::CGlobalSettings();
    game::LinkCameraAssetClass();
    // Built once per process and never deleted, so all inputs share one physics manager.
    static game::CPhysicManager* s_Physics = []
    {
        auto* physics = new game::CPhysicManager();
        physics->Init();
        return physics;
    }();
    (void)s_Physics;
    CFuzzRtcServices services;
    game::SetRTCServices(&services);
    {
        // The player is declared after the manager and so is destroyed before it. Both end with
        // this block, while the services are still registered.
        game::CAssetManager manager;
        MakeFuzzAsset(manager, "CAssetPlayer", "1:1");
        MakeFuzzAsset(manager, "CAssetActivable", "3:1");
        game::CAsset* doomed = MakeFuzzAsset(manager, "CAssetActivable", "4:1");
        game::CAsset* camera = MakeFuzzAsset(manager, "CAssetCamera", "9:9");
        game::CRTCPlayer player(&manager, camera);
        player.LoadSequences(root, false);
        player.LoadSequences(root, true);
        player.Save();
        // Names to play: the input's last bytes, or a loaded sequence's name
        // in capitals.
        const std::string tail(reinterpret_cast<const char*>(data) + (size > 12 ? size - 12 : 0),
                               size > 12 ? 12 : size);
        const game::CAsset* gone = nullptr;
        // The different periods below make plays, pauses, saves, restores and odd time steps
        // overlap in many combinations, yet the same input always repeats the same run.
        for (u32 frame = 0; frame < 90; ++frame)
        {
            services.m_Frame = frame;
            const u32 count = player.GetSequences().GetCount();
            if (frame % 10 == 0)
            {
                // Steps through the loaded sequences: with 3 of them, frame 40 picks index 4 % 3 =
                // 1. The count test also keeps the remainder from dividing by zero.
                std::string name = count > 0 ? player.GetSequences().Get((frame / 10) % count).GetName() : tail;
                // True on frames 10, 30, 50 and 70, so every other play looks the name up in
                // capitals.
                if (frame % 20 == 10)
                {
                    for (char& c : name)
                        c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
                }
                player.Play(frame == 80 ? tail.c_str() : name.c_str());
            }
            // The request comes before this frame's manager update, and the check for leftovers
            // starts with frame 46.
            if (frame == 45)
            {
                manager.RequestDestroy(doomed);
                gone = doomed;
            }
            // Pauses on frames 3, 20, 37 and so on; the resume follows two frames later, so two
            // updates run while paused.
            if (frame % 17 == 3)
                player.Pause();
            if (frame % 17 == 5)
                player.Resume();
            if (frame % 23 == 7)
                player.Save();
            if (frame % 31 == 11)
                player.Restore(frame % 2 == 0);
            // Multiples of 9 pass no time, other multiples of 13 jump a whole second, and the rest
            // are normal 16 ms frames.
            player.UpdateSequence(frame % 9 == 0 ? 0 : (frame % 13 == 0 ? 1000 : 16));
            player.IsComplete();
            player.Draw();
            manager.Update(16);
            CheckRtcLimits(player, frame > 45 ? gone : nullptr);
        }
        player.Stop();
    }
    // The services are a local object, so the global pointer must be cleared before this function
    // returns.
    game::SetRTCServices(nullptr);
    return 0;
}
