#include "platform/process.h"

#include "platform/process_env.h"
#include "platform/win_text.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <string_view>

namespace vh::platform {
namespace {

// One argument as the C runtime's command-line parser takes it back: quoted when it is empty or
// holds a blank or a quote; inside quotes, backslashes are literal except before a quote (and
// before the closing quote), where each is doubled and the quote itself escaped.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

std::wstring CommandLine(const std::vector<std::string>& argv) {
    std::wstring line;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i > 0)
            line += L' ';
        AppendQuoted(line, win::Widen(argv[i]));
    }
    return line;
}

std::wstring Upper(std::wstring_view text) {
    std::wstring out(text);
    for (wchar_t& c : out)
        c = static_cast<wchar_t>(std::towupper(c));
    return out;
}

// The environment captured at start (process_env.h), or the current one when none was, with
// `extra` set on top (names compare without case, as Windows does), as a block of
// NUL-terminated entries.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::wstring> inherited;
    if (const std::vector<std::string>* start = StartEnvironment()) {
        for (const std::string& entry : *start)
            inherited.push_back(win::Widen(entry));
    } else if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1)
            inherited.emplace_back(entry);
        ::FreeEnvironmentStringsW(block);
    }
    std::vector<std::wstring> replaced;
    for (const auto& variable : extra)
        replaced.push_back(Upper(win::Widen(variable.first)));
    std::vector<std::wstring> entries;
    for (const std::wstring& text : inherited) {
        // Entries such as "=C:=C:\folder" start with "="; their name runs to the second one.
        const size_t equals = text.find(L'=', 1);
        const std::wstring name = Upper(text.substr(0, equals));
        if (std::find(replaced.begin(), replaced.end(), name) == replaced.end())
            entries.push_back(text);
    }
    for (const auto& [name, value] : extra)
        entries.push_back(win::Widen(name) + L"=" + win::Widen(value));
    std::stable_sort(
        entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
            return Upper(a.substr(0, a.find(L'=', 1))) < Upper(b.substr(0, b.find(L'=', 1)));
        });
    std::wstring block;
    for (const auto& entry : entries) {
        block += entry;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

struct Started {
    UniqueFd process;
    pid_t pid = -1;
};

std::optional<Started> Spawn(const ProcessSpec& spec, bool detached) {
    if (spec.argv.empty() || spec.argv[0].empty())
        return std::nullopt;
    const std::wstring program = win::WidePath(spec.argv[0]);
    std::wstring commandLine = CommandLine(spec.argv);
    std::wstring environment = EnvironmentBlock(spec.extraEnvironment);
    const std::wstring folder = win::WidePath(spec.workingFolder);

    // Only the three standard handles are inherited, and only through copies made for the
    // child: whatever else the launcher has open (files, pipes, sockets) stays here, even a
    // handle another thread makes inheritable meanwhile.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    std::vector<UniqueFd> copies;
    HANDLE streams[3] = {nullptr, nullptr, nullptr};
    if (spec.nullStandardStreams) {
        HANDLE nul =
            ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inheritable, OPEN_EXISTING, 0, nullptr);
        if (nul == INVALID_HANDLE_VALUE)
            return std::nullopt;
        copies.emplace_back(win::AsNative(nul));
        streams[0] = streams[1] = streams[2] = nul;
    } else {
        const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (int i = 0; i < 3; ++i) {
            HANDLE own = ::GetStdHandle(ids[i]);
            HANDLE copy = nullptr;
            if (own != nullptr && own != INVALID_HANDLE_VALUE &&
                ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                                  DUPLICATE_SAME_ACCESS)) {
                copies.emplace_back(win::AsNative(copy));
                streams[i] = copy;
            }
        }
    }
    std::vector<HANDLE> inherited;
    for (HANDLE stream : streams) {
        if (stream != nullptr &&
            std::find(inherited.begin(), inherited.end(), stream) == inherited.end())
            inherited.push_back(stream);
    }

    SIZE_T attributeSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<uint8_t> attributeBuffer(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize))
        return std::nullopt;
    struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListGuard() { ::DeleteProcThreadAttributeList(list); }
    } guard{attributes};
    if (!inherited.empty() &&
        !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                     inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                     nullptr)) {
        return std::nullopt;
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes;
    if (!inherited.empty()) {
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = streams[0];
        startup.StartupInfo.hStdOutput = streams[1];
        startup.StartupInfo.hStdError = streams[2];
    }
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    if (detached) {
        // A process group of its own (the launcher's Ctrl+C is not the game's), and out of any
        // job the launcher runs in, so that ending the launcher cannot end the game.
        flags |= CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB;
    }
    PROCESS_INFORMATION info{};
    auto create = [&](DWORD creationFlags) {
        return ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr,
                                inherited.empty() ? FALSE : TRUE, creationFlags, environment.data(),
                                folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo,
                                &info) != 0;
    };
    bool created = create(flags);
    // A job that allows no breakaway refuses the flag; the program then starts inside it.
    if (!created && detached && ::GetLastError() == ERROR_ACCESS_DENIED)
        created = create(flags & ~DWORD{CREATE_BREAKAWAY_FROM_JOB});
    if (!created)
        return std::nullopt;
    ::CloseHandle(info.hThread);
    Started started;
    started.process.Reset(win::AsNative(info.hProcess));
    started.pid = static_cast<pid_t>(info.dwProcessId);
    return started;
}

}  // namespace

int64_t CurrentProcessId() {
    return ::GetCurrentProcessId();
}

bool WaitForProcessEnd(int64_t pid, int timeoutMs) {
    if (pid <= 0 || pid > std::numeric_limits<DWORD>::max())
        return true;
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)  // no such process; one we may not wait for is taken as running
        return ::GetLastError() == ERROR_INVALID_PARAMETER;
    const DWORD waited = ::WaitForSingleObject(process, static_cast<DWORD>(std::max(0, timeoutMs)));
    ::CloseHandle(process);
    return waited == WAIT_OBJECT_0;
}

bool StartDetached(const ProcessSpec& spec) {
    // Nothing waits for the program: its handle is let go at once.
    return Spawn(spec, true).has_value();
}

std::optional<ChildProcess> StartChild(const ProcessSpec& spec) {
    auto started = Spawn(spec, false);
    if (!started)
        return std::nullopt;
    return ChildProcess(started->pid, std::move(started->process));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), process_(std::move(other.process_)), status_(other.status_) {
    other.pid_ = -1;
    other.status_.reset();
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        Kill();
        pid_ = other.pid_;
        process_ = std::move(other.process_);
        status_ = other.status_;
        other.pid_ = -1;
        other.status_.reset();
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    Kill();
}

std::optional<int> ChildProcess::Wait(int timeoutMs) {
    if (status_ || !process_.IsValid())
        return status_;
    const HANDLE process = win::AsHandle(process_.Get());
    if (::WaitForSingleObject(process, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs)) !=
        WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code))
        return std::nullopt;
    status_ = static_cast<int>(code);
    return status_;
}

void ChildProcess::Kill() {
    if (!process_.IsValid() || status_)
        return;
    const HANDLE process = win::AsHandle(process_.Get());
    if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
        Wait(0);
        return;
    }
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, INFINITE);
    status_ = -1;
}

}  // namespace vh::platform
