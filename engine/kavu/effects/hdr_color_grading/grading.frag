uniform sampler2D S_DiffuseTexture;
#ifdef TONE_MAPPING
uniform sampler2D S_AdaptedLuminanceTexture;
#endif
#ifdef GRADING
uniform sampler2D S_RGBTableTexture;
#ifdef LERP_TABLE
uniform sampler2D S_RGBTableSecondaryTexture;
#endif

// The table is 16 slices of 16x16 side by side, blue choosing the slice;
// the two nearest slices are blended.
vec3 Table(sampler2D table, vec3 c)
{
    c = clamp(c, 0.0, 1.0);
    float slice = c.b * 15.0;
    float s0 = floor(slice);
    float s1 = min(s0 + 1.0, 15.0);
    vec2 inSlice = vec2(c.r * 15.0 + 0.5, c.g * 15.0 + 0.5);
    vec3 a = texture(table, vec2((s0 * 16.0 + inSlice.x) / 256.0, inSlice.y / 16.0)).rgb;
    vec3 b = texture(table, vec2((s1 * 16.0 + inSlice.x) / 256.0, inSlice.y / 16.0)).rgb;
    return mix(a, b, slice - s0);
}
#endif

void ps_main()
{
    vec4 source = texture(S_DiffuseTexture, dx_VTex[0].xy);
    vec3 c = source.rgb;
#ifdef TONE_MAPPING
    float grey = C(R_MiddleGrey).x;
    float adapted = max(texture(S_AdaptedLuminanceTexture, vec2(0.5)).r, 1e-4);
    vec3 exposure = clamp(grey / adapted * C(R_ExposureScale).xyz + C(R_ExposureTranslate).xyz, vec3(C(R_ExposureMin).x), vec3(C(R_ExposureMax).x));
    vec3 x = c * exposure;
    c = x * (1.0 + grey) / (1.0 + x);
#endif
    vec3 gammaLerp = C(R_LuminosityGammaLerp).xyz;
    c = mix(c, pow(max(c, vec3(0.0)), vec3(max(gammaLerp.x, 1e-4))), gammaLerp.y);
#ifdef GRADING
    vec3 graded = Table(S_RGBTableTexture, c);
#ifdef LERP_TABLE
    graded = mix(graded, Table(S_RGBTableSecondaryTexture, c), gammaLerp.z);
#endif
    c = graded;
#endif
    dx_FragColor = vec4(c, source.a);
}
