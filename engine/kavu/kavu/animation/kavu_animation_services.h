// Kavu::CAnimationDisplayServices: the display services of the material and
// animation layers: over the material layer's, the animation-data manager
// and the key-buffer manager (the display's construction makes those that
// do not exist yet, its destruction deletes the ones it made; both serve
// the sections of ".ani" banks) and the animation memory of the statistics. The device display installs
// them (with the layers below) for its lifetime.
#pragma once

#include "kavu/material/kavu_material_services.h"

namespace Kavu
{

class CAnimationDataManager;
class CAnimationKeyBufferManager;

class CAnimationDisplayServices : public CMaterialDisplayServices
{
public:
    ~CAnimationDisplayServices() override;
    void CreateAnimationDataManager() override;
    void DeleteAnimationDataManager() override;
    void CreateResourceManagers() override;
    void DeleteResourceManagers() override;
    // Key buffers and animation data, in bytes.
    u32 GetAnimationMemoryUsed() override;

    // The process-wide instance, installed by the device display for its
    // lifetime when the default services are in place; true when it did.
    static bool InstallIfDefault();
    // Removes it when it is the installed one.
    static void Uninstall();

private:
    CAnimationDataManager* m_Data = nullptr;
    CAnimationKeyBufferManager* m_KeyBuffers = nullptr;
};

} // namespace Kavu
