uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    vec4 c = texture(S_DiffuseTexture, dx_VTex[0].xy);
    dx_FragColor = vec4(c.rgb, B(R_UseMask) ? c.a : 1.0);
}
