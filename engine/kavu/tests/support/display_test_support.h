// Shared pieces of the display tests: a recording back end that also records
// the line, polyline and Flash calls, recording display services, and a ring
// that the test thread writes into and then drains itself, naming every
// command it runs.
#pragma once

#include "kavu/display/kavu_display.h"
#include "kavu/display/kavu_display_services.h"
#include "kavu/display/kavu_flash_draw_state.h"
#include "kavu/render/kavu_render_command.h"
#include "kavu/render/kavu_render_ring.h"
#include "tests/support/kavu_render_recording.h"

#include <cstdio>
#include <string>
#include <vector>

namespace displaytest
{

// Lets display tests check behaviour as text and call order, without a real device. The render
// interface and the services turn calls into strings and keep copies of some arguments, while
// CCommandRing collects render commands queued by the test thread. Nothing queued there runs until
// Drain, so a test queues work, drains, and then reads the command names and whatever the
// recorders noted. The services and the ring install themselves globally or for the thread on
// construction and undo that on destruction, so their lifetime must enclose the code under test.
inline std::string Hex(u32 value)
{
    // Eight digits and the terminator need 9 bytes. Values are zero-padded, so 0xFF reads
    // "000000FF".
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", value);
    return text;
}

// Overrides log through the base class's Record and copy array arguments, so a test can inspect
// them after the caller's memory is gone.
class CLineRecordingRenderInterface : public Kavu::CRecordingRenderInterface
{
public:
    struct SLines
    {
        std::vector<CKVector3> m_Points;
        u32 m_Colour;
        bool m_Closed;
        bool m_Depth;
        u32 m_Kind;
    };

    void DrawLines3D(const CKVector3* points, u32 count, u32 colour, bool close, bool depthTest, u32 kind) override
    {
        // Flags print as 0 or 1: two green points, open, depth tested, kind 3 give
        // "DrawLines3D(2,FF00FF00,0,1,3)".
        Record("DrawLines3D(" + std::to_string(count) + "," + Hex(colour) + "," + std::to_string(close) + "," +
               std::to_string(depthTest) + "," + std::to_string(kind) + ")");
        m_Lines.push_back({std::vector<CKVector3>(points, points + count), colour, close, depthTest, kind});
    }
    void DrawPolyLine2D(const CKVector2* points, u32 count, u32 colour, bool closed) override
    {
        Record("DrawPolyLine2D(" + std::to_string(count) + "," + Hex(colour) + "," + std::to_string(closed) + ")");
        // Replaces the points of the previous call, whereas m_Lines grows with every 3D call.
        m_Points2D.assign(points, points + count);
    }
    void FlashInit(Kavu::CTextureHandle* texture) override
    {
        // The handle must not be null, but the texture in it may be; that is the case logged as
        // "none".
        Record(std::string("FlashInit(") + (texture->GetTexture() != nullptr ? "gradient" : "none") + ")");
        // Forwarded so that the base class still does its own part of the call.
        Kavu::CRecordingRenderInterface::FlashInit(texture);
    }
    void FlashDrawPrimitive(const void* primitive, u32 kind, const Kavu::SSpriteVertex* vertices, u32 count) override
    {
        Record("FlashDrawPrimitive(" + std::to_string(kind) + "," + std::to_string(count) + ")");
        // The untyped pointer must refer to an SFlashDrawState. It is copied whole, so later
        // changes to the caller's state do not alter what the test sees.
        m_LastFlashState = *static_cast<const Kavu::SFlashDrawState*>(primitive);
        m_LastFlashVertices.assign(vertices, vertices + count);
    }
    void FlashBeginMask() override { Record("FlashBeginMask"); }
    void FlashEndMask() override { Record("FlashEndMask"); }
    void FlashDisableMask() override { Record("FlashDisableMask"); }
    void ApplyVSync() override
    {
        // Takes no arguments, so the entry shows the members as they stand at the moment of the
        // call.
        Record("ApplyVSync(" + std::to_string(m_VSync) + "," + std::to_string(m_SwapInterval) + ")");
    }
    void ClearZBufferRect(const CKVector2& position, const CKVector2& size) override
    {
        // Casting to int drops the fraction: a position of 12.9 is logged as 12.
        Record("ClearZBufferRect(" + std::to_string(int(position.x)) + "," + std::to_string(int(position.y)) + "," +
               std::to_string(int(size.x)) + "," + std::to_string(int(size.y)) + ")");
    }
    void SwitchToNormalRenderSize() override { Record("SwitchToNormalRenderSize"); }
    void CreateRenderTargets() override { Record("CreateRenderTargets"); }
    void ReleaseRenderTargets() override { Record("ReleaseRenderTargets"); }
    // Size queries are answered from plain fields and not logged; a test can set the fields to try
    // another resolution.
    u32 GetRenderWidth() override { return m_FixedWidth; }
    u32 GetRenderHeight() override { return m_FixedHeight; }
    const char* DeviceErrorToText(s32 code) override { return code == 7 ? "E_SEVEN" : "E_OTHER"; }

