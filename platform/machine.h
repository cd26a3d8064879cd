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
// kernel's interface list; tests pass a copy.
std::vector<std::vector<uint8_t>> AdapterHardwareAddresses(
    const std::string& classNetFolder = "/sys/class/net");
// Content of /etc/machine-id without the line end; empty when missing.
std::string MachineGuid();
// PRETTY_NAME of /etc/os-release; empty when missing.
std::string OsPrettyName();
// "model name" of the first processor in /proc/cpuinfo; empty when missing.
std::string CpuModelName();
// Kernel release (uname -r).
std::string KernelRelease();
// IPv4 addresses of the interfaces that are up, as dotted quads, in interface order.
std::vector<std::string> LocalIpv4List();

}  // namespace vh::platform
