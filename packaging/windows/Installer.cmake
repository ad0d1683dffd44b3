# The Windows setup file, halvenmark-updater-VERSION-setup.exe, made with NSIS from the updater
# (its window and its console program), the doctor, their Windows manuals and the licence.
find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
    message(STATUS "No makensis: the Windows setup file is not built")
    return()
endif()

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(docs ${CMAKE_BINARY_DIR}/setup-docs)
set(setup ${CMAKE_BINARY_DIR}/halvenmark-updater-${PROJECT_VERSION}-setup.exe)

# Windows' editors and the licence page read text with CRLF line ends. The manuals are written
# for Windows (its paths, its commands, its driver), apart from the Linux manual pages.
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${docs}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
set(VERSION ${PROJECT_VERSION})
set(texts "")
foreach(program halvenmark-updater halvenmark-doctor)
    configure_file(${packaging}/windows/docs/${program}.txt ${docs}/${program}.txt @ONLY
        NEWLINE_STYLE CRLF)
    list(APPEND texts ${docs}/${program}.txt)
endforeach()

# The programs as shipped: without the debugging information the build keeps.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/setup-programs)
set(programs "")
foreach(program halvenmark-updater halvenmark-updater-console halvenmark-doctor)
    get_target_property(name ${program} OUTPUT_NAME)
    get_target_property(suffix ${program} SUFFIX)
    if(NOT name)
        set(name ${program})
    endif()
    if(NOT suffix)
        set(suffix .exe)
    endif()
    set(shipped ${CMAKE_BINARY_DIR}/setup-programs/${name}${suffix})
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
        -DCONSOLE=${CMAKE_BINARY_DIR}/setup-programs/halvenmark-updater.com
        -DDOCTOR=${CMAKE_BINARY_DIR}/setup-programs/halvenmark-doctor.exe
        -DICON=${CMAKE_BINARY_DIR}/app/win32/halvenmark-updater.ico
        -DLICENSE=${docs}/LICENSE.txt
        -DDOCS=${docs}
        ${packaging}/windows/halvenmark-updater.nsi
    DEPENDS ${packaging}/windows/halvenmark-updater.nsi ${programs} ${texts} ${docs}/LICENSE.txt
    VERBATIM)
add_custom_target(halvenmark_setup DEPENDS ${setup})
