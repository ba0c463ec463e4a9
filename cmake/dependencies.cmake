# System libraries, all from Debian 12 packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
# Headers only in the engine: common/icu_uc.cpp loads libicuuc on first use,
# the CSL processor libicui18n (collation) when it first sorts. Tests may link
# PkgConfig::ICU to compare with ICU's C++ API.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(ICU_I18N REQUIRED icu-i18n)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
find_package(ZLIB REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
pkg_check_modules(ONIG REQUIRED IMPORTED_TARGET oniguruma)
pkg_check_modules(CURL REQUIRED libcurl)  # headers only: telemetry loads libcurl.so.4 at run time
find_package(nlohmann_json 3 REQUIRED)

# The C libraries that libveltro.so takes in from their static archives:
# every shared library costs each process a few dozen page faults to map and
# relocate, which a short conversion pays in full. veltro_c_lib_NAME links
# the archive into a target whose VELTRO_STATIC_C_LIBS property is set (its
# symbols stay local through the target's version script) and the shared
# library into every other.
function(veltro_c_library name)
  set(archives "")
  foreach(lib ${ARGN})
    find_library(VELTRO_${lib}_ARCHIVE NAMES lib${lib}.a REQUIRED)
    list(APPEND archives "${VELTRO_${lib}_ARCHIVE}")
  endforeach()
  add_library(veltro_c_lib_${name} INTERFACE)
  set(static "$<BOOL:$<TARGET_PROPERTY:VELTRO_STATIC_C_LIBS>>")
  foreach(shared static_lib IN ZIP_LISTS ARGN archives)
    target_link_libraries(veltro_c_lib_${name} INTERFACE
      "$<$<NOT:${static}>:${shared}>" "$<${static}:${static_lib}>")
  endforeach()
endfunction()
# The extensions call into the core library: they come first.
veltro_c_library(cmark_gfm cmark-gfm-extensions cmark-gfm)
veltro_c_library(expat expat)
veltro_c_library(zlib z)
find_package(CLI11 REQUIRED)
if(VELTRO_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(VELTRO_BENCH)
  find_package(benchmark REQUIRED)
endif()
