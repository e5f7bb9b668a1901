# The layer check: a source of a folder includes headers only of its own folder and of the
# folders its row of the table below names; no folder includes anything from tests/.
# Run at configure time by the top-level CMakeLists.txt and as a test:
#   cmake -DBRAMBLE_LAYER_ROOT=<source root> -P check_layers.cmake
# The link check (bramble_check_links) holds each folder's link list to its includes; it runs
# for every library (cmake/bramble.cmake) and as a test:
#   cmake -DBRAMBLE_LAYER_ROOT=<root> -DBRAMBLE_LINK_FOLDER=<folder>
#         [-DBRAMBLE_LINK_PUBLIC=a,b] [-DBRAMBLE_LINK_PRIVATE=c,d] -P check_layers.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

# Each row: a folder, then the folders whose headers it may include. A new edge goes here
# first, and keeps the graph free of cycles.
set(bramble_include_table
  "platform:"
  "core:      platform"
  "device:    core platform"
  "discovery: device core platform"
  "web:       device core platform"
  "upload:    core platform"
  "ui:        web discovery device core platform"
  "wizard:    ui discovery device core platform"
  "importer:  ui upload web discovery device core platform"
  "netdrive:  ui discovery device core platform"
  "app:       wizard importer netdrive ui upload discovery device core platform resource")

# bramble_table_folders(<out>): the folders of the table, in its order.
# bramble_table_row(<folder> <out>): the folders <folder> may include ("" when it has no row).
function(bramble_table_folders out)
  set(folders "")
  foreach(row IN LISTS bramble_include_table)
    string(REGEX MATCH "^[^:]+" folder "${row}")
    list(APPEND folders ${folder})
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

function(bramble_table_row folder out)
  set(allowed "")
  foreach(row IN LISTS bramble_include_table)
    if(row MATCHES "^${folder}:(.*)$")
      string(STRIP "${CMAKE_MATCH_1}" allowed)
      separate_arguments(allowed UNIX_COMMAND "${allowed}")
    endif()
  endforeach()
  set(${out} ${allowed} PARENT_SCOPE)
endfunction()

# bramble_folder_includes(<root> <folder> <out-headers> <out-sources>): the folders other than
# <folder> that its headers (.h) and its other sources (.cpp, .mm) include, as
# "file|included header" entries, each once. Only folders of the table, resource/ and tests/
# count; other quoted includes (a header beside the file) are left alone.
function(bramble_folder_includes root folder out_headers out_sources)
  bramble_table_folders(known)
  list(APPEND known resource tests)
  set(in_headers "")
  set(in_sources "")
  file(GLOB_RECURSE files RELATIVE ${root} ${root}/${folder}/*.h ${root}/${folder}/*.cpp ${root}/${folder}/*.mm)
  foreach(file IN LISTS files)
    file(STRINGS ${root}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      if(NOT header MATCHES "^([^/]+)/" OR CMAKE_MATCH_1 STREQUAL folder OR NOT CMAKE_MATCH_1 IN_LIST known)
        continue()
      endif()
      if(file MATCHES "\\.h$")
        list(APPEND in_headers "${file}|${header}")
      else()
        list(APPEND in_sources "${file}|${header}")
      endif()
    endforeach()
  endforeach()
  set(${out_headers} "${in_headers}" PARENT_SCOPE)
  set(${out_sources} "${in_sources}" PARENT_SCOPE)
endfunction()

# bramble_check_layers(<root> <result-var>): the result is the list of violations, one
# "file: includes header" entry each; empty when every include keeps to the table.
function(bramble_check_layers root out)
  set(violations "")
  bramble_table_folders(folders)
  foreach(folder IN LISTS folders)
    bramble_table_row(${folder} allowed)
    bramble_folder_includes(${root} ${folder} in_headers in_sources)
    foreach(entry IN LISTS in_headers in_sources)
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 file)
      list(GET entry 1 header)
      string(REGEX MATCH "^[^/]+" target "${header}")
      if(NOT target IN_LIST allowed)
        list(APPEND violations "${file}: includes ${header}")
      endif()
    endforeach()
  endforeach()
  set(${out} "${violations}" PARENT_SCOPE)
endfunction()

# bramble_check_links(<root> <folder> <public> <private> <result-var>): the library of
# <folder> links (as bramble_<name>) each folder of the table its sources include and no
# other; PUBLIC those its headers include, PRIVATE those only its other sources include.
# <public> and <private> are its link lists (entries that are not libraries of a folder are
# passed over). The result lists what is wrong, one entry per linked or included folder;
# empty when the link lists match the includes.
function(bramble_check_links root folder public private out)
  set(faults "")
  bramble_table_folders(libraries)
  foreach(kind IN ITEMS public private)
    set(linked_${kind} "")
    foreach(lib IN LISTS ${kind})
      if(lib MATCHES "^bramble_(.+)$" AND CMAKE_MATCH_1 IN_LIST libraries)
        list(APPEND linked_${kind} ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  bramble_folder_includes(${root} ${folder} in_headers in_sources)
  set(used "")
  set(used_by_headers "")
  foreach(kind IN ITEMS headers sources)
    foreach(entry IN LISTS in_${kind})
      string(REPLACE "|" ";" entry "${entry}")
      list(GET entry 0 file)
      list(GET entry 1 header)
      string(REGEX MATCH "^[^/]+" target "${header}")
      if(NOT target IN_LIST libraries OR target IN_LIST used_by_headers
         OR (kind STREQUAL "sources" AND target IN_LIST used))
        continue()   # not a library, or already looked at
      endif()
      list(APPEND used ${target})
      if(kind STREQUAL "headers")
        list(APPEND used_by_headers ${target})
        if(NOT target IN_LIST linked_public)
          list(APPEND faults "${file} includes ${header} in a header: bramble_${folder} must link bramble_${target} PUBLIC")
        endif()
      elseif(NOT target IN_LIST linked_public AND NOT target IN_LIST linked_private)
        list(APPEND faults "${file} includes ${header}: bramble_${folder} must link bramble_${target} PRIVATE")
      endif()
    endforeach()
  endforeach()
  foreach(target IN LISTS linked_public linked_private)
    if(NOT target IN_LIST used)
      list(APPEND faults "bramble_${folder} links bramble_${target}, but nothing in ${folder}/ includes ${target}/")
    elseif(target IN_LIST linked_public AND NOT target IN_LIST used_by_headers)
      list(APPEND faults "bramble_${folder} links bramble_${target} PUBLIC, but no header of ${folder}/ includes ${target}/: link it PRIVATE")
    endif()
  endforeach()
  set(${out} "${faults}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND BRAMBLE_LAYER_ROOT)
  if(BRAMBLE_LINK_FOLDER)
    string(REPLACE "," ";" public "${BRAMBLE_LINK_PUBLIC}")
    string(REPLACE "," ";" private "${BRAMBLE_LINK_PRIVATE}")
    bramble_check_links(${BRAMBLE_LAYER_ROOT} ${BRAMBLE_LINK_FOLDER} "${public}" "${private}" faults)
    if(faults)
      string(REPLACE ";" "\n  " text "${faults}")
      message(FATAL_ERROR "The link list of ${BRAMBLE_LINK_FOLDER}/ does not match its includes:\n  ${text}")
    endif()
  else()
    bramble_check_layers(${BRAMBLE_LAYER_ROOT} violations)
    if(violations)
      string(REPLACE ";" "\n  " text "${violations}")
      message(FATAL_ERROR "A folder includes a header from a folder its row of the table does not name:\n  ${text}")
    endif()
  endif()
endif()
