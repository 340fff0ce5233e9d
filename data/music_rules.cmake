# The music pipeline: every score data/music/<name>.abc (ABC notation) is one
# build step that turns its tunes into WAV files in a folder of the build:
#   abc2midi         each tune that carries a "%sw name=... beats=..." line
#                    into a MIDI file (Debian's abcmidi)
#   jxmusic join     one MIDI file that plays the tunes in turn, each loop
#                    twice, and the plan of what to keep
#   fluidsynth       its rendering at 48 kHz with the FluidR3 General MIDI
#                    soundfont: no audio driver, no chorus (its sweep would
#                    not repeat from one pass to the next), the reverb on
#   jxmusic cut      <name>.wav of each tune: a loop's second pass, which
#                    joins its own start without a seam, or a one-shot
#                    with its ring, at the tune's loudness
# The scores render in parallel, each only when it (or a tool) changes.
# jx_music_scores(<score folder> <output folder> <output list variable>)
# (the output folder is JX_DATA_MUSIC_DIR when that is set)
# A build of the same sources may take another build's renderings
# (JX_DATA_MUSIC_DIR, cmake/JxHelpers.cmake) instead of rendering the scores
# again.
find_program(JX_ABC2MIDI abc2midi REQUIRED)
find_program(JX_FLUIDSYNTH fluidsynth REQUIRED)
find_program(JX_ENV env REQUIRED)
find_file(JX_SOUNDFONT FluidR3_GM.sf2 PATHS /usr/share/sounds/sf2 NO_DEFAULT_PATH REQUIRED)

# The tunes a score renders, as "<X>;<name>" pairs flattened into one list.
function(jx_music_score_tunes score out)
  file(STRINGS ${score} lines REGEX "^(X:|%sw )")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${score})
  set(tunes "")
  set(x "")
  foreach(l ${lines})
    if(l MATCHES "^X: *([0-9]+)")
      set(x ${CMAKE_MATCH_1})
    elseif(l MATCHES "name=([A-Za-z0-9_]+)")
      list(APPEND tunes ${x} ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${tunes} PARENT_SCOPE)
endfunction()

function(jx_music_scores source outdir out_var)
  file(GLOB scores CONFIGURE_DEPENDS ${source}/*.abc)
  if(JX_DATA_MUSIC_DIR)
    set(outdir ${JX_DATA_MUSIC_DIR})
  endif()
  file(MAKE_DIRECTORY ${outdir})
  set(outputs "")
  foreach(score ${scores})
    get_filename_component(base ${score} NAME_WE)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/music_work/${base})
    file(MAKE_DIRECTORY ${work})
    jx_music_score_tunes(${score} tunes)
    set(midis "")
    set(wavs "")
    set(commands "")
    list(LENGTH tunes n)
    if(n EQUAL 0)
      continue()
    endif()
    math(EXPR last "${n} - 1")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET tunes ${i} x)
      list(GET tunes ${j} name)
      list(APPEND commands COMMAND ${JX_ABC2MIDI} ${score} ${x} -o ${work}/tune_${x}.mid -silent)
      list(APPEND wavs ${outdir}/${name}.wav)
    endforeach()
    if(JX_DATA_MUSIC_DIR)
      list(APPEND outputs ${wavs})
      continue()
    endif()
    add_custom_command(OUTPUT ${wavs}
      ${commands}
      COMMAND ${JX_TOOL_jxmusic} join ${score} ${work}/tune_ ${work}/joined.mid ${work}/plan.txt
      COMMAND ${JX_ENV} SDL_AUDIODRIVER=dummy ${JX_FLUIDSYNTH} -n -i -q -C0 -R1 -g 0.5 -r 48000
              -o synth.dynamic-sample-loading=1 -o synth.cpu-cores=1 -O float -T wav
              -F ${work}/rendering.wav ${JX_SOUNDFONT} ${work}/joined.mid
      COMMAND ${JX_TOOL_jxmusic} cut ${work}/plan.txt ${work}/rendering.wav ${outdir}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${work}/rendering.wav
      DEPENDS ${score} ${JX_TOOL_jxmusic}
      COMMENT "Music ${base}" VERBATIM)
    list(APPEND outputs ${wavs})
  endforeach()
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
