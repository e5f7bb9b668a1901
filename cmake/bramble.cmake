# bramble_include_root(<folder> <out-var>): the include root of one source folder, a folder
# of the build that holds a single entry, a link named <folder> to the source folder. A target
# given this root reaches that folder's headers as "<folder>/Name.h" and no other folder's;
# so each target sees the headers of what it links (and of its own folder), not the whole tree.
function(bramble_include_root folder out)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# bramble_library(<name> SOURCES <files...> [PUBLIC <targets...>] [PRIVATE <targets...>])
# The library of one source folder, named after it (bramble_<folder>). Its sources are listed
# by hand in the folder's CMakeLists.txt. It links what its code uses: PUBLIC what its headers
# include, PRIVATE what only its other sources do. The folders it may link are the row of the
# table in cmake/check_layers.cmake; that the link lists match the folder's includes is
# checked here, when the build is configured.
function(bramble_library name)
  cmake_parse_arguments(arg "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  bramble_check_links(${CMAKE_SOURCE_DIR} ${folder} "${arg_PUBLIC}" "${arg_PRIVATE}" faults)
  if(faults)
    string(REPLACE ";" "\n  " text "${faults}")
    message(FATAL_ERROR "The link lists of ${name} do not match what ${folder}/ includes:\n  ${text}")
  endif()
  bramble_include_root(${folder} root)
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${arg_PUBLIC} PRIVATE ${arg_PRIVATE})
  if(BRAMBLE_WERROR)
    target_compile_options(${name} PRIVATE -Werror)
  endif()
endfunction()

# Test programs and benchmarks are held to the same warnings as the program.
function(bramble_strict target)
  if(BRAMBLE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# bramble_bundle_files(<target> <source folder> <bundle folder> <patterns...>)
# Copies the files of the source folder that match the patterns (searched in its
# subfolders too, kept at their relative paths) into <bundle folder> of the bundle
# at build time; <target> builds them all.
function(bramble_bundle_files target src_dir bundle_folder)
  list(TRANSFORM ARGN PREPEND ${src_dir}/ OUTPUT_VARIABLE patterns)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${src_dir} ${patterns})
  set(outputs)
  foreach(file IN LISTS files)
    set(dst ${BRAMBLE_BUNDLE_DIR}/${bundle_folder}/${file})
    add_custom_command(OUTPUT ${dst}
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${src_dir}/${file} ${dst}
                       DEPENDS ${src_dir}/${file}
                       COMMENT "Bundle ${bundle_folder}/${file}" VERBATIM)
    list(APPEND outputs ${dst})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

# bramble_sanitizer_suppressions(<lsan|tsan> <list file>)
# Builds the suppressions of the list file (LeakSanitizer's or ThreadSanitizer's form,
# "#" comments) into every program made after this call, so that each of them applies
# them wherever it is started, without an environment variable.
function(bramble_sanitizer_suppressions sanitizer list_file)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} lines REGEX "^[^#]")
  list(JOIN lines "\\n" BRAMBLE_SUPPRESSIONS)
  set(BRAMBLE_SUPPRESSIONS_FUNCTION __${sanitizer}_default_suppressions)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/sanitizer_suppressions.cpp.in
                 ${CMAKE_BINARY_DIR}/sanitizer_suppressions.cpp @ONLY)
  add_library(bramble_sanitizer_suppressions OBJECT ${CMAKE_BINARY_DIR}/sanitizer_suppressions.cpp)
  link_libraries(bramble_sanitizer_suppressions)
endfunction()
