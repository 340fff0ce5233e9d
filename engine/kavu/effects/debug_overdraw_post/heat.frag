uniform sampler2D S_DiffuseTexture;

vec3 Heat(float t)
{
    const vec3 ramp[6] = vec3[6](vec3(0, 0, 0), vec3(0, 0, 1), vec3(0, 1, 0), vec3(1, 1, 0), vec3(1, 0, 0), vec3(1, 1, 1));
    float x = clamp(t, 0.0, 1.0) * 5.0;
    int i = int(min(floor(x), 4.0));
    return mix(ramp[i], ramp[i + 1], x - float(i));
}

void ps_main()
{
    dx_FragColor = vec4(Heat(texture(S_DiffuseTexture, dx_VTex[0].xy).r), 1.0);
}
