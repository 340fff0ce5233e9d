// Emitter space: positions scale about the pivot, then move by the offset.
// Local particles live in the emitter's space and go through World; the
// others are already in world space. Corners span the emitter's particle
// plane, or (aligned to motion) the motion and the camera-facing side.
vec3 EmitterPosition(vec3 p)
{
    vec3 pivot = vec3(C(R_EmitterPivot).xy, 0.0);
    return (p - pivot) * C(R_EmitterScale).xyz + pivot + C(R_EmitterOffset).xyz;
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
    vec3 centre = EmitterPosition(dx_Position.xyz);
    vec2 corner = dx_TexCoord1.xy * C(R_EmitterScale).xy;
#ifdef ALIGN
    vec3 motion = dx_TexCoord2.xyz;
    vec3 u = length(motion) > 0.00001 ? normalize(motion) : C(R_EmitterParticlePlaneU).xyz;
    vec3 v = normalize(cross(u, C(R_EmitterParticlePlaneV).xyz + vec3(0.0, 0.0, 0.00001)));
#else
    vec3 u = C(R_EmitterParticlePlaneU).xyz;
    vec3 v = C(R_EmitterParticlePlaneV).xyz;
#endif
    vec4 world = vec4(centre + u * corner.x + v * corner.y, 1.0);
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
