# Build helpers shared by every folder of the tree.
#
# A folder's core library is every *.cpp directly in it (program mains, named
# *_main.cpp, excepted); its window library is every *.cpp in its ui/ folder.
# Sources are globbed so that adding a file needs no edit here.
#
# With TARVIX_SHARED_LIBS the libraries are shared ones: the checks' two hundred test
# programs then hold only their own code, not each a copy of the whole instrumented product
# (about 60 MB a window test), which keeps the check build's folder small and its links quick.
#
# With TARVIX_WERROR, the product's own code (these libraries and programs, the fax
# printer's programs) builds with warnings as errors; tests and other people's code
# keep warnings as warnings.

function(tarvix_strict target)
  if(TARVIX_WERROR AND TARGET ${target})
    get_target_property(_type ${target} TYPE)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# No <name>_EXPORTS macro on a shared library: nothing uses it, and it would keep the window
# libraries from sharing one precompiled header.
function(tarvix_no_export_macro target)
  if(TARGET ${target})
    get_target_property(_type ${target} TYPE)
    if(_type STREQUAL "SHARED_LIBRARY")
      set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
    endif()
  endif()
endfunction()

function(tarvix_core_library name)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.cpp ${CMAKE_SOURCE_DIR}/${name}/*.c)
  list(FILTER _src EXCLUDE REGEX "_main\\.cpp$")
  if(_src)
    add_library(${name} ${TARVIX_LIBRARY_KIND} ${_src})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
  if(_src)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  else()
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
  endif()
  tarvix_no_export_macro(${name})
  tarvix_strict(${name})
endfunction()

function(tarvix_ui_library folder)
  set(name ${folder}_ui)
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/ui/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/ui/*.h)
  list(FILTER _src EXCLUDE REGEX "_main\\.cpp$")
  set(_cpp ${_src})
  list(FILTER _cpp INCLUDE REGEX "\\.cpp$")
  if(_cpp)
    add_library(${name} ${TARVIX_LIBRARY_KIND} ${_src})
    target_link_libraries(${name} PUBLIC ${ARGN} Qt6::Widgets)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    # One precompiled header of Qt's common headers, made by the first window library.
    get_property(_pch_owner GLOBAL PROPERTY TARVIX_UI_PCH_OWNER)
    if(NOT _pch_owner)
      set_property(GLOBAL PROPERTY TARVIX_UI_PCH_OWNER ${name})
      target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/platform/ui/qt_pch.h)
    else()
      target_precompile_headers(${name} REUSE_FROM ${_pch_owner})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARGN} Qt6::Widgets)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
  endif()
  tarvix_no_export_macro(${name})
  tarvix_strict(${name})
endfunction()

function(tarvix_program name main)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${main})
    add_executable(${name} ${CMAKE_SOURCE_DIR}/${main} ${TARVIX_RESOURCES})
    target_link_libraries(${name} PRIVATE ${ARGN})
    tarvix_strict(${name})
  endif()
endfunction()
