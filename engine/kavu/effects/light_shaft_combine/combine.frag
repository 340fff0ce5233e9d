uniform sampler2D S_DiffuseTexture;
uniform sampler2D S_PostTexture;

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec4 c = texture(S_DiffuseTexture, uv);
    dx_FragColor = vec4(c.rgb + texture(S_PostTexture, uv).rgb, c.a);
}
