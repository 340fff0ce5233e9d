// Particles are built from their centre (world space) and corner offset.
// Camera-facing: the offset is added in view space. World-aligned: in the
// world XY plane. Motion-aligned: x along the motion as seen on screen,
// y across it.
void vs_main()
{
    vec2 corner = dx_TexCoord1.xy;
    vec4 centre = vec4(dx_Position.xyz, 1.0);
#if defined(WORLD_ALIGNED)
    vec4 view = (centre + vec4(corner, 0.0, 0.0)) * M4(R_View);
#elif defined(MOTION_ALIGNED)
    vec4 view = centre * M4(R_View);
    vec2 motion = (vec4(dx_TexCoord2.xyz, 0.0) * M4(R_View)).xy;
    float speed = length(motion);
    vec2 along = speed > 0.00001 ? motion / speed : vec2(1.0, 0.0);
    view.xy += along * corner.x + vec2(-along.y, along.x) * corner.y;
#else
    vec4 view = centre * M4(R_View);
    view.xy += corner;
#endif
    dx_OutPosition = view * M4(R_Projection);
    dx_VColor0 = dx_Color0;
    dx_VTex[0] = vec4(dx_TexCoord0.xy + vec2(C(R_OffsetU).x, C(R_OffsetV).x), 0.0, 0.0);
    dx_VTex[1] = dx_OutPosition;
}
