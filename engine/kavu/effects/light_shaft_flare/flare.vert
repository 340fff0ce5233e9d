// Corners in dx_Position.xy (-1 to 1) span Size along CamX and CamY. The
// source shines along World's z axis; the flare's strength is how much it
// faces the camera.
void vs_main()
{
    vec3 centre = (vec4(0.0, 0.0, 0.0, 1.0) * M4(R_World)).xyz;
    vec3 facing = normalize((vec4(0.0, 0.0, 1.0, 0.0) * M4(R_World)).xyz + vec3(0.0, 0.0, 0.0000001));
    vec3 toCamera = C(R_CameraWorldPosition).xyz - centre;
    float distance = length(toCamera);
    vec3 toEye = distance > 0.00001 ? toCamera / distance : facing;
    vec2 size = C(R_Size).xy;
    vec3 p = centre + toEye * C(R_OffsetZ).x + C(R_CamX).xyz * dx_Position.x * size.x +
             C(R_CamY).xyz * dx_Position.y * size.y;
    dx_OutPosition = vec4(p, 1.0) * M4(R_View) * M4(R_Projection);
    float strength = max(dot(facing, toEye), C(R_MinIntensity).x);
    dx_VColor0 = vec4(strength);
    dx_VTex[0] = vec4(dx_Position.xy * vec2(0.5, -0.5) + 0.5, 0.0, 0.0);
}
