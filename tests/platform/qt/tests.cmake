# The grid model is tested over the in-memory table.
if(TARGET test_platform_qt)
  target_link_libraries(test_platform_qt PRIVATE prognovik_components)
endif()
