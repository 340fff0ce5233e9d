uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
#ifdef DISTORTION
    vec4 wave = C(R_ShockwaveParams);
    vec2 away = uv - C(R_ShockwaveCenter).xy;
    float d = length(away);
    float ring = 1.0 - clamp(abs(d - wave.x) / max(wave.y, 1e-4), 0.0, 1.0);
    uv += normalize(away + vec2(1e-6)) * ring * wave.z;
#endif
    vec4 c = texture(S_DiffuseTexture, uv);
    vec3 rgb = c.rgb * (1.0 + C(R_Strength).x) + C(R_FlashScreenStrength).rgb * C(R_FlashScreenStrength).a;
    dx_FragColor = vec4(rgb, c.a);
}
