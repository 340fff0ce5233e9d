uniform sampler2D S_DiffuseTexture;
uniform sampler2D S_NoiseTexture;

void ps_main()
{
    vec2 size = vec2(textureSize(S_DiffuseTexture, 0));
    vec2 block = (floor(dx_VTex[0].xy * size / 8.0) * 8.0 + 4.0) / size;
    vec4 c = texture(S_DiffuseTexture, block);
    vec4 noise = texture(S_NoiseTexture, dx_VTex[0].xy);
    dx_FragColor = vec4(mix(c.rgb, noise.rgb, noise.a * 0.5), c.a);
}
