# Writes the build identity source (release, build time, source revision) to OUTPUT.
# Run as a script at every build; the file is rewritten only when its text changes, so a build that
# changes nothing else recompiles one small file.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -P QvBuildIdentity.cmake

file(STRINGS "${SOURCE_DIR}/VERSION" release LIMIT_COUNT 1)
string(STRIP "${release}" release)
if(NOT release MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "VERSION must hold year.month.number, not '${release}'")
endif()

find_package(Git QUIET)
set(describe "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} describe --tags --long --match "v[0-9]*"
    OUTPUT_VARIABLE describe OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE describe_failed)
  if(describe_failed)
    set(describe "")
  endif()
endif()

if(describe STREQUAL "")
  # No release tag (a fresh clone, a shallow checkout or no git at all): count every commit.
  set(count 0)
  set(hash unknown)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-list --count HEAD
      OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND out MATCHES "^[0-9]+$")
      set(count ${out})
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short HEAD
      OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed AND out MATCHES "^[0-9a-f]+$")
      set(hash ${out})
    endif()
  endif()
  set(describe "v${release}-${count}-g${hash}")
endif()
if(NOT describe MATCHES "^[A-Za-z0-9._+-]+$")
  message(FATAL_ERROR "unexpected revision description '${describe}'")
endif()

string(TIMESTAMP build_date "%Y-%m-%dT%H:%M:%SZ" UTC)

set(text "// Generated at build time by cmake/QvBuildIdentity.cmake; do not edit.
#include \"foundation/project/build_identity.h\"

namespace qv::project {
extern const std::string_view Version = \"${release}\";
extern const std::string_view BuildDate = \"${build_date}\";
extern const std::string_view Build = \"${describe}\";
}  // namespace qv::project
")

include(${CMAKE_CURRENT_LIST_DIR}/QvWriteIfChanged.cmake)
qv_write_if_changed("${OUTPUT}" "${text}")
