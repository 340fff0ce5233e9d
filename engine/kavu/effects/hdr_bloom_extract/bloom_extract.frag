uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    vec4 c = texture(S_DiffuseTexture, dx_VTex[0].xy);
    float t = C(R_Threshold).x;
    dx_FragColor = vec4(clamp((c.rgb - t) / max(1.0 - t, 1e-4), 0.0, 1.0), 1.0);
}
