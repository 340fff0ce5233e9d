// A particle's quad as the library's finished layouts place it: its corners
// span -size to +size about the pivot (a fraction of the size), turned by
// the particle's angle; then world = offset + scale x (centre + corner). The
// 48-byte vertex carries the centre and the angle in dx_Position, the motion
// in dx_Normal and the corner as half the size with its signs in
// dx_TexCoord1.xy. The offset comes in the library's units (100 per engine
// unit); the scale is already converted. Local particles live in the
// emitter's space and go through World; the others are in world space.
// Corners span the emitter's particle plane, or (aligned to motion) the
// motion and the camera-facing side, which then set the quad's turn.
vec2 Corner()
{
    vec2 h = dx_TexCoord1.xy;
    vec2 local = 2.0 * (h - C(R_EmitterPivot).xy * abs(h));
#ifndef ALIGN
    float c = cos(dx_Position.w);
    float s = sin(dx_Position.w);
    local = vec2(local.x * c - local.y * s, local.x * s + local.y * c);
#endif
    return local;
}

#ifdef LIT
// Light records as the standard material reads them (see standard.frag).
vec3 PointOrDirectional(int i, vec3 position)
{
    vec4 where = C(R_Lights + i * 4);
    vec4 falloff = C(R_Lights + i * 4 + 1);
    vec3 toLight = where.w > 0.5 ? where.xyz - position : -where.xyz;
    float attenuation = clamp(1.0 - falloff.x * (length(toLight) + falloff.y) * falloff.w, 0.0, 1.0);
    return C(R_Lights + i * 4 + 2).rgb * attenuation;
}
#endif

void vs_main()
{
    vec2 corner = Corner();
#ifdef ALIGN
    vec3 motion = dx_Normal.xyz;
    vec3 u = length(motion) > 0.00001 ? normalize(motion) : C(R_EmitterParticlePlaneU).xyz;
    vec3 v = normalize(cross(u, C(R_EmitterParticlePlaneV).xyz + vec3(0.0, 0.0, 0.00001)));
#else
    vec3 u = C(R_EmitterParticlePlaneU).xyz;
    vec3 v = C(R_EmitterParticlePlaneV).xyz;
#endif
    vec3 placed = dx_Position.xyz + u * corner.x + v * corner.y;
    vec4 world = vec4(C(R_EmitterOffset).xyz * 0.01 + placed * C(R_EmitterScale).xyz, 1.0);
#ifdef LOCAL
    world = world * M4(R_World);
#endif
    dx_OutPosition = world * M4(R_View) * M4(R_Projection);
    vec4 color = dx_Color0;
#ifdef AMBIENT
    vec3 light = C(R_Ambient).rgb;
#ifdef LIT
    int count = min(I(R_numberOfActiveLights).x, 4);
    for (int i = 0; i < count; ++i)
    {
        light += PointOrDirectional(i, world.xyz);
    }
#endif
    color.rgb *= light;
#endif
    dx_VColor0 = color;
    dx_VTex[0] = dx_TexCoord0;
    dx_VTex[1] = dx_OutPosition;
}
