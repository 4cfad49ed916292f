; Quorvex's setup program and its uninstaller. make-packages.sh passes
; VERSION, PUBLISHER, COPYRIGHT, STAGE (the folder of the files shipped),
; ICON and OUTFILE.
;
; For the current user by default, without administrator rights, into
; %LOCALAPPDATA%\Programs\Quorvex, a folder the user may write: the settings
; files live beside the program. Run elevated, it offers all users and the
; 32-bit Program Files folder. /S installs silently, /AllUsers (elevated)
; for all users.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define UNINSTALL_PARENT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_KEY "${UNINSTALL_PARENT}\Quorvex"
; What the program itself adds (its shell options).
!define ASSOCIATIONS "Software\Classes\SystemFileAssociations"
!define VERB "Encrypt HTML File"
!define OLD_VERB "htmlfile\shell\Encrypt HTML File"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define AUTORUN "Quorvex Encryptor"
!define HKCU_HANDLE 0x80000001
!define SHCNE_ASSOCCHANGED 0x08000000

Name "Quorvex ${VERSION}"
OutFile "${OUTFILE}"
; Empty, so that .onInit can tell a /D= of the command line.
InstallDir ""
BrandingText "Quorvex ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "Quorvex"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileDescription" "Quorvex ${VERSION} 安装程序"
VIAddVersionKey /LANG=2052 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Var AllUsers      ; 1: for all users, into Program Files
Var Elevated      ; 1: the setup runs with administrator rights
Var ModeCurrent
Var ModeAll

Page custom ModePage ModePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\quorvex.exe"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

; The folder and the shell context of a mode; an earlier installation of the
; same mode keeps its folder.
Function ApplyMode
  ${If} $AllUsers == 1
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES32\Quorvex"
  ${Else}
    SetShellVarContext current
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Quorvex"
  ${EndIf}
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Function .onInit
  StrCpy $AllUsers 0
  StrCpy $Elevated 0
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $Elevated 1
  ${EndIf}
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/AllUsers" $2
  ${IfNot} ${Errors}
    ${If} $Elevated != 1
      MessageBox MB_ICONSTOP "为所有用户安装需要以管理员身份运行安装程序。" /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    StrCpy $AllUsers 1
  ${EndIf}
  StrCpy $3 $INSTDIR
  Call ApplyMode
  ${If} $3 != ""
    StrCpy $INSTDIR $3
  ${EndIf}
FunctionEnd

; Shown only when run elevated: for the current user or for all users.
Function ModePage
  ${If} $Elevated != 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "选择安装方式" "为谁安装 Quorvex？"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 10u 100% 12u "只为我安装（$LOCALAPPDATA\Programs\Quorvex）"
  Pop $ModeCurrent
  ${NSD_CreateRadioButton} 0 30u 100% 12u "为这台计算机的所有用户安装（Program Files）"
  Pop $ModeAll
  ${If} $AllUsers == 1
    ${NSD_Check} $ModeAll
  ${Else}
    ${NSD_Check} $ModeCurrent
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ModeAll $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  Call ApplyMode
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File "${STAGE}\quorvex.exe"
  File "${STAGE}\quorvex-cli.exe"
  File "${STAGE}\readme.chm"
  ; Once there, the filter list is the user's: an update keeps it (and
  ; misuc.dat, which is not shipped).
  SetOverwrite off
  File "${STAGE}\filt.dat"
  SetOverwrite on
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Quorvex"
  CreateShortcut "$SMPROGRAMS\Quorvex\Quorvex.lnk" "$INSTDIR\quorvex.exe"
  CreateShortcut "$SMPROGRAMS\Quorvex\Quorvex 帮助.lnk" "$INSTDIR\readme.chm"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Quorvex"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorvex.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; ---------------------------------------------------------------- uninstall

Function un.onInit
  ; The machine's installation when its entry names this folder.
  StrCpy $AllUsers 0
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    StrCpy $AllUsers 1
    UserInfo::GetAccountType
    Pop $1
    ${If} $1 != "Admin"
      MessageBox MB_ICONSTOP "Quorvex 是为所有用户安装的，卸载需要以管理员身份运行。" /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; $R0: a command or value the program wrote. $R1: 1 when it starts the
; program of this installation ("<folder>\quorvex.exe", quoted, as the
; program writes it).
Function un.PointsHere
  StrCpy $R2 '"$INSTDIR\quorvex.exe"'
  StrLen $R3 $R2
  StrCpy $R4 $R0 $R3
  StrCpy $R1 0
  ${If} $R4 == $R2
    StrCpy $R1 1
  ${EndIf}
FunctionEnd

