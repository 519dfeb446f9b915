# The font tool's tests, only where the tool is built (it needs FreeType).
if(TARGET zintrova-font)
  add_executable(font_tool_test ${CMAKE_CURRENT_LIST_DIR}/font_tool_test.cpp)
  target_link_libraries(font_tool_test PRIVATE test_support GTest::gtest_main)
  target_compile_definitions(font_tool_test PRIVATE ZINTROVA_FONT_TOOL="$<TARGET_FILE:zintrova-font>"
                                                    ZINTROVA_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
  add_dependencies(font_tool_test zintrova-font)
  gtest_discover_tests(font_tool_test DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
endif()
