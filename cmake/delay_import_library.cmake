# Writes a delay-load import library for a system DLL: linked in place of the DLL's ordinary
# import library, it makes the loader leave the DLL alone until the program first calls into it.
#   cmake -DIMPORT_LIBRARY=libuser32.a -DDLL=user32.dll -DNM=nm -DDLLTOOL=dlltool -DOUT=lib.a
#         -P delay_import_library.cmake
# Every function of the ordinary import library is listed, so whatever the program calls is
# delay-loaded and nothing falls back to a load-time import.
foreach(required IMPORT_LIBRARY DLL NM DLLTOOL OUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "delay_import_library.cmake: ${required} is required")
  endif()
endforeach()

execute_process(COMMAND ${NM} -g ${IMPORT_LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "delay_import_library.cmake: ${NM} cannot read ${IMPORT_LIBRARY}")
endif()
# Each imported function appears as its import-address-table entry, __imp_ and its name.
string(REGEX MATCHALL "__imp_[A-Za-z0-9_]+" entries "${symbols}")
list(TRANSFORM entries REPLACE "^__imp_" "")
list(REMOVE_DUPLICATES entries)
list(SORT entries)
if(NOT entries)
  message(FATAL_ERROR "delay_import_library.cmake: no functions in ${IMPORT_LIBRARY}")
endif()
list(JOIN entries "\n" exports)

set(def ${OUT}.def)
file(WRITE ${def} "LIBRARY ${DLL}\nEXPORTS\n${exports}\n")
execute_process(COMMAND ${DLLTOOL} --input-def ${def} --output-delaylib ${OUT}.tmp
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "delay_import_library.cmake: ${DLLTOOL} failed for ${DLL}")
endif()
file(RENAME ${OUT}.tmp ${OUT})
