uniform sampler2D S_DiffuseTexture;
uniform sampler2D S_LightMapTexture;
uniform sampler2D S_SpecularTexture;
uniform sampler2D S_ZTexture;

// A light is four registers: position (w 1) or direction (w 0); distance
// falloff (enabled, -start, unused, 1 / span); colour with the spot cone's
// cos(inner) - cos(outer) in w; spot direction with cos(outer) in w, -1 for
// no cone.
vec3 Light(int i, vec3 position, vec3 normal, vec3 toEye, out vec3 specular)
{
    vec4 where = C(R_Lights + i * 4);
    vec4 falloff = C(R_Lights + i * 4 + 1);
    vec4 color = C(R_Lights + i * 4 + 2);
    vec4 cone = C(R_Lights + i * 4 + 3);
    vec3 toLight = where.w > 0.5 ? where.xyz - position : -where.xyz;
    float distance = length(toLight);
    vec3 l = distance > 0.0 ? toLight / distance : vec3(0.0, 0.0, 1.0);
    float attenuation = clamp(1.0 - falloff.x * (distance + falloff.y) * falloff.w, 0.0, 1.0);
    if (cone.w > -1.0)
    {
        attenuation *= clamp((dot(-l, cone.xyz) - cone.w) / color.w, 0.0, 1.0);
    }
    vec3 h = normalize(l + toEye);
    float power = max(C(R_SpecularPower).x, 1.0);
    specular = color.rgb * attenuation * pow(max(dot(normal, h), 0.0), power);
    return color.rgb * attenuation * max(dot(normal, l), 0.0);
}

// Ambient irradiance from the spherical-harmonic table: three linear-plus-
// constant rows, three quadratic rows and the x^2 - y^2 term.
vec3 AmbientSH(vec3 n)
{
    vec4 n1 = vec4(n, 1.0);
    vec4 q = n.xyzz * n.yzzx;
    vec3 linear = vec3(dot(C(R_SHCoeffs), n1), dot(C(R_SHCoeffs + 1), n1), dot(C(R_SHCoeffs + 2), n1));
    vec3 quadratic = vec3(dot(C(R_SHCoeffs + 3), q), dot(C(R_SHCoeffs + 4), q), dot(C(R_SHCoeffs + 5), q));
    return max(linear + quadratic + C(R_SHCoeffs + 6).rgb * (n.x * n.x - n.y * n.y), vec3(0.0));
}

void ps_main()
{
    vec2 uv = dx_VTex[0].xy;
    vec4 base = dx_VColor0;
    if (B(R_UseDiffuseTexture))
    {
        base *= texture(S_DiffuseTexture, uv);
    }
    if (B(R_UseTeamColor))
    {
        // Team colour shows where the diffuse alpha is low, scaled by its own alpha.
        float mask = C(R_TeamColor).a * (1.0 - texture(S_DiffuseTexture, uv).a);
        base.rgb = mix(base.rgb, base.rgb * C(R_TeamColor).rgb, mask);
    }
    vec3 light = vec3(1.0);
    vec3 specular = vec3(0.0);
    if (B(R_UseLighting))
    {
        vec3 n = normalize(dx_VTex[2].xyz);
        vec3 toEye = normalize(dx_VTex[3].xyz);
        light = AmbientSH(n);
        int count = min(I(R_numberOfActiveLights).x, 4);
        for (int i = 0; i < count; ++i)
        {
            vec3 s;
            light += Light(i, dx_VTex[1].xyz, n, toEye, s);
            specular += s;
        }
    }
    if (B(R_UseLightMap))
    {
        light *= texture(S_LightMapTexture, dx_VTex[0].zw).rgb;
    }
    vec3 color = base.rgb * light;
    if (B(R_UseSpecular))
    {
        vec3 k = C(R_SpecularColor).rgb;
        if (B(R_UseSpecularTexture))
        {
            k *= texture(S_SpecularTexture, uv).rgb;
        }
        color += specular * k;
    }
    float alpha = B(R_UseAlpha) ? base.a : 1.0;
    if (B(R_UseSoftZ))
    {
        // Fade out where the surface comes close to the scene behind it.
        vec4 clip = dx_VTex[4];
        vec2 ndc = clip.xy / clip.w;
        float sceneDepth = texture(S_ZTexture, vec2(0.5 + 0.5 * ndc.x, 0.5 - 0.5 * ndc.y)).r;
        vec4 scene = M4(R_InvProjection) * vec4(ndc, sceneDepth, 1.0);
        vec4 self = M4(R_InvProjection) * vec4(ndc, clip.z / clip.w, 1.0);
        float gap = scene.z / scene.w - self.z / self.w;
        alpha *= clamp(gap * C(R_ParticleSoftness).x, 0.0, 1.0);
    }
    dx_FragColor = vec4(color, alpha);
}
