// A stage renderer for the tests: entity render data are classified into
// one render stage when added (their bucket byte for that stage) and kept
// in a scene database, which collects what the camera sees.
#pragma once

#include "kavu/database/kavu_database.h"
#include "kavu/post/kavu_render_stage.h"
#include "kavu/render/kavu_render_types.h"
#include "kavu/renderdata/kavu_render_data.h"

namespace KavuTest
{

class CDatabaseStageRenderer final : public Kavu::IStageRenderer
{
public:
    CDatabaseStageRenderer(Kavu::CDatabase& database, Kavu::CRenderStage& stage, u32 stageIndex = 0)
        : m_Database(database), m_Stage(stage), m_StageIndex(stageIndex)
    {
    }
    // False when the database refuses it.
    bool Add(Kavu::CEntityRenderData* renderData)
    {
        const s32 bucket = m_Stage.ClassifyEntity(renderData);
        renderData->m_Buckets[m_StageIndex] = s8(bucket < 0 || bucket > 127 ? -1 : bucket);
        return m_Database.Insert(renderData);
    }
    Kavu::CVisibleSet* CollectVisible(Kavu::CCamera* camera, Kavu::CRenderStage* stage) override
    {
        (void)stage;
        m_Set.Reset();
        m_Set.SetCamera(camera);
        m_Database.CollectVisible(m_Set, camera, m_StageIndex);
        return &m_Set;
    }
    Kavu::CTextureHandle* GetGrabTarget() override { return nullptr; }
    Kavu::CVisibleSet& GetSet() { return m_Set; }

private:
    Kavu::CDatabase& m_Database;
    Kavu::CRenderStage& m_Stage;
    u32 m_StageIndex;
    Kavu::CVisibleSet m_Set;
};

// A collector's render data with a grab target of the test's own (null:
// none), which the distortion bucket grabs the frame into.
class CGrabStageRenderer final : public Kavu::IStageRenderer
{
public:
    CGrabStageRenderer(CDatabaseStageRenderer& collector, Kavu::CTexture* grab) : m_Collector(collector), m_Grab(grab)
    {
    }
    Kavu::CVisibleSet* CollectVisible(Kavu::CCamera* camera, Kavu::CRenderStage* stage) override
    {
        return m_Collector.CollectVisible(camera, stage);
    }
    Kavu::CTextureHandle* GetGrabTarget() override { return m_Grab.GetTexture() != nullptr ? &m_Grab : nullptr; }

private:
    CDatabaseStageRenderer& m_Collector;
    Kavu::CTextureHandle m_Grab;
};

} // namespace KavuTest
