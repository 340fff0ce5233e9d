#ifdef TEXTURED
uniform sampler2D S_DiffuseTexture;
#endif

void ps_main()
{
    vec4 c = dx_VColor0 * C(R_DiffuseColor);
#ifdef TEXTURED
    c *= texture(S_DiffuseTexture, dx_VTex[0].xy);
#endif
    dx_FragColor = vec4(c.rgb + C(R_AdditiveColor).rgb, c.a);
}
