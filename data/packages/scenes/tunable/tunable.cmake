# The tunable objects' and round buttons' models (scenes/tunable/<path>.xml):
# the bass speaker and the rotary knob, without animations of their own.
# Included by the packages' list.
jx_asset_scenes(tunable "Tunable scene")
