void ps_main()
{
    vec3 n = normalize(dx_VTex[1].xyz);
#ifdef USE_SH
    vec4 n1 = vec4(n, 1.0);
    vec4 q = n.xyzz * n.yzzx;
    vec3 c;
    c.r = dot(C(R_SHCoeffs + 0), n1) + dot(C(R_SHCoeffs + 3), q);
    c.g = dot(C(R_SHCoeffs + 1), n1) + dot(C(R_SHCoeffs + 4), q);
    c.b = dot(C(R_SHCoeffs + 2), n1) + dot(C(R_SHCoeffs + 5), q);
    c += C(R_SHCoeffs + 6).rgb * (n.x * n.x - n.y * n.y);
    dx_FragColor = vec4(max(c, vec3(0.0)), 1.0);
#else
    dx_FragColor = vec4(n * 0.5 + 0.5, 1.0);
#endif
}