    std::vector<SLines> m_Lines;
    std::vector<CKVector2> m_Points2D;
    // Holds meaningful data only once FlashDrawPrimitive has been called.
    Kavu::SFlashDrawState m_LastFlashState;
    std::vector<Kavu::SSpriteVertex> m_LastFlashVertices;
    u32 m_FixedWidth = 640;
    u32 m_FixedHeight = 360;
};

// Records every call of the display's neighbours, in order.
class CRecordingServices : public Kavu::CDisplayServices
{
public:
    // Remembers the services that were active before and puts them back on destruction. Nested
    // instances must therefore be destroyed in reverse order, or a stale pointer would be
    // reinstalled.
    CRecordingServices() { m_Previous = Kavu::SetDisplayServices(this); }
    ~CRecordingServices() override { Kavu::SetDisplayServices(m_Previous); }

    void CreateScene() override { m_Calls.push_back("CreateScene"); }
    void CreateAnimationDataManager() override { m_Calls.push_back("CreateAnimationDataManager"); }
    void CreateParticleManager() override { m_Calls.push_back("CreateParticleManager"); }
    void CreateResourceManagers() override { m_Calls.push_back("CreateResourceManagers"); }
    Kavu::CMaterialManager* CreateMaterialManager() override
    {
        m_Calls.push_back("CreateMaterialManager");
        // The address of an int slot serves as an identity token. It can be compared and handed
        // back, but must not be dereferenced as a manager.
        return reinterpret_cast<Kavu::CMaterialManager*>(&m_Managers[0]);
    }
    Kavu::CLightManager* CreateLightManager() override
    {
        m_Calls.push_back("CreateLightManager");
        return reinterpret_cast<Kavu::CLightManager*>(&m_Managers[1]);
    }
    void OnLightManagerLost(Kavu::CLightManager* manager) override
    {
        m_Calls.push_back(std::string("OnLightManagerLost(") + Mine(manager, 1) + ")");
    }
    void OnLightManagerReset(Kavu::CLightManager* manager) override
    {
        m_Calls.push_back(std::string("OnLightManagerReset(") + Mine(manager, 1) + ")");
    }
    void OnRenderStagesLost() override { m_Calls.push_back("OnRenderStagesLost"); }
    void OnRenderStagesReset() override { m_Calls.push_back("OnRenderStagesReset"); }
    void InitLightManager() override { m_Calls.push_back("InitLightManager"); }
    Kavu::IMaterial* CreateDebugMaterial(const char* name, const char* effectName) override
    {
        m_Calls.push_back(std::string("CreateDebugMaterial(") + name + "," + effectName + ")");
        // Callers get no debug material, so code running against these services has to cope with
        // null.
        return nullptr;
    }
    void* CreateDefaultMaterial(const char* name, const char* effectName) override
    {
        m_Calls.push_back(std::string("CreateDefaultMaterial(") + name + "," + effectName + ")");
        // Hands out the two slots in turn: calls one and two get different addresses, call three
        // gets the first again.
        return &m_Materials[m_MaterialCount++ % 2];
    }
    void InitParticleManager() override { m_Calls.push_back("InitParticleManager"); }
    void UploadPendingMaterials() override { m_Calls.push_back("UploadPendingMaterials"); }
    u32 GetAnimationMemoryUsed() override { return 3 * 1024; }
    // 6143 bytes, one short of 6 KiB: whole-number division by 1024 gives 5, while rounding up
    // would give 6.
    u32 GetGeometryMemoryUsed() override { return 5 * 1024 + 1023; }
    void DeleteScene() override { m_Calls.push_back("DeleteScene"); }
    void DeleteParticleManager() override { m_Calls.push_back("DeleteParticleManager"); }
    void ReleaseDefaultMaterial(void* material) override
    {
        // Accepts either slot without saying which, so releases are checked for origin but not for
        // pairing.
        m_Calls.push_back(material == &m_Materials[0] || material == &m_Materials[1] ? "ReleaseDefaultMaterial"
                                                                                     : "ReleaseUnknownMaterial");
    }
    void DeleteMaterialManager(Kavu::CMaterialManager* manager) override
    {
        m_Calls.push_back(std::string("DeleteMaterialManager(") + Mine(manager, 0) + ")");
    }
    void DeleteLightManager(Kavu::CLightManager* manager) override
    {
        m_Calls.push_back(std::string("DeleteLightManager(") + Mine(manager, 1) + ")");
    }
    void DeleteResourceManagers() override { m_Calls.push_back("DeleteResourceManagers"); }
    void DeleteAnimationDataManager() override { m_Calls.push_back("DeleteAnimationDataManager"); }

