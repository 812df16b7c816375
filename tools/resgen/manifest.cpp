// The application manifest. Without one, Windows takes a 32-bit program named
// like "setup" or "install" for an installer and asks for elevation, which a
// self-extractor never needs; it also keeps the classic controls and scales
// the dialog as a bitmap on screens above 96 DPI. Written without indentation
// or comments: every byte of it is in every self-extractor.
#include "resgen.h"

namespace {

// Vista, 7, 8, 8.1, 10 and 11 (which shares 10's).
const char* const kSupportedOs[] = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
};

}  // namespace

std::string ApplicationManifest() {
  std::string m =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
      "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>"
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"
      "</requestedPrivileges></security></trustInfo>\n"
      "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"><application>\n";
  for (const char* id : kSupportedOs) m += std::string("<supportedOS Id=\"") + id + "\"/>\n";
  m += "</application></compatibility>\n"
       "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>"
       "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>"
       "</windowsSettings></application>\n"
       "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
       "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"*\" "
       "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/></dependentAssembly></dependency>\n"
       "</assembly>\n";
  return m;
}
