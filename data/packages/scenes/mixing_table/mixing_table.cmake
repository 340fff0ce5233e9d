# The mixing table's models and the bouncer's animations
# (scenes/mixing_table/<path>.xml): the slider, the switches with their
# "on_button" and "jauge", and the bouncer, whose four layered animations,
# which its .xmc names, are scenes without an actor. Included by the
# packages' list.
jx_asset_scenes(mixing_table "Mixing table scene")
