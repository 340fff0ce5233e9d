// World, View and Projection are the engine's registers, stored transposed:
// a row vector times each. Sprite vertices carry no colour.
void vs_main()
{
    dx_OutPosition = vec4(dx_Position.xyz, 1.0) * M4(R_World) * M4(R_View) * M4(R_Projection);
    dx_VTex[0] = dx_TexCoord0;
}
