# Fails when a source or header of the project includes a file by a path that
# climbs out of its folder ("../"): modules reach each other only through the
# include folders of their declared dependencies (tarvex_core_module).
file(GLOB_RECURSE files
  ${TARVEX_ROOT}/src/*.h ${TARVEX_ROOT}/src/*.cpp
  ${TARVEX_ROOT}/tools/*.h ${TARVEX_ROOT}/tools/*.cpp
  ${TARVEX_ROOT}/tests/*.h ${TARVEX_ROOT}/tests/*.cpp
  ${TARVEX_ROOT}/fuzz/*.h ${TARVEX_ROOT}/fuzz/*.cpp
  ${TARVEX_ROOT}/bench/*.h ${TARVEX_ROOT}/bench/*.cpp)
set(found "")
foreach(f ${files})
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  foreach(line ${lines})
    file(RELATIVE_PATH shown ${TARVEX_ROOT} ${f})
    string(APPEND found "\n  ${shown}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that climb out of their folder (name the module instead):${found}")
endif()
