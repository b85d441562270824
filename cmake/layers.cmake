# Sets up the layer check (check_layers.cmake), run at build time before the given targets are
# built. Each file's level is derived from the target that lists it, so a file added to a target
# is checked without another list to keep.
#   tw_check_layers(
#     LEVELS <level>...                 below the faces, the bottom first; the last is the core
#     FACES <face>...                   on top, side by side
#     TARGETS <target>=<level|face|by-path>...
#     PATHS <regex> <level>...)         the level of each file of a by-path target: the first
#                                       pattern that matches its path wins
# Paths are relative to the current source folder. Files generated in the current binary folder
# are at the bottom level.
function(tw_check_layers)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "LEVELS;FACES;TARGETS;PATHS")
  set(rank 0)
  foreach(level IN LISTS arg_LEVELS)
    set(_rank_${level} ${rank})
    math(EXPR rank "${rank} + 1")
  endforeach()
  math(EXPR core_rank "${rank} - 1")
  foreach(face IN LISTS arg_FACES)
    set(_rank_${face} ${rank})
  endforeach()
  list(GET arg_LEVELS 0 bottom)

  set(manifest "${core_rank}\n")
  set(depends "")
  set(targets "")
  foreach(entry IN LISTS arg_TARGETS)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 target_level)
    list(APPEND targets ${target})
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        continue() # objects of another target (resources), listed through a generator expression
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${target_dir}" NORMALIZE OUTPUT_VARIABLE absolute)
      cmake_path(IS_PREFIX CMAKE_CURRENT_BINARY_DIR "${absolute}" NORMALIZE generated)
      if(generated)
        cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" OUTPUT_VARIABLE path)
        set(level ${bottom})
        set(kind generated)
      else()
        cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR "${absolute}" NORMALIZE inside)
        if(NOT inside)
          message(FATAL_ERROR "Layers: ${target} lists ${source}, outside ${CMAKE_CURRENT_SOURCE_DIR}")
        endif()
        cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE path)
        set(kind scan)
        set(level ${target_level})
        if(level STREQUAL "by-path")
          set(level "")
          set(patterns ${arg_PATHS})
          while(patterns)
            list(POP_FRONT patterns pattern candidate)
            if(path MATCHES "${pattern}")
              set(level ${candidate})
              break()
            endif()
          endwhile()
          if(NOT level)
            message(FATAL_ERROR "Layers: no pattern gives ${path} (${target}) a level")
          endif()
        endif()
      endif()
      if(NOT DEFINED _rank_${level})
        message(FATAL_ERROR "Layers: ${path} (${target}) is given the unknown level ${level}")
      endif()
      if(DEFINED _level_${path})
        if(NOT _level_${path} STREQUAL level)
          message(FATAL_ERROR "Layers: ${path} is listed at two levels, ${_level_${path}} and ${level}")
        endif()
        continue()
      endif()
      set(_level_${path} ${level})
      string(APPEND manifest "${_rank_${level}} ${level} ${kind} ${path}\n")
      if(kind STREQUAL "scan")
        list(APPEND depends "${absolute}")
      endif()
    endforeach()
  endforeach()

  # Rewritten only when it changes, so that a fresh configure alone does not rerun the check.
  set(manifest_file "${CMAKE_CURRENT_BINARY_DIR}/layers.txt")
  set(previous "")
  if(EXISTS "${manifest_file}")
    file(READ "${manifest_file}" previous)
  endif()
  if(NOT previous STREQUAL manifest)
    file(WRITE "${manifest_file}" "${manifest}")
  endif()

  set(script "${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/layers.stamp")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest_file} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
            -DSTAMP=${stamp} -P ${script}
    DEPENDS ${depends} ${manifest_file} ${script}
    COMMENT "Checking that no include runs back up the layers"
    VERBATIM)
  add_custom_target(tw_check_layers DEPENDS ${stamp})
  foreach(target IN LISTS targets)
    add_dependencies(${target} tw_check_layers)
  endforeach()
endfunction()
