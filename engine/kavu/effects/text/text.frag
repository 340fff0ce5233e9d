uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec4 glyph = texture(S_DiffuseTexture, uv);
    vec4 c = glyph * dx_VColor0;
#ifdef OUTLINE
    vec2 texel = 1.0 / vec2(textureSize(S_DiffuseTexture, 0));
    float around = 0.0;
    for (int y = -1; y <= 1; ++y)
    {
        for (int x = -1; x <= 1; ++x)
        {
            around = max(around, texture(S_DiffuseTexture, uv + vec2(float(x), float(y)) * texel).a);
        }
    }
    vec4 outline = C(R_OutlineColor);
    c = vec4(mix(outline.rgb, c.rgb, glyph.a), max(c.a, around * outline.a));
#endif
    dx_FragColor = c;
}
