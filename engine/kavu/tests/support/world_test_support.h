// Shared pieces of the scene tests: a renderer over one default render
// stage (entities classified when added, collected through the scene's
// database), a recording stand-in for the lighting layer, a command ring
// bound to the test thread that answers what was queued, and scene files
// (".kwo" and "geo") written by jxscene into a data root.
#pragma once

#include "jx_core/file/jx_file.h"
#include "kavu/database/kavu_database.h"
#include "kavu/post/kavu_render_stage.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/renderdata/kavu_render_data.h"
#include "kavu/world/kavu_scene.h"
#include "kavu/world/kavu_scene_seams.h"
#include "scene/scene.h"
#include "tests/support/texture_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace KavuTest
{

class CStageSceneRenderer final : public Kavu::ISceneRenderer, public Kavu::IStageRenderer
{
public:
    explicit CStageSceneRenderer(Kavu::CCamera* camera = nullptr, std::atomic<bool>* deleted = nullptr)
        : m_Camera(camera), m_Deleted(deleted)
    {
    }
    ~CStageSceneRenderer() override
    {
        if (m_Deleted != nullptr)
            m_Deleted->store(true);
    }
    void AddEntity(Kavu::CEntityRenderData* renderData) override
    {
        const s32 bucket = m_Stage.ClassifyEntity(renderData);
        renderData->m_Buckets[0] = s8(bucket < 0 || bucket > 127 ? -1 : bucket);
        m_Held.insert(renderData);
        ++m_Adds;
    }
    void RemoveEntity(Kavu::CEntityRenderData* renderData) override
    {
        m_Held.erase(renderData);
        ++m_Removes;
    }
    void Render() override
    {
        ++m_Frames;
        if (m_Camera != nullptr)
            m_Stage.Render(this, m_Camera);
    }
    u32 GetStageCount() const override { return 1; }
    Kavu::CRenderStage* GetStage(u32 index) override { return index == 0 ? &m_Stage : nullptr; }
    Kavu::CVisibleSet* CollectVisible(Kavu::CCamera* camera, Kavu::CRenderStage* stage) override
    {
        (void)stage;
        m_Set.Reset();
        m_Set.SetCamera(camera);
        Kavu::CScene* scene = Kavu::CScene::GetInstance();
        if (Kavu::CDatabase* database = scene != nullptr ? scene->GetRenderDatabase() : nullptr)
            database->CollectVisible(m_Set, camera, 0);
        return &m_Set;
    }
    Kavu::CTextureHandle* GetGrabTarget() override { return nullptr; }
    bool Holds(Kavu::CEntityRenderData* renderData) const { return m_Held.count(renderData) != 0; }
    void SetCamera(Kavu::CCamera* camera) { m_Camera = camera; }

    KavuHD::CRenderStageDefault m_Stage;
    std::atomic<u32> m_Adds{0};
    std::atomic<u32> m_Removes{0};
    std::atomic<u32> m_Frames{0};

private:
    Kavu::CCamera* m_Camera;
    std::atomic<bool>* m_Deleted;
    std::set<Kavu::CEntityRenderData*> m_Held;
    Kavu::CVisibleSet m_Set;
};

// Records every call of the lighting seam, installed for its lifetime.
class CRecordingSceneLighting final : public Kavu::ISceneLighting
{
public:
    CRecordingSceneLighting() : m_Previous(Kavu::SetSceneLighting(this)) {}
    ~CRecordingSceneLighting() override { Kavu::SetSceneLighting(m_Previous); }
    void BuildLightOctree(const Kavu::CAabb& bounds) override
    {
        m_Calls.push_back("build");
        m_Bounds = bounds;
    }
    void TearDownLightOctree() override { m_Calls.push_back("teardown"); }
    void AddAmbientBox(Kavu::CNode* box) override
    {
        (void)box;
        m_Calls.push_back("addbox");
    }
    void RemoveAmbientBox(Kavu::CNode* box) override
    {
        (void)box;
        m_Calls.push_back("removebox");
    }

    std::vector<std::string> m_Calls;
    Kavu::CAabb m_Bounds;

private:
    Kavu::ISceneLighting* m_Previous;
};

// Binds the test thread to a ring; Drain runs what was queued and answers
// the command names in order (fillers included).
class CSceneCommandRing
{
public:
    explicit CSceneCommandRing(u32 capacity = 1u << 16) : m_Ring(capacity) { Kavu::SetThreadRenderRing(&m_Ring); }
    ~CSceneCommandRing()
    {
        Drain();
        Kavu::SetThreadRenderRing(nullptr);
    }
    std::vector<std::string> Drain()
    {
        std::vector<std::string> names;
        u8* start = nullptr;
        u32 contiguous = 0;
        while (m_Ring.Peek(&start, &contiguous))
        {
            Kavu::CRenderCommand* command = reinterpret_cast<Kavu::CRenderCommand*>(start);
            const u32 size = command->GetSize();
            names.push_back(command->GetName());
            command->Execute();
            command->~CRenderCommand();
            m_Ring.Advance(size);
        }
        return names;
    }
    CKRingBuffer& GetRing() { return m_Ring; }

private:
    CKRingBuffer m_Ring;
};

// The commands of names that are not fillers.
inline std::vector<std::string> WithoutFillers(const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    for (const std::string& n : names)
    {
        if (n != "CDummyRenderCommand")
            out.push_back(n);
    }
    return out;
}

// "<base>.kwo" and "<base>.geo" of a description, written by jxscene into
// the data root.
inline void WriteSceneFiles(const texturetest::CDataRoot& root, const std::string& base, const std::string& xml)
{
    JxScene::SScene scene;
    std::string error;
    ASSERT_TRUE(JxScene::ParseScene(xml, &scene, &error)) << error;
    root.Write(base + ".kwo", JxScene::WriteKwo(scene));
    root.Write(base + ".geo", JxScene::WriteGeo(scene));
}

// A description of data/scenes, from the source tree.
inline std::string ReadSceneSource(const std::string& name)
{
    const char* folder = std::getenv("KAVU_SCENE_SOURCES");
    std::ifstream in(std::string(folder != nullptr ? folder : "data/scenes") + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace KavuTest
