# Dear ImGui, compiled from Debian's source package (scripts/fetch-imgui) with
# our build settings (app/imgui_config.h), and its GLFW and OpenGL backends.
set(ORRELIN_IMGUI_DIR "${PROJECT_SOURCE_DIR}/third_party/imgui" CACHE PATH "Dear ImGui 1.90.1 sources (scripts/fetch-imgui)")
if(NOT EXISTS "${ORRELIN_IMGUI_DIR}/imgui.h")
  message(FATAL_ERROR "Dear ImGui is missing from ${ORRELIN_IMGUI_DIR}: run scripts/setup")
endif()

# The settings header, which imgui.h includes in every file that includes it.
add_library(orrelin_imgui_config INTERFACE)
orrelin_exports(orrelin_imgui_config app/imgui_config.h)
target_compile_definitions(orrelin_imgui_config INTERFACE IMGUI_USER_CONFIG="app/imgui_config.h")

# Two copies: the program's, and one with the test hooks compiled in for the
# headless screen tests. The hooks call functions that only a test defines,
# so the program's copy must not have them; a setting that changes what
# imgui.h declares must be the same in every file of a binary, so the screen
# code is built once against each copy.
function(orrelin_add_imgui name)
  add_library(${name} STATIC
    ${ORRELIN_IMGUI_DIR}/imgui.cpp
    ${ORRELIN_IMGUI_DIR}/imgui_demo.cpp
    ${ORRELIN_IMGUI_DIR}/imgui_draw.cpp
    ${ORRELIN_IMGUI_DIR}/imgui_tables.cpp
    ${ORRELIN_IMGUI_DIR}/imgui_widgets.cpp
    ${ORRELIN_IMGUI_DIR}/misc/cpp/imgui_stdlib.cpp)
  target_include_directories(${name} SYSTEM PUBLIC ${ORRELIN_IMGUI_DIR})
  target_link_libraries(${name} PUBLIC orrelin_imgui_config PRIVATE orrelin_hardening)
  target_compile_definitions(${name} PUBLIC ${ARGN})
endfunction()

orrelin_add_imgui(orrelin_imgui)
if(ORRELIN_TESTS)
  orrelin_add_imgui(orrelin_imgui_testing ORRELIN_IMGUI_TEST_HOOKS)
endif()

find_package(glfw3 3.3 REQUIRED)
find_package(OpenGL REQUIRED)
# The backends the window shell draws with: GLFW, and OpenGL 3 or, on a
# legacy context, OpenGL 2.
add_library(orrelin_imgui_backends STATIC
  ${ORRELIN_IMGUI_DIR}/backends/imgui_impl_glfw.cpp
  ${ORRELIN_IMGUI_DIR}/backends/imgui_impl_opengl2.cpp
  ${ORRELIN_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_link_libraries(orrelin_imgui_backends PUBLIC orrelin_imgui glfw OpenGL::GL ${CMAKE_DL_LIBS} PRIVATE orrelin_hardening)