!macro RemoveVerb EXTENSION
  ReadRegStr $R0 HKCU "${ASSOCIATIONS}\${EXTENSION}\shell\${VERB}\command" ""
  Call un.PointsHere
  ${If} $R1 == 1
    DeleteRegKey HKCU "${ASSOCIATIONS}\${EXTENSION}\shell\${VERB}"
    ; The keys the program made on the way, unless something else lives there.
    System::Call 'shlwapi::SHDeleteEmptyKeyW(p ${HKCU_HANDLE}, w "${ASSOCIATIONS}\${EXTENSION}\shell")'
    System::Call 'shlwapi::SHDeleteEmptyKeyW(p ${HKCU_HANDLE}, w "${ASSOCIATIONS}\${EXTENSION}")'
    StrCpy $R9 1
  ${EndIf}
!macroend

!macro RemoveAutorun ROOT
  ReadRegStr $R0 ${ROOT} "${RUN_KEY}" "${AUTORUN}"
  ${If} $R0 == '"$INSTDIR\quorvex.exe"'
    DeleteRegValue ${ROOT} "${RUN_KEY}" "${AUTORUN}"
  ${EndIf}
!macroend

; What the program's shell options added for the user running this, in the
; current places and in those of older builds, each only where it starts
; this installation's program.
Function un.RemoveShellItems
  StrCpy $R9 0
  !insertmacro RemoveVerb ".htm"
  !insertmacro RemoveVerb ".html"
  System::Call 'shlwapi::SHDeleteEmptyKeyW(p ${HKCU_HANDLE}, w "${ASSOCIATIONS}")'
  System::Call 'shlwapi::SHDeleteEmptyKeyW(p ${HKCU_HANDLE}, w "Software\Classes")'
  ReadRegStr $R0 HKCR "${OLD_VERB}\command" ""
  Call un.PointsHere
  ${If} $R1 == 1
    DeleteRegKey HKCR "${OLD_VERB}"
    StrCpy $R9 1
  ${EndIf}
  ${If} $R9 == 1
    System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
  ${EndIf}

  !insertmacro RemoveAutorun HKCU
  !insertmacro RemoveAutorun HKLM

  ; The desktop shortcut, when its target is this installation's program.
  SetShellVarContext current
  ${If} ${FileExists} "$DESKTOP\Quorvex.lnk"
    StrCpy $R5 ""
    System::Call 'ole32::CoInitialize(p 0)'
    ; CLSID_ShellLink, IID_IShellLinkW
    System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .R6) i .R7'
    ${If} $R7 = 0
      ; IUnknown::QueryInterface for IPersistFile, then IPersistFile::Load
      System::Call '$R6->0(g "{0000010b-0000-0000-C000-000000000046}", *p .R8) i .R7'
      ${If} $R7 = 0
        System::Call '$R8->5(w "$DESKTOP\Quorvex.lnk", i 0) i .R7'
        ${If} $R7 = 0
          ; IShellLinkW::GetPath
          System::Call '$R6->3(w .R5, i ${NSIS_MAX_STRLEN}, p 0, i 0)'
        ${EndIf}
        System::Call '$R8->2()'
      ${EndIf}
      System::Call '$R6->2()'
    ${EndIf}
    ${If} $R5 == "$INSTDIR\quorvex.exe"
      Delete "$DESKTOP\Quorvex.lnk"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ${If} $AllUsers == 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  Delete "$INSTDIR\quorvex.exe"
  Delete "$INSTDIR\quorvex-cli.exe"
  Delete "$INSTDIR\readme.chm"
  Delete "$SMPROGRAMS\Quorvex\Quorvex.lnk"
  Delete "$SMPROGRAMS\Quorvex\Quorvex 帮助.lnk"
  RMDir "$SMPROGRAMS\Quorvex"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; The user's container the setup made on the way, when nothing else is in
  ; it (the machine's is the system's own).
  ${If} $AllUsers != 1
    System::Call 'shlwapi::SHDeleteEmptyKeyW(p ${HKCU_HANDLE}, w "${UNINSTALL_PARENT}")'
  ${EndIf}

  Call un.RemoveShellItems

  ; The settings are the user's: gone only when asked for.
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "是否同时删除 Quorvex 的设置（选项和文件过滤：misuc.dat、filt.dat）？" /SD IDNO IDNO keep_settings
    Delete "$INSTDIR\misuc.dat"
    Delete "$INSTDIR\filt.dat"
    SetShellVarContext current
    Delete "$APPDATA\Quorvex\misuc.dat"
    Delete "$APPDATA\Quorvex\filt.dat"
    RMDir "$APPDATA\Quorvex"
  keep_settings:

  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The user's Programs folder, if the setup made it and it holds nothing else.
  ${If} $AllUsers != 1
    SetShellVarContext current
    RMDir "$LOCALAPPDATA\Programs"
  ${EndIf}
SectionEnd
