/*
 * Checks the local socket layer inside one process: a listener keeps its name until it closes, and
 * a connected pair exchanges fixed-size values both ways, with the peer's uid visible to the
 * accepting side. Names carry the process id so that parallel test runs do not collide.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/local_socket.h"

namespace vh::platform {
namespace {

std::string UniqueName(const char* tag) {
    return std::string("vh-test-") + tag + "-" + std::to_string(::getpid());
}

TEST(LocalSocketTest, NameIsHeldUntilTheListenerCloses) {
    std::string name = UniqueName("hold");
    LocalListener first, second;
    ASSERT_EQ(first.Listen(name), BindResult::Ok);
    EXPECT_EQ(second.Listen(name), BindResult::InUse);
    first.Close();
    EXPECT_EQ(second.Listen(name), BindResult::Ok);
    // Connecting to a name that nobody listens on yields an empty optional.
    EXPECT_FALSE(ConnectLocal(UniqueName("nobody")).has_value());
}

TEST(LocalSocketTest, FramesTravelBothWaysAndThePeerIsKnown) {
    std::string name = UniqueName("talk");
    LocalListener listener;
    ASSERT_EQ(listener.Listen(name), BindResult::Ok);
    std::thread client([&] {
        auto socket = ConnectLocal(name);
        ASSERT_TRUE(socket.has_value());
        uint32_t value = 2026;
        ASSERT_TRUE(socket->SendAll(&value, sizeof value));
        uint32_t answer = 0;
        ASSERT_TRUE(socket->ReceiveExact(&answer, sizeof answer, 10000));
        EXPECT_EQ(answer, 2027u);
    });
    auto accepted = listener.Accept(10000);
    ASSERT_TRUE(accepted.has_value());
    // The accepting side sees the connecting process's uid, here the same user.
    EXPECT_EQ(accepted->PeerUid(), CurrentUid());
    uint32_t value = 0;
    ASSERT_TRUE(accepted->ReceiveExact(&value, sizeof value, 10000));
    EXPECT_EQ(value, 2026u);
    uint32_t answer = 2027;
    ASSERT_TRUE(accepted->SendAll(&answer, sizeof answer));
    client.join();
    // The client is gone: reading reports the close instead of blocking.
    EXPECT_FALSE(accepted->ReceiveExact(&value, sizeof value, 10000));
    // With no connection pending, Accept with a timeout of 0 yields an empty optional.
    EXPECT_FALSE(listener.Accept(0).has_value());
}

}  // namespace
}  // namespace vh::platform
