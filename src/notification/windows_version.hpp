#pragma once

// The major version of the running Windows as the kernel reports it: the version functions of
// the user-mode API answer what the program's manifest declares, not the truth.

extern "C" unsigned vq_windows_major_version(void);
