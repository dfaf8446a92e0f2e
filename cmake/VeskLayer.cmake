# vesk_library_headers(<target> <folder>)
# Publishes the headers of <folder> (relative to the source root) to the target's
# consumers under the folder's own name, so that they are included as
# "<folder>/header.h". Each library gets an include root of its own that holds only
# its folder: a file can include a library's headers only when its target links
# that library, and a PRIVATE link keeps the headers from the layers above.
function(vesk_library_headers target folder)
  set(stage ${CMAKE_BINARY_DIR}/include/${target})
  set(link ${stage}/${folder})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${link})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${stage})
endfunction()
