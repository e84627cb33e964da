# Writes the build identity source (release, build time, source revision) to OUTPUT.
# Run as a script at every build. The build time is that of the first build of what the tree now holds:
# while the release, the revision and the uncommitted changes (tracked and untracked files) are those of
# the last stamp, the file is left as it is, so a build that changes nothing builds nothing.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... [-DBINARY_DIR=...] -P QvBuildIdentity.cmake
# BINARY_DIR, the build folder, is left out of the untracked files when it sits in the tree unignored:
# its own outputs change at every build that does something.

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

# What the working tree holds beyond the revision: the diff of tracked files and the untracked files.
set(tree_state "none")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} diff HEAD --no-ext-diff --no-color --binary
    OUTPUT_VARIABLE diff ERROR_QUIET RESULT_VARIABLE diff_failed)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} ls-files --others --exclude-standard
    OUTPUT_VARIABLE untracked OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE untracked_failed)
  if(NOT diff_failed AND NOT untracked_failed)
    set(state "${diff}")
    string(REPLACE "\n" ";" untracked "${untracked}")
    set(build_prefix "")
    if(BINARY_DIR)
      file(RELATIVE_PATH build_prefix "${SOURCE_DIR}" "${BINARY_DIR}")
    endif()
    foreach(f IN LISTS untracked)
      string(FIND "${f}" "${build_prefix}/" in_build)
      if(build_prefix AND in_build EQUAL 0)
        continue()
      endif()
      if(EXISTS "${SOURCE_DIR}/${f}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${f}")
        file(SHA256 "${SOURCE_DIR}/${f}" sum)
        string(APPEND state "untracked ${f} ${sum}\n")
      endif()
    endforeach()
    string(SHA256 tree_state "${state}")
  endif()
endif()

set(stamp_line "// stamped for: ${release} ${describe} ${tree_state}")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
string(FIND "${old}" "${stamp_line}\n" same)
if(NOT same EQUAL -1 AND NOT tree_state STREQUAL "none")
  return()
endif()

string(TIMESTAMP build_date "%Y-%m-%dT%H:%M:%SZ" UTC)

set(text "// Generated at build time by cmake/QvBuildIdentity.cmake; do not edit.
${stamp_line}
#include \"foundation/project/build_identity.h\"

namespace qv::project {
extern const std::string_view Version = \"${release}\";
extern const std::string_view BuildDate = \"${build_date}\";
extern const std::string_view Build = \"${describe}\";
}  // namespace qv::project
")

include(${CMAKE_CURRENT_LIST_DIR}/QvWriteIfChanged.cmake)
qv_write_if_changed("${OUTPUT}" "${text}")
