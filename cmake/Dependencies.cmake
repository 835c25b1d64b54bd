# Libraries installed from Debian packages (scripts/install-deps.sh).
#
# PALOMINE_STATIC_DEPS links the libraries of which Debian ships static archives (Boost,
# Crypto++, SQLite, ctemplate, ICU) statically into the programs. The web program is a CGI
# program that starts once per request, and loading and binding shared libraries is most of
# its start; static archives take that away. The price: a security update of those Debian
# packages reaches the program only when it is built again (scripts/run.sh rebuilds on every
# run). POCO and OpenSSL have no static archives of the same build and stay shared.
# On by default for release builds, off for the sanitizer build of the tests.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(_palomine_static_default ON)
else()
  set(_palomine_static_default OFF)
endif()
option(PALOMINE_STATIC_DEPS
  "Link Boost, Crypto++, SQLite, ctemplate and ICU from their static archives" ${_palomine_static_default})

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Poco REQUIRED COMPONENTS Foundation Net NetSSL Crypto XML Util)
# The XML parser under POCO XML; the groupware answers are handed to it whole.
find_package(EXPAT REQUIRED)
if(PALOMINE_STATIC_DEPS)
  set(Boost_USE_STATIC_LIBS ON)
endif()
find_package(Boost REQUIRED COMPONENTS filesystem system regex date_time)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(CTEMPLATE REQUIRED IMPORTED_TARGET libctemplate)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
find_path(PICOJSON_INCLUDE_DIR picojson.h REQUIRED)
add_library(picojson INTERFACE)
target_include_directories(picojson INTERFACE ${PICOJSON_INCLUDE_DIR})
find_package(GTest REQUIRED)

# _palomine_static_archive(VAR FILE): the full path of the static archive FILE (e.g.
# libsqlite3.a) in the library directories, or a configure error.
function(_palomine_static_archive var file)
  find_library(${var} NAMES ${file} REQUIRED)
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()

if(PALOMINE_STATIC_DEPS)
  _palomine_static_archive(PALOMINE_SQLITE3_ARCHIVE libsqlite3.a)
  _palomine_static_archive(PALOMINE_CRYPTOPP_ARCHIVE libcrypto++.a)
  _palomine_static_archive(PALOMINE_CTEMPLATE_ARCHIVE libctemplate.a)
  _palomine_static_archive(PALOMINE_ICUI18N_ARCHIVE libicui18n.a)
  _palomine_static_archive(PALOMINE_ICUUC_ARCHIVE libicuuc.a)
  _palomine_static_archive(PALOMINE_ICUDATA_ARCHIVE libicudata.a)
  # What the archives need besides (pkg-config --static): ICU and ctemplate use threads,
  # ICU and SQLite dlopen and libm, SQLite's archive is built with zlib.
  set_target_properties(SQLite::SQLite3 PROPERTIES
    IMPORTED_LOCATION ${PALOMINE_SQLITE3_ARCHIVE}
    INTERFACE_LINK_LIBRARIES "Threads::Threads;${CMAKE_DL_LIBS};m;z")
  set_property(TARGET PkgConfig::CRYPTOPP PROPERTY INTERFACE_LINK_LIBRARIES
    ${PALOMINE_CRYPTOPP_ARCHIVE} Threads::Threads)
  set_property(TARGET PkgConfig::CTEMPLATE PROPERTY INTERFACE_LINK_LIBRARIES
    ${PALOMINE_CTEMPLATE_ARCHIVE} Threads::Threads)
  set_property(TARGET PkgConfig::ICU PROPERTY INTERFACE_LINK_LIBRARIES
    ${PALOMINE_ICUI18N_ARCHIVE} ${PALOMINE_ICUUC_ARCHIVE} ${PALOMINE_ICUDATA_ARCHIVE}
    Threads::Threads ${CMAKE_DL_LIBS} m)
endif()
message(STATUS "PALOMINE_STATIC_DEPS: ${PALOMINE_STATIC_DEPS}")

# palomine_deployed_program(TARGET): link options of a program that is deployed (started
# once per request by the web server). With the static archives it is linked as a
# position-dependent executable: the code taken from the archives then needs no relocation
# when the process starts, and its pages stay shared with the file.
function(palomine_deployed_program target)
  if(PALOMINE_STATIC_DEPS)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()
