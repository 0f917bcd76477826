# Client libraries loaded when first called (libs/common/base/lazy_library.h):
# libcurl, libpq, librdkafka and nats.c, with what they pull in (some thirty
# shared objects: GnuTLS, Kerberos, LDAP, SASL, SSH …), are needed only once
# the program talks to a peer, never for its start. A library links the
# target zevu_lazy_<name> instead of the package's own: the headers of the
# package and, in place of the shared library, stubs that load it at the
# first call. Every program gets the stubs (tests run through them too);
# a program that links the shared library itself as well binds our calls
# to it directly, which is as good.
enable_language(ASM)

# zevu_lazy_library(<name> LIBRARY <path of the .so> HEADERS <target>
#                   [SONAME <soname> DEPENDS <target>]): the target
# zevu_lazy_<name>. SONAME and DEPENDS are for a library of the build itself
# (its file does not exist yet when CMake runs).
function(zevu_lazy_library name)
  cmake_parse_arguments(L "" "LIBRARY;HEADERS;SONAME;DEPENDS" "" ${ARGN})
  if(L_SONAME)
    set(real "${L_LIBRARY}")
    set(soname ${L_SONAME})
  else()
    get_filename_component(real "${L_LIBRARY}" REALPATH)
    execute_process(COMMAND readelf -d "${real}" OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT dyn MATCHES "\\(SONAME\\)[^[]*\\[([^]]+)\\]")
      message(FATAL_ERROR "zevu_lazy_library(${name}): no SONAME in ${real}")
    endif()
    set(soname ${CMAKE_MATCH_1})
  endif()
  set(out ${CMAKE_BINARY_DIR}/lazy/${name})
  add_custom_command(OUTPUT ${out}_stubs.S ${out}_slots.cc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lazy
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/lazylib/stubs.py
            ${real} ${soname} ${name} ${out}_stubs.S ${out}_slots.cc
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/lazylib/stubs.py ${real} ${L_DEPENDS}
    COMMENT "Stubs of ${soname}")
  add_library(zevu_lazy_${name}_stubs STATIC ${out}_stubs.S ${out}_slots.cc)
  target_link_libraries(zevu_lazy_${name}_stubs PRIVATE zevu_base)
  set_target_properties(zevu_lazy_${name}_stubs PROPERTIES UNITY_BUILD OFF DISABLE_PRECOMPILE_HEADERS ON)
  add_library(zevu_lazy_${name} INTERFACE)
  if(L_HEADERS)
    target_include_directories(zevu_lazy_${name} SYSTEM INTERFACE
      $<TARGET_PROPERTY:${L_HEADERS},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(zevu_lazy_${name} INTERFACE $<TARGET_PROPERTY:${L_HEADERS},INTERFACE_COMPILE_OPTIONS>)
    target_compile_definitions(zevu_lazy_${name} INTERFACE
      $<TARGET_PROPERTY:${L_HEADERS},INTERFACE_COMPILE_DEFINITIONS>)
  endif()
  target_link_libraries(zevu_lazy_${name} INTERFACE zevu_lazy_${name}_stubs zevu_base)
endfunction()

pkg_check_modules(RDKAFKA REQUIRED IMPORTED_TARGET rdkafka)
pkg_check_modules(LIBNATS REQUIRED IMPORTED_TARGET libnats)
list(GET CURL_LIBRARIES 0 _curl_so)
zevu_lazy_library(curl LIBRARY ${_curl_so} HEADERS CURL::libcurl)
zevu_lazy_library(libpq LIBRARY ${LIBPQ_LINK_LIBRARIES} HEADERS PkgConfig::LIBPQ)
zevu_lazy_library(rdkafka LIBRARY ${RDKAFKA_LINK_LIBRARIES} HEADERS PkgConfig::RDKAFKA)
zevu_lazy_library(nats LIBRARY ${LIBNATS_LINK_LIBRARIES} HEADERS PkgConfig::LIBNATS)
