# Writes the resource script of one launcher build at build time: the template filled with the
# paths of the embedded files and the seed's version, read from the configuration document.
#   cmake -DTEMPLATE=launcher.rc.in -DOUT=x.rc -DCONFIG=config.json -DSEED=seed.exe
#         -DMANIFEST=launcher.manifest -DICON=launcher.ico -DLICENSE=Apache-2.0
#         [-DKIT_VERSION_FILE=kit-version.txt] -P launcher_resources.cmake
# The document is embedded whatever it holds; a document without a readable seed version gives
# the version block the text "unknown" and the numbers 0.0.0.0.
foreach(required TEMPLATE OUT CONFIG SEED MANIFEST ICON LICENSE)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "launcher_resources.cmake: ${required} is required")
  endif()
endforeach()

# Looks up `key` in the JSON object `json` without regard to letter case, as the launcher
# matches keys; the last matching member wins, as in the launcher's lenient decoding.
function(json_member_nocase out json key)
  set(${out} "" PARENT_SCOPE)
  string(JSON count ERROR_VARIABLE error LENGTH "${json}")
  if(error OR count EQUAL 0)
    return()
  endif()
  string(TOLOWER "${key}" key)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name ERROR_VARIABLE error MEMBER "${json}" ${i})
    string(TOLOWER "${name}" lowered)
    if(NOT error AND lowered STREQUAL key)
      string(JSON value ERROR_VARIABLE error GET "${json}" "${name}")
      if(NOT error)
        set(${out} "${value}" PARENT_SCOPE)
      endif()
    endif()
  endforeach()
endfunction()

file(READ ${CONFIG} document)
json_member_nocase(seed "${document}" seed)
json_member_nocase(version "${seed}" version)
if(NOT version MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$")
  set(version unknown)
endif()

# FILEVERSION numbers: the three leading numbers of the version and the number after "-native.".
set(numbers 0 0 0 0)
if(version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
  set(numbers ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} 0)
  if(version MATCHES "-native\\.([0-9]+)")
    list(POP_BACK numbers)
    list(APPEND numbers ${CMAKE_MATCH_1})
  endif()
endif()
set(clamped)
foreach(n ${numbers})
  string(LENGTH "${n}" digits)
  if(digits GREATER 5 OR n GREATER 65535)
    set(n 65535)
  endif()
  list(APPEND clamped ${n})
endforeach()
list(JOIN clamped "," QOLU_RC_VERSION_NUMBERS)

set(QOLU_RC_VERSION "${version}")
# Which kit made the launcher template: a string value of the version block, which the publisher
# tool keeps in every launcher it writes from the template.
set(QOLU_RC_KIT_VALUES "")
if(DEFINED KIT_VERSION_FILE)
  file(STRINGS ${KIT_VERSION_FILE} kit LIMIT_COUNT 1)
  string(REPLACE "\"" "\"\"" kit "${kit}")
  set(QOLU_RC_KIT_VALUES "VALUE \"LauncherTemplate\", \"${kit}\"")
endif()
# Resource-script strings take a doubled double quote for a literal one.
foreach(file CONFIG SEED MANIFEST ICON LICENSE)
  string(REPLACE "\"" "\"\"" QOLU_RC_${file} "${${file}}")
endforeach()
configure_file(${TEMPLATE} ${OUT} @ONLY)
