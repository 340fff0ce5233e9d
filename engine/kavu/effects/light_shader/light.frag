void ps_main()
{
    dx_FragColor = dx_VColor0;
}
