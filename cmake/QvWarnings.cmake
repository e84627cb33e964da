# Warning flags shared by every target of the project.
#
# QV_WERROR turns every warning into an error. The test scripts (scripts/test, scripts/tsan-test,
# scripts/fuzz) switch it on, so a change that brings a new warning fails with the compilers of record
# (g++ 12, clang 14 for the fuzz build). It is off by default: a user's build with a newer compiler,
# which warns about things ours does not know yet, must still build.
option(QV_WERROR "Treat compiler warnings as errors (the test scripts turn this on)" OFF)

add_library(qv_warnings INTERFACE)
target_compile_options(qv_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter
                       $<$<BOOL:${QV_WERROR}>:-Werror>)
# g++ 12's optimiser reports a memcpy of 2^63 bytes or more that may overlap (-Wrestrict) inside the
# standard library's own code wherever it inlines a string built from a literal ("[" + text, s = "R"): the
# size it derives for those copies is impossible and no such copy happens, in eight places of ours alike.
# Off for g++ 12 alone, so that other compilers and versions keep the check.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(qv_warnings INTERFACE -Wno-restrict)
endif()

# Implicit conversions that change a value's sign or narrow it, for the libraries whose code is clean of
# them; the others have too many today to fix by hand without burying the real faults among casts.
# qv_library links it into the libraries named here (their own sources, not their tests).
add_library(qv_conversion_warnings INTERFACE)
target_compile_options(qv_conversion_warnings INTERFACE -Wconversion -Wsign-conversion)
set(QV_CONVERSION_CLEAN kinds http config domain s3 runtime store formats client commands)
