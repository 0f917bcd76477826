# zevu_apigen(<prefix> SPEC <description> PART <api|model> OUT <dir>
#             [ARGS <generator arguments>...] [COMMENT <text>])
# One part of an interface description written by tools/apigen into <dir>
# of the build tree. At configure time the generator lists the part's files
# (the set follows the description: the configuration runs again when it or
# the generator changes); at build time one rule writes them, rewriting only
# the files whose text changed. Sets in the caller's scope:
#   <prefix>_SOURCES  the .cc files of the part's library
#   <prefix>_TESTING  the .cc files of its test support (scripted areas, probe)
#   <prefix>_HEADERS  the headers
#   <prefix>_BATCHES  FILE=BATCH: the unity batch of each source (part model)
# and makes the target <prefix>_gen, which the part's libraries depend on.
# ARGS are passed on each call (--namespace, --api-prefix, --model-prefix).
set(ZEVU_APIGEN ${CMAKE_CURRENT_LIST_DIR}/../tools/apigen/apigen.py)

function(zevu_apigen prefix)
  cmake_parse_arguments(G "" "SPEC;PART;OUT;COMMENT" "ARGS" ${ARGN})
  set(gen ${Python3_EXECUTABLE} ${ZEVU_APIGEN} --spec ${G_SPEC} --part ${G_PART} ${G_ARGS})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${G_SPEC} ${ZEVU_APIGEN})
  set(kinds list list-testing list-headers)
  if(G_PART STREQUAL "model")
    list(APPEND kinds list-batches)
  endif()
  set(_list-batches "")
  foreach(kind ${kinds})
    execute_process(COMMAND ${gen} --${kind}
      OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "apigen failed to read ${G_SPEC}")
    endif()
    set(_${kind} ${out})
  endforeach()
  list(TRANSFORM _list PREPEND ${G_OUT}/)
  list(TRANSFORM _list-testing PREPEND ${G_OUT}/)
  list(TRANSFORM _list-headers PREPEND ${G_OUT}/)
  if(NOT G_COMMENT)
    get_filename_component(name ${G_SPEC} NAME)
    set(G_COMMENT "Generating the part ${G_PART} of ${name}")
  endif()
  # The headers are outputs too: the build must see a changed header as new
  # once the generator ran, so every object including it is compiled again
  # in the same build.
  add_custom_command(
    OUTPUT ${_list} ${_list-testing} ${G_OUT}/apigen.stamp
    BYPRODUCTS ${_list-headers}
    COMMAND ${gen} --out ${G_OUT}
    DEPENDS ${ZEVU_APIGEN} ${G_SPEC}
    COMMENT "${G_COMMENT}"
    VERBATIM)
  add_custom_target(${prefix}_gen DEPENDS ${G_OUT}/apigen.stamp)
  set(${prefix}_SOURCES ${_list} PARENT_SCOPE)
  set(${prefix}_TESTING ${_list-testing} PARENT_SCOPE)
  set(${prefix}_HEADERS ${_list-headers} PARENT_SCOPE)
  set(${prefix}_BATCHES ${_list-batches} PARENT_SCOPE)
endfunction()
