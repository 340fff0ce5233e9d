// Helpers of the engine particle-system tests: the managers a system needs
// (class factory with the particle classes, hardware buffers, geometry,
// materials, device-less textures), the generator seeded, and systems made
// from inline description text.
#pragma once

#include "kavu_particles/set/kavu_particle_system_set.h"
#include "kavu_particles/system/kavu_entity_particle.h"
#include "kavu_particles/system/kavu_geometry_particle.h"

#include "tests/support/particle_test_support.h"

#include "jx_core/math/jx_rand.h"
#include "jx_core/names/jx_crc32.h"
#include "jx_core/string/jx_string_utf8.h"
#include "jx_core/xml/jx_xml_raw.h"
#include "kavu/buffer/kavu_hardware_buffer_manager.h"
#include "kavu/effect/kavu_material_settings.h"
#include "kavu/material/kavu_material.h"
#include "kavu/material/kavu_material_manager.h"
#include "kavu/scene/kavu_factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace SystemTest
{

// Materials of the engine's portable class (no device).
class CPlainMaterials final : public Kavu::CMaterialManager
{
public:
    CPlainMaterials() : Kavu::CMaterialManager(256, 256) {}
    Kavu::CMaterial* CreateMaterial(const char*, u32) override { return new Kavu::CMaterial; }
};

inline std::unique_ptr<CKXmlNodeRaw> ParseXml(const std::string& text)
{
    auto root = std::make_unique<CKXmlNodeRaw>();
    EXPECT_TRUE(root->Parse(CKStrUTF8(text.c_str()))) << text;
    return root;
}

// The bytes of a material parameter (null when it has none).
inline const u8* MaterialValue(Kavu::CMaterial* material, const char* name)
{
    if (material == nullptr)
        return nullptr;
    Kavu::CMaterialSettings& settings = material->GetSettings();
    const Kavu::CParameter* p = settings.FindByHash(KCRC32String(name));
    return p != nullptr ? settings.GetValue(*p) : nullptr;
}

class CParticleWorld
{
public:
    CParticleWorld()
        : m_Factory(new Kavu::CFactory), m_Buffers(new Kavu::CHardwareBufferManager),
          m_Geometry(new Kavu::CGeometryManager)
    {
        EXPECT_TRUE(Kavu::RegisterParticleSystemClasses());
        KSRand(1);
    }
    ~CParticleWorld()
    {
        for (Kavu::CNode* node : m_Owned)
            node->Destroy();
        m_Materials.reset();
        m_Geometry.reset();
        m_Buffers.reset();
    }

    // A system loaded from description text and prepared; owned by the world.
    Kavu::CEntityParticleSystem* System(const std::string& xml, bool* loaded = nullptr)
    {
        auto* system = new Kavu::CEntityParticleSystem;
        m_Owned.push_back(system);
        const bool ok = system->Load(ParseXml(xml).get());
        if (loaded != nullptr)
            *loaded = ok;
        if (ok)
            system->PrepareRender(0);
        return system;
    }
    // Frames of dtMs each.
    static void Run(Kavu::CEntityParticleSystem* system, u32 frames, u32 dtMs)
    {
        for (u32 i = 0; i < frames; ++i)
            system->Update(f32(dtMs));
    }
    void Own(Kavu::CNode* node) { m_Owned.push_back(node); }

    std::unique_ptr<Kavu::CFactory> m_Factory;
    std::unique_ptr<Kavu::CHardwareBufferManager> m_Buffers;
    std::unique_ptr<Kavu::CGeometryManager> m_Geometry;
    std::unique_ptr<CPlainMaterials> m_Materials{new CPlainMaterials};
    ParticleTest::CPlainTextures m_Textures;
    std::vector<Kavu::CNode*> m_Owned;
};

// A description of one system: emitter attributes, particles attributes
// and the elements inside particles.
inline std::string Description(const std::string& emitter, const std::string& particles = "",
                               const std::string& inside = "")
{
    return "<psystem><emitter " + emitter + "/><particles " + particles + ">" + inside + "</particles></psystem>";
}

} // namespace SystemTest
