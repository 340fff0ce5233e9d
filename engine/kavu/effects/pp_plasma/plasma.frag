uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec4 c = texture(S_DiffuseTexture, uv);
    vec3 toned = c.rgb;
    if (B(R_UseDesaturate))
    {
        toned = mix(c.rgb, vec3(dot(c.rgb, vec3(0.299, 0.587, 0.114))), C(R_Desaturation).x);
    }
    vec3 mapped = mix(C(R_DarkColor).rgb, C(R_LightColor).rgb, toned);
    float wave = sin(uv.x * 12.0) + sin(uv.y * 9.0) + sin((uv.x + uv.y) * 7.0);
    vec3 plasma = 0.5 + 0.5 * sin(vec3(wave, wave + 2.094, wave + 4.189));
    mapped += plasma * C(R_Strength).x;
    dx_FragColor = vec4(mix(c.rgb, clamp(mapped, 0.0, 1.0), C(R_EffectBlend_aityDla).x), c.a);
}
