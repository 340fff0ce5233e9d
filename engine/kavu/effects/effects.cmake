# The built-in effects, in the order of the built-in table. Each entry is a
# folder of this directory holding effect.xml and its GLSL files.
set(KAVU_EFFECTS
    debug_line
    flash
    hdr_copy
    light_shaft
    light_shaft_flare
    light_shaft_overdraw
    occquery
    particles
    purple
    pyro
    render_z
    render_z_f32
    render_z_punchthrough
    render_z_punchthrough_f32
    standard
)
