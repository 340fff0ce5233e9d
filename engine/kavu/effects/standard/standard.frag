uniform sampler2D S_DiffuseTexture;
uniform sampler2D S_LightMapTexture;
uniform sampler2D S_SpecularTexture;
uniform sampler2D S_ZTexture;
uniform sampler2D S_CascadeShadowMap;
uniform sampler2D S_ProjectedTexture1;
uniform sampler2D S_ProjectedTexture2;
uniform sampler2D S_ProjectedTexture3;
uniform sampler2D S_ProjectedTexture4;
uniform sampler2D S_SpotProjectedTexture1;
uniform sampler2D S_SpotProjectedTexture2;
uniform sampler2D S_SpotProjectedTexture3;
uniform sampler2D S_SpotProjectedTexture4;

// GLSL 3.30 indexes samplers only with constants.
vec4 ProjectedTexel(int i, vec2 uv)
{
    if (i == 0)
    {
        return texture(S_ProjectedTexture1, uv);
    }
    if (i == 1)
    {
        return texture(S_ProjectedTexture2, uv);
    }
    return i == 2 ? texture(S_ProjectedTexture3, uv) : texture(S_ProjectedTexture4, uv);
}

vec4 SpotTexel(int i, vec2 uv)
{
    if (i == 0)
    {
        return texture(S_SpotProjectedTexture1, uv);
    }
    if (i == 1)
    {
        return texture(S_SpotProjectedTexture2, uv);
    }
    return i == 2 ? texture(S_SpotProjectedTexture3, uv) : texture(S_SpotProjectedTexture4, uv);
}

// A spot light's projector: four registers per light slot holding its
// world-to-texture matrix; an empty slot is all zeros.
vec3 SpotProjection(int i, vec3 world)
{
    vec4 p = vec4(world, 1.0) * M4(R_SpotProjectors + i * 4);
    return p.w > 0.0 ? SpotTexel(i, p.xy / p.w).rgb : vec3(1.0);
}

// Projected textures: six registers each, the world-to-texture matrix, a
// marker (1, 0, 1, 0) and (half texel, texel, intensity, 0). Each
// modulates the direct light by its intensity; slots past the draw's
// count are zeros.
vec3 Projectors(vec3 world)
{
    vec3 m = vec3(1.0);
    for (int i = 0; i < 4; ++i)
    {
        int r = R_ProjectedTextures + i * 6;
        if (C(r + 4).x < 0.5)
        {
            break;
        }
        vec4 p = vec4(world, 1.0) * M4(r);
        if (p.w > 0.0)
        {
            vec3 t = ProjectedTexel(i, p.xy / p.w + C(r + 5).x).rgb;
            m *= mix(vec3(1.0), t, C(r + 5).z);
        }
    }
    return m;
}

// The dominant light's cascaded shadow: camera space to light space in
// ShadowInfo 0-3, each cascade's offset (4-7) and scale (8-11) to its
// texture coordinates and depth, the share of the atlas one cascade takes
// (12) and the texel sizes (13). The first cascade holding the point is
// compared; outside all of them nothing is shadowed.
float ShadowVisibility(vec4 view)
{
    vec3 light = (view * M4(R_ShadowInfo)).xyz;
    vec4 share = C(R_ShadowInfo + 12);
    vec4 texel = C(R_ShadowInfo + 13);
    for (int i = 0; i < 4; ++i)
    {
        vec3 t = light * C(R_ShadowInfo + 8 + i).xyz + C(R_ShadowInfo + 4 + i).xyz;
        if (all(greaterThanEqual(t, vec3(0.0))) && all(lessThanEqual(t, vec3(1.0))))
        {
            vec2 uv = (t.xy + vec2(float(i & 1), float(i >> 1))) * share.xy + texel.z;
            return t.z <= texture(S_CascadeShadowMap, uv).r ? 1.0 : 0.0;
        }
    }
    return 1.0;
}

// A light is four registers: position (w 1) or direction (w 0); distance
// falloff (enabled, -start, unused, 1 / span); colour with the spot cone's
// cos(inner) - cos(outer) in w; spot direction with cos(outer) in w, -1 for
// no cone.
vec3 Light(int i, vec3 position, vec3 normal, vec3 toEye, out vec3 specular)
{
    vec3 projected = SpotProjection(i, position);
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
    vec3 lit = color.rgb * projected * attenuation;
    specular = lit * pow(max(dot(normal, h), 0.0), power);
    return lit * max(dot(normal, l), 0.0);
}

// The dominant light: colour in DominantInfo 0, the direction towards it
// in 1; black when the draw has no shadow context.
vec3 Dominant(vec3 normal, vec3 toEye, out vec3 specular)
{
    vec3 color = C(R_DominantInfo).rgb;
    specular = vec3(0.0);
    if (all(lessThanEqual(color, vec3(0.0))))
    {
        return vec3(0.0);
    }
    vec3 l = normalize(C(R_DominantInfo + 1).xyz);
    vec3 lit = color * ShadowVisibility(dx_VTex[5]);
    float power = max(C(R_SpecularPower).x, 1.0);
    specular = lit * pow(max(dot(normal, normalize(l + toEye)), 0.0), power);
    return lit * max(dot(normal, l), 0.0);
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
        vec3 direct = Dominant(n, toEye, specular);
        int count = min(I(R_numberOfActiveLights).x, 4);
        for (int i = 0; i < count; ++i)
        {
            vec3 s;
            direct += Light(i, dx_VTex[1].xyz, n, toEye, s);
            specular += s;
        }
        vec3 projected = Projectors(dx_VTex[1].xyz);
        light = AmbientSH(n) + direct * projected;
        specular *= projected;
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
