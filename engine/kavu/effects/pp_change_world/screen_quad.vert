// Screen quad: vertex positions in pixels inside a viewport of ScreenSize
// (the engine's register).
void vs_main()
{
    vec2 size = C(R_ScreenSize).xy;
    dx_OutPosition = vec4(dx_Position.x / size.x * 2.0 - 1.0, 1.0 - dx_Position.y / size.y * 2.0, 0.0, 1.0);
    dx_VColor0 = dx_Color0;
    dx_VTex[0] = dx_TexCoord0;
}
