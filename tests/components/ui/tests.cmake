# Pictures of the library's controls, at the normal scale and at twice it,
# kept in the build tree under screenshots/.
add_executable(controls_gallery ${CMAKE_CURRENT_LIST_DIR}/gallery/gallery.cpp)
target_link_libraries(controls_gallery PRIVATE prognovik_components_ui Qt6::Widgets)
prognovik_warnings(controls_gallery)
add_test(NAME controls_gallery COMMAND controls_gallery ${CMAKE_BINARY_DIR}/screenshots)
add_test(NAME controls_gallery_2x COMMAND controls_gallery ${CMAKE_BINARY_DIR}/screenshots -2x)
set_tests_properties(controls_gallery PROPERTIES TIMEOUT 60 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
set_tests_properties(controls_gallery_2x PROPERTIES TIMEOUT 60
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2")
