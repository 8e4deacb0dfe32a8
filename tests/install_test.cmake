# Installs the build BUILD into the fresh prefix PREFIX and runs the installed velk from there:
#   cmake -DBUILD=... -DPREFIX=... [-DEMULATOR=wine] -P tests/install_test.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
file(GLOB programs "${PREFIX}/bin/*")
if(NOT programs MATCHES "/bin/velk(\\.exe)?$")
  message(FATAL_ERROR "installed into bin: '${programs}', not velk alone")
endif()
if(NOT EXISTS "${PREFIX}/share/doc/velk/README.md")
  message(FATAL_ERROR "no README in ${PREFIX}/share/doc/velk")
endif()
execute_process(COMMAND ${EMULATOR} ${programs} --version
  RESULT_VARIABLE status OUTPUT_VARIABLE version ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT version MATCHES "^velk [0-9.]+ \\(")
  message(FATAL_ERROR "installed velk --version: status ${status}, '${version}'")
endif()
file(REMOVE_RECURSE "${PREFIX}")
