# Removes files from the staged package that no source produces any more (a renamed or deleted
# image would otherwise linger in the stage and hide a broken reference).
#   cmake -DSTAGE=<dir> -DLIST=<file with one staged path per line, relative to STAGE> -P prune_stage.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${LIST} wanted)
file(GLOB_RECURSE present RELATIVE ${STAGE} ${STAGE}/*)
foreach(rel IN LISTS present)
  if(NOT rel IN_LIST wanted)
    file(REMOVE ${STAGE}/${rel})
    message(STATUS "Removed stale ${rel}")
  endif()
endforeach()
