# qolu_add_launcher(TARGET CONFIG SEED [OUTPUT_NAME name] [OUTPUT_DIRECTORY dir] [DEPENDS targets]
#                   [KIT_VERSION_FILE file] [EXCLUDE_FROM_ALL])
# A launcher executable that embeds the configuration document CONFIG verbatim and the seed
# executable SEED. The launcher's code is compiled once (qolu_launcher_code); each launcher is a
# relink of that code with its own resource object, so tests can make variants cheaply. CONFIG
# and SEED may be files made at build time; DEPENDS names the targets that make them.
# KIT_VERSION_FILE, a line written by the target qolu_kit_version, goes into the version block as
# its LauncherTemplate value (the launcher template carries it).
# Cache entries, because the function runs in other directories' scopes too.
set(QOLU_LAUNCHER_SOURCE_DIR ${PROJECT_SOURCE_DIR}/portable/portable CACHE INTERNAL "")
set(QOLU_LICENSE_TEXT /usr/share/common-licenses/Apache-2.0 CACHE FILEPATH
  "Text of the Apache License 2.0, embedded in the launcher as a data resource")

# The icon is drawn at build time; every launcher of the build shares it.
set(QOLU_LAUNCHER_ICON ${CMAKE_BINARY_DIR}/launcher/QoluTolvo.ico CACHE INTERNAL "")
add_custom_command(OUTPUT ${QOLU_LAUNCHER_ICON}
  COMMAND /usr/bin/python3 ${QOLU_LAUNCHER_SOURCE_DIR}/make_icon.py ${QOLU_LAUNCHER_ICON}
  DEPENDS ${QOLU_LAUNCHER_SOURCE_DIR}/make_icon.py
  COMMENT "Drawing the launcher icon")
add_custom_target(qolu_launcher_icon DEPENDS ${QOLU_LAUNCHER_ICON})

# user32.dll and winhttp.dll are delay-loaded: the loader maps them at their first call, which
# comes after the client has started (the update check) or never (the error box, libgcrypt's
# entropy gathering), instead of before main at every start. Under Wine, loading user32 (which
# winhttp imports too) costs tens of milliseconds of start latency; on Windows it is cheaper
# but still work that the client's start need not wait for.
set(QOLU_LAUNCHER_DELAYED_IMPORTS "" CACHE INTERNAL "")
foreach(dll user32 winhttp)
  find_library(QOLU_${dll}_IMPORT_LIBRARY lib${dll}.a REQUIRED)
  set(delayed ${CMAKE_BINARY_DIR}/launcher/lib${dll}-delayed.a)
  add_custom_command(OUTPUT ${delayed}
    COMMAND ${CMAKE_COMMAND} -DIMPORT_LIBRARY=${QOLU_${dll}_IMPORT_LIBRARY} -DDLL=${dll}.dll
      -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL} -DOUT=${delayed}
      -P ${PROJECT_SOURCE_DIR}/cmake/delay_import_library.cmake
    DEPENDS ${QOLU_${dll}_IMPORT_LIBRARY} ${PROJECT_SOURCE_DIR}/cmake/delay_import_library.cmake
    COMMENT "Writing the delay-load import library of ${dll}.dll"
    VERBATIM)
  set(QOLU_LAUNCHER_DELAYED_IMPORTS ${QOLU_LAUNCHER_DELAYED_IMPORTS} ${delayed} CACHE INTERNAL "")
endforeach()
add_custom_target(qolu_launcher_delayed_imports DEPENDS ${QOLU_LAUNCHER_DELAYED_IMPORTS})

function(qolu_add_launcher target config seed)
  cmake_parse_arguments(PARSE_ARGV 3 arg "EXCLUDE_FROM_ALL" "OUTPUT_NAME;OUTPUT_DIRECTORY;KIT_VERSION_FILE"
    "DEPENDS")
  set(kit_definition)
  set(kit_depends)
  if(arg_KIT_VERSION_FILE)
    set(kit_definition -DKIT_VERSION_FILE=${arg_KIT_VERSION_FILE})
    set(kit_depends ${arg_KIT_VERSION_FILE} qolu_kit_version)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.resources)
  set(rc ${dir}/launcher.rc)
  set(object ${dir}/launcher-resources.obj)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${QOLU_LAUNCHER_SOURCE_DIR}/launcher.rc.in -DOUT=${rc}
      -DCONFIG=${config} -DSEED=${seed} -DMANIFEST=${QOLU_LAUNCHER_SOURCE_DIR}/launcher.manifest
      -DICON=${QOLU_LAUNCHER_ICON} -DLICENSE=${QOLU_LICENSE_TEXT} ${kit_definition}
      -P ${PROJECT_SOURCE_DIR}/cmake/launcher_resources.cmake
    COMMAND ${CMAKE_RC_COMPILER} --input-format=rc --output-format=coff -c 65001
      -i ${rc} -o ${object}
    DEPENDS ${config} ${seed} ${arg_DEPENDS} ${kit_depends} ${QOLU_LAUNCHER_ICON} qolu_launcher_icon
      ${QOLU_LAUNCHER_SOURCE_DIR}/launcher.rc.in ${QOLU_LAUNCHER_SOURCE_DIR}/launcher.manifest
      ${QOLU_LICENSE_TEXT} ${PROJECT_SOURCE_DIR}/cmake/launcher_resources.cmake
    COMMENT "Embedding the configuration and seed of ${target}"
    VERBATIM)
  set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)

  set(exclude)
  if(arg_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(${target} WIN32 ${exclude} $<TARGET_OBJECTS:qolu_launcher_code> ${object})
  # The delay-load libraries follow every archive that calls into those DLLs (the Windows
  # services, and through the portable core libgcrypt, which calls user32), so the linker takes
  # those functions from them and not from the ordinary import libraries the toolchain adds last.
  target_link_libraries(${target} PRIVATE qolu_store qolu_update qolu_win qolu_core ${QOLU_GCRYPT} ${QOLU_GPG_ERROR}
    ${QOLU_LAUNCHER_DELAYED_IMPORTS})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QOLU_LAUNCHER_DELAYED_IMPORTS})
  add_dependencies(${target} qolu_launcher_delayed_imports)
  # GUI subsystem: no console window; one self-contained image without DLLs beside it.
  # Sections start on page boundaries in the file, so the seed's pages are mapped from the file
  # and read only when touched. Windows pages an image in on demand at any file alignment, but
  # Wine maps a section straight from the file only when it is page-aligned there and otherwise
  # copies it whole at every start: with the default 512 bytes the launcher read its whole seed
  # into memory before main (about 40 ms and 11 MiB of working set for an 11 MiB seed).
  # --gc-sections: of libsodium, built with a section per function (scripts/setup-libsodium-mingw),
  # only signature verification stays; its helpers' file reaches every other primitive's code,
  # which would otherwise come along whole (about 170 KB). libgcrypt is built the same way
  # (scripts/setup-libgcrypt-mingw), so of its public API only what we call stays, and not every
  # algorithm the API's file reaches. Nothing refers to the build-information
  # record, by which a launcher offered as a client is recognised: --undefined keeps it.
  target_link_options(${target} PRIVATE -mwindows -s -static -static-libgcc -static-libstdc++
    -Wl,--file-alignment,4096 -Wl,--gc-sections -Wl,--undefined=qolu_launcher_build_info_record)
  if(arg_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME})
  endif()
  if(arg_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${target} ${arg_DEPENDS})
  endif()
endfunction()
