// Plain solid magenta: stands in for missing materials.
void ps_main()
{
    dx_FragColor = vec4(1.0, 0.0, 1.0, 1.0);
}
