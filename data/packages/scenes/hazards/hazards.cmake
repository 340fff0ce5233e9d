# The beat hazards' models and animations (scenes/hazards/<path>.xml): the
# reels and the parasite speakers hold their own animations; the layered
# animations of the grid, the falling ground and the quake, which their .xmc
# name, are scenes without an actor. Included by the packages' list.
jx_asset_scenes(hazards "Hazard scene")
