uniform sampler2D S_NoiseTexture;
uniform sampler2D S_ZTexture;

float ViewDistance(vec2 uv)
{
    float depth = texture(S_ZTexture, uv).r;
    vec4 view = M4(R_InvProjection) * vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
    return abs(view.z / view.w);
}

void ps_main()
{
    const vec2 kernel[8] = vec2[8](vec2(1, 0), vec2(-1, 0), vec2(0, 1), vec2(0, -1), vec2(0.7, 0.7), vec2(-0.7, 0.7), vec2(0.7, -0.7), vec2(-0.7, -0.7));
    vec2 uv = dx_VTex[0].xy;
    float distance = ViewDistance(uv);
    vec2 noiseUv = uv * C(R_ScreenSize).xy / vec2(textureSize(S_NoiseTexture, 0));
    float angle = texture(S_NoiseTexture, noiseUv).r * 6.2831853;
    mat2 turn = mat2(cos(angle), sin(angle), -sin(angle), cos(angle));
    float radius = C(R_fOccluderRadius).x / max(distance, 1e-3);
    float falloff = max(C(R_fFalloffRadius).x, 1e-4);
    float occlusion = 0.0;
    for (int i = 0; i < 8; ++i)
    {
        float d = distance - ViewDistance(uv + turn * kernel[i] * radius * (0.5 + 0.0625 * float(i)));
        occlusion += step(1e-3, d) * (1.0 - smoothstep(0.0, falloff, d));
    }
    float ao = 1.0 - occlusion / 8.0;
    dx_FragColor = vec4(ao, ao, ao, 1.0);
}
