# Layering: which folders the code of each target may include from.
#
# Headers are named from the source root ("common/utf8.h"), so the include
# path cannot keep a library out of another's folder; this check does:
#
# - A library may include from its own folder and from the folders of the
#   libraries it names as dependencies (directly: a library that uses
#   another names it). Headers in a folder follow the rule of its libraries.
# - A program (tests, tools, benchmarks, fuzz targets) may include from its
#   own folder and from every library it links, directly or not.
# - A header-only INTERFACE library is its listed headers, not its folder
#   (citer/entry.h and citer/rendered.h are citer's models, not citer/).
# - A library with PUBLIC_HEADERS (veltro_library) shows other folders only
#   those: the engine's face is engine/veltro.h.
#
# README's layout table says the same per top folder ("may use"); the check
# holds it to the libraries' dependencies. It reads every `#include "..."`
# line and fails naming the file, the include and the rule: with the build
# (target veltro_layering) and as the test `layering`.

# Includes allowed beyond the rules, as FOLDER=HEADER. Temporary: each goes
# as soon as the code no longer needs it (the check fails on one that no file
# of a checked folder needs).
set(VELTRO_LAYERING_EXCEPTIONS "")

# veltro_layering_program(NAME SOURCES ... DEPS ...): a program that this
# configuration does not build (tests, benchmarks or fuzz targets switched
# off), so that its sources are checked all the same.
function(veltro_layering_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(files "")
  foreach(source ${ARG_SOURCES})
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND files "${source}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VELTRO_LAYERING_PROGRAMS ${name})
  set_property(GLOBAL PROPERTY VELTRO_LAYERING_${name}_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL PROPERTY VELTRO_LAYERING_${name}_FILES "${files}")
  set_property(GLOBAL PROPERTY VELTRO_LAYERING_${name}_DEPS "${ARG_DEPS}")
endfunction()

# Every target defined in FOLDER and below it.
function(_veltro_layering_targets folder out)
  get_property(found DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(sub ${subfolders})
    _veltro_layering_targets("${sub}" more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The source-root-relative form of PATH, or "" when it lies outside the
# source tree or in the build tree.
function(_veltro_layering_relative path out)
  set(rel "")
  cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE in_build)
  cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${path}" NORMALIZE in_source)
  if(in_source AND NOT in_build)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${path}")
  endif()
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

# Writes the rules for the check into the build tree and adds the target and
# the tests that run it. Call once, after every folder has been added.
function(veltro_layering_check)
  _veltro_layering_targets("${CMAKE_SOURCE_DIR}" targets)
  get_property(declared GLOBAL PROPERTY VELTRO_LAYERING_PROGRAMS)

  # Each target's kind, units (a folder, or the headers of a header-only
  # library), files and direct dependencies.
  set(known "")
  set(faces "")
  foreach(t ${targets} ${declared})
    if(TARGET ${t})
      get_target_property(type ${t} TYPE)
      get_target_property(dir ${t} SOURCE_DIR)
      get_target_property(sources ${t} SOURCES)
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
      elseif(type STREQUAL "UTILITY")
        continue()
      else()
        get_target_property(deps ${t} LINK_LIBRARIES)
      endif()
    else()
      set(type EXECUTABLE)
      get_property(dir GLOBAL PROPERTY VELTRO_LAYERING_${t}_DIR)
      get_property(sources GLOBAL PROPERTY VELTRO_LAYERING_${t}_FILES)
      get_property(deps GLOBAL PROPERTY VELTRO_LAYERING_${t}_DEPS)
    endif()
    _veltro_layering_relative("${dir}" unit)
    if(unit STREQUAL "")
      continue()
    endif()
    set(files "")
    foreach(source ${sources})
      if(source MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${dir}")
      _veltro_layering_relative("${source}" rel)
      if(rel MATCHES "\\.(c|cc|cpp|h|hpp)$")
        list(APPEND files "${rel}")
      endif()
    endforeach()
    if(type STREQUAL "INTERFACE_LIBRARY")
      if(NOT files)
        continue()
      endif()
      set(unit ${files})
    endif()
    if(type STREQUAL "EXECUTABLE")
      set(kind program)
    else()
      set(kind library)
    endif()
    # Dependencies may hide in generator expressions and linker flags.
    string(REGEX MATCHALL "[A-Za-z0-9_.:+-]+" names "${deps}")
    list(REMOVE_DUPLICATES names)
    list(APPEND known ${t})
    set(kind_${t} ${kind})
    set(units_${t} ${unit})
    set(files_${t} ${files})
    set(names_${t} ${names})
    if(TARGET ${t})
      get_target_property(public ${t} VELTRO_PUBLIC_HEADERS)
      if(public)
        set(public_${unit} ${public})
        list(APPEND faces ${unit})
      endif()
    endif()
    foreach(u ${unit})
      list(APPEND all_units ${u})
      list(APPEND ${kind}_targets_${u} ${t})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES all_units)

  # Direct dependencies among the known targets; for programs, all they link.
  foreach(t ${known})
    set(direct_${t} "")
    foreach(n ${names_${t}})
      if(n IN_LIST known AND NOT n STREQUAL t)
        list(APPEND direct_${t} ${n})
      endif()
    endforeach()
  endforeach()
  foreach(t ${known})
    set(reach ${direct_${t}})
    if(kind_${t} STREQUAL "program")
      set(i 0)
      list(LENGTH reach n)
      while(i LESS n)
        list(GET reach ${i} d)
        foreach(dd ${direct_${d}})
          if(NOT dd IN_LIST reach)
            list(APPEND reach ${dd})
          endif()
        endforeach()
        math(EXPR i "${i} + 1")
        list(LENGTH reach n)
      endwhile()
    endif()
    set(allowed ${units_${t}})
    foreach(d ${reach})
      list(APPEND allowed ${units_${d}})
    endforeach()
    list(REMOVE_DUPLICATES allowed)
    set(allowed_${t} ${allowed})
  endforeach()

  # The headers (and sources no target lists) of each folder follow the rule
  # of its libraries, or of its programs where it has none.
  set(folder_units ${all_units})
  list(FILTER folder_units EXCLUDE REGEX "\\.[a-z]+$")
  foreach(u ${folder_units})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE "${CMAKE_SOURCE_DIR}"
      "${CMAKE_SOURCE_DIR}/${u}/*.h" "${CMAKE_SOURCE_DIR}/${u}/*.hpp"
      "${CMAKE_SOURCE_DIR}/${u}/*.cpp" "${CMAKE_SOURCE_DIR}/${u}/*.c")
    foreach(f ${found})
      list(APPEND tree_files ${f})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES tree_files)
  set(listed "")
  foreach(t ${known})
    list(APPEND listed ${files_${t}})
  endforeach()
  foreach(f ${tree_files})
    if(f IN_LIST listed OR f IN_LIST all_units)
      continue()
    endif()
    # The deepest folder unit holding the file owns it.
    set(owner "")
    foreach(u ${folder_units})
      string(LENGTH "${u}" len)
      string(LENGTH "${owner}" best)
      if(f MATCHES "^${u}/" AND len GREATER best)
        set(owner ${u})
      endif()
    endforeach()
    set(rulers ${library_targets_${owner}})
    if(NOT rulers)
      set(rulers ${program_targets_${owner}})
    endif()
    list(JOIN rulers ", " who)
    set(allowed "")
    foreach(r ${rulers})
      list(APPEND allowed ${allowed_${r}})
    endforeach()
    list(REMOVE_DUPLICATES allowed)
    set(key "folder.${owner}")
    if(NOT key IN_LIST groups)
      list(APPEND groups "${key}")
      set(group_who_${key} "the headers of ${owner}/ (as ${who})")
      set(group_units_${key} ${owner})
      set(group_allowed_${key} ${allowed})
      set(group_files_${key} "")
    endif()
    list(APPEND group_files_${key} ${f})
  endforeach()

  # The rules, as a script the check reads.
  set(m "# Written by cmake/layering.cmake: the rules of the layering check.\n")
  string(APPEND m "set(root \"${CMAKE_SOURCE_DIR}\")\n")
  string(APPEND m "set(units \"${all_units}\")\n")
  string(APPEND m "set(faces \"${faces}\")\n")
  foreach(u ${faces})
    string(APPEND m "set(\"public_${u}\" \"${public_${u}}\")\n")
  endforeach()
  string(APPEND m "set(exceptions \"${VELTRO_LAYERING_EXCEPTIONS}\")\n")
  set(rules "")
  set(checked "")
  foreach(t ${known})
    if(files_${t})
      list(APPEND rules ${t})
      string(APPEND m "set(\"who_${t}\" \"${t}\")\n")
      string(APPEND m "set(\"own_${t}\" \"${units_${t}}\")\n")
      string(APPEND m "set(\"allowed_${t}\" \"${allowed_${t}}\")\n")
      string(APPEND m "set(\"files_${t}\" \"${files_${t}}\")\n")
      list(APPEND checked ${files_${t}})
    endif()
  endforeach()
  foreach(g ${groups})
    list(APPEND rules "${g}")
    string(APPEND m "set(\"who_${g}\" \"${group_who_${g}}\")\n")
    string(APPEND m "set(\"own_${g}\" \"${group_units_${g}}\")\n")
    string(APPEND m "set(\"allowed_${g}\" \"${group_allowed_${g}}\")\n")
    string(APPEND m "set(\"files_${g}\" \"${group_files_${g}}\")\n")
    list(APPEND checked ${group_files_${g}})
  endforeach()
  string(APPEND m "set(rules \"${rules}\")\n")
  # The libraries' units and the units of their direct dependencies, for the
  # README's "may use" column.
  set(libraries "")
  foreach(t ${known})
    if(kind_${t} STREQUAL "library")
      list(APPEND libraries ${t})
      set(uses "")
      foreach(d ${direct_${t}})
        list(APPEND uses ${units_${d}})
      endforeach()
      string(APPEND m "set(\"own_${t}\" \"${units_${t}}\")\n")
      string(APPEND m "set(\"uses_${t}\" \"${uses}\")\n")
    endif()
  endforeach()
  string(APPEND m "set(libraries \"${libraries}\")\n")
  set(rules_file "${CMAKE_BINARY_DIR}/layering/rules.cmake")
  file(CONFIGURE OUTPUT "${rules_file}" CONTENT "${m}" @ONLY)

  list(REMOVE_DUPLICATES checked)
  list(TRANSFORM checked PREPEND "${CMAKE_SOURCE_DIR}/")
  set(check "${CMAKE_SOURCE_DIR}/cmake/check_layering.cmake")
  set(stamp "${CMAKE_BINARY_DIR}/layering/checked.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -D "RULES=${rules_file}" -D "README=${CMAKE_SOURCE_DIR}/README.md" -P "${check}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS "${check}" "${rules_file}" "${CMAKE_SOURCE_DIR}/README.md" ${checked}
    COMMENT "Checking which folders each library includes from"
    VERBATIM)
  add_custom_target(veltro_layering ALL DEPENDS "${stamp}")
  if(VELTRO_TESTS)
    add_test(NAME layering COMMAND "${CMAKE_COMMAND}" -D "RULES=${rules_file}"
      -D "README=${CMAKE_SOURCE_DIR}/README.md" -P "${check}")
    add_test(NAME layering_check_test COMMAND "${CMAKE_COMMAND}" -D "CHECK=${check}"
      -D "FIXTURE=${CMAKE_SOURCE_DIR}/cmake/layering_fixture" -P "${CMAKE_SOURCE_DIR}/cmake/check_layering_test.cmake")
  endif()
endfunction()
