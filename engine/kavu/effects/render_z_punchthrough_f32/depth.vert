// Depth passes. Skinned meshes blend up to four bones, each three rows of
// a 4x3 matrix in BoneMatrices, indexed by dx_BlendIndices.
void vs_main()
{
    vec4 p = vec4(dx_Position.xyz, 1.0);
#ifdef SKINNED
    vec4 skinned = vec4(0.0);
    for (int i = 0; i < 4; ++i)
    {
        int b = int(dx_BlendIndices[i] + 0.5) * 3;
        float w = dx_BlendWeight[i];
        skinned.x += w * dot(p, C(R_BoneMatrices + b));
        skinned.y += w * dot(p, C(R_BoneMatrices + b + 1));
        skinned.z += w * dot(p, C(R_BoneMatrices + b + 2));
    }
    p = vec4(skinned.xyz, 1.0);
#endif
    dx_OutPosition = p * M4(R_World) * M4(R_View) * M4(R_Projection);
    dx_VTex[0] = dx_TexCoord0;
    dx_VTex[1] = dx_OutPosition;
}
