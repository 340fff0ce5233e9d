# The level props' models and animations (scenes/props/<path>.xml): the
# activable model and the fx activable hold their own animations; the
# collectable's "scale", which its .xmc names, is a scene without an actor.
# Included by the packages' list.
jx_asset_scenes(props "Level prop scene")
