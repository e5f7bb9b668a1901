# bramble_library(<name> [SOURCES <files...>] [DEPS <targets...>])
# The library of one source folder, named after it. Its sources are listed by hand in the
# folder's CMakeLists.txt; DEPS names only libraries of folders below it (the order is in
# the top-level CMakeLists.txt, and cmake/check_layers.cmake checks the includes).
# A folder with no sources yet gives an interface library.
function(bramble_library name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  if(arg_SOURCES)
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${arg_DEPS})
    if(BRAMBLE_WERROR)
      target_compile_options(${name} PRIVATE -Werror)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${arg_DEPS})
  endif()
endfunction()

# Test programs and benchmarks are held to the same warnings as the program.
function(bramble_strict target)
  if(BRAMBLE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
