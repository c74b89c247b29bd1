# Writes a configuration document for a seed executable at build time, compactly and with the keys
# in their documented order. The seed's size and SHA-256 are read from the built executable, so
# the document always describes the seed it is embedded beside.
#   cmake -DSEED=client.exe -DOUT=config.json -DFEED=https://host/ -DPUBLIC_KEY_FILE=key.txt
#         -DREVISION=1 -DVERSION=1.0.0-native.1 [-DCHANNEL=stable] [-DSHA256=digest]
#         -P config_document.cmake
# SHA256 overrides the digest, for documents that must not match their seed.
foreach(required SEED OUT FEED PUBLIC_KEY_FILE REVISION VERSION)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "config_document.cmake: ${required} is required")
  endif()
endforeach()
if(NOT DEFINED CHANNEL)
  set(CHANNEL stable)
endif()

file(READ ${PUBLIC_KEY_FILE} key)
string(STRIP "${key}" key)
file(SIZE ${SEED} size)
if(NOT DEFINED SHA256)
  file(SHA256 ${SEED} SHA256)
endif()

# Values are written as JSON strings with backslash and double quote escaped; none of the
# documented values holds anything else that JSON would have to escape.
function(json_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
json_string(feed "${FEED}")
json_string(key "${key}")
json_string(channel "${CHANNEL}")
json_string(version "${VERSION}")
set(doc "{\"feed\":${feed},\"public_key\":${key},\"seed\":{\"product\":\"com.zeplorin.qolutolvo.basic\",\"platform\":\"windows-amd64\",\"channel\":${channel},\"revision\":${REVISION},\"version\":${version},\"size\":${size},\"sha256\":\"${SHA256}\"}}")
file(WRITE ${OUT}.tmp "${doc}")
file(RENAME ${OUT}.tmp ${OUT})
