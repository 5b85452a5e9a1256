; zvktech-setup.exe: the Windows installer, built by makensis from the
; Windows build (installer/CMakeLists.txt passes VERSION, VERSION4, BUILD,
; SOURCE, LICENSE and OUTFILE). A 64-bit installer for 64-bit plugins:
;   the VST3 bundle   Common Files\VST3\zvktech.vst3
;   the CLAP plugins  Common Files\CLAP\zvktech-sidechain.clap, zvktech-mono.clap,
;                     zvktech-stereo.clap
;   the module        Program Files\zvktech: zvktech.dll, include\zvktech.h,
;                     lib\libzvktech.dll.a, LICENSE.txt, uninstall.exe
; with an entry in Apps & features. /S installs and uninstalls silently.
Unicode true
Target amd64-unicode
!include "MUI2.nsh"
!include "x64.nsh"

Name "zvktech ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\zvktech"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

VIProductVersion "${VERSION4}"
VIAddVersionKey "ProductName" "zvktech"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "zvktech ${VERSION} installer"
VIAddVersionKey "CompanyName" "ZVK tech"
VIAddVersionKey "LegalCopyright" "MIT licence"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\zvktech"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "zvktech"
  SetOutPath "$INSTDIR"
  File "${BUILD}\zvktech.dll"
  File "/oname=LICENSE.txt" "${LICENSE}"
  SetOutPath "$INSTDIR\include"
  File "${SOURCE}\include\zvktech.h"
  SetOutPath "$INSTDIR\lib"
  File "${BUILD}\libzvktech.dll.a"

  SetOutPath "$COMMONFILES64\VST3\zvktech.vst3\Contents\x86_64-win"
  File "${BUILD}\plugins\vst3\zvktech.vst3\Contents\x86_64-win\zvktech.vst3"
  SetOutPath "$COMMONFILES64\CLAP"
  File "${BUILD}\zvktech-sidechain.clap"
  File "${BUILD}\zvktech-mono.clap"
  File "${BUILD}\zvktech-stereo.clap"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "zvktech"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "ZVK tech"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Exactly what the section installed, then the folders it made while empty
; (Common Files\VST3 and \CLAP stay when other plugins live there).
Section "Uninstall"
  Delete "$COMMONFILES64\CLAP\zvktech-sidechain.clap"
  Delete "$COMMONFILES64\CLAP\zvktech-mono.clap"
  Delete "$COMMONFILES64\CLAP\zvktech-stereo.clap"
  RMDir "$COMMONFILES64\CLAP"
  Delete "$COMMONFILES64\VST3\zvktech.vst3\Contents\x86_64-win\zvktech.vst3"
  RMDir "$COMMONFILES64\VST3\zvktech.vst3\Contents\x86_64-win"
  RMDir "$COMMONFILES64\VST3\zvktech.vst3\Contents"
  RMDir "$COMMONFILES64\VST3\zvktech.vst3"
  RMDir "$COMMONFILES64\VST3"

  Delete "$INSTDIR\zvktech.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\include\zvktech.h"
  RMDir "$INSTDIR\include"
  Delete "$INSTDIR\lib\libzvktech.dll.a"
  RMDir "$INSTDIR\lib"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
