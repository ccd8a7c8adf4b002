# The release notes, from CHANGELOG.md at the root of the tree: a release is
# a "## VERSION (YYYY-MM-DD)" heading and its "- " items, continued on lines
# indented by two spaces. From them come
#   LNC_RELEASE_DATE       the newest release's date
#   LNC_METAINFO_RELEASES  the AppStream <release> elements, newest first
#   debian/changelog.Debian in this folder's build tree, the package's
#                          changelog in Debian's format (one entry a release)
# The newest release must be the project's version: the version has one
# source, and a release without notes stops the build.
set(changelog ${CMAKE_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
# Its lines as a list: a ";" in the text is kept aside as a control
# character, which CMake's lists leave alone, and put back in the output.
string(ASCII 1 semicolon)
file(READ ${changelog} text)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(releases)
set(current "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][^ ]*) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
    set(current ${CMAKE_MATCH_1})
    list(APPEND releases ${current})
    set(date_${current} ${CMAKE_MATCH_2})
    set(items_${current} "")
    set(lines_${current} "")
  elseif(current AND line MATCHES "^- (.*)$")
    # Items are kept as they are wrapped, for the Debian changelog, and as
    # one line each, for AppStream.
    string(APPEND lines_${current} "  * ${CMAKE_MATCH_1}\n")
    list(APPEND items_${current} "${CMAKE_MATCH_1}")
  elseif(current AND line MATCHES "^  +(.*)$")
    string(APPEND lines_${current} "    ${CMAKE_MATCH_1}\n")
    list(POP_BACK items_${current} item)
    list(APPEND items_${current} "${item} ${CMAKE_MATCH_1}")
  elseif(current AND line MATCHES "^#")
    set(current "")
  endif()
endforeach()

list(LENGTH releases count)
if(count EQUAL 0)
  message(FATAL_ERROR "CHANGELOG.md has no release (a \"## VERSION (YYYY-MM-DD)\" heading)")
endif()
list(GET releases 0 newest)
if(NOT newest STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest release is ${newest}, the project's version "
    "(project(VERSION) in CMakeLists.txt) is ${PROJECT_VERSION}: add its release notes")
endif()
set(LNC_RELEASE_DATE ${date_${newest}})

set(LNC_METAINFO_RELEASES "")
set(debian "")
foreach(version IN LISTS releases)
  if(items_${version} STREQUAL "")
    message(FATAL_ERROR "CHANGELOG.md: release ${version} has no items")
  endif()
  set(xml_items "")
  foreach(item IN LISTS items_${version})
    string(REPLACE "&" "&amp;" item "${item}")
    string(REPLACE "<" "&lt;" item "${item}")
    string(REPLACE ">" "&gt;" item "${item}")
    string(APPEND xml_items "          <li>${item}</li>\n")
  endforeach()
  string(APPEND LNC_METAINFO_RELEASES
    "    <release version=\"${version}\" date=\"${date_${version}}\">\n"
    "      <description>\n"
    "        <ul>\n"
    "${xml_items}"
    "        </ul>\n"
    "      </description>\n"
    "    </release>\n")

  # Debian's changelog takes the date as RFC 5322 does, at noon UTC.
  execute_process(COMMAND date -u -R -d "${date_${version}} 12:00:00"
    OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(revision 1)
  if(version STREQUAL newest)
    set(revision ${LNC_PACKAGE_REVISION})
  endif()
  string(APPEND debian
    "${CPACK_PACKAGE_NAME} (${version}-${revision}) unstable; urgency=medium\n\n"
    "${lines_${version}}\n"
    " -- ${LNC_PACKAGE_MAINTAINER}  ${stamp}\n\n")
endforeach()
string(STRIP "${LNC_METAINFO_RELEASES}" LNC_METAINFO_RELEASES)
string(REPLACE "${semicolon}" ";" LNC_METAINFO_RELEASES "${LNC_METAINFO_RELEASES}")
string(REGEX REPLACE "\n\n$" "\n" debian "${debian}")
string(REPLACE "${semicolon}" ";" debian "${debian}")
# Written through a copy that changes the file only when its text changes.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.new "${debian}")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.new
  ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian COPYONLY)
