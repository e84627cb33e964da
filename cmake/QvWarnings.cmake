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

# Implicit conversions that change a value's sign or narrow it, for the libraries whose code is clean of
# them; the others have too many today to fix by hand without burying the real faults among casts.
# qv_library links it into the libraries named here (their own sources, not their tests).
add_library(qv_conversion_warnings INTERFACE)
target_compile_options(qv_conversion_warnings INTERFACE -Wconversion -Wsign-conversion)
set(QV_CONVERSION_CLEAN kinds http config domain s3 runtime store formats client commands)
