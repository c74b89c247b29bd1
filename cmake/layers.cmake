# Layers as libraries. A layer's library compiles the .cpp files of its folder, links exactly the
# layers its folder may include, and its include folder shows its own folder and nothing else of
# the source tree, so that an include along an arrow the layer lacks does not compile.
# tests/layers/check_includes.py holds the same arrows and names the offending line.

# Adds to `target` an include folder in the build tree that holds `folder` only, under its own
# path, so that #include "portable/core/error.h" works as written. A product folder (under
# portable/) is shown as a link per header of its own, not as a link to the folder: the store's
# layer is a subfolder of the update layer's (portable/update/store), and a link to
# portable/update would let an include from the update layer reach up into the store. Other
# folders (tests, tools, client, bench) are shown whole, their subfolders included.
function(qolu_include_folder target scope folder)
  string(REPLACE "/" "-" name "${folder}")
  if(folder MATCHES "^portable/")
    set(root ${CMAKE_BINARY_DIR}/include/headers-${name})
    file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS headers)
      get_filename_component(file ${header} NAME)
      if(NOT EXISTS ${root}/${folder}/${file})
        file(CREATE_LINK ${header} ${root}/${folder}/${file} SYMBOLIC)
      endif()
    endforeach()
  else()
    set(root ${CMAKE_BINARY_DIR}/include/${name})
    if(NOT EXISTS ${root}/${folder})
      get_filename_component(parent ${root}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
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
