uniform sampler2D S_DiffuseTexture;
#ifdef FILTER
uniform sampler2D S_FilterTexture;
#endif

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec4 c = texture(S_DiffuseTexture, uv) * dx_VColor0;
    c.rgb = c.rgb * C(R_Coeffs).x + C(R_Coeffs).y;
#ifdef FILTER
    c *= texture(S_FilterTexture, uv);
#endif
    dx_FragColor = c;
}
