# `cpack -G ZIP` in a mingw build directory: kestrune-VERSION-win64.zip (or win32), with no
# folder of its own inside, so that it unzips into C:\kestrune as doc/windows.md lists it:
# kestrune.exe, the sample notes, exclusion list and drop file where the command lines there
# name them, a plain-text README.txt made from that page, and the whole manual beside it. Every
# text file gets Windows line ends at build time (cmake/windows_text.cmake), from its one source.
set(kestrune_zip ${CMAKE_BINARY_DIR}/zip)
set(kestrune_text_script ${CMAKE_SOURCE_DIR}/cmake/windows_text.cmake)
# The sections of doc/windows.md a sysop needs first, which README.txt holds.
set(kestrune_readme_sections
  "Installing from the zip" "The line for each BBS" "Where the log goes" "Trying it")
file(GLOB kestrune_pages RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/doc/*.md)

# source:name in the zip:options for windows_text.cmake
set(kestrune_zip_texts
  "doc/windows.md:README.txt:SECTIONS"
  "README.md:README.md:BOM"
  "LICENSE:LICENSE.txt:"
  "examples/notes.txt:notes.txt:"
  "examples/KESTRUNE.BAD:KESTRUNE.BAD:"
  "examples/DOOR32.SYS:DOOR32.SYS:")
foreach(page IN LISTS kestrune_pages)
  list(APPEND kestrune_zip_texts "${page}:${page}:BOM")
endforeach()

set(kestrune_zip_files)
foreach(entry IN LISTS kestrune_zip_texts)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 from)
  list(GET entry 1 to)
  list(GET entry 2 how)
  set(options)
  if(how STREQUAL "SECTIONS")
    list(JOIN kestrune_readme_sections "\\;" sections)
    set(options "-DSECTIONS=${sections}" -DVERSION=${PROJECT_VERSION})
  elseif(how STREQUAL "BOM")
    set(options -DBOM=ON)
  endif()
  add_custom_command(OUTPUT ${kestrune_zip}/${to}
    COMMAND ${CMAKE_COMMAND} -DFROM=${CMAKE_SOURCE_DIR}/${from} -DTO=${kestrune_zip}/${to}
            ${options} -P ${kestrune_text_script}
    DEPENDS ${from} ${kestrune_text_script} VERBATIM)
  list(APPEND kestrune_zip_files ${kestrune_zip}/${to})
endforeach()
add_custom_target(kestrune_zip_texts ALL DEPENDS ${kestrune_zip_files})

install(TARGETS kestrune RUNTIME DESTINATION .)
foreach(file IN LISTS kestrune_zip_files)
  file(RELATIVE_PATH name ${kestrune_zip} ${file})
  get_filename_component(folder ${name} DIRECTORY)
  install(FILES ${file} DESTINATION ./${folder})
endforeach()
# The picture README.md shows of the nine styles.
install(FILES examples/styles.svg DESTINATION examples)

set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VENDOR kestrune)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME kestrune-${PROJECT_VERSION}-${KESTRUNE_WINDOWS_SUFFIX})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
