void ps_main()
{
    vec2 texels = dx_VTex[0].xy * C(185).xy;
    float density = 100.0 * max(length(dFdx(texels)), length(dFdy(texels)));
    vec3 limits = C(R_DensityLimits).xyz;
    vec3 c;
    if (density < limits.y)
    {
        c = mix(vec3(0, 0, 1), vec3(0, 1, 0), clamp((density - limits.x) / max(limits.y - limits.x, 1e-6), 0.0, 1.0));
    }
    else
    {
        c = mix(vec3(0, 1, 0), vec3(1, 0, 0), clamp((density - limits.y) / max(limits.z - limits.y, 1e-6), 0.0, 1.0));
    }
    dx_FragColor = vec4(c, 1.0);
}
