uniform sampler2D S_DiffuseTexture;

// Seven-tap Gaussian (binomial 1 6 15 20 15 6 1 over 64) along Direction,
// given in source texels.
void ps_main()
{
    const float w[4] = float[4](20.0 / 64.0, 15.0 / 64.0, 6.0 / 64.0, 1.0 / 64.0);
    vec2 step = C(R_Direction).xy / vec2(textureSize(S_DiffuseTexture, 0));
    vec2 uv = dx_VTex[0].xy;
    vec4 sum = w[0] * texture(S_DiffuseTexture, uv);
    for (int i = 1; i < 4; ++i)
    {
        sum += w[i] * (texture(S_DiffuseTexture, uv + step * float(i)) + texture(S_DiffuseTexture, uv - step * float(i)));
    }
    dx_FragColor = sum;
}
