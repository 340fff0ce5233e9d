uniform sampler2D S_DiffuseTexture;

// Plain pages hold one coverage channel (an L8 page reads it in red): the
// vertex colour with that coverage as alpha. Outlined pages hold two layers:
// a black border under a white body, the body's coverage in red and the
// combined coverage in alpha; the border takes OutlineColor, the body the
// vertex colour.
void ps_main()
{
    vec4 glyph = texture(S_DiffuseTexture, dx_VTex[0].xy);
#ifdef OUTLINE
    vec3 outline = C(R_OutlineColor).rgb;
    dx_FragColor = vec4(mix(outline, dx_VColor0.rgb, glyph.r), glyph.a * dx_VColor0.a);
#else
    dx_FragColor = vec4(dx_VColor0.rgb, glyph.r * dx_VColor0.a);
#endif
}
