# The built-in effects, in the order of the built-in table. Each entry is a
# folder of this directory holding effect.xml and its GLSL files.
set(KAVU_EFFECTS
    debug_ambient_sh
    debug_light_pass_count
    debug_line
    debug_mipmap
    debug_overdraw
    debug_overdraw_post
    debug_texture_density
    debug_wireframe
    flash
    fog
    fxaa
    hdr_bloom_combine
    hdr_bloom_extract
    hdr_color_grading
    hdr_copy
    hdr_dof
    hdr_down_scale_2x2
    hdr_down_scale_4x4
    hdr_edge_combine
    hdr_edge_extract
    hdr_extract_luminance
    hdr_gaussian_blur
    hdr_radial_blur
    hdr_separatable_blur
    hdr_separatable_blur_2
    hdr_separatable_blur_2_psp2
    hdr_separatable_blur_psp2
    hdr_tone_mapping_adapt_luminance
    lens_flare
    light_shaft_combine
    light_shaft_overdraw_combine
    ssao
    ssaomix
    text
    zbuffer_downscale
)

# Our versions of effects the game loads by name from data files: a second
# table, registered by name after the built-ins.
set(KAVU_NAMED_EFFECTS
    pp_dub_checkpoint
    pp_parabolic_lens
    pp_pixelisation
    pp_radial
    pp_remanence
)
