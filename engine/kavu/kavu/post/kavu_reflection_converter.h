// Reflection-node converters: what a reflection node renders its mirrored
// view through. The portable converter does nothing; the shader layer's
// renders into a 512 x 512 temporary target and blurs it into the
// reflection texture that materials sample.
#pragma once

#include "jx_core/base/jx_types.h"
#include "kavu/texture/kavu_texture_manager.h"

namespace Kavu
{

class CNode;

class CReflectionNodeConverter
{
public:
    explicit CReflectionNodeConverter(CNode* node) : m_Node(node) {}
    virtual ~CReflectionNodeConverter() = default;
    CReflectionNodeConverter(const CReflectionNodeConverter&) = delete;
    CReflectionNodeConverter& operator=(const CReflectionNodeConverter&) = delete;

    virtual void Init() {}
    virtual bool BeginRender() { return false; }
    virtual bool EndRender() { return false; }
    virtual void Release() {}

    CNode* GetNode() const { return m_Node; }

protected:
    CNode* m_Node;
};

} // namespace Kavu

namespace KavuHD
{

class CReflectionNodeConverter : public Kavu::CReflectionNodeConverter
{
public:
    static constexpr u32 SIZE = 512;

    explicit CReflectionNodeConverter(Kavu::CNode* node) : Kavu::CReflectionNodeConverter(node) {}
    ~CReflectionNodeConverter() override;

    // "<node>_texture" and "<node>_texture_temp": ARGB16F when the display
    // renders to float targets, else XRGB32.
    void Init() override;
    // Renders into the temporary texture, cleared.
    bool BeginRender() override;
    // Ends that and blurs the result into the reflection texture.
    bool EndRender() override;
    void Release() override;
    virtual void Blur();

    const Kavu::TTextureHandle& GetReflectionTexture() const { return m_Reflection; }
    const Kavu::TTextureHandle& GetTemporaryTexture() const { return m_Temporary; }

private:
    Kavu::TTextureHandle m_Reflection;
    Kavu::TTextureHandle m_Temporary;
};

} // namespace KavuHD
