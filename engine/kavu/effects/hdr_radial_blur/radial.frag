uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec2 toCentre = C(R_Center).xy - uv;
    float distance = length(toCentre * vec2(C(R_AspectRatio).x, 1.0));
    float amount = clamp((distance - C(R_StartDistance).x) / max(distance, 1e-4), 0.0, 1.0);
    vec2 step = toCentre * C(R_Length).x * amount / 15.0;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 16; ++i)
    {
        sum += texture(S_DiffuseTexture, uv + step * float(i));
    }
    vec4 c = texture(S_DiffuseTexture, uv);
    dx_FragColor = mix(c, sum / 16.0, C(R_Opacity).x);
}
