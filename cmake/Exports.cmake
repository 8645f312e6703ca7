# Which headers a target's users may include. Every include path is written
# from src/ ("platform/files.h"), so src/ itself can be no target's include
# folder: it would let every user include every header. Instead each target
# gets a folder of its own in the build tree that holds links to the headers
# it exports, under their paths in src/, and that folder is all its users
# see. A target's own sources see its own folders' headers the same way, and
# the exports of what it links: a header of a layer above, or a private one
# of a layer beside, does not compile.

# orrelin_exports(TARGET HEADER...): TARGET's users may include each HEADER
# (a path under src/).
function(orrelin_exports target)
  set(root ${PROJECT_BINARY_DIR}/exports/${target})
  file(REMOVE_RECURSE ${root})  # a header no longer exported goes
  orrelin_link_headers(${root} ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# orrelin_own_headers(TARGET FOLDER...): TARGET's own sources may include
# every header in each FOLDER (paths under src/; not their subfolders, which
# may be targets of their own).
function(orrelin_own_headers target)
  set(headers)
  foreach(folder ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
    list(APPEND headers ${found})
  endforeach()
  set(root ${PROJECT_BINARY_DIR}/own/${target})
  file(REMOVE_RECURSE ${root})
  orrelin_link_headers(${root} ${headers})
  target_include_directories(${target} PRIVATE ${root})
endfunction()

# Links to the headers (paths under src/) under `root`. Compilers name a
# header by the path they found it under, so its own includes are looked up
# beside the link: an exported header exports what it includes.
function(orrelin_link_headers root)
  foreach(header ${ARGN})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${header})
      message(FATAL_ERROR "No header src/${header} to export")
    endif()
    get_filename_component(folder ${root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${header} ${root}/${header} SYMBOLIC COPY_ON_ERROR)
  endforeach()
endfunction()
