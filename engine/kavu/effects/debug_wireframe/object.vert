// World, View and Projection are the engine's registers, stored transposed:
// a row vector times each. Skinned meshes reach this shader with their
// vertices already blended by the CPU skinning into the skinned buffer, so
// the skinned variant only differs in not trusting the normal.
void vs_main()
{
    vec4 world = vec4(dx_Position.xyz, 1.0) * M4(R_World);
    dx_OutPosition = world * M4(R_View) * M4(R_Projection);
    dx_VColor0 = dx_Color0;
    dx_VTex[0] = dx_TexCoord0;
#ifdef SKINNED
    dx_VTex[1] = vec4(0.0, 0.0, 1.0, 0.0);
#else
    dx_VTex[1] = vec4(dx_Normal.xyz, 0.0);
#endif
}
