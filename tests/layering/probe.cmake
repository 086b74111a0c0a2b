# Compiles SOURCE with the include folders in INCLUDES (separated by "|") and prints what the
# compiler said; the test's pass expression decides whether that is a success.
string(REPLACE "|" ";" dirs "${INCLUDES}")
list(TRANSFORM dirs PREPEND "-I")
execute_process(
  COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${dirs} ${SOURCE}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)
message("${out}")
if(rc EQUAL 0)
  message("probe compiled")
else()
  message("probe did not compile")
endif()
