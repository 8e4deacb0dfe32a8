# Checks that the Windows program EXE carries its version resource: the product name and the
# version VERSION, stored as UTF-16 like every resource string.
#   cmake -DEXE=velk.exe -DVERSION=1.2.3 -P tests/version_resource_test.cmake
# Filtered: the whole file read as text holds bytes that break a CMake list.
file(STRINGS "${EXE}" texts ENCODING UTF-16LE REGEX "^(ProductName|ProductVersion|VELK Fieldpack|[0-9.]+)$")
foreach(expected "ProductName" "VELK Fieldpack" "ProductVersion" "${VERSION}")
  list(FIND texts "${expected}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${EXE} has no resource string '${expected}'")
  endif()
endforeach()
