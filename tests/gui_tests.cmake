# Tests of the window program.
#
# The dialogs and the process's end as scripted fakes, in place of
# orrelin_platform_gui's: they define the same headers
# (orrelin_platform_gui_api), and the tests script their answers
# (screen/fake_platform.h). They live with the tests that script them.
add_library(orrelin_platform_fakes OBJECT screen/fake_platform.cpp)
target_include_directories(orrelin_platform_fakes PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(orrelin_platform_fakes PUBLIC orrelin_platform_gui_api PRIVATE orrelin_warnings)

# Headless screen tests: the screen built against Dear ImGui with its test
# hooks (orrelin_app_testing), the fakes for the dialogs and the process's
# end, no window and no GPU.
add_executable(screen_test
  screen/harness.cpp
  screen/status_line_test.cpp
  screen/title_about_test.cpp
  screen/key_mode_test.cpp
  screen/key_memory_test.cpp
  screen/panels_test.cpp
  screen/layout_test.cpp
  screen/glyphs_test.cpp
  screen/focus_test.cpp
  screen/looks_test.cpp
  screen/drop_test.cpp
  screen/minimum_size_test.cpp)
# The panels' tests also call the window's hide (vault/app_adapters.h) themselves.
target_link_libraries(screen_test PRIVATE orrelin_app_testing orrelin_platform_fakes orrelin_test_support GTest::gtest_main
                                          orrelin_vault_adapters orrelin_warnings)
# Cases are named by their tables' name fields, not by printed values.
gtest_discover_tests(screen_test NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                     PROPERTIES TIMEOUT 300 ENVIRONMENT "${ORRELIN_LEAK_SUPPRESSIONS}")

# Real-window tests of the shipped program under a private Xvfb, driven with
# xdotool (scripts/setup installs Xvfb, xdotool, x11-utils and ImageMagick).
# Item places come from the same layout drawn headlessly.
if(NOT WIN32)
  find_package(X11 REQUIRED)
  add_executable(window_test window/x_session.cpp window/xdnd_source.cpp window/window_test.cpp
                             window/file_dialogs_test.cpp screen/harness.cpp)
  target_link_libraries(window_test PRIVATE orrelin_app_testing orrelin_platform_fakes orrelin_vault_adapters
                                            orrelin_test_support X11::X11 X11::Xtst GTest::gtest_main orrelin_warnings)
  if(ORRELIN_SANITIZE)
    target_compile_definitions(window_test PRIVATE ORRELIN_SANITIZED)
  endif()
  # Tells the tests which context the shell gets under each OpenGL version.
  find_package(glfw3 3.3 REQUIRED)
  find_package(OpenGL REQUIRED)
  add_executable(gl_probe window/gl_probe.cpp)
  target_link_libraries(gl_probe PRIVATE glfw OpenGL::GL orrelin_warnings)
  # Tells the tests where the keyboard focus is in the program's GTK dialogs.
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  add_library(focus_report MODULE window/focus_report.c)
  target_link_libraries(focus_report PRIVATE PkgConfig::GTK3)
  set_target_properties(focus_report PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_dependencies(window_test Orrelin gl_probe focus_report)
  # The real windows run one at a time, beside no other test: a GTK dialog
  # on a machine busy with the sanitizer build's heavier tests has been seen
  # to miss the keys xdotool sends it. They carry the label "window", by
  # which they run alone: ctest -L window.
  gtest_discover_tests(window_test NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE
                       LABELS window)
endif()
