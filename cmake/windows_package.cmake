# `cpack -G ZIP` in a mingw build directory: kestrune-VERSION-win64.zip (or win32) holding
# kestrune.exe and, with Windows line ends, the README, the licence, the example notes and
# exclusion list, and a DOOR32.SYS as a Windows BBS writes it (comm type 2, a socket handle).
set(kestrune_zip ${CMAKE_BINARY_DIR}/zip)
foreach(text README.md:README.txt LICENSE:LICENSE.txt examples/notes.txt:notes.txt
             examples/KESTRUNE.BAD:KESTRUNE.BAD)
  string(REPLACE ":" ";" pair ${text})
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ ${CMAKE_SOURCE_DIR}/${from} content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE ${kestrune_zip}/${to} "${content}")
endforeach()
file(WRITE ${kestrune_zip}/DOOR32.SYS "2\r\n1234\r\n115200\r\nHarbour Light BBS\r\n17\r\n"
  "Marguerite Okafor\r\nDaisy\r\n50\r\n45\r\n1\r\n1\r\n")

install(TARGETS kestrune RUNTIME DESTINATION .)
install(FILES ${kestrune_zip}/README.txt ${kestrune_zip}/LICENSE.txt ${kestrune_zip}/DOOR32.SYS
  DESTINATION .)
install(FILES ${kestrune_zip}/notes.txt ${kestrune_zip}/KESTRUNE.BAD DESTINATION examples)

set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VENDOR kestrune)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME kestrune-${PROJECT_VERSION}-${KESTRUNE_WINDOWS_SUFFIX})
set(CPACK_STRIP_FILES ON)
include(CPack)
