# The layer check: no source of a folder includes a header of a folder that is not below it.
#
#   platform <- core <- device <- discovery <- web, upload <- ui <- wizard, importer, netdrive <- app
#
# Folders on one step (web and upload; wizard, importer and netdrive) do not include each
# other, and no folder includes anything from tests/. Run at configure time by the top-level
# CMakeLists.txt and as a test: cmake -DBRAMBLE_LAYER_ROOT=<source root> -P check_layers.cmake

set(bramble_layers
  platform 0  core 1  device 2  discovery 3  web 4  upload 4
  ui 5  wizard 6  importer 6  netdrive 6  app 7  tests 100)

function(bramble_layer_rank folder out)
  list(FIND bramble_layers ${folder} index)
  if(index EQUAL -1)
    set(${out} "" PARENT_SCOPE)
  else()
    math(EXPR index "${index} + 1")
    list(GET bramble_layers ${index} rank)
    set(${out} ${rank} PARENT_SCOPE)
  endif()
endfunction()

# bramble_check_layers(<root> <result-var>): the result is the list of violations, one
# "file: includes header" entry each; empty when the tree keeps the order.
function(bramble_check_layers root out)
  set(violations "")
  foreach(folder IN ITEMS platform core device discovery web upload ui wizard importer netdrive app)
    bramble_layer_rank(${folder} own)
    file(GLOB_RECURSE sources RELATIVE ${root} ${root}/${folder}/*.h ${root}/${folder}/*.cpp ${root}/${folder}/*.mm)
    foreach(source IN LISTS sources)
      file(STRINGS ${root}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
        if(NOT header MATCHES "^([^/]+)/")
          continue()
        endif()
        set(target ${CMAKE_MATCH_1})
        if(target STREQUAL folder)
          continue()
        endif()
        bramble_layer_rank(${target} rank)
        if(rank STREQUAL "")
          continue()
        endif()
        if(NOT rank LESS own)
          list(APPEND violations "${source}: includes ${header}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${violations}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND BRAMBLE_LAYER_ROOT)
  bramble_check_layers(${BRAMBLE_LAYER_ROOT} violations)
  if(violations)
    string(REPLACE ";" "\n  " text "${violations}")
    message(FATAL_ERROR "A folder includes a header from a folder that is not below it:\n  ${text}")
  endif()
endif()
