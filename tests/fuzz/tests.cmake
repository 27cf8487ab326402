# Fuzz targets of the file readers and the expression compiler (one source
# file each, named after the target, with its seed corpus in corpus/<target>).
#
# Built with clang and the sanitizers they are libFuzzer programs: each test
# fuzzes its target for PROGNOVIK_FUZZ_SECONDS over a scratch corpus in the
# build folder, seeded with the corpus of the repository; scripts/fuzz.sh runs
# them for as long as asked. In any other build they are plain programs that
# run the inputs of the repository corpus once, so every kept input is a
# regression case of the normal suite too.
set(PROGNOVIK_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz test fuzzes its target (libFuzzer builds)")
set(_fuzz_src ${CMAKE_CURRENT_LIST_DIR})
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND PROGNOVIK_SANITIZE)
  set(_fuzz_libfuzzer ON)
else()
  set(_fuzz_libfuzzer OFF)
  add_library(prognovik_fuzz_main STATIC ${_fuzz_src}/StandaloneMain.cpp)
  prognovik_warnings(prognovik_fuzz_main)
endif()

function(prognovik_fuzz name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_executable(${name} ${_fuzz_src}/${name}.cpp ${_fuzz_src}/FuzzSupport.cpp)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_include_directories(${name} PRIVATE ${_fuzz_src})
  prognovik_warnings(${name})
  set(_corpus ${_fuzz_src}/corpus/${name})
  if(_fuzz_libfuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(_work ${CMAKE_BINARY_DIR}/fuzz/${name})
    file(MAKE_DIRECTORY ${_work}/corpus)
    add_test(NAME ${name}
             COMMAND ${name} -max_total_time=${PROGNOVIK_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                     -print_final_stats=1 -artifact_prefix=${_work}/ ${_work}/corpus ${_corpus})
    math(EXPR _timeout "${PROGNOVIK_FUZZ_SECONDS} + 120")
  else()
    target_link_libraries(${name} PRIVATE prognovik_fuzz_main)
    add_test(NAME ${name} COMMAND ${name} ${_corpus})
    set(_timeout 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${_timeout} LABELS fuzz
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endfunction()

prognovik_fuzz(fuzz_ini DEPS prognovik_components)
prognovik_fuzz(fuzz_network DEPS prognovik_neural)
prognovik_fuzz(fuzz_pgv DEPS prognovik_app_model)
prognovik_fuzz(fuzz_language DEPS prognovik_components)
prognovik_fuzz(fuzz_dbf DEPS prognovik_xbase)
prognovik_fuzz(fuzz_expr DEPS prognovik_xbase)
prognovik_fuzz(fuzz_rtf DEPS prognovik_components)
prognovik_fuzz(fuzz_pdb DEPS prognovik_app_model)
prognovik_fuzz(fuzz_ndx_mdx DEPS prognovik_xbase)
prognovik_fuzz(fuzz_vdr DEPS prognovik_app_model)
prognovik_fuzz(fuzz_hidden_files DEPS prognovik_xbase)
