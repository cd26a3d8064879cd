#include "platform/wait_set.h"

#include "platform/win_text.h"

namespace vh::platform {

std::vector<bool> WaitAnyReadable(const std::vector<NativeHandle>& descriptors, int timeoutMs) {
    std::vector<bool> ready(descriptors.size(), false);
    std::vector<HANDLE> handles;
    for (NativeHandle handle : descriptors)
        handles.push_back(win::AsHandle(handle));
    if (handles.empty() || handles.size() > MAXIMUM_WAIT_OBJECTS)
        return ready;
    const DWORD result =
        ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                 timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    if (result >= WAIT_OBJECT_0 + handles.size())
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
