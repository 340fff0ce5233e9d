// CKFlashPlayer: one Flash movie played by the SWF kit, with the engine's
// adaptors installed in the kit: files from the engine's file factory,
// drawing on the Kavu display, texts in engine fonts, the ActionScript XML
// class, and on every movie the natives through which its script reaches
// Lua, localised texts, engine textures and 3-D models. The adaptors are
// process-wide; several players may live at once (a menu and a panel).
//
// Calling order: construct, Init(folder, script state), SetFolder(folder),
// LoadMovie(name), AddEngineFont for the engine fonts the movie's texts use,
// the key bindings, optionally SetViewport; then each frame Update and
// Render; UnloadMovie; destroy. One thread at a time: construction, Init and
// LoadMovie may run on the loading thread, the rest on the main thread. The
// process-wide counters are not locked: players are not made or destroyed
// on two threads at once.
#pragma once

#include "host/swf/swf_player.h"
#include "jx_core/base/jx_types.h"
#include "jx_core/collection/jx_collection_array.h"
#include "jx_core/string/jx_string.h"
#include "ui/flash/jx_flash_keys.h"

namespace KScript
{
class CScriptState;
}
class CKFlash3DObject;
class CKFlashGlyphProvider;
class render_handler_kavu;

class CKFlashPlayer
{
public:
    static constexpr u32 FOLDER_SIZE = 256;
    static constexpr f32 CURVE_TOLERANCE = 0.8f;
    // Key and mouse input pause each other for this long (ms).
    static constexpr u32 INPUT_PAUSE = 100;
    static constexpr s32 MAX_SWF_VERSION = 9;
    // Width of the pointer band over its height (16:9).
    static constexpr f32 POINTER_ASPECT = 1.7777778f;

    CKFlashPlayer();
    ~CKFlashPlayer();
    CKFlashPlayer(const CKFlashPlayer&) = delete;
    CKFlashPlayer& operator=(const CKFlashPlayer&) = delete;

    void Init(const char* folder, KScript::CScriptState* state);
    void SetFolder(const char* folder);
    // The folder of SetFolder, or the empty text.
    const char* GetFolder() const { return m_FolderString.GetText() != nullptr ? m_FolderString.GetText() : ""; }
    // The folder given to Init.
    const char* GetInitFolder() const { return m_Folder; }
    // Folder + file name. Null while a movie is loaded, and when the file
    // does not open, is no movie, has a version above 9 or does not load.
    JxHost::Swf::Root* LoadMovie(const char* fileName);
    // Drops the movie and the 3-D objects made for its clips.
    void UnloadMovie();
    // An engine font as a font of the movie, under its highest free id, so
    // the texts that name it are drawn with it.
    void AddEngineFont(u32 fontId);
    // Display pixels. A width or height of 0 keeps the viewport. Until a
    // viewport is set the movie fills the display, whatever its size.
    void SetViewport(f32 x, f32 y, f32 width, f32 height);
    void GetViewport(f32* x, f32* y, f32* width, f32* height) const;
    void Update(u32 elapsed);
    void Render();

    // A Flash 3-D object for a clip, listed under a new id of this player.
    CKFlash3DObject* Create3DObject(JxHost::Swf::Clip* clip);
    // Null for an id this player did not give, or gave for an object gone.
    CKFlash3DObject* Find3DObject(f64 id) const;
    u32 Get3DObjectCount() const { return m_3DObjects.GetCount(); }

    void PressPointer(f32 x, f32 y);
    void ReleasePointer(f32 x, f32 y);
    void KeyDown(u8 flashKey);
    void KeyUp(u8 flashKey);

    KScript::CScriptState* GetScriptState() const { return m_ScriptState; }
    void SetScriptState(KScript::CScriptState* state) { m_ScriptState = state; }
    JxHost::Swf::Player* GetKitPlayer() const { return m_Player.Get(); }
    JxHost::Swf::Root* GetRoot() const { return m_Root.Get(); }
    CKFlashKeyBindings& GetKeyBindings() { return m_KeyBindings; }

    void SetFocusRequired(bool on) { m_FocusRequired = on ? 1 : 0; }
    void SetInputBlocked(bool on) { m_InputBlocked = on ? 1 : 0; }
    void SetMouseActive(bool on) { m_MouseActive = on ? 1 : 0; }
    void SetMouseEnabled(bool on) { m_MouseEnabled = on ? 1 : 0; }

    // Display pixels per movie pixel (written while the movie is drawn).
    void SetScale(f32 x, f32 y)
    {
        m_ScaleX = x;
        m_ScaleY = y;
    }
    f32 GetScaleX() const { return m_ScaleX; }
    f32 GetScaleY() const { return m_ScaleY; }
    // The movie's frame size in pixels; 0 without a movie.
    f32 GetMovieWidth() const;
    f32 GetMovieHeight() const;
    // The pointer position a movie gets for a normalised position.
    void MapPointer(f32 x, f32 y, s32* outX, s32* outY) const;

    // The player whose movie is being drawn (during Render), else null.
    static CKFlashPlayer* GetDrawnPlayer() { return s_Drawn; }
    static CKFlashGlyphProvider* GetGlyphProvider() { return s_GlyphProvider; }
    static render_handler_kavu* GetRenderHandler() { return s_RenderHandler; }
    static u32 GetLivePlayerCount() { return s_LivePlayers; }
    // The text hook: a text "x" + hexadecimal id becomes the localised text
    // of that id (valid until the next call); anything else gives null.
    static const char* TranslateText(const char* text);

private:
    void ApplyViewport();
    void UpdateMouse();

    char m_Folder[FOLDER_SIZE];
    CKStr m_FolderString;
    u8 m_OwnsRendererReference = 0;
    u8 m_FocusRequired = 0;
    u8 m_InputBlocked = 0;
    u8 m_MouseActive = 1;
    u8 m_MouseEnabled = 0;
    KScript::CScriptState* m_ScriptState = nullptr;
    CKFlashKeyBindings m_KeyBindings;
    CKArray<CKFlash3DObject*> m_3DObjects;
    u32 m_Last3DId = 0;
    f32 m_X = 0.0f, m_Y = 0.0f, m_Right = 0.0f, m_Bottom = 0.0f;
    u8 m_FillsDisplay = 1; // no viewport set: the rectangle follows the display
    f32 m_Width = 0.0f, m_Height = 0.0f;
    f32 m_ScaleX = 1.0f, m_ScaleY = 1.0f;
    // Both start past the pause: input is taken from the first frame on.
    u32 m_KeyTimer = INPUT_PAUSE + 1;
    u32 m_MouseTimer = INPUT_PAUSE + 1;
    u8 m_PressPending = 0;
    u8 m_ReleasePending = 0;
    f32 m_PendingX = 0.0f, m_PendingY = 0.0f;
    JxHost::Swf::Ref<JxHost::Swf::Player> m_Player;
    JxHost::Swf::Ref<JxHost::Swf::Root> m_Root;

    static u32 s_LivePlayers;
    static u32 s_RendererReferences;
    static CKFlashPlayer* s_Drawn;
    static CKFlashGlyphProvider* s_GlyphProvider;
    static render_handler_kavu* s_RenderHandler;
};
