# Extra tests of the table engine: helper programs and scripts that check our
# files against Debian's independent DBF readers.

# Test xbase_<name>: the helper program interop/<name>.cpp, run by the script
# interop/check_<name>.py, which reads what it writes with Debian's readers.
# LIBS: libraries beside the engine; ENV: variables beside the sanitizers'.
function(xbase_interop_test name timeout)
  cmake_parse_arguments(ARG "" "" "LIBS;ENV" ${ARGN})
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/interop)
  add_executable(${name} ${dir}/${name}.cpp)
  target_link_libraries(${name} PRIVATE prognovik_xbase ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  prognovik_warnings(${name})
  add_test(NAME xbase_${name} COMMAND /usr/bin/python3 ${dir}/check_${name}.py $<TARGET_FILE:${name}>)
  list(APPEND ARG_ENV "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp"
       "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set_tests_properties(xbase_${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "${ARG_ENV}")
endfunction()

# Tables and memos written by the engine, read by python3-dbf, python3-dbfread,
# dbf_dump and pgdbf; tables python3-dbf writes, read by the engine.
xbase_interop_test(dbf_interop 120)

# New tables written by the builders (empty and filled through the field
# layer) read by the same readers; binary fields of version 0x30 tables
# exchanged with python3-dbf.
xbase_interop_test(build_interop 120)

# NTX and CDX files written by the engine (built, then kept up to date through
# random edits checked by our verifier) read by XBase::Index, and the table
# walked in their order by XBase.
xbase_interop_test(index_interop 300)

# Two processes appending and editing one table with a CDX and an NTX file
# through the table handler under record locks while a third reads it in
# index order; the table and its orders checked by our verifier and by
# XBase::Index.
xbase_interop_test(handler_share 300)

# A table created, browsed, edited, appended to and deleted from through the
# DBF data set and the grid model, read by python3-dbf and dbfread.
xbase_interop_test(dataset_interop 120 LIBS prognovik_platform_qt ENV QT_QPA_PLATFORM=offscreen)

# A process killed inside Reindex, TagAdd or TagDelete at the rebuild's first
# writes and at random ones, on NDX, NTX, MDX and CDX files held alone and
# shared; every case opened again and checked by our verifier and by
# XBase::Index, then re-indexed and checked again.
xbase_interop_test(reindex_kill 300)

# Record writes the disk fails (a refused write, a file-size limit) on every
# index format and memo kind, each left as it ends and as the write made
# again ends, read by python3-dbfread, dbf_dump and XBase::Index.
xbase_interop_test(disk_failure_interop 120)
