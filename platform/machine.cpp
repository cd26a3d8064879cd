#include "platform/machine.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/files.h"

namespace vh::platform {
namespace {

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string Trim(std::string text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string HostName() {
    char buffer[1024] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return buffer;
}

std::array<uint32_t, 4> CpuidLeaf0() {
    std::array<uint32_t, 4> regs{};
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid(0, a, b, c, d);
    regs = {a, b, c, d};
#endif
    return regs;
}

std::vector<std::vector<uint8_t>> AdapterHardwareAddresses(const std::string& classNetFolder) {
    std::vector<std::vector<uint8_t>> result;
    auto entries = ListDirectory(classNetFolder);
    if (!entries)
        return result;
    for (const auto& entry : *entries) {
        // Only adapters with hardware behind them: bridges, container and VPN interfaces come
        // and go, and would change the identifier built from the first two.
        if (entry.name == "lo" || !PathExists(classNetFolder + "/" + entry.name + "/device"))
            continue;
        std::string text = Trim(ReadFirstLine(classNetFolder + "/" + entry.name + "/address"));
        std::vector<uint8_t> bytes;
        std::istringstream in(text);
        std::string part;
        bool ok = !text.empty();
        while (ok && std::getline(in, part, ':')) {
            if (part.size() != 2) {
                ok = false;
                break;
            }
            bytes.push_back(static_cast<uint8_t>(std::stoul(part, nullptr, 16)));
        }
        if (!ok || std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) {
            continue;
        }
        result.push_back(std::move(bytes));
    }
    return result;
}

std::string MachineGuid() {
    return Trim(ReadFirstLine("/etc/machine-id"));
}

std::string OsPrettyName() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0)
            continue;
        std::string value = line.substr(12);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

std::string CpuModelName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0)
            continue;
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            return Trim(line.substr(colon + 1));
    }
    return {};
}

std::string KernelRelease() {
    utsname info{};
    if (::uname(&info) != 0)
        return {};
    return info.release;
}

std::vector<std::string> LocalIpv4List() {
    std::vector<std::string> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(it->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* address = reinterpret_cast<sockaddr_in*>(it->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
            result.emplace_back(text);
        }
    }
    ::freeifaddrs(list);
    return result;
}

}  // namespace vh::platform
