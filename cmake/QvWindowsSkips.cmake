# The unit tests that the Windows build leaves out, read from tests/windows_unit_skips.txt. A line there is
# NAME REASON; NAME is a test file (its path from the source root: the file is not built for Windows) or a
# test as GoogleTest names it, Suite.Test, where `*` stands for any run of characters (the test is built
# and discovered, and ctest shows it as not run, disabled). A line without a reason is refused.
set(QV_WINDOWS_UNIT_SKIPS ${PROJECT_SOURCE_DIR}/tests/windows_unit_skips.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QV_WINDOWS_UNIT_SKIPS})

file(STRINGS ${QV_WINDOWS_UNIT_SKIPS} qv_skip_lines REGEX "^[^# \t]")
set(QV_WINDOWS_UNBUILT_TESTS)
set(qv_skip_patterns)
foreach(line IN LISTS qv_skip_lines)
  if(NOT line MATCHES "^([^ \t]+)[ \t]+([^ \t].*)$")
    message(FATAL_ERROR "${QV_WINDOWS_UNIT_SKIPS}: '${line}' gives no reason")
  endif()
  set(skip_name "${CMAKE_MATCH_1}")
  if(skip_name MATCHES "\\.cpp$")
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${skip_name})
      message(FATAL_ERROR "${QV_WINDOWS_UNIT_SKIPS}: no file ${skip_name}")
    endif()
    list(APPEND QV_WINDOWS_UNBUILT_TESTS ${PROJECT_SOURCE_DIR}/${skip_name})
  else()
    string(REGEX REPLACE "([.+?^$()|\\\\])" "\\\\\\1" pattern "${skip_name}")
    string(REPLACE "*" ".*" pattern "${pattern}")
    list(APPEND qv_skip_patterns "^${pattern}$")
  endif()
endforeach()

# Run by ctest after a test binary's tests are discovered: the listed ones among them are disabled.
set(QV_WINDOWS_SKIP_SCRIPT ${PROJECT_BINARY_DIR}/windows_unit_skips.cmake)
file(WRITE ${QV_WINDOWS_SKIP_SCRIPT} "set(qv_skip_patterns [==[${qv_skip_patterns}]==])
foreach(qv_test IN LISTS qv_discovered)
  foreach(qv_pattern IN LISTS qv_skip_patterns)
    if(qv_test MATCHES \"\${qv_pattern}\")
      set_tests_properties(\"\${qv_test}\" PROPERTIES DISABLED TRUE)
      break()
    endif()
  endforeach()
endforeach()
")

# qv_windows_skips(TARGET): disables the listed tests among those discovered in TARGET.
function(qv_windows_skips target)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_windows_skips.cmake)
  file(WRITE ${include_file} "set(qv_discovered \"\${${target}_TESTS}\")\ninclude(${QV_WINDOWS_SKIP_SCRIPT})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# Every test binary of the Windows build, for scripts/windows-build to build beside quvo.
add_custom_target(qv_unit_tests)
