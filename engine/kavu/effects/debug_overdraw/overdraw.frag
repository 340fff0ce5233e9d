void ps_main()
{
    dx_FragColor = vec4(1.0 / 16.0, 1.0 / 16.0, 1.0 / 16.0, 1.0);
}
