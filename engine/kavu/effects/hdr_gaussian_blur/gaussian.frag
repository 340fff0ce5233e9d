uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    vec2 step = C(R_mag).x / vec2(textureSize(S_DiffuseTexture, 0));
    const float w[3] = float[3](0.25, 0.5, 0.25);
    vec4 sum = vec4(0.0);
    for (int y = 0; y < 3; ++y)
    {
        for (int x = 0; x < 3; ++x)
        {
            sum += w[x] * w[y] * texture(S_DiffuseTexture, dx_VTex[0].xy + vec2(float(x - 1), float(y - 1)) * step);
        }
    }
    dx_FragColor = sum;
}
