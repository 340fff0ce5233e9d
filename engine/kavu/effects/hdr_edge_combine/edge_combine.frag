uniform sampler2D S_BloomTexture;
uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec4 c = texture(S_DiffuseTexture, uv);
    dx_FragColor = vec4(c.rgb * (1.0 - clamp(texture(S_BloomTexture, uv).r, 0.0, 1.0)), c.a);
}
