# Shared build rules for the project's own targets.

function(prognovik_warnings target)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 at -O3 reports overlapping copies inside std::string's own
  # concatenation that cannot happen; the report comes from the library
  # headers, not from our code.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# prognovik_library(<name> DIR <dir> [RECURSE] [DEPS <targets>...])
# A library made of every .cpp file in <dir>; an interface library while the
# folder holds headers only.
function(prognovik_library name)
  cmake_parse_arguments(A "RECURSE" "DIR" "DEPS" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE _src CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  else()
    file(GLOB _src CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  endif()
  file(GLOB _hdr CONFIGURE_DEPENDS ${A_DIR}/*.h)
  if(_src)
    add_library(${name} STATIC ${_src} ${_hdr})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    prognovik_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# prognovik_test(<name> DIR <dir> DEPS <targets>... [QT] [SHARDS <n>] [LABELS ...])
# One GoogleTest executable from every .cpp file in <dir>. QT tests run on the
# offscreen platform. SHARDS splits each run of a long program into n tests
# of its own (GoogleTest's shards: every test in exactly one), which ctest
# runs side by side.
function(prognovik_test name)
  cmake_parse_arguments(A "QT" "DIR;TIMEOUT;SHARDS" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock)
  if(A_QT)
    target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test prognovik_test_qtmain)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The tests' own code is light to run and heavy to compile (every check a
  # macro): it is optimized less than the code it tests, and GCC keeps only
  # line tables of it, which halves the suite's longest compiles.
  target_compile_options(${name} PRIVATE -O1 $<$<CXX_COMPILER_ID:GNU>:-g1>)
  target_compile_definitions(${name} PRIVATE
    PROGNOVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PROGNOVIK_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
  prognovik_warnings(${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(NOT A_SHARDS)
    set(A_SHARDS 1)
  endif()
  set(_env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
           "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(A_QT)
    list(APPEND _env "QT_QPA_PLATFORM=offscreen")
  endif()
  # The program as it is, then twice more, each time three rounds in a
  # shuffled order under a seed of its own, printed so that a failure can be
  # replayed.
  set(_names)
  foreach(_run "" _shuffled1 _shuffled2)
    if(_run)
      set(_command bash ${PROJECT_SOURCE_DIR}/tests/gtest_shuffled.sh $<TARGET_FILE:${name}> --gtest_brief=1)
    else()
      set(_command ${name} --gtest_brief=1)
    endif()
    if(A_SHARDS GREATER 1)
      math(EXPR _last "${A_SHARDS} - 1")
      foreach(_shard RANGE ${_last})
        add_test(NAME ${name}${_run}_shard${_shard} COMMAND ${_command})
        set_tests_properties(${name}${_run}_shard${_shard} PROPERTIES
          ENVIRONMENT "${_env};GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${_shard}")
        list(APPEND _names ${name}${_run}_shard${_shard})
      endforeach()
    else()
      add_test(NAME ${name}${_run} COMMAND ${_command})
      set_tests_properties(${name}${_run} PROPERTIES ENVIRONMENT "${_env}")
      list(APPEND _names ${name}${_run})
    endif()
  endforeach()
  set_tests_properties(${_names} PROPERTIES TIMEOUT ${A_TIMEOUT})
endfunction()
