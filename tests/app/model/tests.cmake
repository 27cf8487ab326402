# A text base saved as .vdr through the base commands: its option files and
# DBF tables read by Debian's independent readers (python3-dbf, dbf_dump)
# and by the program again.
add_executable(vdr_interop ${CMAKE_CURRENT_LIST_DIR}/interop/vdr_interop.cpp)
target_link_libraries(vdr_interop PRIVATE prognovik_app_model)
prognovik_warnings(vdr_interop)
add_test(NAME app_vdr_interop
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/interop/check_vdr_interop.py $<TARGET_FILE:vdr_interop>)
set_tests_properties(app_vdr_interop PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
