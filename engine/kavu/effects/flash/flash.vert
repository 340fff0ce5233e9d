// Positions in movie units: FlashWorld (as stored) places them in movie
// pixels, VPScale scales them into the viewport of ScreenSize and ScreenPos
// moves them there (the half-pixel offset). Generated texture coordinates
// come from the placed position through TexMatrix.
void vs_main()
{
    vec4 p = M4(R_FlashWorld) * vec4(dx_Position.xy, 0.0, 1.0);
    vec2 s = p.xy * C(R_VPScale).xy + C(R_ScreenPos).xy;
    vec2 size = C(R_ScreenSize).xy;
    dx_OutPosition = vec4(s.x / size.x * 2.0 - 1.0, 1.0 - s.y / size.y * 2.0, 0.0, 1.0);
    dx_VColor0 = dx_Color0;
#ifdef TEXGEN
    dx_VTex[0] = M4(R_TexMatrix) * vec4(p.xy, 0.0, 1.0);
#else
    dx_VTex[0] = dx_TexCoord0;
#endif
}
