# The win32 and dos sub-builds, driven from the host build.
include(ExternalProject)

set(TARVEX_WIN32_DIR ${CMAKE_BINARY_DIR}/win32)
set(TARVEX_DOS_DIR ${CMAKE_BINARY_DIR}/dos)

# A win32 tree configured before the toolchain chose the posix thread model
# keeps its old compiler (and builds no Wine unit tests): configure it afresh.
file(GLOB win32_compiler_files ${TARVEX_WIN32_DIR}/CMakeFiles/*/CMakeCXXCompiler.cmake)
if(win32_compiler_files)
  list(GET win32_compiler_files 0 win32_compiler_file)
  file(STRINGS ${win32_compiler_file} win32_compiler REGEX "^set\\(CMAKE_CXX_COMPILER \"")
  if(win32_compiler AND NOT win32_compiler MATCHES "-posix\"\\)$")
    message(STATUS "win32 build: configuring afresh for the posix thread model")
    file(REMOVE_RECURSE ${TARVEX_WIN32_DIR}/CMakeCache.txt ${TARVEX_WIN32_DIR}/CMakeFiles
         ${CMAKE_BINARY_DIR}/win32_build-prefix/src/win32_build-stamp)
  endif()
endif()

# Host tools that the sub-builds use are listed in this property by their modules
# (for instance the MZ header writer for the dos build).
get_property(dos_tool_deps GLOBAL PROPERTY TARVEX_DOS_TOOL_DEPS)
get_property(dos_tool_args GLOBAL PROPERTY TARVEX_DOS_TOOL_ARGS)

set(finish_deps)
if(EXISTS ${TARVEX_ROOT}/dos/CMakeLists.txt)
  ExternalProject_Add(dos_build
    SOURCE_DIR ${TARVEX_ROOT}/dos
    BINARY_DIR ${TARVEX_DOS_DIR}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${TARVEX_ROOT}/cmake/dos-tiny.cmake
               -DTARVEX_ROOT=${TARVEX_ROOT} -DTARVEX_OUT=${TARVEX_OUT} ${dos_tool_args}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    STEP_TARGETS configure
    DEPENDS ${dos_tool_deps})
  list(APPEND finish_deps dos_build)
endif()

ExternalProject_Add(win32_build
  SOURCE_DIR ${TARVEX_ROOT}
  BINARY_DIR ${TARVEX_WIN32_DIR}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${TARVEX_ROOT}/cmake/mingw-i686.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
             -DTARVEX_OUT=${TARVEX_OUT}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  STEP_TARGETS configure)

# The fuzz targets: the same sources built by clang with the sanitizers. The
# sub-build lists a short run of each target as a test in a file of its own.
set(TARVEX_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(fuzz_build
  SOURCE_DIR ${TARVEX_ROOT}
  BINARY_DIR ${TARVEX_FUZZ_DIR}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DTARVEX_FUZZ=ON -DTARVEX_OUT=${TARVEX_OUT}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# redtool again with only the calls POSIX defines (what macOS and the BSDs
# would build), in its own output folder with a copy of the loader beside it,
# where redtool looks for it: the redtool tier runs against it too.
set(TARVEX_PLAIN_DIR ${CMAKE_BINARY_DIR}/plain)
set(TARVEX_PLAIN_OUT ${TARVEX_PLAIN_DIR}/out)
ExternalProject_Add(plain_build
  SOURCE_DIR ${TARVEX_ROOT}
  BINARY_DIR ${TARVEX_PLAIN_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DTARVEX_PLAIN_POSIX=ON
             -DTARVEX_OUT=${TARVEX_PLAIN_OUT}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target redtool tarvex
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# The finished loader in TARVEX_OUT: the linked file with our DOS stub in
# place of the linker's (tools/stubmerge).
set(finish_commands
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVEX_OUT}
  COMMAND stubmerge ${TARVEX_DOS_DIR}/STUB.EXE ${TARVEX_WIN32_DIR}/loader/TARVEX.EXE
          ${TARVEX_OUT}/TARVEX.EXE)
add_custom_target(finish_loader ALL
  ${finish_commands}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVEX_PLAIN_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy ${TARVEX_OUT}/TARVEX.EXE ${TARVEX_PLAIN_OUT}/TARVEX.EXE
  DEPENDS win32_build plain_build ${finish_deps}
  COMMENT "Finishing TARVEX.EXE")

# What scripts/demo runs and nothing more (no test, benchmark, fuzz target or
# other build): redtool, the finished loader (the stub from the dos build, the
# loader from the win32 build) and the demo engine. Not part of "all".
add_custom_target(demo_parts
  COMMAND ${CMAKE_COMMAND} --build ${TARVEX_DOS_DIR} --target stub
  COMMAND ${CMAKE_COMMAND} --build ${TARVEX_WIN32_DIR} --target tarvex_loader demo_engine
  ${finish_commands}
  DEPENDS redtool stubmerge dos_build-configure win32_build-configure
  USES_TERMINAL
  COMMENT "Building what the demo runs")

# The win32 build lists its tests (run under Wine) in a file of its own; ctest
# reads it together with the host's tests.
set(win32_tests ${TARVEX_WIN32_DIR}/host_tests.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/include_win32_tests.cmake
  "if(EXISTS \"${win32_tests}\")\n  include(\"${win32_tests}\")\nendif()\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY
  TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/include_win32_tests.cmake)
set(fuzz_tests ${TARVEX_FUZZ_DIR}/host_tests.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/include_fuzz_tests.cmake
  "if(EXISTS \"${fuzz_tests}\")\n  include(\"${fuzz_tests}\")\nendif()\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY
  TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/include_fuzz_tests.cmake)
