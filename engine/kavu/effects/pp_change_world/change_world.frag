uniform sampler2D S_DiffuseTexture;

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec2 centre = C(R_ShockwaveCenter).xy;
    vec4 p = C(R_ShockwaveParams);
    float d = distance(uv, centre);
    float diff = d - p.w;
    // Inside the ring the image is pushed away from the centre, most at the
    // ring's edges and not at all on its middle line.
    if (d > 0.0 && abs(diff) <= p.z)
    {
        float shift = diff * (1.0 - pow(abs(diff * p.x), p.y));
        uv += (uv - centre) / d * shift;
    }
    dx_FragColor = texture(S_DiffuseTexture, uv);
}
