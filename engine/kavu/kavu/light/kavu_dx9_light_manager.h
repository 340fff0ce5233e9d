// KavuDx9::CLightManager: the display's light manager. It remembers the
// ambient colour it applied last, and hands device loss and reset to the
// shadow contexts of the registered lights.
#pragma once

#include "kavu/light/kavu_light_manager.h"

namespace KavuDx9
{

class CLightManager : public Kavu::CLightManager
{
public:
    explicit CLightManager(void* display = nullptr) : m_Display(display) {}

    void AdvanceFrame() override;
    void ApplyAmbientColor() override;
    virtual void OnDeviceLost();
    virtual void OnDeviceReset();

    u32 GetAppliedAmbientColor() const { return m_Applied; }

private:
    void* m_Display;
    u32 m_Applied = 0xFFFFFFFFu;
};

} // namespace KavuDx9
