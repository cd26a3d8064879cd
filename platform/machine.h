// Facts about this machine that telemetry reports and the machine identifier is built from.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vh::platform {

std::string HostName();
// CPUID leaf 0 as (EAX, EBX, ECX, EDX); all zero where the instruction does not exist.
std::array<uint32_t, 4> CpuidLeaf0();
// Hardware addresses of the physical network adapters (those with a "device" link; loopback,
// bridges, container and VPN interfaces and all-zero addresses left out), ordered by interface
// name, so that they stay the same while virtual interfaces come and go. `classNetFolder` is the
// kernel's interface list; tests pass a copy. On Windows: the Ethernet and wireless adapters with
// a 6-byte address, by adapter name; the folder is not used.
std::vector<std::vector<uint8_t>> AdapterHardwareAddresses(
    const std::string& classNetFolder = "/sys/class/net");
// Content of /etc/machine-id without the line end (Windows: MachineGuid under
// HKLM\SOFTWARE\Microsoft\Cryptography); empty when missing. The raw value: never sent as it is.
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
