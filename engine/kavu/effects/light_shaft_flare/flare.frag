uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    vec4 c = C(R_Color) * texture(S_DiffuseTexture, dx_VTex[0].xy);
    dx_FragColor = vec4(c.rgb * dx_VColor0.x, c.a);
}
