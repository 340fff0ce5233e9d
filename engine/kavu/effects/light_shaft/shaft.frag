uniform sampler2D S_DiffuseTexture;

// One shaft layer adds this much to the overdraw count.
const float kOverdrawStep = 1.0 / 16.0;

// Brightness fades along the shaft as (1 - t) to the gradient power, is
// clamped and scaled by the intensity (ShaftGrandientPowerClampIntensity
// x, y, z); the texture's v runs across it.
void ps_main()
{
#ifdef OVERDRAW
    dx_FragColor = vec4(kOverdrawStep, kOverdrawStep, kOverdrawStep, 1.0);
#else
    vec4 g = C(R_ShaftGrandientPowerClampIntensity);
    float t = clamp(dx_VTex[0].x, 0.0, 1.0);
    float shade = min(pow(1.0 - t, max(g.x, 0.0001)), g.y) * g.z;
    vec4 c = C(R_Color) * texture(S_DiffuseTexture, dx_VTex[0].xy) * shade;
    if (B(R_Additive))
    {
        c.rgb *= c.a;
    }
    dx_FragColor = vec4(c.rgb, B(R_ForceAlpha) ? 1.0 : c.a);
#endif
}
