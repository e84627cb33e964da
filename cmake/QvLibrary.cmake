# qv_links_threads(OUT target...): whether any of the targets links Threads::Threads, itself or through
# the libraries it links. The tests of a library that can start threads carry the label `threads`, and
# scripts/tsan-test runs those under ThreadSanitizer (the test framework's own link to it does not count).
function(qv_links_threads out)
  set(todo ${ARGN})
  set(seen)
  while(todo)
    list(POP_FRONT todo t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(t STREQUAL "Threads::Threads")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(libs ${t} INTERFACE_LINK_LIBRARIES)
    if(libs)
      list(APPEND todo ${libs})
    endif()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# qv_program(TARGET): what every program of ours carries on Windows, its manifest: UTF-8 as the
# process's code page, so that arguments, the environment and file names reach the C runtime's narrow
# calls (argv, getenv, open) as UTF-8, as on Linux. Nothing elsewhere.
function(qv_program target)
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/utf8.rc)
  endif()
endfunction()

# qv_library(NAME [DEPS lib...]): one static library per subsystem folder.
#
# Every .cpp below the folder is part of the library, except *_test.cpp, which go into one GoogleTest
# binary NAME_test, and except the files of a sub-folder that has a CMakeLists.txt of its own (a
# smaller library of its own). Files are found by glob so adding a unit needs no edit here.
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE sub_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(sub IN LISTS sub_lists)
    get_filename_component(sub_dir ${sub} DIRECTORY)
    list(FILTER all_sources EXCLUDE REGEX "^${sub_dir}/")
  endforeach()
  # A unit with a POSIX and a Windows form keeps each in a file of its own, named *_posix.cpp and
  # *_windows.cpp (their tests likewise); only the one for the target system is built.
  if(WIN32)
    list(FILTER all_sources EXCLUDE REGEX "_posix(_test)?\\.cpp$")
  else()
    list(FILTER all_sources EXCLUDE REGEX "_windows(_test)?\\.cpp$")
  endif()
  if(WIN32 AND QV_WINDOWS_UNBUILT_TESTS)
    list(REMOVE_ITEM all_sources ${QV_WINDOWS_UNBUILT_TESTS})
  endif()
  set(sources)
  set(tests)
  foreach(f IN LISTS all_sources)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND tests ${f})
    else()
      list(APPEND sources ${f})
    endif()
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE qv_warnings)
    if(name IN_LIST QV_CONVERSION_CLEAN)
      target_link_libraries(${name} PRIVATE qv_conversion_warnings)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    if(ARG_DEPS)
      target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
  endif()
  if(QV_TESTS AND tests AND (NOT WIN32 OR name IN_LIST QV_WINDOWS_TESTED))
    add_executable(${name}_test ${tests})
    qv_program(${name}_test)
    # nlohmann's reader serves the tests alone: as the reference the JSON reader is held to, and for the
    # fake server's scripts and logs.
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS} nlohmann_json::nlohmann_json GTest::gmock
                          GTest::gtest_main qv_warnings)
    target_compile_definitions(${name}_test PRIVATE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    qv_links_threads(threaded ${name} ${ARG_TEST_DEPS})
    set(labels)
    if(WIN32)
      # The Windows build's own tests, run under the toolchain's emulator (no thread sanitizer there); a
      # test that hangs there ends at the time limit instead of holding the whole run.
      set(labels LABELS windows TIMEOUT 300)
    elseif(threaded)
      set(labels LABELS threads)
    endif()
    # Listing the tests runs the program before its tests run. The limit only catches a listing that
    # hangs: under wine a program's start alone can take several seconds on a busy machine (wine's
    # services start with the first one), and the sanitizers' start is slow there too, so CMake's own
    # 5 s would fail a test program that is merely waiting for its turn.
    gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${labels})
    if(WIN32)
      qv_windows_skips(${name}_test)
      add_dependencies(qv_unit_tests ${name}_test)
    endif()
  endif()
endfunction()