    std::vector<std::string> m_Calls;

private:
    // "made" when the pointer is the manager handed out as index.
    template <class T> const char* Mine(T* manager, int index) const
    {
        // Compares addresses only. A null pointer or a manager from elsewhere yields "other".
        return reinterpret_cast<const void*>(manager) == &m_Managers[index] ? "made" : "other";
    }

    Kavu::CDisplayServices* m_Previous;
    // Slot 0 stands for the material manager and slot 1 for the light manager; the index passed to
    // Mine has to match.
    int m_Managers[2] = {};
    int m_Materials[2] = {};
    u32 m_MaterialCount = 0;
};

// Binds the test thread to a ring of its own; Drain runs what was queued
// and answers the command names in order.
class CCommandRing
{
public:
    // The ring holds 1 MiB, and from here on commands queued by this thread land in it.
    CCommandRing() : m_Ring(1u << 20) { Kavu::SetThreadRenderRing(&m_Ring); }
    ~CCommandRing()
    {
        // Leftover commands are run and destroyed while the ring still exists. The thread's
        // pointer is cleared afterwards, before the ring member itself goes away.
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
            // Read up front, because the command no longer exists by the time Advance needs its
            // size.
            const u32 size = command->GetSize();
            // Dummy commands are left out of the names but are still executed and destroyed like
            // the rest, so tests need not expect them.
            if (std::string(command->GetName()) != "CDummyRenderCommand")
            {
                names.push_back(command->GetName());
            }
            command->Execute();
            // The command was built in the ring's memory, so its destructor is called directly and
            // nothing is freed with delete. Advance must come last, since it gives those bytes
            // back to the writer.
            command->~CRenderCommand();
            m_Ring.Advance(size);
        }
        return names;
    }
    // Gives tests direct access to the ring, for example to look at it before draining.
    CKRingBuffer& GetRing() { return m_Ring; }

private:
    CKRingBuffer m_Ring;
};

} // namespace displaytest
