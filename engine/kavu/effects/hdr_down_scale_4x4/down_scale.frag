uniform sampler2D S_DiffuseTexture;

// The destination pixel's centre lies on the corner shared by its
// block's centre texels; each tap reads one texel centre.
void ps_main()
{
    vec2 texel = 1.0 / C(R_TextureSize).xy;
    vec4 sum = vec4(0.0);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            vec2 offset = vec2(float(x), float(y)) - 2.0 + 0.5;
            sum += texture(S_DiffuseTexture, dx_VTex[0].xy + offset * texel);
        }
    }
    dx_FragColor = sum / 16.0;
}
