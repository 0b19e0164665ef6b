# An exercise's program: its answer (docs/exercises/NAME.patch) applied to
# src/main.cpp as committed, by patch as strict as git apply (no fuzz, no
# rejects kept). An answer that does not apply stops the build, naming its
# hunks and the command that mends it.
#   cmake -DPATCH=PROGRAM -DANSWER=PATCH -DSOURCE=FILE -DOUT=FILE -P answer.cmake
cmake_minimum_required(VERSION 3.16)
execute_process(
  COMMAND ${PATCH} --batch --fuzz=0 --reject-file=- --output=${OUT}.new --input=${ANSWER} ${SOURCE}
  OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT}.new)
  string(REGEX MATCHALL "Hunk #[0-9]+ FAILED at [0-9]+" hunks "${said}")
  list(JOIN hunks ", " hunks)
  message(FATAL_ERROR "${ANSWER} does not apply to src/main.cpp as committed (${hunks}). "
    "Once the change to src/main.cpp is committed, docs/exercises/refresh.sh mends the answers "
    "by a merge, or names the lines where the program and an answer changed the same code. "
    "patch said:\n${said}")
endif()
file(RENAME ${OUT}.new ${OUT})
