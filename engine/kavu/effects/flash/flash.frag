#ifdef TEXTURED
uniform sampler2D S_DiffuseTexture;
#endif

// The colour transform: multiplied, then the additive part, alpha included.
void ps_main()
{
    vec4 c = dx_VColor0 * C(R_DiffuseColor);
#ifdef TEXTURED
    c *= texture(S_DiffuseTexture, dx_VTex[0].xy);
#endif
    dx_FragColor = clamp(c + C(R_AdditiveColor), 0.0, 1.0);
}
