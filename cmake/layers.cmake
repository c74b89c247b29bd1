# Layers as libraries. A layer's library compiles the .cpp files of its folder, links exactly the
# layers its folder may include, and its include folder shows its own folder and nothing else of
# the source tree, so that an include along an arrow the layer lacks does not compile.
# tests/layers/check_includes.py holds the same arrows and names the offending line.

# Adds to `target` an include folder in the build tree that holds `folder` only (a link to it),
# under its own path, so that #include "portable/core/error.h" works as written.
function(qolu_include_folder target scope folder)
  string(REPLACE "/" "-" name "${folder}")
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  if(NOT EXISTS ${root}/${folder})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# qolu_layer(NAME FOLDER LAYERS...): the library of the layer in FOLDER, linking LAYERS (and any
# system library the layer calls).
function(qolu_layer name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  add_library(${name} STATIC ${sources})
  qolu_include_folder(${name} PUBLIC ${folder})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()
