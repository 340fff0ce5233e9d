// The lighting and post-process settings views: numeric fields over the fog,
// the dominant light's colour and cascaded shadow, the SSAO and the
// tone-mapping post-processes. Each takes its values from the renderer when
// it is built (the dominant-light and SSAO views again when activated) and
// writes its fields back at every update, so a stepped value takes effect on
// the next frame. All are single-instance windows. Main thread only; the
// values reach the render thread by render command (fog, light, shadow) or
// through the settings' change mark (post-processes).
#pragma once

#include "jx_diagnostics/ui/jx_debug_controls.h"

namespace Kavu
{

class CPostProcess;

using CDebugByteField = CKDebugUIEdit<unsigned char>;
using CDebugFloatField = CKDebugUIEdit<float>;

// The fields of a view, placed 10 apart from (5, 15).
class CDebugSettingsLayout
{
public:
    explicit CDebugSettingsLayout(CKDebugUIWindow* window) : m_Window(window) {}
    template <class T>
    CKDebugUIEdit<T>* Add(const char* label, T value, T minimum, T maximum, T step, const char* format);

private:
    CKDebugUIWindow* m_Window;
    f32 m_Pen = 15.0f;
};

class CDebugViewFogWindow : public CKSingletonParent<CDebugViewFogWindow, CKDebugUIWindow>
{
public:
    CDebugViewFogWindow();
    void Update(u32 step) override;

    CDebugByteField* GetRed() const { return m_Red; }
    CDebugByteField* GetGreen() const { return m_Green; }
    CDebugByteField* GetBlue() const { return m_Blue; }
    CDebugFloatField* GetRange() const { return m_Range; }
    CDebugFloatField* GetDensity() const { return m_Density; }
    CDebugFloatField* GetIntensity() const { return m_Intensity; }

private:
    CDebugByteField* m_Red;
    CDebugByteField* m_Green;
    CDebugByteField* m_Blue;
    CDebugFloatField* m_Range;
    CDebugFloatField* m_Density;
    CDebugFloatField* m_Intensity;
};

class CDebugViewDominantLightShadows : public CKSingletonParent<CDebugViewDominantLightShadows, CKDebugUIWindow>
{
public:
    static constexpr u32 SPLIT_FIELDS = 3;
    static constexpr u32 BIAS_FIELDS = 4;

    CDebugViewDominantLightShadows();
    void Activate() override;
    void Update(u32 step) override;

    CDebugFloatField* GetColour(u32 i) const { return i < 3 ? m_Colour[i] : nullptr; }
    CDebugFloatField* GetFarPlane() const { return m_FarPlane; }
    CDebugFloatField* GetSplit(u32 i) const { return i < SPLIT_FIELDS ? m_Splits[i] : nullptr; }
    CDebugFloatField* GetBias(u32 i) const { return i < BIAS_FIELDS ? m_Biases[i] : nullptr; }

private:
    void ReadValues();

    CDebugFloatField* m_Colour[3];
    CDebugFloatField* m_FarPlane;
    CDebugFloatField* m_Splits[SPLIT_FIELDS];
    CDebugFloatField* m_Biases[BIAS_FIELDS];
};

class CDebugViewSSAOSettings : public CKSingletonParent<CDebugViewSSAOSettings, CKDebugUIWindow>
{
public:
    static constexpr u32 FIELDS = 4;
    static constexpr u32 CLASS_TAG = 'PPAO';
    static const char* const PARAMETERS[FIELDS];

    CDebugViewSSAOSettings();
    void Activate() override;
    void Update(u32 step) override;

    CDebugFloatField* GetField(u32 i) const { return i < FIELDS ? m_Fields[i] : nullptr; }

private:
    void ReadValues();

    CDebugFloatField* m_Fields[FIELDS];
};

// Without a tone-mapping post-process while the display exists it has no
// fields: it shows its title only and writes nothing.
class CDebugViewToneMappingWindow : public CKSingletonParent<CDebugViewToneMappingWindow, CKDebugUIWindow>
{
public:
    static constexpr u32 FIELDS = 4;
    static constexpr u32 CLASS_TAG = 'PPCG';
    static const char* const PARAMETERS[FIELDS];

    CDebugViewToneMappingWindow();
    void Update(u32 step) override;

    CDebugFloatField* GetField(u32 i) const { return i < FIELDS ? m_Fields[i] : nullptr; }

private:
    CDebugFloatField* m_Fields[FIELDS] = {};
};

// The first post-process of the manager's list whose class tag is the tag
// (null without a manager); and a float parameter of its settings by name,
// false (out untouched) when the settings lack it.
CPostProcess* DebugFindPostProcess(u32 tag);
bool DebugReadPostProcessFloat(const CPostProcess* post, const char* name, f32* out);

} // namespace Kavu
