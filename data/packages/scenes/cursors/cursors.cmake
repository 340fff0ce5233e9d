# The mixing desk's knobs (scenes/cursors/<path>.xml): the fader cursor and
# the slider knob, models without animations. Included by the packages' list.
jx_asset_scenes(cursors "Cursor scene")
