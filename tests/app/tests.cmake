# Start-up test: the real program under a virtual X server starts, shows its
# window and quits cleanly on the test-only quit trigger. The virtual X
# server is required (scripts/deps.sh installs it): without it these checks
# would silently not exist.
find_program(XVFB_RUN xvfb-run REQUIRED)
add_test(NAME startup_xvfb
  COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:prognovik>)
set_tests_properties(startup_xvfb PROPERTIES TIMEOUT 60
  ENVIRONMENT "PROGNOVIK_QUIT_AFTER_MS=1500;QT_QPA_PLATFORM=xcb;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

# The program opens a base someone else prepared, from a throwaway home: its
# hidden files touch nothing outside the base's folder.
add_test(NAME startup_prepared_base_xvfb
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/startup/prepared_base.py $<TARGET_FILE:prognovik> ${XVFB_RUN})
set_tests_properties(startup_prepared_base_xvfb PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

# Every page of the main window (with a base open) and every dialog, in
# both languages, pictured under a virtual X server of a small laptop's
# size; the pictures are kept in the build tree under screenshots/.
add_test(NAME screenshot_xvfb
  COMMAND ${XVFB_RUN} -a -s "-screen 0 1366x768x24" $<TARGET_FILE:prognovik>)
set_tests_properties(screenshot_xvfb PROPERTIES TIMEOUT 120
  ENVIRONMENT "PROGNOVIK_OPEN_BASE=$<TARGET_FILE_DIR:prognovik>/Database/sportloto649.pgv;PROGNOVIK_SCREENSHOTS=${CMAKE_BINARY_DIR}/screenshots;QT_QPA_PLATFORM=xcb;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
