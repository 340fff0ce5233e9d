// Post-projection depth z/w in [0, 1]: raw in the red channel of a float
// target, or split over the 8-bit red, green and blue channels.
void ps_main()
{
    float z = clamp(dx_VTex[1].z / dx_VTex[1].w, 0.0, 1.0);
#ifdef FLOAT_TARGET
    dx_FragColor = vec4(z, 0.0, 0.0, 1.0);
#else
    vec3 split = fract(z * vec3(1.0, 255.0, 65025.0));
    split -= split.yzz * vec3(1.0 / 255.0, 1.0 / 255.0, 0.0);
    dx_FragColor = vec4(z >= 1.0 ? vec3(1.0) : split, 1.0);
#endif
}
