// Kavu::CAnimationDisplayServices: the display services of the material and
// animation layers: over the material layer's, the animation-data manager
// and the key-buffer manager (the display's construction makes those that
// do not exist yet, its destruction deletes the ones it made; both serve
// the sections of ".ani" banks) and the animation memory of the statistics.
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

private:
    CAnimationDataManager* m_Data = nullptr;
    CAnimationKeyBufferManager* m_KeyBuffers = nullptr;
};

} // namespace Kavu
