# The C and C++ files of the tree that the house checks look at, relative to
# ROOT: every top-level folder except the build folders and hidden ones, and
# no fuzz corpora. Sets HOUSE_SOURCE_FILES, sorted.

file(GLOB top LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*)
set(HOUSE_SOURCE_FILES "")
foreach(t ${top})
  if(NOT IS_DIRECTORY ${ROOT}/${t} OR t MATCHES "^(build.*|\\..*)$")
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE ${ROOT}
       ${ROOT}/${t}/*.h ${ROOT}/${t}/*.hpp ${ROOT}/${t}/*.c ${ROOT}/${t}/*.cc ${ROOT}/${t}/*.cpp ${ROOT}/${t}/*.inl)
  list(APPEND HOUSE_SOURCE_FILES ${found})
endforeach()
list(FILTER HOUSE_SOURCE_FILES EXCLUDE REGEX "_corpus/")
list(SORT HOUSE_SOURCE_FILES)
