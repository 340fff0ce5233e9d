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
    // The display is not kept: nothing here reads it.
    explicit CLightManager(void* display = nullptr) { (void)display; }

    void AdvanceFrame() override;
    void ApplyAmbientColor() override;
    virtual void OnDeviceLost();
    virtual void OnDeviceReset();

    u32 GetAppliedAmbientColor() const { return m_Applied; }

private:
    u32 m_Applied = 0xFFFFFFFFu;
};

} // namespace KavuDx9
