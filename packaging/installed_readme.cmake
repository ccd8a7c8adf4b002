# Writes a README as it is installed in the documentation directory, where
# the files it links lie elsewhere than in the source tree, or not at all.
#   cmake -D README=<file in the source tree> -D SOURCE_DIR=<tree root>
#         -D OUTPUT=<file> -D "INSTALLED=<tree path>=<installed path>;..."
#         -D INSTALLED_DIRS=<tree folder>;... -P installed_readme.cmake
# A relative link to a file the documentation directory holds (INSTALLED, or
# anything under one of INSTALLED_DIRS, which install as they are) points at
# it there (under its installed name, where the link showed its path); a link
# to a file only the source tree has becomes plain text that names it as a
# path of the source tree.
file(READ ${README} text)
get_filename_component(readme_dir ${README} DIRECTORY)
string(REGEX MATCHALL "\\[[^]]*\\]\\([^)]*\\)" links "${text}")
list(REMOVE_DUPLICATES links)
foreach(link IN LISTS links)
  string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\1" label "${link}")
  string(REGEX REPLACE "^\\[([^]]*)\\]\\(([^)]*)\\)$" "\\2" target "${link}")
  if(target MATCHES "^([a-z]+:|#|/)")
    continue()
  endif()
  get_filename_component(absolute ${target} ABSOLUTE BASE_DIR ${readme_dir})
  file(RELATIVE_PATH tree_path ${SOURCE_DIR} ${absolute})
  set(installed "")
  foreach(pair IN LISTS INSTALLED)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(tree_path STREQUAL from)
      set(installed ${to})
    endif()
  endforeach()
  foreach(dir IN LISTS INSTALLED_DIRS)
    if(tree_path MATCHES "^${dir}/")
      set(installed ${tree_path})
    endif()
  endforeach()
  if(installed AND (label STREQUAL target OR label STREQUAL tree_path))
    set(replacement "[${installed}](${installed})")
  elseif(installed)
    set(replacement "[${label}](${installed})")
  elseif(label STREQUAL target OR label STREQUAL "`${target}`")
    set(replacement "`${tree_path}` (in the source tree)")
  else()
    set(replacement "${label} (`${tree_path}` in the source tree)")
  endif()
  string(REPLACE "${link}" "${replacement}" text "${text}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
