# The mixing world's carriers and tape switches (scenes/platforms/<path>.xml):
# the movable and grid platforms, the tape dash and the tape slam, whose
# layered animations are scenes without an actor. Included by the packages'
# list.
jx_asset_scenes(platforms "Platform scene")
