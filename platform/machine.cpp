/*
 * Gathers facts about the host from system calls and from text files under /etc and /proc: host
 * name, machine id, OS name, CPU model, kernel release and IPv4 addresses. Each function returns
 * an empty string or list when its source cannot be read or lacks the field.
 */
#include "platform/machine.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>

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
    // One byte is left out of the size, so the zeroed last byte still terminates a truncated name.
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return buffer;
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
        // 12 is the length of "PRETTY_NAME=". One matching pair of enclosing double or single
        // quotes is removed, while a lone or mismatched quote stays.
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
        // The first "model name" line wins, and its text after the first colon is trimmed of
        // blanks.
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
        // Only IPv4 addresses of interfaces that are up are kept, loopback included, in the order
        // getifaddrs lists them.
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
