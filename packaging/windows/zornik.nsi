; The Windows installer of Зорник: makensis -DVERSION=… -DDIST=<folder> -DOUTFILE=<exe>
; (scripts/build-windows.sh --installer). It installs for the clerk alone,
; into the clerk's own programs folder, so no administrator is needed; the
; working folder is the clerk's and is laid out by the program's first start.
; The programs are 64-bit; so is the installer (it runs wherever they do).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

Name "Зорник"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Zornik"
InstallDirRegKey HKCU "Software\Zornik" "InstallDir"

Var WorkFolder

!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!insertmacro MUI_PAGE_DIRECTORY
; The working folder: tables, settings, prints. %USERPROFILE%\zornik unless
; the clerk names another.
!define MUI_PAGE_HEADER_TEXT "Рабочая папка"
!define MUI_PAGE_HEADER_SUBTEXT "Папка, где Зорник хранит таблицы, настройки и печать."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Зорник создаст рабочую папку при первом запуске. Она не удаляется при удалении программы."
!define MUI_DIRECTORYPAGE_VARIABLE $WorkFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\zornik.exe"
!define MUI_FINISHPAGE_RUN_PARAMETERS "--home"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "Зорник"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка Зорника"

; A silent install (/S) takes the working folder as /WORK=<folder>.
Function .onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/WORK=" $WorkFolder
    ${If} ${Errors}
        ReadEnvStr $WorkFolder "ZORNIK_HOME"
    ${EndIf}
    ${If} $WorkFolder == ""
        StrCpy $WorkFolder "$PROFILE\zornik"
    ${EndIf}
FunctionEnd

Section "Зорник"
    SetOutPath "$INSTDIR"
    File /r "${DIST}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; The program finds the working folder as on Linux: ZORNIK_HOME, else
    ; %USERPROFILE%\zornik.
    ${If} $WorkFolder == "$PROFILE\zornik"
        DeleteRegValue HKCU "Environment" "ZORNIK_HOME"
    ${Else}
        WriteRegExpandStr HKCU "Environment" "ZORNIK_HOME" "$WorkFolder"
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=2000

    CreateDirectory "$SMPROGRAMS\Зорник"
    CreateShortcut "$SMPROGRAMS\Зорник\Зорник.lnk" "$INSTDIR\zornik.exe" "--home" \
        "$INSTDIR\zornik.exe" 0 SW_SHOWNORMAL "" "Платёжные поручения"
    CreateShortcut "$SMPROGRAMS\Зорник\Удалить Зорник.lnk" "$INSTDIR\uninstall.exe"

    WriteRegStr HKCU "Software\Zornik" "InstallDir" "$INSTDIR"
    !define UNINST "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zornik"
    WriteRegStr HKCU "${UNINST}" "DisplayName" "Зорник"
    WriteRegStr HKCU "${UNINST}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINST}" "Publisher" "Зорник"
    WriteRegStr HKCU "${UNINST}" "DisplayIcon" "$INSTDIR\zornik.exe"
    WriteRegStr HKCU "${UNINST}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegDWORD HKCU "${UNINST}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINST}" "NoRepair" 1
SectionEnd

; Only what the installer put there goes: the file list is the installed
; folder's, never a whole tree, so a working folder named inside the programs
; folder (or anything the clerk left there) stays.
Section "Uninstall"
    !include "${DIST}\..\uninstall-files.nsh"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Зорник\Зорник.lnk"
    Delete "$SMPROGRAMS\Зорник\Удалить Зорник.lnk"
    RMDir "$SMPROGRAMS\Зорник"
    DeleteRegKey HKCU "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zornik"
    DeleteRegKey HKCU "Software\Zornik"
    ; ZORNIK_HOME stays: it names the clerk's data, which stays too.
SectionEnd
