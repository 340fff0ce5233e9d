// A shaft is a strip from StartPos to EndPos facing the camera: the vertex's
// x is the position along it (0 to 1), y the side (-1 to 1). Its half
// width goes from SizeStartEnd.x to SizeStartEnd.y, across the shaft as
// the camera's CamX/CamY plane sees it.
void vs_main()
{
    float t = dx_Position.x;
    vec3 start = C(R_StartPos).xyz;
    vec3 along = C(R_EndPos).xyz - start;
    vec3 camX = C(R_CamX).xyz;
    vec3 camY = C(R_CamY).xyz;
    vec2 onScreen = vec2(dot(along, camX), dot(along, camY));
    vec2 across = length(onScreen) > 0.00001 ? normalize(vec2(-onScreen.y, onScreen.x)) : vec2(1.0, 0.0);
    float halfWidth = mix(C(R_SizeStartEnd).x, C(R_SizeStartEnd).y, t);
    vec3 p = start + along * t + (camX * across.x + camY * across.y) * halfWidth * dx_Position.y;
    dx_OutPosition = vec4(p, 1.0) * M4(R_World) * M4(R_View) * M4(R_Projection);
    dx_VTex[0] = vec4(t, dx_Position.y * 0.5 + 0.5, 0.0, 0.0);
}
