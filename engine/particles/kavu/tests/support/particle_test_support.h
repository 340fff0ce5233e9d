// Helpers of the particle layer's tests: effects compiled from inline text
// by jxpyro's compiler, a temporary data root to write them into, and the
// Pyro binding of a test (no display: uploads run at once).
#pragma once

#include "kavu_particles/manager/kavu_entity_particle_pyro.h"
#include "kavu_particles/pyro/kavu_pyro_binding.h"

#include "kavu/texture/kavu_texture.h"
#include "kavu/texture/kavu_texture_manager.h"

#include "jx_core/file/jx_file.h"
#include "pyro/base/jx_pyro_random.h"
#include "pyro/pyro_writer.h"

#include "test_common/data_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ParticleTest
{

// Textures without a device: shapes only.
class CPlainTextures final : public Kavu::CTextureManager
{
public:
    Kavu::CTexture* CreateTextureObject(Kavu::CTextureDescriptor* descriptor) override
    {
        return new Kavu::CTexture(descriptor, descriptor->GetName());
    }
};

// One emitter that emits from its first step: `properties` is its property
// text, `emitterAttributes` and `layerAttributes` go on its elements and
// `frame` (a <bitmap> element's inside, bitmap id 1) gives the layer a
// texture when not empty.
inline std::string EmitterXml(const std::string& name, const std::string& properties,
                              const std::string& emitterAttributes = "", const std::string& layerAttributes = "")
{
    return "<emitter name=\"" + name + "\" properties=\"" + properties + "\" " + emitterAttributes + ">" +
           "<curve of=\"LifeFactor\" value=\"1\"/><curve of=\"EmissionFactor\" value=\"1\"/>"
           "<curve of=\"VisibilityFactor\" value=\"1\"/><curve of=\"VelocityFactor\" value=\"1\"/>"
           "<curve of=\"SizeFactor\" value=\"1\"/><curve of=\"Zoom\" value=\"1\"/>"
           "<layer flags=\"0x24\" " +
           layerAttributes +
           ">"
           "<curve of=\"Life\" value=\"30\"/><curve of=\"Number\" value=\"40\"/><curve of=\"SizeX\" value=\"1\"/>"
           "<curve of=\"Visibility\" value=\"1\"/><curve of=\"VisibilityOverLife\" value=\"1\"/>"
           "<curve of=\"SizeXOverLife\" value=\"1\"/></layer></emitter>";
}

inline std::string EffectXml(const std::string& inside, const std::string& bitmaps = "")
{
    return "<pyro version=\"0x28000\">" + bitmaps + inside + "</pyro>";
}

inline std::vector<u8> Compile(const std::string& xml, const std::string& baseDir = ".")
{
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(JxPyro::Compile(xml, baseDir, JxPyro::EOutput::File, &bytes, &error)) << error;
    return bytes;
}

// A data root in a fresh temporary folder, restored afterwards.
class CDataRoot : public TestCommon::CDataRoot
{
public:
    CDataRoot() : TestCommon::CDataRoot("jx_particles") {}
    // The effect compiled and written at relative (a path under the root).
    void WriteEffect(const std::string& relative, const std::string& xml) const
    {
        Write(relative, Compile(xml, GetFolder()));
    }
};

// The binding singleton of a test, initialised, with a seeded generator.
class CBinding
{
public:
    CBinding()
    {
        PyroParticles::GetGlobalRandom()->Init(7);
        m_Binding.Initialize();
    }
    Kavu::CEntityParticlePyroManager* operator->() { return &m_Binding; }
    Kavu::CEntityParticlePyroManager& Get() { return m_Binding; }

private:
    Kavu::CEntityParticlePyroManager m_Binding;
};

// Entities of bytes loaded through the binding; destroyed with the holder.
class CEntities
{
public:
    ~CEntities()
    {
        for (Kavu::CEntityParticlePyro* e : m_List)
            e->Destroy();
    }
    std::vector<Kavu::CEntityParticlePyro*> m_List;
};

} // namespace ParticleTest
