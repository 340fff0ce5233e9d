uniform sampler2D S_DiffuseTexture;

const float kReduceMin = 1.0 / 128.0;
const float kReduceMul = 1.0 / 8.0;
const float kSpanMax = 8.0;

float Luma(vec3 c)
{
    return dot(c, vec3(0.299, 0.587, 0.114));
}

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec2 texel = C(R_InvScreenSize).xy;
    vec4 centre = texture(S_DiffuseTexture, uv);
    float nw = Luma(texture(S_DiffuseTexture, uv + vec2(-0.5, -0.5) * texel).rgb);
    float ne = Luma(texture(S_DiffuseTexture, uv + vec2(0.5, -0.5) * texel).rgb);
    float sw = Luma(texture(S_DiffuseTexture, uv + vec2(-0.5, 0.5) * texel).rgb);
    float se = Luma(texture(S_DiffuseTexture, uv + vec2(0.5, 0.5) * texel).rgb);
    float m = Luma(centre.rgb);
    float lumaMin = min(m, min(min(nw, ne), min(sw, se)));
    float lumaMax = max(m, max(max(nw, ne), max(sw, se)));
    if (lumaMax - lumaMin < max(1.0 / 16.0, lumaMax * 0.125))
    {
        dx_FragColor = centre;
        return;
    }
    vec2 dir = vec2(-((nw + ne) - (sw + se)), (nw + sw) - (ne + se));
    float reduce = max((nw + ne + sw + se) * 0.25 * kReduceMul, kReduceMin);
    float scale = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * scale, vec2(-kSpanMax), vec2(kSpanMax)) * texel;
    vec3 a = 0.5 * (texture(S_DiffuseTexture, uv + dir * (1.0 / 3.0 - 0.5)).rgb +
                    texture(S_DiffuseTexture, uv + dir * (2.0 / 3.0 - 0.5)).rgb);
    vec3 b = a * 0.5 + 0.25 * (texture(S_DiffuseTexture, uv - dir * 0.5).rgb + texture(S_DiffuseTexture, uv + dir * 0.5).rgb);
    float lumaB = Luma(b);
    dx_FragColor = vec4((lumaB < lumaMin || lumaB > lumaMax) ? a : b, centre.a);
}
