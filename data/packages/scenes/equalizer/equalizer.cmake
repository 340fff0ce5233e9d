# The equalizer's models and animations (scenes/equalizer/<path>.xml): the
# equalizer, its platforms, buttons, wheels and highlights; the bands' levels
# and the highlights' moves are scenes without an actor, named by the .xmc
# beside the models. Included by the packages' list.
jx_asset_scenes(equalizer "Equalizer scene")
