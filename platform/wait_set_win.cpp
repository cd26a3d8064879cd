#include "platform/wait_set.h"

#include "platform/win_text.h"

#include <algorithm>

namespace vh::platform {

std::vector<bool> WaitAnyReadable(const std::vector<NativeHandle>& descriptors, int timeoutMs) {
    std::vector<bool> ready(descriptors.size(), false);
    std::vector<HANDLE> handles;
    for (NativeHandle handle : descriptors)
        handles.push_back(win::AsHandle(handle));
    if (handles.empty())
        return ready;
    // The system waits on at most 64 objects at once; the rest are only looked at afterwards
    // (callers put their wake signal and listener first).
    const DWORD count = static_cast<DWORD>(std::min<size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS));
    const DWORD result = ::WaitForMultipleObjects(
        count, handles.data(), FALSE, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (result >= WAIT_OBJECT_0 + count)
        return ready;
    // The events are manual-reset: every one that is set stays set, so all are reported.
    for (size_t i = 0; i < handles.size(); ++i)
        ready[i] = ::WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0;
    return ready;
}

WakeSignal::WakeSignal() : fd_(win::AsNative(::CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}

WakeSignal::~WakeSignal() = default;

void WakeSignal::Raise() {
    ::SetEvent(win::AsHandle(fd_.Get()));
}

void WakeSignal::Clear() {
    ::ResetEvent(win::AsHandle(fd_.Get()));
}

}  // namespace vh::platform
