# Extra tests of the table engine: helper programs and scripts that check our
# files against Debian's independent DBF readers. Each block stands alone, so
# further entries can be added below.

# Tables and memos written by the engine, read by python3-dbf, python3-dbfread,
# dbf_dump and pgdbf; tables python3-dbf writes, read by the engine.
add_executable(dbf_interop ${CMAKE_CURRENT_LIST_DIR}/interop/dbf_interop.cpp)
target_link_libraries(dbf_interop PRIVATE prognovik_xbase)
target_include_directories(dbf_interop PRIVATE ${PROJECT_SOURCE_DIR}/tests)
prognovik_warnings(dbf_interop)
add_test(NAME xbase_dbf_interop
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/interop/check_dbf_interop.py $<TARGET_FILE:dbf_interop>)
set_tests_properties(xbase_dbf_interop PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# New tables written by the builders (empty and filled through the field
# layer) read by the same readers; binary fields of version 0x30 tables
# exchanged with python3-dbf.
add_executable(build_interop ${CMAKE_CURRENT_LIST_DIR}/interop/build_interop.cpp)
target_link_libraries(build_interop PRIVATE prognovik_xbase)
prognovik_warnings(build_interop)
add_test(NAME xbase_build_interop
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/interop/check_build_interop.py $<TARGET_FILE:build_interop>)
set_tests_properties(xbase_build_interop PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# NTX and CDX files written by the engine (built, then kept up to date through
# random edits checked by our verifier) read by XBase::Index, and the table
# walked in their order by XBase.
add_executable(index_interop ${CMAKE_CURRENT_LIST_DIR}/interop/index_interop.cpp)
target_link_libraries(index_interop PRIVATE prognovik_xbase)
target_include_directories(index_interop PRIVATE ${PROJECT_SOURCE_DIR}/tests)
prognovik_warnings(index_interop)
add_test(NAME xbase_index_interop
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/interop/check_index_interop.py $<TARGET_FILE:index_interop>)
set_tests_properties(xbase_index_interop PROPERTIES TIMEOUT 300
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# Two processes appending and editing one table with a CDX and an NTX file
# through the table handler under record locks while a third reads it in
# index order; the table and its orders checked by our verifier and by
# XBase::Index.
add_executable(handler_share ${CMAKE_CURRENT_LIST_DIR}/interop/handler_share.cpp)
target_link_libraries(handler_share PRIVATE prognovik_xbase)
prognovik_warnings(handler_share)
add_test(NAME xbase_handler_share
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/interop/check_handler_share.py $<TARGET_FILE:handler_share>)
set_tests_properties(xbase_handler_share PROPERTIES TIMEOUT 300
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# A table created, browsed, edited, appended to and deleted from through the
# DBF data set and the grid model, read by python3-dbf and dbfread.
add_executable(dataset_interop ${CMAKE_CURRENT_LIST_DIR}/interop/dataset_interop.cpp)
target_link_libraries(dataset_interop PRIVATE prognovik_xbase prognovik_platform_qt)
prognovik_warnings(dataset_interop)
add_test(NAME xbase_dataset_interop
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/interop/check_dataset_interop.py $<TARGET_FILE:dataset_interop>)
set_tests_properties(xbase_dataset_interop PROPERTIES TIMEOUT 120
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# A process killed inside Reindex at the rebuild's first writes and at random
# ones, on NDX, NTX, MDX and CDX files held alone and shared; every case
# opened again and checked by our verifier and by XBase::Index, then
# re-indexed and checked again.
add_executable(reindex_kill ${CMAKE_CURRENT_LIST_DIR}/interop/reindex_kill.cpp)
target_link_libraries(reindex_kill PRIVATE prognovik_xbase)
target_include_directories(reindex_kill PRIVATE ${PROJECT_SOURCE_DIR}/tests)
prognovik_warnings(reindex_kill)
add_test(NAME xbase_reindex_kill
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/interop/check_reindex_kill.py $<TARGET_FILE:reindex_kill>)
set_tests_properties(xbase_reindex_kill PROPERTIES TIMEOUT 300
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# Record writes the disk fails (a refused write, a file-size limit) on every
# index format and memo kind, each left as it ends and as the write made
# again ends, read by python3-dbfread, dbf_dump and XBase::Index.
add_executable(disk_failure_interop ${CMAKE_CURRENT_LIST_DIR}/interop/disk_failure_interop.cpp)
target_link_libraries(disk_failure_interop PRIVATE prognovik_xbase)
target_include_directories(disk_failure_interop PRIVATE ${PROJECT_SOURCE_DIR}/tests)
prognovik_warnings(disk_failure_interop)
add_test(NAME xbase_disk_failure_interop
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/interop/check_disk_failure_interop.py $<TARGET_FILE:disk_failure_interop>)
set_tests_properties(xbase_disk_failure_interop PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
