// World, View and Projection are the engine's registers, stored transposed:
// a row vector times each.
void vs_main()
{
    vec4 world = vec4(dx_Position.xyz, 1.0) * M4(R_World);
    dx_OutPosition = world * M4(R_View) * M4(R_Projection);
    dx_VColor0 = dx_Color0;
    dx_VTex[0] = dx_TexCoord0;
    dx_VTex[1] = vec4(normalize(dx_Normal.xyz * mat3(M4(R_World)) + vec3(0.0, 0.0, 1e-6)), 0.0);
}
