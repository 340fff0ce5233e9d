uniform sampler2D S_ZTexture;

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    float depth = texture(S_ZTexture, uv).r;
    vec4 view = M4(R_InvProjection) * vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    float distance = abs(view.z / view.w);
    vec4 fog = C(R_FogParamPostProcess);
    float amount = clamp((distance - fog.x) / max(fog.y - fog.x, 1e-6), 0.0, 1.0) * fog.z;
    dx_FragColor = vec4(C(R_Color).rgb, amount * C(R_Color).a);
}
