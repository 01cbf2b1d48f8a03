# The layers of the console, from the bottom up. A library or source folder
# may use its own layer and the layers below it, with three narrowings:
#   - console, settings and temperature stand side by side and do not use
#     one another;
#   - animation builds on console (the lamps, faders and lamp driver) only;
#   - the views (gui) use the backend and core, never the subsystems behind
#     the backend;
#   - midi (MIDI ports) and audio (sound capture, analysis and the
#     sound-to-light mapping) stand on core alone; live (the MIDI control
#     surface and its bindings) drives the backend and uses midi, and the
#     views may use it (the keyboard's map and its held keys are the
#     views' own, in gui);
#   - remote (the web remote and OSC) binds to the registry of the desk's
#     controls through the backend; the views show its dialog;
#   - show (a light show written to a song: its file, grid and blocks)
#     builds on core, console and animation; the backend will play it;
#   - ola (DMX through the OLA daemon) builds on core and device (a lamp
#     output) only; the backend wires it to the lamp engine;
#   - schedule (playlists and the evening schedule's decisions) stands on
#     core and settings only: it names shows and animations by file name.
# The executable (app) may use everything.
set(JDL_LAYERS core device console settings temperature schedule animation show midi audio ola backend live remote gui app)
set(JDL_LAYER_core)
set(JDL_LAYER_device core)
set(JDL_LAYER_console core device)
set(JDL_LAYER_settings core)
set(JDL_LAYER_temperature core)
set(JDL_LAYER_schedule core settings)
set(JDL_LAYER_animation core device console)
set(JDL_LAYER_show core device console animation)
set(JDL_LAYER_midi core)
set(JDL_LAYER_audio core)
set(JDL_LAYER_ola core device)
set(JDL_LAYER_backend core device console settings temperature animation show audio ola)
set(JDL_LAYER_live core midi backend)
set(JDL_LAYER_remote core backend)
set(JDL_LAYER_gui core backend live remote)
set(JDL_LAYER_app core device console settings temperature schedule animation show midi audio ola backend live remote gui)
# Backend headers the views may not include: the subsystems behind the
# façade, which the executable and the tests build and hand to it.
set(JDL_HIDDEN_FROM_gui backend/consoleparts.h)

# Libraries by layer.
set(JDL_LIBS_core jdl_core jdl_instance)
set(JDL_LIBS_device jdl_hid jdl_board)
set(JDL_LIBS_console jdl_console)
set(JDL_LIBS_settings jdl_settings)
set(JDL_LIBS_temperature jdl_temperature)
set(JDL_LIBS_schedule jdl_schedule)
set(JDL_LIBS_animation jdl_animation)
set(JDL_LIBS_show jdl_show)
set(JDL_LIBS_midi jdl_midi)
set(JDL_LIBS_audio jdl_audio jdl_sound)
set(JDL_LIBS_ola jdl_ola jdl_ola_client)
set(JDL_LIBS_backend jdl_backend)
set(JDL_LIBS_live jdl_live)
set(JDL_LIBS_remote jdl_remote jdl_remote_module)
set(JDL_LIBS_gui jdl_gui jdl_pictures)
set(JDL_LIBS_app jeu-de-lumiere)

function(jdl_layer_of_target target out)
  foreach(layer IN LISTS JDL_LAYERS)
    if(target IN_LIST JDL_LIBS_${layer})
      set(${out} ${layer} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Fails the configuration when a library links a library of a layer it may
# not use.
function(jdl_check_layer_links)
  foreach(layer IN LISTS JDL_LAYERS)
    foreach(target IN LISTS JDL_LIBS_${layer})
      get_target_property(links ${target} LINK_LIBRARIES)
      if(NOT links)
        continue()
      endif()
      foreach(link IN LISTS links)
        jdl_layer_of_target("${link}" used)
        if(used AND NOT used STREQUAL layer AND NOT used IN_LIST JDL_LAYER_${layer})
          message(FATAL_ERROR "${target} (${layer}) links ${link} (${used}): a layer may only use the layers below it")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
