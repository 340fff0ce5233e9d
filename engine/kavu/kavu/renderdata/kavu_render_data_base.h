// Kavu::CRenderData: the empty base of the render-side companions of
// textures, materials and buffers (kavu_render_data.h has the others).
#pragma once

namespace Kavu
{

class CRenderData
{
public:
    CRenderData() = default;
    virtual ~CRenderData() = default;
    CRenderData(const CRenderData&) = delete;
    CRenderData& operator=(const CRenderData&) = delete;
};

} // namespace Kavu
