uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    vec4 c = texture(S_DiffuseTexture, dx_VTex[0].xy);
    float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    vec3 toned = mix(c.rgb, vec3(grey), C(R_Desaturation).x);
    vec3 mapped = mix(C(R_DarkColor).rgb, C(R_LightColor).rgb, toned);
    dx_FragColor = vec4(mix(c.rgb, mapped, C(R_EffectBlend_aityDla).x), c.a);
}
