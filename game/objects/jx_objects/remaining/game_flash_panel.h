// A Flash movie on a model of the level, a panel that explains a control,
// say. The panel loads a pad and a keyboard version of one movie
// ("<name>_xbox.swf", "<name>_pc.swf" from "/menus/flash/"), plays the one
// of the device used last, draws it each frame into the game's shared
// Flash render target, which its model's material shows, and fades the
// model in when activated and out when deactivated.
#pragma once

#include "jx_objects/common/game_object_conventions.h"

#include "jx_assets/beat/game_asset_rhythmic.h"
#include "jx_assets/level/game_level_hooks.h"

#include "kavu/texture/kavu_texture_manager.h"

#include <memory>
#include <string>

class CKFlashPlayer;
class CKFlashKeyBindings;

namespace JxHost
{
namespace Swf
{
class Root;
}
} // namespace JxHost

namespace game
{

class CAssetFlashPanel : public CAssetActivable, public ILevelFlashPanel
{
public:
    JX_ASSET_CLASS(CAssetFlashPanel, CAssetActivable)

public:
    static constexpr const char* MOVIE_FOLDER = "/menus/flash/";
    static constexpr const char* PAD_SUFFIX = "_xbox.swf";
    static constexpr const char* KEYBOARD_SUFFIX = "_pc.swf";
    static constexpr const char* RENDER_TARGET = "_FlashRenderTarget";
    // The longest movie file name the panel loads.
    static constexpr size_t MAX_PATH_LENGTH = 259;
    static constexpr u32 FADE_MS = 500;
    // The input device types of the game's input manager.
    static constexpr u32 DEVICE_PAD = 0;
    static constexpr u32 DEVICE_KEYBOARD = 1;

    CAssetFlashPanel();
    ~CAssetFlashPanel() override;
    CAssetFlashPanel(const CAssetFlashPanel&) = delete;
    CAssetFlashPanel& operator=(const CAssetFlashPanel&) = delete;

    void Disable(u32 cullCategory) override;
    void Enable(u32 cullCategory) override;
    void Init() override;
    void Start() override;
    void Update(u32 dtMs) override;
    void PostUpdate(u32 dtMs) override;
    void DrawOverlay() override;
    void Activate() override;
    void Deactivate() override;

    // The level's scene pass, for each active panel: the shown movie drawn
    // into the shared render target on a transparent clear.
    void RenderMovie();
    void DrawPanel() override { RenderMovie(); }

    // The movie file of a "movie_name": its extension replaced by the
    // suffix; empty for an empty name or a file name longer than
    // MAX_PATH_LENGTH.
    static std::string MovieFileName(const char* name, const char* suffix);
    // The key bindings of both movies: pad buttons of the first pad (kind
    // 0) and keys of the keyboard (kind 1).
    static void AddPanelKeyBindings(CKFlashKeyBindings& bindings);

    // Active with its shown movie: what the scene pass draws.
    bool IsDrawn() const { return m_Active && ShownRoot() != nullptr; }
    u32 GetShownDevice() const { return m_ShownDevice; }
    f32 GetFade() const { return m_Fade; }
    u32 GetFadeOutTime() const { return m_FadeOutMs; }
    bool IsRendered() const { return m_Rendered; }
    // The loaded movie of a device type, null when it did not load.
    JxHost::Swf::Root* GetRoot(u32 device) const { return MovieOf(device).m_Root; }
    CKFlashPlayer* GetPlayer(u32 device) const { return MovieOf(device).m_Player.get(); }
    const std::string& GetMovieFile(u32 device) const { return MovieOf(device).m_File; }

private:
    struct SMovie
    {
        std::unique_ptr<CKFlashPlayer> m_Player;
        JxHost::Swf::Root* m_Root = nullptr;
        std::string m_File;
    };

    const SMovie& MovieOf(u32 device) const { return device == DEVICE_KEYBOARD ? m_Keyboard : m_Pad; }
    SMovie& MovieOf(u32 device) { return device == DEVICE_KEYBOARD ? m_Keyboard : m_Pad; }
    JxHost::Swf::Root* ShownRoot() const { return MovieOf(m_ShownDevice).m_Root; }
    void SetUpMovie(SMovie& movie, const char* name, const char* suffix);
    void SetViewports();
    void SetAlpha(f32 alpha);
    bool IsModelShown() const;

    SMovie m_Pad;
    SMovie m_Keyboard;
    u32 m_ShownDevice = DEVICE_KEYBOARD;
    f32 m_Width = 1.0f;
    f32 m_Height = 1.0f;
    f32 m_Fade = 1.0f;
    u32 m_FadeOutMs = 0;
    bool m_Rendered = false;
    Kavu::TTextureHandle m_Target;
    CObjectMaterial m_Material;
};

u32 LinkFlashPanelClass();

} // namespace game
