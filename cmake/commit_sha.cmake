# Writes the six-character build identifier into OUTPUT, touching it only when it changes.
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
                OUTPUT_VARIABLE sha RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT rc EQUAL 0 OR NOT sha MATCHES "^[0-9a-f]+$")
  set(sha "000000")
endif()
string(SUBSTRING "${sha}" 0 6 short)
set(content "// Generated at build time.\n#include \"config/config.h\"\nnamespace Config {\nconst char CI_COMMIT_SHA[] = \"${short}\";\n}\n")
tw_write_if_changed("${OUTPUT}" "${content}")
