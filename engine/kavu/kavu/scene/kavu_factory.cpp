/*
 * Maps class tags to creator functions, so that a loader can make an object knowing only the tag
 * it has read. The constructor fills the table through Register, Find scans the used part of it,
 * and Create calls the creator it finds. CreateObject does the same through the singleton and
 * gives null when there is no factory or no entry for the tag, so callers must check the result
 * before loading into it.
 */
#include "kavu/scene/kavu_factory.h"

#include "kavu/buffer/kavu_face_buffer.h"
#include "kavu/buffer/kavu_vertex_buffer.h"
#include "kavu/entity/kavu_entity.h"
#include "kavu/extra/kavu_extra_entities.h"
#include "kavu/geometry/kavu_geometry_mesh.h"
#include "kavu/scene/kavu_camera.h"
#include "kavu/scene/kavu_node.h"
#include "kavu/scene/kavu_transformer.h"
#include "kavu/scene/kavu_transformer_keys.h"
#include "kavu/skin/kavu_bone_skin.h"
#include "kavu/skin/kavu_geometry_skin.h"

namespace Kavu
{

// A new streamed class needs a line here, or its tag yields null. Vertex buffers are entered under
// the FORMAT of their vertex type, so that value serves as the class tag and must differ from the
// other tags. CLASS_TAG_CAMERA makes a CCameraEx; the plain CCamera has a tag of its own that is
// not entered. The results of Register are ignored, which holds while the entries, now 31, stay
// within CAPACITY.
CFactory::CFactory() : m_Entries{}, m_Count(0)
{
    Register(CLASS_TAG_FACE_BUFFER, &CreateFactoryObject<CFaceBuffer>);
    Register(CVertexDefault::FORMAT, &CreateFactoryObject<CVertexBuffer<CVertexDefault>>);
    Register(CVertexSkinningDefault::FORMAT, &CreateFactoryObject<CVertexBuffer<CVertexSkinningDefault>>);
    Register(CVertexDefaultHD::FORMAT, &CreateFactoryObject<CVertexBuffer<CVertexDefaultHD>>);
    Register(CVertexSkinningDefaultHD::FORMAT, &CreateFactoryObject<CVertexBuffer<CVertexSkinningDefaultHD>>);
    Register(CVertexDefaultNoNormal::FORMAT, &CreateFactoryObject<CVertexBuffer<CVertexDefaultNoNormal>>);
    Register(CLASS_TAG_VERTEX_BUFFER_FLEXIBLE, &CreateFactoryObject<CVertexBufferFlexible>);
    Register(CLASS_TAG_SEQUENCE_BUFFER, &CreateFactoryObject<CSequenceBuffer>);
    Register(CLASS_TAG_TRANSFORMER, &CreateFactoryObject<CTransformer>);
    Register(CLASS_TAG_TRANSFORMER_KEY, &CreateFactoryObject<CTransformerKey>);
    Register(CLASS_TAG_TRANSFORMER_KEY_TINY, &CreateFactoryObject<CTransformerKeyTiny>);
    Register(CLASS_TAG_TRANSFORMER_KEY_TINY_COMP, &CreateFactoryObject<CTransformerKeyTinyComp>);
    Register(CLASS_TAG_TRANSFORMER_KEY_TINY_COMP_NO_TRANS, &CreateFactoryObject<CTransformerKeyTinyCompNoTrans>);
    Register(CLASS_TAG_TRANSFORMER_KEY_TINY_COMP_TRANS_COMP, &CreateFactoryObject<CTransformerKeyTinyCompTransComp>);
    Register(CLASS_TAG_TRANSFORMER_FLOAT, &CreateFactoryObject<CTransformerFloat>);
    Register(CLASS_TAG_TRANSFORMER_FLOAT4, &CreateFactoryObject<CTransformerFloat4>);
    Register(CVertex2D::FORMAT, &CreateFactoryObject<CVertexBuffer<CVertex2D>>);
    Register(CLASS_TAG_NODE, &CreateFactoryObject<CNode>);
    Register(CLASS_TAG_BONE, &CreateFactoryObject<CBone>);
    Register(CLASS_TAG_SKIN, &CreateFactoryObject<CSkin>);
    // Lights ('KLIG', 'KLIT') come with the lighting layer.
    Register(CLASS_TAG_CAMERA, &CreateFactoryObject<CCameraEx>);
    Register(CLASS_TAG_ROOT_NODE, &CreateFactoryObject<CRootNode>);
    Register(CLASS_TAG_ENTITY, &CreateFactoryObject<CEntity>);
    Register(CLASS_TAG_SCROLL_UV, &CreateFactoryObject<CEntityScrollUv>);
    Register(CLASS_TAG_LIGHT_SHAFT, &CreateFactoryObject<CEntityLightShaft>);
    Register(CLASS_TAG_ANIMATED_TEXTURE, &CreateFactoryObject<CEntityAnimatedTexture>);
    Register(CLASS_TAG_REFLECTION_NODE, &CreateFactoryObject<CReflectionNode>);
    Register(CLASS_TAG_GEOMETRY_MESH, &CreateFactoryObject<CGeometryMesh>);
    Register(CLASS_TAG_GEOMETRY_SKIN, &CreateFactoryObject<CGeometrySkin>);
    Register(CLASS_TAG_GEOMETRY_NOISE, &CreateFactoryObject<CGeometryNoise>);
    // Ambient boxes ('CABO') come with the lighting layer.
    Register(CLASS_TAG_LIGHT_BOX, &CreateFactoryObject<CLightBox>);
}

CFactory::~CFactory() {}

// Duplicate tags are not refused: a second entry takes up a slot, but Find stops at the first, so
// registering a tag again does not replace its creator. A null creator is refused, which lets
// Create call whatever Find returns after one null check.
bool CFactory::Register(u32 classTag, Creator creator)
{
    if (m_Count >= CAPACITY || creator == nullptr)
    {
        return false;
    }
    m_Entries[m_Count++] = SEntry{classTag, creator};
    return true;
}

CFactory::Creator CFactory::Find(u32 classTag) const
{
    // The scan ends at m_Count, so the zeroed entries beyond it cannot match a tag of 0.
    for (u32 i = 0; i < m_Count; ++i)
    {
        if (m_Entries[i].m_ClassTag == classTag)
            return m_Entries[i].m_Creator;
    }
    return nullptr;
}

CBase* CFactory::Create(u32 classTag) const
{
    Creator creator = Find(classTag);
    return creator != nullptr ? creator() : nullptr;
}

CBase* CFactory::CreateObject(u32 classTag)
{
    CFactory* factory = GetInstance();
    return factory != nullptr ? factory->Create(classTag) : nullptr;
}

} // namespace Kavu
