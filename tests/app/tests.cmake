# Start-up test: the real program under a virtual X server starts, shows its
# window and quits cleanly on the test-only quit trigger.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_test(NAME startup_xvfb
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:prognovik>)
  set_tests_properties(startup_xvfb PROPERTIES TIMEOUT 60
    ENVIRONMENT "PROGNOVIK_QUIT_AFTER_MS=1500;QT_QPA_PLATFORM=xcb;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

  # The main window with a base open, pictured under the virtual X server;
  # the picture is kept in the build tree as screenshots/main.png.
  add_test(NAME screenshot_xvfb
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:prognovik>)
  set_tests_properties(screenshot_xvfb PROPERTIES TIMEOUT 60
    ENVIRONMENT "PROGNOVIK_OPEN_BASE=$<TARGET_FILE_DIR:prognovik>/Database/sportloto649.pgv;PROGNOVIK_SCREENSHOT=${CMAKE_BINARY_DIR}/screenshots/main.png;QT_QPA_PLATFORM=xcb;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
endif()
