# Cross-checks PE images against pefile, an independent PE reader (python3-pefile, run with
# Debian's /usr/bin/python3, which sees Debian's modules). The images made by the test image
# builder are written by write_pe_samples and compared with the values they were built to have.
if(QOLU_FUZZ OR WIN32)
  return()
endif()

set(QOLU_PEFILE_CHECK /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/support/pefile_check.py)
set(QOLU_PE_SAMPLES ${CMAKE_BINARY_DIR}/pe-samples)

add_executable(write_pe_samples ${PROJECT_SOURCE_DIR}/tests/pefile/write_pe_samples.cpp)
target_link_libraries(write_pe_samples PRIVATE qolu_test_support)

add_test(NAME pefile.write_samples COMMAND write_pe_samples ${QOLU_PE_SAMPLES})
set_tests_properties(pefile.write_samples PROPERTIES FIXTURES_SETUP pe_samples)

# qolu_pefile_check(NAME FILE ARGS...): one test that runs pefile_check.py on FILE.
function(qolu_pefile_check name file)
  add_test(NAME pefile.${name} COMMAND ${QOLU_PEFILE_CHECK} ${ARGN} ${file})
  set_tests_properties(pefile.${name} PROPERTIES FIXTURES_REQUIRED pe_samples)
endfunction()

set(client_sections --section .text:0x60000020 --section .rdata:0x40000040 --section .data:0xC0000040)
qolu_pefile_check(client ${QOLU_PE_SAMPLES}/client.exe
  --machine 0x8664 --characteristics 0x0022 --magic 0x20B --image-base 0x140000000 ${client_sections})
qolu_pefile_check(launcher ${QOLU_PE_SAMPLES}/launcher.exe
  --machine 0x8664 --characteristics 0x0022 --magic 0x20B ${client_sections})
qolu_pefile_check(x86 ${QOLU_PE_SAMPLES}/x86.exe
  --machine 0x014C --characteristics 0x0102 --magic 0x10B --image-base 0x400000 ${client_sections})
qolu_pefile_check(dll ${QOLU_PE_SAMPLES}/amd64.dll
  --machine 0x8664 --characteristics 0x2022 --magic 0x20B ${client_sections})
qolu_pefile_check(amd64_pe32 ${QOLU_PE_SAMPLES}/amd64_pe32.exe
  --machine 0x8664 --characteristics 0x0022 --magic 0x10B ${client_sections})
qolu_pefile_check(symbols ${QOLU_PE_SAMPLES}/symbols.exe
  --machine 0x8664 --characteristics 0x0022 --magic 0x20B --symbols 3 ${client_sections})
