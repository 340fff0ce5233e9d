void ps_main()
{
    dx_FragColor = C(R_DebugColor);
}
