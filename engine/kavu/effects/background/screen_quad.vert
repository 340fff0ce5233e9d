// Screen quad: vertex positions in pixels, moved by ScreenPos, inside a
// viewport of ScreenSize (the engine's register).
void vs_main()
{
    vec2 size = C(R_ScreenSize).xy;
    vec2 p = dx_Position.xy + C(R_ScreenPos).xy;
    dx_OutPosition = vec4(p.x / size.x * 2.0 - 1.0, 1.0 - p.y / size.y * 2.0, 0.0, 1.0);
    dx_VColor0 = dx_Color0;
    dx_VTex[0] = dx_TexCoord0;
}
