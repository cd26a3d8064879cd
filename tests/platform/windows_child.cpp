// A program the Windows process tests start. What it does is chosen by its first argument:
//   print FILE ARGS...     writes every argument after FILE to FILE as UTF-8, each ending in NUL,
//                          then the working folder, the value of VH_CHILD_VALUE and, for the
//                          handle named by VH_CHILD_HANDLE, whether it is open in this process
//   sleep                  waits until it is killed
//   exit CODE              ends with CODE
//   detach FILE            starts "write-later FILE" detached and ends at once
//   write-later FILE       waits until its parent has ended, then writes FILE
// The C runtime splits the command line (wmain), as it does for any program the launcher starts.
#include <windows.h>
// windows.h maps these names to its own functions; platform/files.h has functions of the same
// names.
#undef CreateDirectory
#undef RemoveDirectory
#undef SetCurrentDirectory

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/process.h"

namespace {

std::string Narrow(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::string Env(const wchar_t* name) {
    const wchar_t* value = ::_wgetenv(name);
    return value == nullptr ? "(unset)" : Narrow(value);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::string mode = argc > 1 ? Narrow(argv[1]) : "";
    if (mode == "print" && argc > 2) {
        std::string out;
        for (int i = 3; i < argc; ++i)
            out += Narrow(argv[i]) + '\0';
        out += vh::platform::CurrentDirectory() + '\0';
        out += Env(L"VH_CHILD_VALUE") + '\0';
        const std::string handle = Env(L"VH_CHILD_HANDLE");
        DWORD flags = 0;
        const bool open =
            handle != "(unset)" &&
            ::GetHandleInformation(
                reinterpret_cast<HANDLE>(std::strtoull(handle.c_str(), nullptr, 10)), &flags) != 0;
        out += open ? "handle open" : "handle closed";
        out += '\0';
        return vh::platform::ReplaceFileContents(Narrow(argv[2]), out) ? 0 : 3;
    }
    if (mode == "sleep") {
        ::Sleep(INFINITE);
        return 0;
    }
    if (mode == "exit" && argc > 2)
        return std::atoi(Narrow(argv[2]).c_str());
    if (mode == "detach" && argc > 2) {
        vh::platform::ProcessSpec spec;
        spec.argv = {vh::platform::ModulePath(), "write-later", Narrow(argv[2]),
                     std::to_string(::GetCurrentProcessId())};
        spec.nullStandardStreams = true;
        return vh::platform::StartDetached(spec) ? 0 : 4;
    }
    if (mode == "write-later" && argc > 3) {
        // Outliving the parent is the point: wait for its end before leaving a trace.
        const DWORD parentId =
            static_cast<DWORD>(std::strtoul(Narrow(argv[3]).c_str(), nullptr, 10));
        if (HANDLE parent = ::OpenProcess(SYNCHRONIZE, FALSE, parentId)) {
            ::WaitForSingleObject(parent, 30000);
            ::CloseHandle(parent);
        }
        return vh::platform::ReplaceFileContents(Narrow(argv[2]), "outlived") ? 0 : 3;
    }
    return 2;
}
