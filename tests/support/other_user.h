// A process of another local user ("nobody") holding an abstract socket name, as a hostile
// user on the same machine would. Only root can act as another user; elsewhere the tests that
// need it are skipped.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/local_socket.h"

namespace vh::test {

inline constexpr uint32_t kNobodyUid = 65534;

class OtherUserHolder {
  public:
    OtherUserHolder() = default;
    ~OtherUserHolder() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    OtherUserHolder(const OtherUserHolder&) = delete;
    OtherUserHolder& operator=(const OtherUserHolder&) = delete;

    // Binds `name` from a child process running as nobody; true once it holds the name.
    bool Bind(const std::string& name) {
        int ready[2];
        if (::geteuid() != 0 || pid_ > 0 || ::pipe(ready) != 0)
            return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            if (::setgid(kNobodyUid) != 0 || ::setuid(kNobodyUid) != 0)
                _exit(3);
            platform::LocalListener squatter;
            const char bound = squatter.Listen(name) == platform::BindResult::Ok ? '1' : '0';
            if (::write(ready[1], &bound, 1) != 1)
                _exit(4);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char bound = '0';
        const bool told = pid_ > 0 && ::read(ready[0], &bound, 1) == 1;
        ::close(ready[0]);
        return told && bound == '1';
    }

  private:
    pid_t pid_ = -1;
};

}  // namespace vh::test
