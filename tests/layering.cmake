# cmake -DSOURCE_DIR=<top of the tree> -P layering.cmake
# Every #include "folder/header.h" in a library's or tool's folder must name a
# folder at or below it in the layering, and another folder's internal.h never:
#   viewer on display, text, draw, mapdata; display on platform and draw;
#   text on draw and mapdata; draw, mapdata and platform on runtime only;
#   tools on any library. Among the libraries only display/ uses platform/;
#   the tools may, as zintrova-shot does: it starts the headless back end and
#   writes its capture through platform/headless.h.
# Only platform/ includes a window system's headers (SDL, X11, xcb, Wayland,
# OpenGL and its kin), in any folder of the tree, tests and benchmarks too.
cmake_minimum_required(VERSION 3.25)

set(below_runtime runtime)
set(below_platform platform runtime)
set(below_draw draw runtime)
set(below_mapdata mapdata runtime)
set(below_text text draw mapdata runtime)
set(below_display display platform draw runtime)
set(below_viewer viewer display text draw mapdata runtime)
set(below_tools tools viewer display text draw mapdata platform runtime)
set(window_system "^(SDL|X11/|xcb/|wayland|GL/|GLES|EGL/|KHR/|vulkan/)")

set(wrong "")
foreach(folder runtime platform draw mapdata text display viewer tools tests bench fuzz)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h)
  foreach(file ${files})
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      set(included "")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"]")
        set(included ${CMAKE_MATCH_1})
      endif()
      if(included MATCHES "${window_system}")
        if(NOT folder STREQUAL platform)
          list(APPEND wrong "${file}: ${included} is the window system's: only platform/ includes it")
        endif()
      elseif(NOT DEFINED below_${folder})
        # Tests, benchmarks and fuzz targets may include any library.
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
        set(header ${CMAKE_MATCH_1})
        if(NOT header MATCHES "^([a-z_]+)/")
          list(APPEND wrong "${file}: \"${header}\" is not named by its folder")
        elseif(NOT CMAKE_MATCH_1 IN_LIST below_${folder})
          list(APPEND wrong "${file}: \"${header}\" is above ${folder}/")
        elseif(header MATCHES "/internal\\.h$" AND NOT header MATCHES "^${folder}/")
          list(APPEND wrong "${file}: \"${header}\" is private to its folder")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(wrong)
  list(JOIN wrong "\n" report)
  message(FATAL_ERROR "includes against the layering:\n${report}")
endif()
