void ps_main()
{
    dx_FragColor = vec4(1.0);
}
