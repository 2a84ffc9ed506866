; The Brenoda installer: the program folder into Program Files, Start menu entries for both programs and an
; uninstaller. makensis -DVERSION=x.y.z.w -DSOURCE=<program folder> -DFILES=<file list> -DOUTFILE=<setup.exe>
;
; The uninstaller removes only what the installer put there: the settings file and the database (in the common
; application-data folder, or a Brenoda.ini the user put beside the program) stay.

Unicode true
; A 64-bit installer for the 64-bit program (it also runs where no 32-bit Windows layer is installed).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"

!define PRODUCT "Brenoda"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brenoda"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Brenoda"
InstallDirRegKey HKLM "Software\Brenoda" "InstallDir"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1038 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1038 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1038 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1038 "FileDescription" "${PRODUCT} telepítő"
VIAddVersionKey /LANG=1038 "LegalCopyright" "${PRODUCT}"

!define MUI_ICON "${SOURCE}\icons\brenoda.ico"
!define MUI_UNICON "${SOURCE}\icons\brenoda.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\brenoda.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Hungarian"

Section "${PRODUCT}" SecMain
    SectionIn RO
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    SetShellVarContext all
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Brenoda.lnk" "$INSTDIR\brenoda.exe" "" "$INSTDIR\icons\brenoda.ico"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Brenoda karbantartás.lnk" "$INSTDIR\brenoda_upd.exe" "" \
        "$INSTDIR\icons\brenoda_upd.ico"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\Brenoda eltávolítása.lnk" "$INSTDIR\uninstall.exe"

    WriteRegStr HKLM "Software\Brenoda" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\icons\brenoda.ico"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    ; The installed files one by one (the list is made from the program folder when the installer is built),
    ; then the folders, each only when nothing else is left in it.
    !include "${FILES}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"

    SetShellVarContext all
    Delete "$SMPROGRAMS\${PRODUCT}\Brenoda.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\Brenoda karbantartás.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\Brenoda eltávolítása.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Brenoda"
SectionEnd
