# Third-party dependencies, all from Debian's packages. Header-only ones (Boost.JSON, tl::expected)
# reach the MinGW build through a private include folder that links only those two trees, never
# the whole host /usr/include.
add_library(qolu_thirdparty INTERFACE)
add_library(qolu::thirdparty ALIAS qolu_thirdparty)

if(WIN32)
  set(QOLU_HOSTINC ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${QOLU_HOSTINC})
  foreach(tree boost tl)
    if(NOT EXISTS ${QOLU_HOSTINC}/${tree})
      file(CREATE_LINK /usr/include/${tree} ${QOLU_HOSTINC}/${tree} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(qolu_thirdparty SYSTEM INTERFACE ${QOLU_HOSTINC})
  find_library(QOLU_GCRYPT libgcrypt.a REQUIRED)
  find_library(QOLU_GPG_ERROR libgpg-error.a REQUIRED)
  target_link_libraries(qolu_thirdparty INTERFACE ${QOLU_GCRYPT} ${QOLU_GPG_ERROR} ws2_32)
  target_link_options(qolu_thirdparty INTERFACE -static -static-libgcc -static-libstdc++)
else()
  target_link_libraries(qolu_thirdparty INTERFACE gcrypt)
endif()
# Boost.JSON is used header-only; only the sources the tokenizer needs are compiled (see
# portable/core/boost_json_parser.cpp), so no Boost library is linked.
target_compile_definitions(qolu_thirdparty INTERFACE BOOST_JSON_NO_LIB BOOST_CONTAINER_NO_LIB)
