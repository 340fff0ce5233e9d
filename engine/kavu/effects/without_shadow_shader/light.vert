// World, View and Projection are the engine's registers, stored transposed:
// a row vector times each. The light's colour rides on the vertices.
void vs_main()
{
    dx_OutPosition = vec4(dx_Position.xyz, 1.0) * M4(R_World) * M4(R_View) * M4(R_Projection);
    dx_VColor0 = dx_Color0;
    dx_VTex[0] = dx_TexCoord0;
}
