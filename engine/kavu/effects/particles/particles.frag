#ifdef TEXTURED
uniform sampler2D S_DiffuseTexture;
#endif
#ifdef SOFT
uniform sampler2D S_ZTexture;
#endif

#ifdef SOFT
// How far (in view units, times ParticleSoftness) the scene lies behind the
// particle at this pixel; 0 where they meet.
float SoftFade(vec4 clip)
{
    vec2 ndc = clip.xy / clip.w;
    float sceneDepth = texture(S_ZTexture, vec2(0.5 + 0.5 * ndc.x, 0.5 - 0.5 * ndc.y)).r;
    vec4 scene = M4(R_InvProjection) * vec4(ndc, sceneDepth, 1.0);
    vec4 self = M4(R_InvProjection) * vec4(ndc, clip.z / clip.w, 1.0);
    return clamp((scene.z / scene.w - self.z / self.w) * C(R_ParticleSoftness).x, 0.0, 1.0);
}
#endif

void ps_main()
{
    vec4 c = dx_VColor0 * C(R_DiffuseColor);
#ifdef TEXTURED
    c *= texture(S_DiffuseTexture, dx_VTex[0].xy);
#endif
    c.rgb += C(R_HighLightColor).rgb;
    // ForceAlpha blends with the particle's alpha even without UseAlpha:
    // engine systems set it so that their alpha curves fade them.
    float alpha = B(R_UseAlpha) || B(R_ForceAlpha) ? c.a : 1.0;
    alpha *= C(R_Opacity).x;
#ifdef SOFT
    alpha *= SoftFade(dx_VTex[1]);
#endif
    dx_FragColor = vec4(c.rgb, alpha);
}
