uniform sampler2D S_BlurTexture;
uniform sampler2D S_DiffuseTexture;
uniform sampler2D S_ZTexture;

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    float depth = texture(S_ZTexture, uv).r;
    vec4 view = M4(R_InvProjection) * vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    float distance = abs(view.z / view.w);
    vec4 dof = C(R_DofStartEndFuzzy);
    float blur = clamp((distance - dof.x) / max(dof.y - dof.x, 1e-6), 0.0, 1.0) * dof.z;
    vec4 sharp = texture(S_DiffuseTexture, uv);
    dx_FragColor = vec4(mix(sharp.rgb, texture(S_BlurTexture, uv).rgb, blur), sharp.a);
}
