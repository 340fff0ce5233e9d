# The spiders' models and animations (scenes/spiders/<path>.xml). Included by
# the packages' list.
jx_asset_scenes(spiders "Spider scene")
