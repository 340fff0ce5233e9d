uniform sampler2D S_DiffuseTexture;

// TAPS taps on each side along Direction (source texels): the centre and
// tap i weighted by element i of coeffMatrix (row by row).
float Weight(int i)
{
    return C(R_coeffMatrix + i / 4)[i % 4];
}

void ps_main()
{
    vec2 step = C(R_Direction).xy / vec2(textureSize(S_DiffuseTexture, 0));
    vec2 uv = dx_VTex[0].xy;
    vec4 sum = Weight(0) * texture(S_DiffuseTexture, uv);
    for (int i = 1; i < TAPS; ++i)
    {
        sum += Weight(i) * (texture(S_DiffuseTexture, uv + step * float(i)) + texture(S_DiffuseTexture, uv - step * float(i)));
    }
    dx_FragColor = sum;
}
