# The Windows setup file, halvenmark-updater-VERSION-setup.exe, made with NSIS from the updater,
# the doctor, their manual pages as text and the licence.
find_program(MAKENSIS makensis)
find_program(GROFF groff)
if(NOT MAKENSIS OR NOT GROFF)
    message(STATUS "No makensis or groff: the Windows setup file is not built")
    return()
endif()

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(docs ${CMAKE_BINARY_DIR}/setup-docs)
set(setup ${CMAKE_BINARY_DIR}/halvenmark-updater-${PROJECT_VERSION}-setup.exe)

# Windows' editors and the licence page read text with CRLF line ends.
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${docs}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
set(texts "")
foreach(program halvenmark-updater halvenmark-doctor)
    set(text ${docs}/${program}.txt)
    add_custom_command(OUTPUT ${text}
        COMMAND ${GROFF} -man -Tutf8 -P-cbou ${packaging}/man/${program}.1 > ${text}
        DEPENDS ${packaging}/man/${program}.1 VERBATIM)
    list(APPEND texts ${text})
endforeach()

# The programs as shipped: without the debugging information the build keeps.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/setup-programs)
set(programs "")
foreach(program halvenmark-updater halvenmark-doctor)
    set(shipped ${CMAKE_BINARY_DIR}/setup-programs/${program}.exe)
    add_custom_command(OUTPUT ${shipped}
        COMMAND ${CMAKE_STRIP} -o ${shipped} $<TARGET_FILE:${program}>
        DEPENDS ${program} VERBATIM)
    list(APPEND programs ${shipped})
endforeach()

add_custom_command(OUTPUT ${setup}
    COMMAND ${MAKENSIS} -V2 -NOCD
        -DVERSION=${PROJECT_VERSION}
        -DOUTFILE=${setup}
        -DUPDATER=${CMAKE_BINARY_DIR}/setup-programs/halvenmark-updater.exe
        -DDOCTOR=${CMAKE_BINARY_DIR}/setup-programs/halvenmark-doctor.exe
        -DICON=${CMAKE_BINARY_DIR}/app/win32/halvenmark-updater.ico
        -DLICENSE=${docs}/LICENSE.txt
        -DDOCS=${docs}
        ${packaging}/windows/halvenmark-updater.nsi
    DEPENDS ${packaging}/windows/halvenmark-updater.nsi ${programs} ${texts} ${docs}/LICENSE.txt
    VERBATIM)
add_custom_target(halvenmark_setup DEPENDS ${setup})
