// One shaft layer adds this much to the overdraw count.
const float kOverdrawStep = 1.0 / 16.0;

void ps_main()
{
    dx_FragColor = vec4(kOverdrawStep, kOverdrawStep, kOverdrawStep, 1.0);
}
