uniform sampler2D S_DiffuseTexture;
#if defined(SOFT) || defined(DISTORTION)
uniform sampler2D S_ZTexture;
#endif
#ifdef DISTORTION
uniform sampler2D S_GrabTexture;
#endif

void ps_main()
{
    vec4 texel = texture(S_DiffuseTexture, dx_VTex[0].xy);
    vec4 clip = dx_VTex[1];
    vec2 ndc = clip.xy / clip.w;
    vec2 screen = vec2(0.5 + 0.5 * ndc.x, 0.5 - 0.5 * ndc.y);
#ifdef DISTORTION
    // The texture's red and green move the grabbed scene; its alpha weighs it.
    vec2 shift = (texel.rg * 2.0 - 1.0) * 0.05 * dx_VColor0.a;
    dx_FragColor = vec4(texture(S_GrabTexture, screen + shift).rgb, texel.a * dx_VColor0.a);
#else
    vec4 c = texel * dx_VColor0;
#ifdef SOFT
    float sceneDepth = texture(S_ZTexture, screen).r;
    vec4 scene = M4(R_InvProjection) * vec4(ndc, sceneDepth, 1.0);
    vec4 self = M4(R_InvProjection) * vec4(ndc, clip.z / clip.w, 1.0);
    float fade = clamp((scene.z / scene.w - self.z / self.w) * C(R_ParticleSoftness).x, 0.0, 1.0);
    c.a *= mix(1.0, fade, C(R_SoftZBlend).x);
#endif
    dx_FragColor = c;
#endif
}
