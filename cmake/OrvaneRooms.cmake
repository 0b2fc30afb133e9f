# Rooms: each folder group of the engine is its own static library whose
# include path holds only itself and the rooms it may use, so an include across
# the map of ARCHITECTURE.md fails to compile instead of waiting for a review.
#
# Sources include headers by their room path ("core/object.h",
# "drivers/opengl/openglcontext.h"). A room's include root is a folder in the
# build tree holding links to just its own source folders under those names;
# putting classes/ or the project root on a path would expose every room.
#
# orvane_room(<name>
#   FOLDERS <include path>=<source folder> ...   the room's folders
#   PUBLIC <room or library> ...                 usable by the room and by whoever uses it
#   PRIVATE <room or library> ...                usable by the room's sources only
#   INCLUDES <folder> ...                        extra include folders (generated files)
#   [EXECUTABLE <target>])                       the room is a program rather than a library

set(ORVANE_ROOM_ROOTS ${CMAKE_BINARY_DIR}/rooms)

# Makes the include root of a room: links to its folders under their include
# paths. Sets <outvar> to the root and <outvar>_SOURCES to the folders' sources.
function(orvane_room_root name outvar)
  set(root ${ORVANE_ROOM_ROOTS}/${name})
  set(sources)
  foreach(entry ${ARGN})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 includepath)
    list(GET pair 1 folder)
    get_filename_component(parent ${root}/${includepath} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    # Relative, so the tree reads the same from any clone (the compiler cache
    # keys on what it reads).
    file(RELATIVE_PATH target ${parent} ${CMAKE_SOURCE_DIR}/${folder})
    file(CREATE_LINK ${target} ${root}/${includepath} SYMBOLIC)
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  set(${outvar} ${root} PARENT_SCOPE)
  set(${outvar}_SOURCES ${sources} PARENT_SCOPE)
endfunction()

function(orvane_room name)
  cmake_parse_arguments(ROOM "" "EXECUTABLE" "FOLDERS;PUBLIC;PRIVATE;INCLUDES" ${ARGN})
  orvane_room_root(${name} root ${ROOM_FOLDERS})
  set(sources ${root_SOURCES})
  if(ROOM_EXECUTABLE)
    add_executable(${ROOM_EXECUTABLE} ${sources})
    target_include_directories(${ROOM_EXECUTABLE} PRIVATE ${root} ${ROOM_INCLUDES})
    target_link_libraries(${ROOM_EXECUTABLE} PRIVATE ${ROOM_PUBLIC} ${ROOM_PRIVATE})
    return()
  endif()
  set(target orvane_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${root} ${ROOM_INCLUDES})
    target_link_libraries(${target} PUBLIC ${ROOM_PUBLIC} PRIVATE ${ROOM_PRIVATE})
  else()
    # Headers only (an interface room nothing implements yet).
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root} ${ROOM_INCLUDES})
    target_link_libraries(${target} INTERFACE ${ROOM_PUBLIC})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORVANE_ROOMS ${target})
endfunction()
