# The window program: Dear ImGui, the embedded fonts, the screen (app/ and
# screen/), the platform's GUI services and the Orrelin executable.
find_package(glfw3 3.3 REQUIRED)
find_package(OpenGL REQUIRED)
if(NOT WIN32)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
endif()

set(ORRELIN_IMGUI_DIR "${PROJECT_SOURCE_DIR}/third_party/imgui" CACHE PATH "Dear ImGui 1.90.1 sources (scripts/fetch-imgui)")
if(NOT EXISTS "${ORRELIN_IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "Dear ImGui is missing from ${ORRELIN_IMGUI_DIR}: run scripts/setup")
endif()
set(ORRELIN_SANS_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" CACHE FILEPATH "Text font (fonts-dejavu-core)")
set(ORRELIN_EMOJI_FONT "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf" CACHE FILEPATH "Emoji font (fonts-symbola)")

# Dear ImGui, built with our config header (app/imgui_config.h). Two copies:
# the program's, and one with the test hooks compiled in for the headless
# screen tests. The hooks call functions that only a test defines, so the
# program's copy must not have them; a setting that changes what imgui.h
# declares must be the same in every file of a binary, so the screen code is
# built once against each copy.
function(orrelin_add_imgui name)
  add_library(${name} STATIC
    ${ORRELIN_IMGUI_DIR}/imgui.cpp
    ${ORRELIN_IMGUI_DIR}/imgui_demo.cpp
    ${ORRELIN_IMGUI_DIR}/imgui_draw.cpp
    ${ORRELIN_IMGUI_DIR}/imgui_tables.cpp
    ${ORRELIN_IMGUI_DIR}/imgui_widgets.cpp
    ${ORRELIN_IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp)
  target_include_directories(${name} SYSTEM PUBLIC ${ORRELIN_IMGUI_DIR})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${name} PUBLIC IMGUI_USER_CONFIG="app/imgui_config.h" ${ARGN})
endfunction()

orrelin_add_imgui(orrelin_imgui)

# The embedded fonts, made into a C++ file at build time.
set(fonts_cpp ${CMAKE_CURRENT_BINARY_DIR}/embedded_fonts.cpp)
add_custom_command(
  OUTPUT ${fonts_cpp}
  COMMAND ${CMAKE_COMMAND} -DSANS=${ORRELIN_SANS_FONT} -DEMOJI=${ORRELIN_EMOJI_FONT} -DOUT=${fonts_cpp}
          -P ${CMAKE_CURRENT_LIST_DIR}/app/embed_fonts.cmake
  DEPENDS ${ORRELIN_SANS_FONT} ${ORRELIN_EMOJI_FONT} ${CMAKE_CURRENT_LIST_DIR}/app/embed_fonts.cmake
  COMMENT "Embedding the fonts")
add_library(orrelin_fonts STATIC ${fonts_cpp})
target_include_directories(orrelin_fonts PUBLIC ${PROJECT_SOURCE_DIR}/src)

# The screen: everything that draws, built against one copy of Dear ImGui. It
# calls the platform services of file_dialogs.h and process.h, which the
# program and the tests each link in their own way.
set(ORRELIN_SCREEN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/app/create_app.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/look.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/toolkit_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen/text_styles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen/widgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen/title_row.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen/key_and_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen/hide_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen/reveal_panel.cpp)
# The installed fonts the atlas draws other scripts from: fontconfig, or the
# Windows fonts folder read with Dear ImGui's font reader.
if(WIN32)
  set(ORRELIN_SYSTEM_FONTS ${CMAKE_CURRENT_LIST_DIR}/platform/system_fonts_windows.cpp)
  set(ORRELIN_SYSTEM_FONT_LIBS shell32 ole32)
else()
  pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
  set(ORRELIN_SYSTEM_FONTS ${CMAKE_CURRENT_LIST_DIR}/platform/system_fonts_fontconfig.cpp)
  set(ORRELIN_SYSTEM_FONT_LIBS PkgConfig::FONTCONFIG)
endif()
add_library(orrelin_system_fonts STATIC ${ORRELIN_SYSTEM_FONTS})
target_include_directories(orrelin_system_fonts SYSTEM PRIVATE ${ORRELIN_IMGUI_DIR})
target_link_libraries(orrelin_system_fonts PUBLIC orrelin_platform ${ORRELIN_SYSTEM_FONT_LIBS} PRIVATE orrelin_warnings)

function(orrelin_add_screen name imgui)
  add_library(${name} STATIC ${ORRELIN_SCREEN_SOURCES})
  target_link_libraries(${name} PUBLIC ${imgui} orrelin_vault orrelin_fonts orrelin_system_fonts orrelin_version PRIVATE orrelin_warnings)
endfunction()

orrelin_add_screen(orrelin_screen orrelin_imgui)
if(ORRELIN_TESTS)
  # For the headless screen tests (tests/gui_tests.cmake).
  orrelin_add_imgui(orrelin_imgui_testing ORRELIN_IMGUI_TEST_HOOKS)
  orrelin_add_screen(orrelin_screen_testing orrelin_imgui_testing)
endif()

# The platform's GUI services and Dear ImGui's backends: window shell (GLFW,
# OpenGL 3, or OpenGL 2 on a legacy context), file dialogs (GTK 3), process exit.
add_library(orrelin_imgui_backends STATIC
  ${ORRELIN_IMGUI_DIR}/backends/imgui_impl_glfw.cpp
  ${ORRELIN_IMGUI_DIR}/backends/imgui_impl_opengl2.cpp
  ${ORRELIN_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_link_libraries(orrelin_imgui_backends PUBLIC orrelin_imgui glfw OpenGL::GL ${CMAKE_DL_LIBS})

if(WIN32)
  set(ORRELIN_GUI_SERVICES
    ${CMAKE_CURRENT_LIST_DIR}/platform/file_dialogs_windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/process_windows.cpp)
  set(ORRELIN_GUI_SERVICE_LIBS ole32 uuid shell32)
else()
  set(ORRELIN_GUI_SERVICES
    ${CMAKE_CURRENT_LIST_DIR}/platform/file_dialogs_gtk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/platform/process_posix.cpp)
  set(ORRELIN_GUI_SERVICE_LIBS PkgConfig::GTK3)
endif()
add_executable(Orrelin
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/window_glfw.cpp
  ${ORRELIN_GUI_SERVICES})
target_link_libraries(Orrelin PRIVATE orrelin_screen orrelin_imgui_backends ${ORRELIN_GUI_SERVICE_LIBS} orrelin_warnings)
if(WIN32)
  # A GUI-subsystem program (no console window) with its icon and version record.
  set_target_properties(Orrelin PROPERTIES WIN32_EXECUTABLE TRUE)
  target_sources(Orrelin PRIVATE $<TARGET_OBJECTS:orrelin_windows_resources>)
endif()
