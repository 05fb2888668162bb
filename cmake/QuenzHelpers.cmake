# Shared build rules of the suite.

set(QUENZ_CHECK_EXPORTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh)

# quenz_no_undefined(<target>): a shared object must resolve every symbol
# at link time. Not in clang sanitizer builds: clang leaves the sanitizer
# runtime out of shared objects, so their sanitizer symbols stay undefined
# until the program links it.
function(quenz_no_undefined target)
  if(NOT (QUENZ_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()

# quenz_export_library(<target> EXPORTS <file>)
#
# A shared library of the suite exports exactly the names listed in <file>
# (one C symbol per line, '#' starts a comment). Everything else is hidden:
# the compiler hides by default and a linker version script makes the list
# the whole dynamic symbol table. Code compiled in from the static parts
# (logging, base, crypto wrappers) therefore stays private to each library,
# with its own singletons. A CTest test compares `nm -D --defined-only` of
# the built library with the list.
function(quenz_export_library target)
  cmake_parse_arguments(ARG "" "EXPORTS" "" ${ARGN})
  if(NOT ARG_EXPORTS)
    message(FATAL_ERROR "quenz_export_library(${target}) needs EXPORTS <file>")
  endif()
  get_filename_component(list_file ${ARG_EXPORTS} ABSOLUTE)
  file(STRINGS ${list_file} lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      string(APPEND names "    ${line};\n")
    endif()
  endforeach()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  file(WRITE ${map} "{\n  global:\n${names}  local: *;\n};\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  quenz_no_undefined(${target})
  if(QUENZ_BUILD_TESTS)
    add_test(NAME exports.${target}
             COMMAND ${QUENZ_CHECK_EXPORTS_SCRIPT} $<TARGET_FILE:${target}> ${list_file})
    set_tests_properties(exports.${target} PROPERTIES LABELS "exports")
    quenz_sanitizer_test_environment()
  endif()
endfunction()

# quenz_static_part(<target> SOURCES ...) : a static PIC library meant to be
# compiled into several deliverables (never exported from any of them).
# Compiled with hidden visibility, like the libraries it goes into, so that
# its calls bind inside each library and nothing of it can leak into an
# export list.
function(quenz_static_part target)
  add_library(${target} STATIC ${ARGN})
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# libFuzzer programs. A fuzzer sees coverage only in code compiled with its
# instrumentation: over a library as the deliverables build it, it sees its
# own harness and nothing of the code the harness drives. A fuzzer
# therefore links the suite's libraries as copies compiled again with
# coverage instrumentation and AddressSanitizer, made once per build for
# all the fuzzers that link them.
set(QUENZ_FUZZ_COMPILE_OPTIONS -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
set(QUENZ_FUZZ_COVERAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/fuzz_coverage.sh)

# quenz_add_fuzzer(<name> SOURCES ... LIBS ...
#                  [COVERAGE_FLOOR <edges> [RUNS <n>] [CORPUS <dir>...] [FIXTURES <fixture>...]])
#
# The libFuzzer program <name> over SOURCES, linked with LIBS, in which
# each of the suite's libraries stands for its instrumented copy
# <library>_fuzz. A copy has the library's sources, include directories,
# definitions, options and properties, and links the copies of the suite's
# libraries that the library links, so the static parts compiled into a
# shared library are instrumented with it. Outside libraries (imported
# targets) and suite libraries defined later in the configuration are
# linked as they are. Stops the configuration unless the compiler is clang.
#
# With COVERAGE_FLOOR and tests, CTest test fuzz_coverage.<name> (label
# fuzz) runs the fuzzer for RUNS inputs (10000 unless given) from a fixed
# seed over the CORPUS directories, after FIXTURES, and fails when its
# coverage stays below <edges> (fuzz_coverage.sh beside this file): set well
# above what the harness alone reaches and well below what a run reaches.
function(quenz_add_fuzzer name)
  cmake_parse_arguments(ARG "" "COVERAGE_FLOOR;RUNS" "SOURCES;LIBS;CORPUS;FIXTURES" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUENZ_BUILD_FUZZERS needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  _quenz_fuzz_items(libs ${name} ${ARG_LIBS})
  target_link_libraries(${name} PRIVATE ${libs})

  if(QUENZ_BUILD_TESTS AND ARG_COVERAGE_FLOOR)
    if(NOT ARG_RUNS)
      set(ARG_RUNS 10000)
    endif()
    add_test(NAME fuzz_coverage.${name}
             COMMAND bash ${QUENZ_FUZZ_COVERAGE_SCRIPT} $<TARGET_FILE:${name}> ${ARG_COVERAGE_FLOOR} ${ARG_RUNS}
                     ${ARG_CORPUS})
    set_tests_properties(fuzz_coverage.${name} PROPERTIES LABELS fuzz)
    if(ARG_FIXTURES)
      set_tests_properties(fuzz_coverage.${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
    endif()
    quenz_sanitizer_test_environment()
  endif()
endfunction()

# _quenz_fuzz_items(<out_var> <user> <item>...): link items (or sources)
# of <user> with each suite library replaced by its copy, also inside
# $<LINK_ONLY:...> and $<TARGET_OBJECTS:...>. The markers that a link made
# from another directory leaves are dropped: a copy looks its links up in
# its own directory.
function(_quenz_fuzz_items out_var user)
  set(items)
  foreach(item IN LISTS ARGN)
    if(item MATCHES "^::@")
      continue()
    endif()
    if(item MATCHES "^\\$<(LINK_ONLY|TARGET_OBJECTS):([^<>]+)>$")
      set(wrapper ${CMAKE_MATCH_1})
      _quenz_fuzz_item(inner ${user} ${CMAKE_MATCH_2})
      list(APPEND items "$<${wrapper}:${inner}>")
    else()
      _quenz_fuzz_item(inner ${user} "${item}")
      list(APPEND items "${inner}")
    endif()
  endforeach()
  set(${out_var} "${items}" PARENT_SCOPE)
endfunction()

function(_quenz_fuzz_item out_var user item)
  if(TARGET "${item}")
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    get_target_property(imported ${item} IMPORTED)
    get_target_property(type ${item} TYPE)
    if(NOT imported AND type MATCHES "^(STATIC|SHARED|OBJECT|INTERFACE)_LIBRARY$")
      _quenz_fuzz_copy(${item})
      set(item ${item}_fuzz)
    endif()
  elseif(item MATCHES "::" AND NOT item MATCHES "^\\$<")
    # An imported target of a directory that is neither this one nor one
    # above it: not visible here.
    message(FATAL_ERROR "${user} links ${item}, no target in ${CMAKE_CURRENT_SOURCE_DIR}: "
                        "find its package in this directory first")
  endif()
  set(${out_var} "${item}" PARENT_SCOPE)
endfunction()

# _quenz_fuzz_copy(<library>): the instrumented copy <library>_fuzz, once.
# Made in the directory of the fuzzer that first needs it; the library's
# own directory settings come with its target properties (which start from
# them), and its sources' properties are read in its directory.
function(_quenz_fuzz_copy library)
  set(copy ${library}_fuzz)
  if(TARGET ${copy})
    return()
  endif()
  get_target_property(type ${library} TYPE)
  string(REGEX REPLACE "_LIBRARY$" "" kind ${type})
  add_library(${copy} ${kind})
  set(properties
    INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
    INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_FEATURES INTERFACE_LINK_OPTIONS INTERFACE_LINK_DIRECTORIES
    INTERFACE_POSITION_INDEPENDENT_CODE)
  if(NOT kind STREQUAL "INTERFACE")
    list(APPEND properties
      INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES
      LINK_DIRECTORIES LINK_DEPENDS POSITION_INDEPENDENT_CODE
      C_STANDARD C_STANDARD_REQUIRED C_EXTENSIONS CXX_STANDARD CXX_STANDARD_REQUIRED CXX_EXTENSIONS
      C_VISIBILITY_PRESET CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN
      BUILD_RPATH INSTALL_RPATH SKIP_BUILD_RPATH)
  endif()
  foreach(property IN LISTS properties)
    get_property(is_set TARGET ${library} PROPERTY ${property} SET)
    if(is_set)
      get_property(value TARGET ${library} PROPERTY ${property})
      set_property(TARGET ${copy} PROPERTY ${property} "${value}")
    else()
      set_property(TARGET ${copy} PROPERTY ${property})
    endif()
  endforeach()
  get_target_property(links ${library} INTERFACE_LINK_LIBRARIES)
  if(links)
    _quenz_fuzz_items(links ${copy} ${links})
    set_property(TARGET ${copy} PROPERTY INTERFACE_LINK_LIBRARIES "${links}")
  endif()
  if(kind STREQUAL "INTERFACE")
    return()
  endif()

  set_property(TARGET ${copy} APPEND PROPERTY COMPILE_OPTIONS ${QUENZ_FUZZ_COMPILE_OPTIONS})
  # A shared library's objects see <library>_EXPORTS unless it names
  # another symbol.
  get_target_property(symbol ${library} DEFINE_SYMBOL)
  if(NOT symbol)
    set(symbol ${library}_EXPORTS)
  endif()
  set_property(TARGET ${copy} PROPERTY DEFINE_SYMBOL ${symbol})
  get_target_property(links ${library} LINK_LIBRARIES)
  if(links)
    _quenz_fuzz_items(links ${copy} ${links})
    set_property(TARGET ${copy} PROPERTY LINK_LIBRARIES "${links}")
  endif()
  # A shared copy leaves the sanitizer runtime and the coverage callbacks
  # to the fuzzer that loads it (see quenz_no_undefined).
  get_target_property(options ${library} LINK_OPTIONS)
  if(options)
    list(REMOVE_ITEM options "LINKER:--no-undefined")
    set_property(TARGET ${copy} PROPERTY LINK_OPTIONS "${options}")
  else()
    set_property(TARGET ${copy} PROPERTY LINK_OPTIONS)
  endif()
  get_target_property(dependencies ${library} MANUALLY_ADDED_DEPENDENCIES)
  if(dependencies)
    add_dependencies(${copy} ${dependencies})
  endif()

  get_target_property(dir ${library} SOURCE_DIR)
  get_target_property(listed_sources ${library} SOURCES)
  set(sources)
  foreach(source IN LISTS listed_sources)
    if(source MATCHES "^\\$<")
      _quenz_fuzz_items(source ${copy} "${source}")
    else()
      if(NOT IS_ABSOLUTE ${source})
        set(source ${dir}/${source})
      endif()
      foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS INCLUDE_DIRECTORIES)
        get_source_file_property(value ${source} DIRECTORY ${dir} ${property})
        if(value)
          set_source_files_properties(${source} PROPERTIES ${property} "${value}")
        endif()
      endforeach()
    endif()
    list(APPEND sources "${source}")
  endforeach()
  target_sources(${copy} PRIVATE ${sources})
endfunction()

# The bound of the tests' waits: a test waits for each event (a window
# shown, a process ended, a server ready) at most QUENZ_TEST_WAIT seconds,
# read from the environment when it runs (tests/support: x11_steps.sh,
# test_wait.h, test_wait.py), 120 when unset. The CTest time-outs derived
# from it take the value this configuration sees.
if("$ENV{QUENZ_TEST_WAIT}" MATCHES "^[1-9][0-9]*$")
  set(QUENZ_TEST_WAIT_SECONDS $ENV{QUENZ_TEST_WAIT})
else()
  set(QUENZ_TEST_WAIT_SECONDS 120)
endif()

# quenz_x11_test(<test>...): tests that start an X server of their own
# (Xvfb) and drive programs on it. They run one at a time (RESOURCE_LOCK
# xvfb): the README's window examples start theirs with xvfb-run -a, of
# which two started together can take the same display, and one GUI test at
# a time keeps the others' machine free. A failing one keeps its pictures of
# the screen in the build's Testing/screenshots. CTest ends one only after
# five times the wait bound, which no run short of a hang reaches: each of
# their waits gives up by itself first and prints what it saw.
function(quenz_x11_test)
  math(EXPR timeout "5 * ${QUENZ_TEST_WAIT_SECONDS}")
  set_tests_properties(${ARGN} PROPERTIES RESOURCE_LOCK xvfb TIMEOUT ${timeout})
  set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT
               "QUENZ_TEST_SCREENSHOTS=${PROJECT_BINARY_DIR}/Testing/screenshots")
endfunction()

# quenz_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [ENV ...] [LAUNCHER command ...] [TIMEOUT seconds])
function(quenz_add_gtest name)
  if(NOT QUENZ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY;TIMEOUT" "SOURCES;LIBS;LABELS;ENV;FIXTURES;LAUNCHER" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock ${ARG_LIBS})
  # gtest_discover_tests flattens list-valued PROPERTIES, so a second
  # variable would turn into a property name. The environment therefore
  # travels on the command line (cmake -E env), and a test executable takes
  # one label.
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "quenz_add_gtest(${name}): one label per test program")
  endif()
  set(props LABELS "${ARG_LABELS}")
  # The sanitizer build's slowdown (QUENZ_TEST_SLOWDOWN_ENV, set by the top
  # CMakeLists) travels with the rest of the environment.
  if(QUENZ_TEST_SLOWDOWN_ENV)
    list(APPEND ARG_ENV ${QUENZ_TEST_SLOWDOWN_ENV})
  endif()
  # A LAUNCHER runs each test process (and the test listing), given the
  # program and its arguments, inside the environment.
  if(ARG_ENV OR ARG_LAUNCHER)
    set(emulator ${CMAKE_COMMAND} -E env ${ARG_ENV})
    if(ARG_LAUNCHER)
      list(APPEND emulator ${ARG_LAUNCHER})
    endif()
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  endif()
  if(ARG_FIXTURES)
    list(APPEND props FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  # Each test of the program, not the program as a whole. In a sanitizer
  # build the time-out, its own or CTest's 600 s that scripts/test.sh
  # gives, grows by the build's slowdown, as the tests' own limits do.
  if(QUENZ_BUILD_SLOWDOWN GREATER 1)
    if(NOT ARG_TIMEOUT)
      set(ARG_TIMEOUT 600)
    endif()
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${QUENZ_BUILD_SLOWDOWN}")
  endif()
  if(ARG_TIMEOUT)
    list(APPEND props TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(QUENZ_TEST_ENV_MODIFICATION)
    list(APPEND props ENVIRONMENT_MODIFICATION "${QUENZ_TEST_ENV_MODIFICATION}")
  endif()
  quenz_sanitizer_test_environment()
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# quenz_sanitizer_test_environment(): every add_test() test of the current
# directory takes the sanitizer builds' test environment
# (QUENZ_TEST_ENV_MODIFICATION, set by the top CMakeLists) once the
# directory's processing ends, whichever line adds it. quenz_add_gtest calls
# it (its own tests, listed only after the build, carry the environment as a
# property of their own), and so does quenz_export_library; a directory
# with other add_test() tests only calls it itself.
function(quenz_sanitizer_test_environment)
  if(NOT QUENZ_TEST_ENV_MODIFICATION AND NOT QUENZ_TEST_SLOWDOWN_ENV)
    return()
  endif()
  get_property(scheduled DIRECTORY PROPERTY QUENZ_TEST_ENVIRONMENT_SCHEDULED)
  if(NOT scheduled)
    set_property(DIRECTORY PROPERTY QUENZ_TEST_ENVIRONMENT_SCHEDULED TRUE)
    cmake_language(DEFER CALL _quenz_apply_test_environment)
  endif()
endfunction()

function(_quenz_apply_test_environment)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    if(QUENZ_TEST_ENV_MODIFICATION)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "${QUENZ_TEST_ENV_MODIFICATION}")
    endif()
    if(QUENZ_TEST_SLOWDOWN_ENV)
      string(REPLACE "=" "=set:" slowdown "${QUENZ_TEST_SLOWDOWN_ENV}")
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "${slowdown}")
    endif()
  endforeach()
endfunction()

# quenz_check_test_environment(<dir>): at the end of the configure, names
# each directory at or below <dir> whose add_test() tests went without the
# sanitizer builds' test environment.
function(quenz_check_test_environment dir)
  if(NOT QUENZ_TEST_ENV_MODIFICATION AND NOT QUENZ_TEST_SLOWDOWN_ENV)
    return()
  endif()
  get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
  get_property(scheduled DIRECTORY ${dir} PROPERTY QUENZ_TEST_ENVIRONMENT_SCHEDULED)
  if(tests AND NOT scheduled)
    message(AUTHOR_WARNING "${dir}: its tests run without the sanitizer test environment; "
                           "call quenz_sanitizer_test_environment() there")
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quenz_check_test_environment(${subdir})
  endforeach()
endfunction()

# How many times longer a step takes under memcheck than in a bare run, for
# the time limits of the tests it runs: the CPU work of a step (a trust
# store read, a handshake) takes 10 to 50 times longer there, waits on a
# peer or a clock about as long. On a loaded machine a TLS connect that
# reads the system's trust store took 17 s under valgrind, well under a
# second without.
set(QUENZ_VALGRIND_SLOWDOWN 20)

# quenz_valgrind_command(<out_var> [LEAK_KINDS <kinds>] [SUPPRESSIONS <file>...])
#
# The memcheck command line of the suite's memory tests, or empty where
# valgrind is missing and in sanitizer builds (valgrind cannot run a program
# with a sanitizer runtime). It fails (exit 97) on any memory error and on
# leaks of <kinds> (definite unless given), and shows only those leaks.
#
# Threads are scheduled fairly. Valgrind runs one thread at a time under one
# lock, and by default the thread that lets it go may take it straight back:
# readers that loop over a mutex-guarded getter then starve the thread that
# wants to write for as long as they loop (a test of four reading threads
# and one reloading one ran past ten minutes instead of ten seconds).
function(quenz_valgrind_command out_var)
  cmake_parse_arguments(arg "" "LEAK_KINDS" "SUPPRESSIONS" ${ARGN})
  find_program(VALGRIND_PROGRAM valgrind)
  if(NOT VALGRIND_PROGRAM OR QUENZ_SANITIZE)
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  if(NOT arg_LEAK_KINDS)
    set(arg_LEAK_KINDS definite)
  endif()
  set(command ${VALGRIND_PROGRAM} --quiet --error-exitcode=97 --fair-sched=yes --leak-check=full
              --errors-for-leak-kinds=${arg_LEAK_KINDS} --show-leak-kinds=${arg_LEAK_KINDS})
  foreach(file IN LISTS arg_SUPPRESSIONS)
    list(APPEND command --suppressions=${file})
  endforeach()
  set(${out_var} ${command} PARENT_SCOPE)
endfunction()

# quenz_valgrind_test(<test> TARGET <program> [ARGS ...] LABELS ... [ENV ...]
#                     [FIXTURES ...] [TIMEOUT seconds] [LEAK_KINDS <kinds>]
#                     [SUPPRESSIONS <file>...] [SHARDS <n>])
#
# CTest test <test>: <program> with ARGS under quenz_valgrind_command, with
# label "slow" beside LABELS (600 s unless TIMEOUT says). Nothing where that
# command is empty. The program finds QUENZ_TEST_SLOWDOWN in its
# environment, what valgrind costs (QUENZ_VALGRIND_SLOWDOWN), by which its
# own time limits grow (quenz::test::slowdown).
#
# SHARDS n (a GoogleTest program): n tests <test>.1of<n> ... <test>.<n>of<n>
# instead, each running every n-th of the program's tests (GoogleTest's
# own sharding), each with the whole time-out. For the programs that take
# memcheck minutes: on two busy cores a test gets a third of a core or
# less, and one of three minutes of CPU ran into the time-out; in parts
# each stays far from it, and the parts run side by side.
function(quenz_valgrind_test test)
  cmake_parse_arguments(arg "" "TARGET;TIMEOUT;LEAK_KINDS;SHARDS" "ARGS;LABELS;ENV;FIXTURES;SUPPRESSIONS"
                        ${ARGN})
  quenz_valgrind_command(valgrind LEAK_KINDS ${arg_LEAK_KINDS} SUPPRESSIONS ${arg_SUPPRESSIONS})
  if(NOT valgrind)
    return()
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 600)
  endif()
  if(NOT arg_SHARDS)
    set(arg_SHARDS 1)
  endif()
  set(environment ${arg_ENV} QUENZ_TEST_SLOWDOWN=${QUENZ_VALGRIND_SLOWDOWN})
  foreach(shard RANGE 1 ${arg_SHARDS})
    if(arg_SHARDS EQUAL 1)
      set(name ${test})
      set(shard_environment ${environment})
    else()
      set(name ${test}.${shard}of${arg_SHARDS})
      math(EXPR index "${shard} - 1")
      set(shard_environment ${environment} GTEST_TOTAL_SHARDS=${arg_SHARDS} GTEST_SHARD_INDEX=${index})
    endif()
    add_test(NAME ${name} COMMAND ${valgrind} $<TARGET_FILE:${arg_TARGET}> ${arg_ARGS})
    set_tests_properties(${name} PROPERTIES LABELS "${arg_LABELS};slow" TIMEOUT ${arg_TIMEOUT}
                                            ENVIRONMENT "${shard_environment}")
    if(arg_FIXTURES)
      set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${arg_FIXTURES}")
    endif()
  endforeach()
endfunction()
