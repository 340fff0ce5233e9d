uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    vec2 p = dx_VTex[0].xy * 2.0 - 1.0;
    float k = tan(C(R_fovTheta).x * 0.5) * 0.5;
    vec2 bent = p * (1.0 + k * dot(p, p)) / (1.0 + k);
    vec2 uv = bent * 0.5 + 0.5;
    vec4 c = texture(S_DiffuseTexture, uv);
    bool inside = all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0)));
    dx_FragColor = inside ? c : vec4(0.0, 0.0, 0.0, 1.0);
}
