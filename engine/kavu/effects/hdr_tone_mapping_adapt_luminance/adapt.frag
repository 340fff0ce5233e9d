uniform sampler2D S_CurrentLumTexture;
uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    float adapted = texture(S_DiffuseTexture, vec2(0.5)).r;
    float current = texture(S_CurrentLumTexture, vec2(0.5)).r;
    float l = adapted + (current - adapted) * (1.0 - exp(-C(R_ElapsedTime).x * C(R_AdaptSpeed).x));
    dx_FragColor = vec4(l, l, l, 1.0);
}
