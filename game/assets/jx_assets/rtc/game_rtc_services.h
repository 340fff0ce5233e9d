// game::CRTCServices: what the cut-scene actions ask of the engine (sounds,
// input, texts, sprites, effects, the game settings). The default object
// goes to the audio manager, the input manager, the text manager, the
// display and the particle instances; tests set a recording one.
#pragma once

#include "jx_core/base/jx_types.h"
#include "jx_core/math/jx_math_vector.h"

#include "kavu/texture/kavu_texture_manager.h"

#include <string>

class CKTextModifier;

namespace Kavu
{
class CNode;
}

namespace game
{

// What a dialog draws a text with; positions and sizes are on the virtual
// 1280 by 720 screen.
struct SRTCTextDraw
{
    CKVector2 m_Position;
    f32 m_Scale = 1.0f;
    f32 m_BoxWidth = 0.0f;
    f32 m_BoxHeight = 0.0f;
    u32 m_Colour = 0xFFFFFFFFu;
    u32 m_FontId = 0;
    CKTextModifier* m_Modifier = nullptr;
};

class CRTCServices
{
public:
    virtual ~CRTCServices() = default;

    // ---- sounds (handle 0: none) ----
    virtual u32 PlaySfx(u32 code, f32 volume);
    virtual u32 PlayLoop(u32 code);
    virtual bool IsSoundAlive(u32 handle);
    virtual void PauseSound(u32 handle);
    virtual void ResumeSound(u32 handle);
    virtual void StopSound(u32 handle, u32 fadeMs);

    // ---- game settings and input ----
    virtual s32 GetGameMode();
    virtual char GetThemeLetter();
    virtual s32 GetLevelIndex();
    virtual bool WasActionPressed(u32 action);
    virtual bool IsKeyboardUsedLast();

    // ---- texts and drawing ----
    // False (and out empty) when the text files have no such id.
    virtual bool FindText(u32 id, std::string& out);
    virtual u32 GetDialogFontId();
    virtual f32 GetScreenScale();
    virtual void GetTextureHandle(const char* name, Kavu::TTextureHandle* handle);
    virtual void DrawSprite(const Kavu::TTextureHandle& texture, const CKVector2& position, f32 width, f32 height,
                            u32 colour);
    virtual void DrawText(const char* text, const SRTCTextDraw& draw);

    // ---- effects ----
    // The instance id, 0 when none; the effect's root goes under parent.
    virtual u32 StartEffect(const char* path, const CKVector3& position, Kavu::CNode* parent);
};

CRTCServices& GetRTCServices();
// Null gives the default services back.
void SetRTCServices(CRTCServices* services);

} // namespace game
