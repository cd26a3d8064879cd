// Facts about this machine that telemetry reports and the machine identifier is built from.
#pragma once

#include <string>
#include <vector>

namespace vh::platform {

// The machine's network name. Nothing the launcher sends carries it (the tests check that).
std::string HostName();
// The system's raw machine id: the content of /etc/machine-id without the line end (Windows:
// MachineGuid under HKLM\SOFTWARE\Microsoft\Cryptography); empty when missing. Never sent
// anywhere as it is: the launcher sends only util::MachineId, a keyed hash of it.
std::string MachineGuid();
// PRETTY_NAME of /etc/os-release (Windows: ProductName under
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion); empty when missing.
std::string OsPrettyName();
// "model name" of the first processor in /proc/cpuinfo (Windows: ProcessorNameString of
// HKLM\HARDWARE\DESCRIPTION\System\CentralProcessor\0); empty when missing.
std::string CpuModelName();
// Kernel release (uname -r); on Windows major.minor.build of the CurrentVersion key
// (CurrentMajorVersionNumber, CurrentMinorVersionNumber, CurrentBuild: "10.0.19045").
std::string KernelRelease();
// IPv4 addresses of the interfaces that are up, as dotted quads, in interface order.
std::vector<std::string> LocalIpv4List();

}  // namespace vh::platform
