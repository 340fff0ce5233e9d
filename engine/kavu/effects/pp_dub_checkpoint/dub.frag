uniform sampler2D S_DiffuseTexture;
uniform sampler2D S_NoiseTexture;
uniform sampler2D S_ScanlineTexture;

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    float amount = clamp(C(R_time).x, 0.0, 1.0);
    vec4 c = texture(S_DiffuseTexture, uv);
    vec3 noise = texture(S_NoiseTexture, uv + vec2(0.0, C(R_time).x)).rgb;
    float scan = texture(S_ScanlineTexture, uv * vec2(1.0, C(R_ScreenSize).y / 4.0 + 1.0)).r;
    vec3 glitched = mix(c.rgb, noise, 0.5) * scan;
    dx_FragColor = vec4(mix(c.rgb, glitched, amount), c.a);
}
