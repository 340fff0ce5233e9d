// The view of one material by name: its effect, its blending type and one
// row per parameter of its settings with the parameter's current value.
// Texture rows take the keyboard focus and open a texture view on Enter.
// The material is looked up again at every update and draw; the rows are
// rebuilt whenever the lookup answers another material (or none). Main
// thread only.
#pragma once

#include "jx_diagnostics/ui/jx_debug_controls.h"

#include <string>

namespace Kavu
{

class CMaterial;
struct CParameter;

class CDebugMaterialProperty : public CKDebugUIControl
{
public:
    static constexpr f32 ROW_HEIGHT = 12.0f;

    explicit CDebugMaterialProperty(CParameter* parameter) : m_Parameter(parameter) {}

    void OnEnter() override;
    void Draw(CKDebugUIPainter* painter) override;
    bool IsFocusable() const override;
    // Red in the lowest byte, alpha in the highest; alpha 0 draws no band.
    virtual void SetBackgroundColor(u32 colour);

    // The value as the row shows it (empty for a type without one); missing
    // is set for a texture parameter whose texture did not load.
    std::string GetValueText(bool* missing) const;
    const CParameter* GetParameter() const { return m_Parameter; }
    CKDebugUIColor GetBackgroundColor() const { return m_Background; }

protected:
    CParameter* m_Parameter;
    CKDebugUIColor m_Background{0, 0, 0, 0};
};

class CDebugViewMaterialWindow : public CKDebugUIWindow
{
public:
    CDebugViewMaterialWindow();

    void Update(u32 step) override;
    void Draw(CKDebugUIPainter* painter) override;
    void Activate() override { CKDebugUIWindow::Activate(); }
    virtual void SetTarget(const char* materialName);
    virtual void RefreshParameters();

    CMaterial* GetShownMaterial() const { return m_ShownMaterial; }

protected:
    CMaterial* m_ShownMaterial = nullptr;
};

} // namespace Kavu
