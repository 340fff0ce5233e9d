/*
 * Extends the base display with HDR switching and sprites drawn through an effect. The display
 * side records render commands, and their Execute methods look up the HD render interface and do
 * the work there. Begin and End calls nest, and the batch is flushed around each change of effect
 * so that queued sprites keep the one they were added under.
 */
#include "kavu/kavu_hd_display.h"

#include "kavu/kavu_hd_render_interface.h"
#include "kavu/kavu_post_process_hd.h"
#include "kavu/kavu_reflection_converter.h"
#include "kavu/kavu_render_stage.h"
#include "kavu/kavu_texture_manager.h"

namespace KavuHD
{
namespace
{
CRenderInterface* HdRi()
{
    // Gives null when the current render interface is of another type, and the commands then do
    // nothing.
    return dynamic_cast<CRenderInterface*>(Kavu::CRenderInterface::GetInstance());
}
} // namespace

void CSprite2DBatch::Flush()
{
    if (m_Effect == 0 || m_RunCount == 0)
    {
        Kavu::CSprite2DBatch::Flush();
        return;
    }
    Kavu::SubmitRenderCommand<CDisplayRenderCommandRenderSprite2DWithEffect>(
        m_Vertices + m_RunStart, m_RunCount, m_Texture.GetDescriptor(), m_BlendingMode, m_Effect, m_Blending);
    // The next run starts where writing stopped, so the vertices just submitted are not sent
    // twice.
    m_RunCount = 0;
    m_RunStart = m_WritePosition;
}

void CDisplayRenderCommandEnableHDR::Execute()
{
    if (CRenderInterface* ri = HdRi())
    {
        ri->EnableHDR(m_On);
    }
}

void CDisplayRenderCommandRenderSprite2DWithEffect::Execute()
{
    CRenderInterface* ri = HdRi();
    if (ri == nullptr)
    {
        return;
    }
    Kavu::CTextureHandle texture(m_Texture != nullptr ? m_Texture->GetShownTexture() : nullptr);
    ri->DrawSpritesWithEffect(m_Vertices, m_Count, &texture, m_HasAlpha, m_BlendingMode, m_Effect);
}

void CDisplay::EnableHDR(bool on)
{
    if (on == m_HDR)
    {
        return;
    }
    m_HDR = on;
    Kavu::SubmitRenderCommand<CDisplayRenderCommandEnableHDR>(on);
}

Kavu::CSprite2DBatch* CDisplay::CreateSpriteBatch(u32 maxSprites)
{
    return new CSprite2DBatch(maxSprites);
}

void CDisplay::BeginSpriteWithEffect(u32 effectId)
{
    // Only the outermost call sets the effect: after Begin(3), Begin(5) everything up to the last
    // End is drawn with 3.
    if (m_SpriteEffectCount++ != 0 || m_SpriteBatch == nullptr)
    {
        return;
    }
    m_SpriteBatch->Flush();
    m_SpriteEffect = effectId;
    EffectBatch()->SetEffect(effectId);
}

void CDisplay::EndSpriteWithEffect()
{
    if (m_SpriteEffectCount == 0 || --m_SpriteEffectCount != 0 || m_SpriteBatch == nullptr)
    {
        return;
    }
    m_SpriteBatch->Flush();
    m_SpriteEffect = 0;
    EffectBatch()->SetEffect(0);
}

// ---- factories and the post-process manager --------------------------------------

std::unique_ptr<CPostProcessManager> CDisplay::MakePostProcessManager()
{
    // Null when a manager already exists, which is why CreatePostProcessResources tests
    // m_PostProcess.
    if (Kavu::CPostProcessManager::HasInstance())
    {
        return nullptr;
    }
    return std::make_unique<CPostProcessManager>();
}

CDisplay::~CDisplay() = default;

Kavu::CRenderStage* CDisplay::CreateDefaultRenderStage()
{
    return new CRenderStageDefault();
}

Kavu::CReflectionNodeConverter* CDisplay::CreateReflectionConverter(Kavu::CNode* node)
{
    return new CReflectionNodeConverter(node);
}

bool CDisplay::Create(u32 flags)
{
    (void)flags;
    CreatePostProcessResources();
    return true;
}

void CDisplay::CreatePostProcessResources()
{
    if (m_PostProcess)
    {
        m_PostProcess->CreateResources();
    }
}

} // namespace KavuHD
