# Writes a copy of a configuration document followed by white space, which the launcher's
# decoding accepts after the object. A test can then write any document up to the padded length
# over it in a copy of a launcher image, filling the rest with spaces.
#   cmake -DDOCUMENT=doc.json -DPADDED=padded.json [-DPADDING=1024] -P pad_document.cmake
foreach(required DOCUMENT PADDED)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "pad_document.cmake: ${required} is required")
  endif()
endforeach()
if(NOT DEFINED PADDING)
  set(PADDING 1024)
endif()
file(READ ${DOCUMENT} document)
string(REPEAT " " ${PADDING} spaces)
file(WRITE ${PADDED}.tmp "${document}${spaces}")
file(RENAME ${PADDED}.tmp ${PADDED})
