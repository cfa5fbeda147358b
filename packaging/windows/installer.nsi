; The Windows installer: a 64-bit, per-user install under the user's local application-data
; folder, "Programs\VQ Rurivov", with a Start-menu shortcut and an uninstall entry.
;
;   makensis -DVERSION=0.3.0 -DPROGRAM=vq-rurivov.exe -DOUTFILE=vq-rurivov-0.3.0-setup.exe \
;            [-DLOADER=WebView2Loader.dll] installer.nsi
;
; LOADER, when given, is the web view's loader, installed beside the program, which loads it at
; run time from its own folder.
;
; Command line, as the program's own update starts it:
;   /S        quiet: nothing is shown
;   /P        passive: progress only, nothing to answer
;   /UPDATE   an update of the installed copy: it stays where it is
;   /R        start the program again once installed
;   /ARGS ... everything after it is the program's own arguments, passed on unchanged
; Only what comes before /ARGS is read as a switch: an argument of the program such as /S or
; /D=C:\elsewhere changes nothing here.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh

!ifndef VERSION | PROGRAM | OUTFILE
!error "VERSION, PROGRAM and OUTFILE must be defined"
!endif

!define PRODUCT "VQ Rurivov"
!define APP_ID "com.morvane.vqtrading"
!define EXE "vq-rurivov.exe"
!define LOADER_DLL "WebView2Loader.dll"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

Var Switches   ; the command line before /ARGS
Var ProgramArgs ; the command line after /ARGS, as it came
Var Passive
Var Update
Var Relaunch

Page directory SkipWhenUnattended
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; $0: the parameters. Splits them at the first word "/ARGS" into $Switches and $ProgramArgs.
Function SplitParameters
    StrCpy $Switches $0
    StrCpy $ProgramArgs ""
    StrLen $2 $0
    StrCpy $1 0
    ${DoWhile} $1 < $2
        StrCpy $3 $0 5 $1
        ${If} $3 == "/ARGS"
            ; A word of its own: at the start or after a space, and at the end or before one.
            IntOp $4 $1 - 1
            StrCpy $5 " "
            ${If} $1 > 0
                StrCpy $5 $0 1 $4
            ${EndIf}
            IntOp $6 $1 + 5
            StrCpy $7 $0 1 $6
            ${If} $5 == " "
                ${If} $7 == ""
                ${OrIf} $7 == " "
                    StrCpy $Switches $0 $1
                    IntOp $6 $6 + 1
                    StrCpy $ProgramArgs $0 "" $6
                    Return
                ${EndIf}
            ${EndIf}
        ${EndIf}
        IntOp $1 $1 + 1
    ${Loop}
FunctionEnd

; $0: a switch such as "/P". Sets $1 to 1 when $Switches holds it as a word, else 0.
Function HasSwitch
    StrCpy $1 0
    StrCpy $2 " $Switches "
    StrLen $3 $2
    StrLen $4 " $0 "
    StrCpy $5 0
    ${DoWhile} $5 < $3
        StrCpy $6 $2 $4 $5
        ${If} $6 == " $0 "
            StrCpy $1 1
            Return
        ${EndIf}
        IntOp $5 $5 + 1
    ${Loop}
FunctionEnd

; Sets $0 to the parameters as the process was given them. $CMDLINE will not do: the
; installer has cut a /D= and all after it from it, the program's own arguments among them.
Function RawParameters
    System::Call 'kernel32::GetCommandLineW() t .r1'
    StrLen $2 $1
    StrCpy $3 0
    StrCpy $4 " "
    StrCpy $5 $1 1
    ${If} $5 == '"'
        StrCpy $4 '"'
        StrCpy $3 1
    ${EndIf}
    ; Past the program's own path, then past the spaces after it.
    ${DoWhile} $3 < $2
        StrCpy $5 $1 1 $3
        IntOp $3 $3 + 1
        ${If} $5 == $4
            ${Break}
        ${EndIf}
    ${Loop}
    ${DoWhile} $3 < $2
        StrCpy $5 $1 1 $3
        ${If} $5 != " "
            ${Break}
        ${EndIf}
        IntOp $3 $3 + 1
    ${Loop}
    StrCpy $0 $1 "" $3
FunctionEnd

