; The Windows setup: the updater (its window and, for consoles, its .com), the connection doctor
; and their manuals, per machine into Program Files, with a Start menu folder and an entry in
; Windows' installed programs. FTDI's D2XX driver is not in it: Windows Update brings it with the
; adapter, or FTDI's site. It refuses a Windows older than the program runs on.
; Built by CMake, which passes VERSION, OUTFILE, UPDATER, CONSOLE, DOCTOR, ICON, LICENSE and DOCS.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinVer.nsh"

!define PRODUCT "Halvenmark Firmware Updater"
!define PUBLISHER "Halvenmark"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\HalvenmarkFirmwareUpdater"
!define MENU "$SMPROGRAMS\${PRODUCT}"
!define UPDATER_LINK "${MENU}\${PRODUCT}.lnk"
!define ADD_FIRMWARE_LINK "${MENU}\Add Firmware.lnk"
!define DOCTOR_LINK "${MENU}\Halvenmark Connection Doctor.lnk"
!define MANUAL_LINK "${MENU}\${PRODUCT} Manual.lnk"
!define DOCTOR_MANUAL_LINK "${MENU}\Halvenmark Connection Doctor Manual.lnk"
; The window's DPI functions came with Windows 10 version 1607.
!define OLDEST_BUILD 14393
; What the setup's exit code says when it refuses this Windows.
!define REFUSED_WINDOWS 3

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GNU General Public License, version 2"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_TITLE "${PRODUCT} is installed"
!define MUI_FINISHPAGE_TEXT "Add the firmware once: start $\"Add Firmware$\" in the Start \
menu's ${PRODUCT} folder (or press $\"Firmware...$\" in the updater's window), press \
$\"Add...$\" and choose the maker's updater program or a firmware pack.$\r$\n$\r$\nThe updater \
reaches the programming adapter through FTDI's D2XX driver, which this setup does not install. \
Windows Update usually installs it the first time the adapter is plugged in; if it does not, \
install it from FTDI's web site. $\"Halvenmark Connection Doctor$\" in the same folder says \
whether the driver is there and the adapter opens.$\r$\n$\r$\nStart the updater from the \
Start menu."
; The text takes the page's whole height: at the standard height its last paragraph was cut off.
!define MUI_FINISHPAGE_TEXT_LARGE
; The setup runs elevated: nothing is started from its last page, where the updater would run as
; the administrator and keep its firmware and logs in the administrator's folders.

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Per machine: the shortcuts for every user, the 64-bit view of the registry. A Windows the
; program cannot start on is told so, before anything is installed.
Function .onInit
    ${IfNot} ${AtLeastWin10}
    ${OrIfNot} ${AtLeastBuild} ${OLDEST_BUILD}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} runs on Windows 10 (version 1607 or later) and \
Windows 11. This Windows is older: nothing has been installed." /SD IDOK
        SetErrorLevel ${REFUSED_WINDOWS}
        Quit
    ${EndIf}
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Function un.onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Section "Install"
    SetOutPath "$INSTDIR"
    File "${UPDATER}"
    File "${CONSOLE}"
    File "${DOCTOR}"
    SetOutPath "$INSTDIR\docs"
    File "${DOCS}\halvenmark-updater.txt"
    File "${DOCS}\halvenmark-doctor.txt"
    File "${DOCS}\LICENSE.txt"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateDirectory "${MENU}"
    CreateShortcut "${UPDATER_LINK}" "$INSTDIR\halvenmark-updater.exe"
    CreateShortcut "${ADD_FIRMWARE_LINK}" "$INSTDIR\halvenmark-updater.exe" "--add-firmware"
    ; The doctor prints its findings: a console that stays open after it ends shows them.
    CreateShortcut "${DOCTOR_LINK}" "$SYSDIR\cmd.exe" \
        '/k "$INSTDIR\halvenmark-doctor.exe"' "$INSTDIR\halvenmark-updater.exe"
    CreateShortcut "${MANUAL_LINK}" "$INSTDIR\docs\halvenmark-updater.txt"
    CreateShortcut "${DOCTOR_MANUAL_LINK}" "$INSTDIR\docs\halvenmark-doctor.txt"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\halvenmark-updater.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Only what the setup put there goes: a firmware pack or anything else a user added to the
; folder stays, and with it the folder.
Section "Uninstall"
    Delete "${UPDATER_LINK}"
    Delete "${ADD_FIRMWARE_LINK}"
    Delete "${DOCTOR_LINK}"
    Delete "${MANUAL_LINK}"
    Delete "${DOCTOR_MANUAL_LINK}"
    RMDir "${MENU}"
    Delete "$INSTDIR\halvenmark-updater.exe"
    Delete "$INSTDIR\halvenmark-updater.com"
    Delete "$INSTDIR\halvenmark-doctor.exe"
    Delete "$INSTDIR\docs\halvenmark-updater.txt"
    Delete "$INSTDIR\docs\halvenmark-doctor.txt"
    Delete "$INSTDIR\docs\LICENSE.txt"
    RMDir "$INSTDIR\docs"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
