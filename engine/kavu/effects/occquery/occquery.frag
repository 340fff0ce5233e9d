// Occlusion query bounds: only the samples that pass the depth test count,
// so the colour is a marker.
void ps_main()
{
    dx_FragColor = vec4(1.0);
}