Function .onInit
    Call RawParameters
    Call SplitParameters
    StrCpy $0 "/S"
    Call HasSwitch
    ; The quiet switch counts only before /ARGS.
    ${If} $1 == 1
        SetSilent silent
    ${Else}
        SetSilent normal
    ${EndIf}
    StrCpy $0 "/P"
    Call HasSwitch
    StrCpy $Passive $1
    StrCpy $0 "/UPDATE"
    Call HasSwitch
    StrCpy $Update $1
    StrCpy $0 "/R"
    Call HasSwitch
    StrCpy $Relaunch $1
    ${If} $Passive == 1
        SetAutoClose true
    ${EndIf}
    ; An update goes where the installed copy is; a /D= among the program's arguments, which
    ; the installer's own reading would otherwise take, cannot move it.
    ${If} $Update == 1
        ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
        ${If} $0 != ""
            StrCpy $INSTDIR $0
        ${Else}
            StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
        ${EndIf}
    ${EndIf}
FunctionEnd

Function SkipWhenUnattended
    ${If} $Passive == 1
    ${OrIf} $Update == 1
        Abort
    ${EndIf}
FunctionEnd

; Gives the shortcut $0 the program's application user model ID, which Windows needs to show
; the program's notifications and to group its windows under the shortcut. NSIS has no
; instruction for it: the shortcut's property store is reached over COM.
!define CLSID_ShellLink "{00021401-0000-0000-C000-000000000046}"
!define IID_IPersistFile "{0000010B-0000-0000-C000-000000000046}"
!define IID_IPropertyStore "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}"
!define PKEY_AppUserModel_ID "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}"
!define VT_LPWSTR 31
!define STGM_READWRITE 2
Function SetShortcutAppId
    System::Call 'ole32::CoInitialize(p 0)'
    System::Call 'ole32::CoCreateInstance(g "${CLSID_ShellLink}", p 0, i 1, g "${IID_IPersistFile}", *p .r1) i .r2'
    ${If} $2 != 0
        Return
    ${EndIf}
    ; IPersistFile: Load is its sixth method, Save its seventh.
    System::Call '$1->5(w r0, i ${STGM_READWRITE}) i .r2'
    ${If} $2 == 0
        System::Call '$1->0(g "${IID_IPropertyStore}", *p .r3) i .r2'
        ${If} $2 == 0
            System::Call '*(w "${APP_ID}") p .r4'
            System::Call '*(&i2 ${VT_LPWSTR}, &i2 0, &i2 0, &i2 0, p r4, p 0) p .r5'
            System::Call '*(g "${PKEY_AppUserModel_ID}", i 5) p .r6'
            ; IPropertyStore: SetValue is its seventh method, Commit its eighth.
            System::Call '$3->6(p r6, p r5) i .r2'
            ${If} $2 == 0
                System::Call '$3->7() i .r2'
            ${EndIf}
            ${If} $2 == 0
                System::Call '$1->6(p 0, i 1)'
            ${EndIf}
            System::Call '$3->2()'
            System::Free $4
            System::Free $5
            System::Free $6
        ${EndIf}
    ${EndIf}
    System::Call '$1->2()'
FunctionEnd

Section "Install"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    ; The running copy may still be ending after it started this installer.
    StrCpy $1 0
    ${Do}
        ClearErrors
        File "/oname=${EXE}" "${PROGRAM}"
        ${IfNot} ${Errors}
            ${Break}
        ${EndIf}
        IntOp $1 $1 + 1
        ${If} $1 >= 20
            SetErrors
            ${Break}
        ${EndIf}
        Sleep 500
    ${Loop}
    ${If} ${Errors}
        Abort "${EXE} is in use and cannot be replaced"
    ${EndIf}
!ifdef LOADER
    ; Only the program loads it, and the program is no longer running.
    File "/oname=${LOADER_DLL}" "${LOADER}"
!endif
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}"
    StrCpy $0 "$SMPROGRAMS\${PRODUCT}.lnk"
    Call SetShortcutAppId

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Morvane"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

    ${If} $Relaunch == 1
        ${If} $ProgramArgs == ""
            Exec '"$INSTDIR\${EXE}"'
        ${Else}
            Exec '"$INSTDIR\${EXE}" $ProgramArgs'
        ${EndIf}
    ${EndIf}
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$INSTDIR\${EXE}"
    Delete "$INSTDIR\${LOADER_DLL}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
