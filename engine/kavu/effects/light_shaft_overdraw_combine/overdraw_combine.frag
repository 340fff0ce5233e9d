uniform sampler2D S_DiffuseTexture;
uniform sampler2D S_PostTexture;

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec4 c = texture(S_DiffuseTexture, uv);
    float overdraw = clamp(texture(S_PostTexture, uv).r, 0.0, 1.0);
    dx_FragColor = vec4(mix(c.rgb, vec3(1.0, 0.0, 0.0), overdraw), c.a);
}
