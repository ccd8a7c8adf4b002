# Manual pages are installed compressed, as the system's own are. gzip -9n
# stores neither the file's name nor its time, so a page always compresses
# to the same bytes.
find_program(LNC_GZIP gzip REQUIRED)

# lnc_gzip(INPUT OUTPUT): OUTPUT is INPUT compressed, remade when INPUT changes.
function(lnc_gzip input output)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND sh -c "\"$0\" -9n -c \"$1\" >\"$2\"" ${LNC_GZIP} ${input} ${output}
    DEPENDS ${input}
    COMMENT "Compressing ${output}"
    VERBATIM)
endfunction()

# lnc_install_man_page(PAGE [COMPONENT NAME] [FOR TARGET]): installs
# PAGE (section 1) as share/man/man1/<page>.gz. FOR names the program it
# documents, so that building the program builds its page, and installing
# the program's component alone finds it made.
function(lnc_install_man_page page)
  cmake_parse_arguments(ARG "" "COMPONENT;FOR" "" ${ARGN})
  get_filename_component(name ${page} NAME)
  set(gz ${CMAKE_BINARY_DIR}/man/man1/${name}.gz)
  lnc_gzip(${page} ${gz})
  add_custom_target(lnc_man_${name} ALL DEPENDS ${gz})
  if(ARG_FOR)
    add_dependencies(${ARG_FOR} lnc_man_${name})
  endif()
  if(ARG_COMPONENT)
    install(FILES ${gz} DESTINATION share/man/man1 COMPONENT ${ARG_COMPONENT})
  else()
    install(FILES ${gz} DESTINATION share/man/man1)
  endif()
endfunction()
