// The game object's video start-up: "config.xml" read (or written with the
// defaults), the display created for the game window, the window placed,
// the mode selected, the texture limits and the shared render targets; and
// the run-time mode change of the menus.
#include "jx_app/config/game_config.h"
#include "jx_app/config/game_video_config_ui.h"
#include "jx_app/fatal/game_fatal.h"
#include "jx_app/game/game.h"
#include "jx_app/post/game_post_process_manager.h"
#include "jx_app/render/game_renderer.h"
#include "jx_app/settings/game_settings.h"
#include "jx_app/video_sprite/game_video_sprite_lists.h"

#include "host/win/host_locale.h"
#include "host/win/host_window.h"
#include "jx_core/file/jx_file.h"
#include "kavu/device/kavu_dx9_display.h"
#include "kavu/effect/kavu_effect_manager.h"
#include "kavu/texture/kavu_texture.h"
#include "kavu_particles/pyro/kavu_pyro_binding.h"
#include "kavu_particles/pyro/kavu_pyro_services.h"
#include "ui/flash_script/jx_flash_3d_kavu.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace game
{
namespace
{

constexpr u32 DISPLAY_FLAGS = Kavu::CDisplay::INIT_RENDER_THREAD | Kavu::CDisplay::INIT_ASYNC_TEXTURES;
constexpr const char* SHARED_TARGETS[3] = {"_FlashRenderTarget", "_PingHalfSize", "_PongHalfSize"};

// Textures are held to the quality's size, light maps ("/lm") excepted.
u32 TextureLimitFilter(const char* path, u32 limit)
{
    if (path != nullptr && (std::strstr(path, "/lm") != nullptr || std::strstr(path, "\\lm") != nullptr))
    {
        return 0;
    }
    return limit;
}

} // namespace

bool CGame::ReadUserConfig()
{
    std::vector<char> bytes;
    CKFile* file =
        m_ConfigPath[0] != 0 ? KFileOpen(m_ConfigPath, eRead, KFILE_FLAG_RAW_PATH | KFILE_FLAG_QUIET) : nullptr;
    if (file == nullptr)
    {
        return false;
    }
    const u32 size = file->GetFileSize();
    bytes.resize(size);
    const bool read = size < (4u << 20) && (size == 0 || file->Read(bytes.data(), size));
    file->Close();
    delete file;
    CGameSettings* settings = CGameSettings::GetInstance();
    SUserConfig config;
    config.m_FullScreen = IsFullScreenFlag();
    config.m_ImageQuality = settings != nullptr ? settings->GetImageQuality() : 2;
    config.m_VSync = settings != nullptr ? settings->GetVSync() : true;
    std::memcpy(config.m_Language, m_LanguageCode, sizeof config.m_Language);
    if (!read || !ParseUserConfig(bytes.data(), u32(bytes.size()), &config))
    {
        return false;
    }
    SetFullScreenFlag(config.m_FullScreen);
    if (settings != nullptr)
    {
        settings->SetImageQuality(config.m_ImageQuality);
        settings->SetVSync(config.m_VSync);
    }
    m_VideoSettings.m_Width = config.m_Width;
    m_VideoSettings.m_Height = config.m_Height;
    SetLanguageCode(config.m_Language);
    return true;
}

void CGame::WriteDefaultConfig()
{
    SetFullScreenFlag(true);
    // The game runs full screen and knows no resolution: the desktop's,
    // at least 1024 x 768 (that much when the display lists no desktop mode).
    u32 width = DEFAULT_FILE_MIN_WIDTH, height = DEFAULT_FILE_MIN_HEIGHT;
    if (const KavuDx9::CVideoMode* desktop = m_Display != nullptr ? m_Display->GetDesktopVideoMode() : nullptr)
    {
        width = std::max(desktop->m_Width, DEFAULT_FILE_MIN_WIDTH);
        height = std::max(desktop->m_Height, DEFAULT_FILE_MIN_HEIGHT);
    }
    const char* language = LanguageOfLocaleNumber(JxHost::Win::UserLocaleNumber());
    SetLanguageCode(language);
    m_VideoSettings.m_Width = width;
    m_VideoSettings.m_Height = height;
    // A file that cannot be written is no error: this run uses the values.
    WriteConfigText(m_ConfigPath, FormatDefaultConfig(width, height, language));
}

void CGame::PlaceWindow()
{
    JxHost::Win::Window* window = JxHost::Win::Window::GetCurrent();
    if (window == nullptr)
    {
        return;
    }
    if (IsFullScreenFlag())
    {
        window->SetStyle(JxHost::Win::WindowStyle::Popup);
        window->SetPosition(0, 0);
        // A file without a video element gives no size: the display's mode does.
        if (m_VideoSettings.m_Width != 0 && m_VideoSettings.m_Height != 0)
        {
            window->SetClientSize(int(m_VideoSettings.m_Width), int(m_VideoSettings.m_Height));
        }
        window->Show();
        return;
    }
    window->SetStyle(JxHost::Win::WindowStyle::Framed);
    const u32 width = m_VideoSettings.m_Width != 0 ? m_VideoSettings.m_Width : DEFAULT_WIDTH;
    const u32 height = m_VideoSettings.m_Width != 0 ? m_VideoSettings.m_Height : DEFAULT_HEIGHT;
    window->SetClientSize(int(width), int(height));
    window->CentreOnDesktop();
    window->Show();
}

void CGame::CreateSharedTargets()
{
    Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance();
    if (textures == nullptr || m_Display == nullptr)
    {
        return;
    }
    const u32 w = std::max(m_Display->GetWidth() / 2, 1u), h = std::max(m_Display->GetHeight() / 2, 1u);
    for (u32 i = 0; i < 3; ++i)
    {
        textures->CreateRenderTargetTexture(SHARED_TARGETS[i], false, w, h, Kavu::CTexture::eFormatARGB32, false, false,
                                            &m_SharedTargets[i]);
    }
}

void CGame::ApplyTextureQuality()
{
    if (Kavu::CTextureManager* textures = Kavu::CTextureManager::GetInstance())
    {
        const s32 quality = m_VideoSettings.m_TextureQuality;
        const u32 limit = quality <= 0 ? 512 : quality == 1 ? 1024 : 0;
        textures->SetLoadFlags(limit, &TextureLimitFilter);
    }
    if (m_Display != nullptr && m_Display->GetEffectManager() != nullptr)
    {
        m_Display->GetEffectManager()->SetDefaultSamplerFiltering(u32(m_VideoSettings.m_SamplerFiltering));
    }
}

void CGame::InitVideo()
{
    const u32 flags = DISPLAY_FLAGS | (IsFullScreenFlag() ? u32(Kavu::CDisplay::INIT_FULL_SCREEN) : 0u);
    // The animation key-buffer pools are raised to 20000 here, before the
    // display exists, once the animation manager does.
    m_VideoSettings = SVideoSettings();
    // The display makes the Pyro binding through these services.
    Kavu::CParticleDisplayServices::InstallIfDefault();
    m_Display = new KavuDx9::CDisplay();
    std::vector<KavuDx9::CVideoMode> modes;
    m_Display->GetVideoModes(&modes, -1);
    if (modes.empty())
    {
        ReportFatalError(eFatalGraphicsCard);
    }
    // The display adopts the game's window (keeping its style); without one it
    // is windowless.
    m_Display->AdoptWindow(JxHost::Win::Window::GetCurrent());
    m_Display->SetCaption("Sonderwave");
    // The menus' video configuration, told the chosen resolution once the
    // window is placed.
    CGameVideoConfigurationUI* videoUI = CGameVideoConfigurationUI::GetInstance();
    if (videoUI == nullptr)
    {
        videoUI = new CGameVideoConfigurationUI();
    }
    if (!ReadUserConfig())
    {
        WriteDefaultConfig();
    }
    PlaceWindow();
    videoUI->Init(m_VideoSettings, modes, m_Display->GetMultiSampleMask());
    m_Display->SelectVideoMode(m_VideoSettings.m_Width, m_VideoSettings.m_Height, IsFullScreenFlag());
    m_Display->SetVSyncInterval();
    CGameSettings* settings = CGameSettings::GetInstance();
    m_Display->SetVSync(settings == nullptr || settings->GetVSync());
    if (!m_Display->Init(flags))
    {
        ReportFatalError(eFatalGraphicsModule);
    }
    (new CPostProcessManager())->Init();
    ApplyTextureQuality();
    CreateSharedTargets();
    m_Display->m_DefaultVertexFormats[0] = 0x6037;
    m_Display->m_DefaultVertexFormats[1] = 0x7837;
    m_Display->SetClearColor(0xFF000000u);
    // The game draws every Pyro effect without depth softening.
    if (Kavu::CEntityParticlePyroManager* binding = Kavu::CEntityParticlePyroManager::GetInstance())
    {
        binding->SetSoftParticlesOff(true);
    }
    CRenderer* renderer = new CRenderer();
    renderer->Init();
    renderer->CreateResources();
    renderer->SetVideoSprites(&CVideoSpriteLists::GetGameLists());
    // Flash movies' 3-D clips show their models in the engine's scene.
    CKFlash3DKavuScene::InstallIfNone();
    // Then the scene's quadtree database and collision, and the Pyro
    // particle entities, each once its owner exists.
}

void CGame::ApplyVideoMode(u32 width, u32 height, bool fullScreen)
{
    if (m_Display == nullptr)
    {
        return;
    }
    m_Display->SyncGPU();
    m_Display->SelectVideoMode(width, height, fullScreen);
    CGameSettings* settings = CGameSettings::GetInstance();
    m_Display->SetVSync(settings == nullptr || settings->GetVSync());
    m_Display->ApplyCurrentVideoMode();
    m_Display->SyncGPU();
    SaveVideoConfig(m_ConfigPath, m_Display->GetWidth(), m_Display->GetHeight(),
                    settings == nullptr || settings->GetVSync(), IsFullScreenFlag(),
                    settings != nullptr ? settings->GetImageQuality() : 2);
}

} // namespace game
