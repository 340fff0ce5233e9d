// Particles are built from their centre (world space) and corner offset,
// turned by the particle's angle. Camera-facing: the offset is added in view
// space. World-aligned: in the world XY plane. Axis-aligned: x along the
// axis as seen on screen, y across it.
vec2 RotatedCorner()
{
    float c = cos(dx_Normal.z);
    float s = sin(dx_Normal.z);
    return vec2(dx_Normal.x * c - dx_Normal.y * s, dx_Normal.x * s + dx_Normal.y * c);
}

void vs_main()
{
    vec2 corner = RotatedCorner();
    vec4 centre = vec4(dx_Position.xyz, 1.0);
#if defined(WORLD_ALIGNED)
    vec4 view = (centre + vec4(corner, 0.0, 0.0)) * M4(R_View);
#elif defined(AXIS_ALIGNED)
    vec4 view = centre * M4(R_View);
    vec2 axis = (vec4(C(R_ParticleAxis).xyz, 0.0) * M4(R_View)).xy;
    float length2d = length(axis);
    vec2 along = length2d > 0.00001 ? axis / length2d : vec2(1.0, 0.0);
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
