uniform sampler2D S_BloomTexture;
uniform sampler2D S_DiffuseTexture;

vec3 Saturate(vec3 c, float saturation)
{
    return mix(vec3(dot(c, vec3(0.2126, 0.7152, 0.0722))), c, saturation);
}

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec4 base = texture(S_DiffuseTexture, uv);
    vec3 bloom = Saturate(texture(S_BloomTexture, uv).rgb, C(R_BloomSaturation).x) * C(R_BloomIntensity).x * C(R_BloomColor).rgb;
    vec3 c = Saturate(base.rgb, C(R_BaseSaturation).x) * C(R_BaseIntensity).x;
    c *= 1.0 - clamp(bloom, 0.0, 1.0);
    dx_FragColor = vec4(c + bloom, base.a);
}
