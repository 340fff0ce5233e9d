# The club rock corner's models and animations (scenes/club_rock/<path>.xml):
# the one-shot rockers' idles and the guitarist's layered animations, which
# guitarist.xmc names, are scenes without an actor. Included by the packages'
# list.
jx_asset_scenes(club_rock "Club rock scene")
