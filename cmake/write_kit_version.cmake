# Writes which kit a build makes: the project's version and the commit of the source tree, with
# "-modified" when tracked files differ from it. Run at every build; a file is rewritten only when
# its content changes, so that what depends on it is rebuilt only then.
#   cmake -DSOURCE=dir -DVERSION=1.0.0 -DHEADER=kit_version_values.h -DTEXT=kit-version.txt
#         -P write_kit_version.cmake
foreach(required SOURCE VERSION HEADER TEXT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "write_kit_version.cmake: ${required} is required")
  endif()
endforeach()

set(commit unknown)
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE head RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed AND head MATCHES "^[0-9a-f]+$")
    set(commit ${head})
    execute_process(COMMAND ${GIT} -C ${SOURCE} status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
    if(failed OR NOT changes STREQUAL "")
      string(APPEND commit "-modified")
    endif()
  endif()
endif()

function(write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

write_if_changed(${HEADER} "// Written by cmake/write_kit_version.cmake at build time.
#define QOLU_KIT_VERSION \"${VERSION}\"
#define QOLU_KIT_COMMIT \"${commit}\"
")
write_if_changed(${TEXT} "Qolu Tolvo kit ${VERSION}, commit ${commit}\n")
