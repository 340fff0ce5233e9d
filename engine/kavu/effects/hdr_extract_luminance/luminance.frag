uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    float l = dot(texture(S_DiffuseTexture, dx_VTex[0].xy).rgb, vec3(0.2126, 0.7152, 0.0722));
    dx_FragColor = vec4(l, l, l, 1.0);
}
