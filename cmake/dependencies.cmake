# Third-party dependencies, all from Debian's packages. Header-only ones (Boost.JSON, tl::expected)
# reach the MinGW build through a private include folder that links only those two trees, never
# the whole host /usr/include. libgcrypt hashes (SHA-256 with the CPU's SHA extensions); libsodium
# makes, signs with and verifies Ed25519 keys.

# qolu_mingw_source_build(VAR LIBRARY HEADER): sets VAR to the folder in which
# scripts/setup-LIBRARY-mingw built LIBRARY for MinGW from Debian's source: outside the work tree,
# named after the version that set-up chose last (recorded beside it) and the build script's digest
# (scripts/lib/mingw-source-build.sh). Stops with a hint when it is not there.
function(qolu_mingw_source_build var library header)
  if(DEFINED ENV{QOLU_DEPS_DIR})
    set(deps $ENV{QOLU_DEPS_DIR})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(deps $ENV{XDG_CACHE_HOME}/qolu-deps)
  else()
    set(deps $ENV{HOME}/.cache/qolu-deps)
  endif()
  set(recipe_script ${PROJECT_SOURCE_DIR}/scripts/setup-${library}-mingw)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${recipe_script})
  file(SHA256 ${recipe_script} recipe)
  string(SUBSTRING ${recipe} 0 12 recipe)
  set(chosen ${deps}/${library}-mingw64-${recipe}.version)
  if(NOT EXISTS ${chosen})
    message(FATAL_ERROR "${library} for MinGW has not been built for this recipe (no ${chosen}): run scripts/setup")
  endif()
  # Read at each configure (scripts/test configures every time), not a configure
  # dependency: set-up runs in other work trees would otherwise make this one configure again
  # in the middle of a test run. A build folder not configured since keeps the earlier build,
  # which stays in place.
  file(STRINGS ${chosen} version LIMIT_COUNT 1)
  string(REGEX REPLACE "[~:]" "_" version "${version}")
  set(folder ${deps}/${library}-${version}-mingw64-${recipe})
  if(NOT EXISTS ${folder}/lib/${library}.a OR NOT EXISTS ${folder}/include/${header})
    message(FATAL_ERROR "${library} for MinGW is not in ${folder}: run scripts/setup")
  endif()
  set(${var} ${folder} PARENT_SCOPE)
endfunction()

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
  # Debian packages libsodium for the host only, and its MinGW libgcrypt has every algorithm in
  # it; scripts/setup builds both for MinGW from the newest source that Debian's archive offers.
  qolu_mingw_source_build(QOLU_SODIUM_MINGW libsodium sodium.h)
  qolu_mingw_source_build(QOLU_GCRYPT_MINGW libgcrypt gcrypt.h)
  # A cache entry, since the launcher and the publisher tool link it by name in other scopes.
  set(QOLU_GCRYPT ${QOLU_GCRYPT_MINGW}/lib/libgcrypt.a CACHE INTERNAL "")
  find_library(QOLU_GPG_ERROR libgpg-error.a REQUIRED)
  add_library(qolu_sodium STATIC IMPORTED)
  # SODIUM_STATIC: the headers otherwise declare every function as imported from a DLL.
  # advapi32: RtlGenRandom (SystemFunction036), libsodium's random source on Windows.
  set_target_properties(qolu_sodium PROPERTIES
    IMPORTED_LOCATION ${QOLU_SODIUM_MINGW}/lib/libsodium.a
    INTERFACE_INCLUDE_DIRECTORIES ${QOLU_SODIUM_MINGW}/include
    INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC=1
    INTERFACE_LINK_LIBRARIES advapi32)
  target_include_directories(qolu_thirdparty SYSTEM BEFORE INTERFACE ${QOLU_GCRYPT_MINGW}/include)
  target_link_libraries(qolu_thirdparty INTERFACE qolu_sodium ${QOLU_GCRYPT} ${QOLU_GPG_ERROR} ws2_32)
  target_link_options(qolu_thirdparty INTERFACE -static -static-libgcc -static-libstdc++)
elseif(QOLU_KIT_TOOL)
  # The kit's Linux tool links Debian's static archives, so that a system needs neither
  # libsodium23 (which few have) nor libgcrypt20 to run it.
  find_library(QOLU_SODIUM_ARCHIVE libsodium.a REQUIRED)
  find_library(QOLU_GCRYPT_ARCHIVE libgcrypt.a REQUIRED)
  find_library(QOLU_GPG_ERROR_ARCHIVE libgpg-error.a REQUIRED)
  target_link_libraries(qolu_thirdparty INTERFACE ${QOLU_SODIUM_ARCHIVE} ${QOLU_GCRYPT_ARCHIVE}
    ${QOLU_GPG_ERROR_ARCHIVE})
else()
  find_library(QOLU_SODIUM sodium REQUIRED)
  target_link_libraries(qolu_thirdparty INTERFACE ${QOLU_SODIUM} gcrypt)
endif()
# Boost.JSON is used header-only; only the sources the tokenizer needs are compiled (see
# portable/core/boost_json_parser.cpp), so no Boost library is linked.
target_compile_definitions(qolu_thirdparty INTERFACE BOOST_JSON_NO_LIB BOOST_CONTAINER_NO_LIB)
