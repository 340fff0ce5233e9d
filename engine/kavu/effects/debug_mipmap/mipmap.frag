// The studied texture's size arrives in c185 (set by the debug mode, not by
// the material). The colour names the mip level the sampler would pick:
// level 0 red, 1 yellow, 2 green, 3 cyan, 4 blue, 5 and beyond magenta;
// magnified texels (below level 0) show white.
vec3 LevelColor(float level)
{
    const vec3 colors[6] = vec3[6](vec3(1, 0, 0), vec3(1, 1, 0), vec3(0, 1, 0), vec3(0, 1, 1), vec3(0, 0, 1), vec3(1, 0, 1));
    if (level < -0.5)
    {
        return vec3(1.0);
    }
    return colors[int(clamp(floor(level + 0.5), 0.0, 5.0))];
}

void ps_main()
{
    vec2 texels = dx_VTex[0].xy * C(185).xy;
    float rho = max(length(dFdx(texels)), length(dFdy(texels)));
    dx_FragColor = vec4(LevelColor(log2(max(rho, 1e-6))), 1.0);
}
