uniform sampler2D S_DiffuseTexture;
uniform sampler2D S_MaskTexture;
uniform sampler2D S_SecondTexture;

// The layer shows 0.625 of its texture's width from OffsetUV; the mask and
// the centre are read in screen fractions. A point turns over once Fade has
// passed its distance from the centre, shifted by the mask, with a short
// soft edge.
void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec2 screen = vec2((uv.x - C(R_OffsetUV).x) / 0.625, uv.y - C(R_OffsetUV).y);
    float mask = texture(S_MaskTexture, screen).r;
    float reach = 0.5 * distance(screen, C(R_CrystalPos).xy) + 0.5 * mask;
    float t = clamp((1.5 * C(R_Fade).x - reach) * 8.0, 0.0, 1.0);
    vec4 layer = texture(S_DiffuseTexture, uv);
    vec4 next = texture(S_SecondTexture, uv);
    dx_FragColor = mix(layer, next, t) * dx_VColor0;
}
