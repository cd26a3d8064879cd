// One running launcher per user and launcher folder. The first process holds an abstract local
// socket of the given name and listens on it; a later process finds the name taken, sends its
// request to the first one over the socket, and ends. Peers of another user are refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/local_socket.h"

namespace vh::platform {

// What a later process asks of the running one: a (message, w, l) triple.
struct InstanceRequest {
    int32_t message = 0;
    int64_t w = 0;
    int64_t l = 0;
};

class SingleInstance {
  public:
    enum class Role {
        First,    // this process holds the name
        Second,   // another process holds it
        Unknown,  // the name could not be bound for another reason; run as if first
    };

    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Binds `name`. When a process of another user holds it, that is not the user's launcher:
    // binds `fallbackName` instead, a name that user cannot know (see UserRuntimeSecret).
    Role Acquire(const std::string& name, const std::string& fallbackName);

    // First process only: accepts later processes of the same user on a thread of its own and
    // calls `onRequest` there for each request. Runs until the object goes away.
    void Listen(std::function<void(const InstanceRequest&)> onRequest);

  private:
    void Serve(std::function<void(const InstanceRequest&)> onRequest);

    std::string name_;
    LocalListener listener_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Sends the request to the user's process holding `name`, or `fallbackName` when another user
// holds `name`; false when nobody could be reached (for example while the first process is
// still starting or already ending).
bool SendToRunningInstance(const std::string& name, const std::string& fallbackName,
                           const InstanceRequest& request);

}  // namespace vh::platform
