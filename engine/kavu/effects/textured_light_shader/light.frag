uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    dx_FragColor = texture(S_DiffuseTexture, dx_VTex[0].xy) * dx_VColor0;
}
