# Shared settings and helpers of all builds.

# The processor the loader's code is generated for (win32 build); the decode
# benchmark builds its 32-bit figure with the same flags.
set(TARVEX_LOADER_CPU_FLAGS -march=i386 -mtune=generic)

# The loader's code: no exceptions, no RTTI. The core is compiled the same way on
# the host so that both builds run the same code.
set(TARVEX_CORE_FLAGS -fno-exceptions -fno-rtti -Wall -Wextra)
if(TARVEX_TARGET STREQUAL "win32")
  # The loader is the first program to reach a user's machine and must stay
  # small: -O2 after the release build's -O3 (whose inlining and unrolling
  # make it a fifth larger); no unwind tables, since nothing of it throws; each
  # function in a section of its own, so that its link leaves out what the
  # loader never calls.
  list(APPEND TARVEX_CORE_FLAGS -O2 -fno-asynchronous-unwind-tables -ffunction-sections)
  # Windows 95 runs on an 80386 and NT 4.0 on a 486, and the loader must start
  # on both: no instruction a 386 lacks (the compiler's default, the Pentium
  # Pro, brings conditional moves, bswap and cmpxchg), scheduled for the
  # processors most users have. tests/pefile checks the finished file.
  list(APPEND TARVEX_CORE_FLAGS ${TARVEX_LOADER_CPU_FLAGS})
endif()

# The fuzz build (a clang sub-build of the host build): every object is
# instrumented for libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
option(TARVEX_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(TARVEX_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# Where the finished programs go (build/out by default; a developer working in a
# build tree of their own points it elsewhere).
set(TARVEX_OUT ${TARVEX_ROOT}/build/out CACHE PATH "Output folder of TARVEX.EXE and redtool")

enable_testing()

# Adds every folder of the calling folder that holds a CMakeLists.txt (a macro,
# so that the folders see the caller's own settings). A folder added later is
# seen by the next build, which configures anew.
macro(tarvex_add_subdirectories)
  file(GLOB _tarvex_children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_tarvex_child ${_tarvex_children})
    if(IS_DIRECTORY ${_tarvex_child} AND EXISTS ${_tarvex_child}/CMakeLists.txt)
      add_subdirectory(${_tarvex_child})
    endif()
  endforeach()
endmacro()

# One core module, one static library: tarvex_core_module(NAME [DEPENDS module...])
# in src/NAME makes tarvex_NAME of the folder's sources. Files named
# *_win32.cpp belong to the win32 build only, *_host.cpp to the host build
# only; everything else is portable.
#
# A module sees the headers of the modules it depends on and no others: each
# module's include folder (<build>/module_include/NAME) holds only a link NAME
# to src/NAME, so "library/records.h" is found only by a module that declares
# library among its dependencies, and an include that points back down the
# layers fails to compile. Every module sees winapi.h (tarvex_winapi).
function(tarvex_core_module name)
  cmake_parse_arguments(M "" "" "DEPENDS" ${ARGN})
  set(target tarvex_${name})
  add_library(${target} STATIC)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(f ${sources})
    if(f MATCHES "_win32\\.cpp$" AND NOT TARVEX_TARGET STREQUAL "win32")
      continue()
    endif()
    if(f MATCHES "_host\\.cpp$" AND NOT TARVEX_TARGET STREQUAL "host")
      continue()
    endif()
    target_sources(${target} PRIVATE ${f})
  endforeach()
  set(include_root ${CMAKE_BINARY_DIR}/module_include/${name})
  file(MAKE_DIRECTORY ${include_root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${include_root})
  target_compile_options(${target} PRIVATE ${TARVEX_CORE_FLAGS})
  target_link_libraries(${target} PUBLIC tarvex_winapi)
  foreach(dep ${M_DEPENDS})
    target_link_libraries(${target} PUBLIC tarvex_${dep})
  endforeach()
  # What uses the core (the loader, redtool, tests, fuzz targets, benchmarks)
  # links tarvex_core and so every module.
  target_link_libraries(tarvex_core INTERFACE ${target})
endfunction()

# Tests of the win32 build run under Wine from the host's ctest. Each call adds
# one test: tarvex_wine_test(NAME name COMMAND target [args...] [LABELS ...]
# [TIMEOUT seconds]). Arguments may use generator expressions.
function(tarvex_wine_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  list(POP_FRONT T_COMMAND exe)
  if(TARGET ${exe})
    set(exe "$<TARGET_FILE:${exe}>")
  endif()
  set(line "add_test(\"win32.${T_NAME}\" \"${TARVEX_ROOT}/scripts/wine-run\" \"${exe}\"")
  foreach(a ${T_COMMAND})
    string(APPEND line " \"${a}\"")
  endforeach()
  string(APPEND line ")\nset_tests_properties(\"win32.${T_NAME}\" PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS \"win32;${T_LABELS}\")\n")
  set_property(GLOBAL APPEND_STRING PROPERTY TARVEX_WINE_TESTS "${line}")
endfunction()

function(tarvex_write_wine_tests)
  get_property(content GLOBAL PROPERTY TARVEX_WINE_TESTS)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/host_tests.cmake CONTENT "${content}")
endfunction()

if(TARVEX_TARGET STREQUAL "win32")
  cmake_language(DEFER DIRECTORY ${TARVEX_ROOT} CALL tarvex_write_wine_tests)
endif()

# Builds the decompressor's sources into target itself with the bit reader's
# other width: a 32-bit buffer, which the loader's 32-bit build uses, on this
# 64-bit host. The target's own copy is linked before tarvex_core, so the
# core's is not used. For the tests that run the decoder at both widths.
function(tarvex_narrow_decoder target)
  file(GLOB sources CONFIGURE_DEPENDS ${TARVEX_ROOT}/src/decompress/*.cpp)
  target_sources(${target} PRIVATE ${sources})
  target_compile_definitions(${target} PRIVATE TARVEX_BIT_WORD_BITS=32)
endfunction()
