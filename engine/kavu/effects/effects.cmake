# The built-in effects, in the order of the built-in table. Each entry is a
# folder of this directory holding effect.xml and its GLSL files.
set(KAVU_EFFECTS
    debug_line
    flash
    hdr_copy
)
