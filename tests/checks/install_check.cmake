# Installs the build into a fresh prefix and checks what lands where.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected "bin/color-and-shading;share/applications/color-and-shading.desktop")
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()
execute_process(COMMAND test -x "${PREFIX}/bin/color-and-shading" RESULT_VARIABLE notExecutable)
if(notExecutable)
  message(FATAL_ERROR "the installed program is not executable")
endif()
file(REMOVE_RECURSE "${PREFIX}")
