# The universe objects' models (scenes/universe/<path>.xml): the laser's
# emitter and its death effect with the animation "fx_death", the sound CD,
# the destroyable obstacle, the sound emitter (its "dummy_fx" and
# "dummy_activable"), the sound ground with "idle_open" and "idle_close",
# the sound path system ("layer0".."layer2"), the sound shower ("shower",
# "dummy_fx"), the sound wall ("idle_open", "idle_close") and the well
# ("color", "color02", "dummy_fx", "dummy_activable", "well_abs").
# Included by the packages' list.
jx_asset_scenes(universe "Universe scene")
