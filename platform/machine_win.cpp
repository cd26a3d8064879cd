/*
 * Reports this machine's facts on Windows. The name comes from the computer-name API, the OS name,
 * CPU name, version numbers and machine identifier come from registry values under
 * HKEY_LOCAL_MACHINE, and the IPv4 list comes from a walk over the adapter table that
 * GetAdaptersAddresses fills. Registry strings pass through win::Narrow before they are returned,
 * and a value that is missing yields an empty string or a number's default.
 */
#include "platform/machine.h"

// winsock2.h must come before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win_text.h"

#include <iphlpapi.h>

#include <algorithm>
#include <utility>

namespace vh::platform {
namespace {

// Shared by OsPrettyName and KernelRelease, which read different values of the same key.
constexpr const wchar_t* kCurrentVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// The adapters with their addresses; empty on failure.
std::vector<uint8_t> AdapterTable() {
    // Starting guess only: on ERROR_BUFFER_OVERFLOW the call writes the size it needs into `size`,
    // so the next attempt resizes to that; four attempts bound the loop if the adapter set keeps
    // growing between calls.
    ULONG size = 16 * 1024;
    std::vector<uint8_t> buffer;
    for (int attempt = 0; attempt < 4; ++attempt) {
        buffer.resize(size);
        const ULONG result = ::GetAdaptersAddresses(
            AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (result == ERROR_SUCCESS)
            return buffer;
        // Any other result, success aside, ends the attempts with an empty table.
        if (result != ERROR_BUFFER_OVERFLOW)
            break;
    }
    return {};
}

}  // namespace

std::string HostName() {
    wchar_t buffer[256] = {};
    // Passed in as a character count; on success it holds the name's length without the
    // terminator, so the view covers exactly the name. A name longer than the buffer makes the
    // call fail and yields an empty string.
    DWORD size = static_cast<DWORD>(std::size(buffer));
    if (!::GetComputerNameExW(ComputerNameDnsHostname, buffer, &size))
        return {};
    return win::Narrow(std::wstring_view(buffer, size));
}

// The system's installation identifier; the launcher hashes it before it leaves the machine.
std::string MachineGuid() {
    return win::Narrow(win::ReadRegistryString(
        HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid"));
}

std::string OsPrettyName() {
    return win::Narrow(
        win::ReadRegistryString(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"ProductName"));
}

std::string CpuModelName() {
    std::string name = win::Narrow(win::ReadRegistryString(
        HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
        L"ProcessorNameString"));
    // Trims blanks at both ends: "  AB  " gives first 2 and last 3, so substr(2, 2) is "AB". An
    // empty or all-blank value gives npos and an empty result.
    const size_t first = name.find_first_not_of(' ');
    const size_t last = name.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
}

// major.minor.build, for example 10.0.19045.
std::string KernelRelease() {
    // Missing numbers read as 0 and a missing build as empty, so both dots are always present.
    const uint32_t major = win::ReadRegistryNumber(HKEY_LOCAL_MACHINE, kCurrentVersionKey,
                                                   L"CurrentMajorVersionNumber", 0);
    const uint32_t minor = win::ReadRegistryNumber(HKEY_LOCAL_MACHINE, kCurrentVersionKey,
                                                   L"CurrentMinorVersionNumber", 0);
    const std::string build = win::Narrow(
        win::ReadRegistryString(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"CurrentBuild"));
    return std::to_string(major) + "." + std::to_string(minor) + "." + build;
}

std::vector<std::string> LocalIpv4List() {
    std::vector<std::string> result;
    // The adapters form a list linked through Next pointers into this buffer, so `table` must
    // outlive the walk; an empty table starts the loop at null and returns no addresses.
    std::vector<uint8_t> table = AdapterTable();
    for (auto* adapter = table.empty() ? nullptr
                                       : reinterpret_cast<IP_ADAPTER_ADDRESSES*>(table.data());
         adapter != nullptr; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp)
            continue;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            // Skips IPv6 entries and entries without an address.
            if (address == nullptr || address->sa_family != AF_INET)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
            // An address that fails to convert is left out rather than added as an empty string.
            if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) != nullptr)
                result.emplace_back(text);
        }
    }
    return result;
}

}  // namespace vh::platform
