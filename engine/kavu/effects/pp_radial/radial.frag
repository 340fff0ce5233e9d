uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec2 step = (vec2(0.5) - uv) * 0.25 / 15.0;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 16; ++i)
    {
        sum += texture(S_DiffuseTexture, uv + step * float(i));
    }
    vec4 c = texture(S_DiffuseTexture, uv);
    dx_FragColor = vec4(c.rgb + sum.rgb / 16.0 * C(R_Strength).x, c.a);
}
