uniform sampler2D S_ZTexture;

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec2 h = C(R_HalfTexelSize).xy;
    float z = max(max(texture(S_ZTexture, uv + vec2(-h.x, -h.y)).r, texture(S_ZTexture, uv + vec2(h.x, -h.y)).r),
                  max(texture(S_ZTexture, uv + vec2(-h.x, h.y)).r, texture(S_ZTexture, uv + vec2(h.x, h.y)).r));
#ifdef AS_COLOR
    dx_FragColor = vec4(z, z, z, 1.0);
#else
    dx_FragColor = vec4(0.0);
    gl_FragDepth = z;
#endif
}
