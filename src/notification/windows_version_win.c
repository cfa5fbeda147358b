/* C, because only C can include the DDK headers that declare the kernel's own version call. */
#include <ntddk.h>

unsigned vq_windows_major_version(void) {
    RTL_OSVERSIONINFOW version = {0};
    version.dwOSVersionInfoSize = sizeof version;
    return RtlGetVersion(&version) == 0 ? version.dwMajorVersion : 0;
}
