// World-space position, normal and view vector for per-pixel lighting, the
// camera-space position for the shadow cascades; texture coordinates
// scroll by OffsetU/OffsetV. Without UseAlpha the vertex colour's alpha is
// dropped.
void vs_main()
{
    vec4 world = vec4(dx_Position.xyz, 1.0) * M4(R_World);
    vec4 view = world * M4(R_View);
    dx_OutPosition = view * M4(R_Projection);
    vec3 normal = (vec4(dx_Normal.xyz, 0.0) * M4(R_World)).xyz;
    dx_VTex[0] = vec4(dx_TexCoord0.xy + vec2(C(R_OffsetU).x, C(R_OffsetV).x), dx_TexCoord1.xy);
    dx_VTex[1] = vec4(world.xyz, 0.0);
    dx_VTex[2] = vec4(normal, 0.0);
    dx_VTex[3] = vec4(C(R_CameraWorldPosition).xyz - world.xyz, 0.0);
    dx_VTex[4] = dx_OutPosition;
    dx_VTex[5] = view;
#ifdef VERTEX_ALPHA
    dx_VColor0 = dx_Color0;
#else
    dx_VColor0 = vec4(dx_Color0.rgb, 1.0);
#endif
}
