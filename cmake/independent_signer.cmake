# A second signer and verifier, written from docs/feed-protocol.md with Node's own Ed25519,
# checks the feed format from outside: what it signs must pass `qolu-publish check`, and what
# `qolu-publish publish` writes must verify there. Host build only.
if(WIN32 OR QOLU_FUZZ OR NOT TARGET qolu-publish)
  return()
endif()
find_program(QOLU_NODE node)
if(NOT QOLU_NODE)
  message(WARNING "node not found: the independent signer test is not registered (scripts/setup installs nodejs)")
  return()
endif()
add_test(NAME independent_signer
  COMMAND ${QOLU_NODE} ${PROJECT_SOURCE_DIR}/tests/support/independent_signer.mjs
    $<TARGET_FILE:qolu-publish> $<TARGET_FILE:write_sample_images>)
