uniform sampler2D S_ZTexture;

// Device depth 0..1 to distance from the eye, as a fraction of far.
float Linear(float z)
{
    vec2 nf = C(R_NearFar).xy;
    return nf.x / (nf.y - z * (nf.y - nf.x));
}

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec2 texel = 1.0 / vec2(textureSize(S_ZTexture, 0));
    float c = Linear(texture(S_ZTexture, uv).r);
    float l = Linear(texture(S_ZTexture, uv - vec2(texel.x, 0.0)).r);
    float r = Linear(texture(S_ZTexture, uv + vec2(texel.x, 0.0)).r);
    float u = Linear(texture(S_ZTexture, uv - vec2(0.0, texel.y)).r);
    float d = Linear(texture(S_ZTexture, uv + vec2(0.0, texel.y)).r);
    float edge = clamp(abs(l + r + u + d - 4.0 * c) / max(c, 1e-4) * 4.0, 0.0, 1.0);
    dx_FragColor = vec4(edge, edge, edge, 1.0);
}
