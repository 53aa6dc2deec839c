# cmake -DDIR=BUILD -P coverage_reset.cmake: removes the coverage counts
# (*.gcda) under BUILD, so that a summary counts the next runs alone.
file(GLOB_RECURSE counts "${DIR}/*.gcda")
if(counts)
  file(REMOVE ${counts})
endif()
