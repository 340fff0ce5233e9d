# The universe objects' models (scenes/universe/<path>.xml): the laser's
# emitter and its death effect with the animation "fx_death", the sound CD,
# the destroyable obstacle, the sound emitter (its "dummy_fx" and
# "dummy_activable") and the sound ground with "idle_open" and "idle_close".
# Included by the packages' list.
jx_asset_scenes(universe "Universe scene")
