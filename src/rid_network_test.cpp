/*
 * Runs the UDP receiver against real sockets on this machine: a test picks a port, starts the
 * receiver, sends datagrams from a plain socket and checks the events the receiver's thread puts
 * into a recording sink. Events arrive from that other thread, so a test waits for them. Only
 * after a stop or a restart, which join the old thread, may it count them at once. The sink keeps
 * its record across the rounds of a loop, so looped tests send bytes that tell one round from the
 * next.
 */
#include "rid_network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "../tests/native/recording.h"
#include "network.h"

namespace pellan {
namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 5s;

// The receiver's datagrams, on top of the plain recording.
class RidSink : public mock::RecordingSink {
 public:
  RidSink() : RecordingSink(kDeadline) {}
  // The first "ridnet:data" whose bytes are data.
  std::optional<Json> wait_data(const Bytes& data) {
    return wait("ridnet:data", [&](const Json& p) { return p["data"].get<Bytes>() == data; });
  }
};

// Owns its descriptor and closes it on destruction, so pass it by reference: a copy would close
// the same number twice.
struct Socket {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ~Socket() { ::close(fd); }
  // Gives 0 until the socket is bound, either by bind or by the kernel at the first send.
  std::uint16_t port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
  // 0, or the errno of the send.
  int send(const std::string& host, std::uint16_t port, const Bytes& data) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    // An empty datagram makes sendto return 0, which is a success, so only a negative result
    // counts as failure.
    return ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0 ? errno : 0;
  }
};

// A port nobody holds right now.
std::uint16_t free_port() {
  // Binding to port 0 makes the kernel choose a port. The socket closes on return, so the number
  // is free for the receiver but not reserved.
  Socket s;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return s.port();
}

RidNetworkConfig on(std::uint16_t port, std::optional<std::string> multicast = std::nullopt) {
  return {port, std::move(multicast)};
}

Json status(std::optional<std::uint16_t> port, std::optional<std::string> multicast, bool running) {
  return Json{{"running", running},
              {"port", port ? Json(*port) : Json(nullptr)},
              {"multicast", multicast ? Json(*multicast) : Json(nullptr)}};
}

class RidNetwork : public ::testing::Test {
 protected:
  void TearDown() override { ridnet_stop(state); }
  // Declared before the state, hence destroyed after it: the receiver's thread holds a reference
  // to the sink.
  RidSink sink;
  DesktopState state;
};

TEST_F(RidNetwork, WithoutConfigListensOnPort5555WithoutAGroup) {
  auto r = ridnet_start(sink, state, std::nullopt);
  // The default port is fixed, so another program may hold it; only that error skips the test, any
  // other fails at the assertion below.
  if (!r && r.error() == std::system_category().message(EADDRINUSE))
    GTEST_SKIP() << "port 5555 is held by another program on this machine";
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (Json{{"port", 5555}, {"multicast", nullptr}}));
  EXPECT_EQ(ridnet_status(state), status(5555, std::nullopt, true));

  Socket sender;
  ASSERT_EQ(sender.send("127.0.0.1", 5555, {1, 2, 3}), 0);
  EXPECT_TRUE(sink.wait_data({1, 2, 3}));

  EXPECT_EQ(ridnet_stop(state), nullptr);
  EXPECT_EQ(ridnet_status(state), status(std::nullopt, std::nullopt, false));
  EXPECT_EQ(sink.count("ridnet:closed"), 1u) << "stop answers once the receiver has ended";
  EXPECT_EQ(ridnet_stop(state), nullptr) << "stopping when nothing runs";
}

// Blank texts mean no group; any other text is answered as given, and a text that is no
// IPv4 address leaves the receiver running without a group.
TEST_F(RidNetwork, MulticastTextIsAnsweredAsGiven) {
  struct Case {
    std::optional<std::string> multicast;
    Json answered;
  };
  // The first three give no group. "ff02::1" is IPv6 and 300 exceeds an octet, so inet_pton
  // rejects both, yet the answer still carries the text.
  const Case cases[] = {
      {std::nullopt, nullptr},          {"", nullptr},           {"  \t ", nullptr},
      {"not-an-address", "not-an-address"}, {"ff02::1", "ff02::1"}, {"224.0.0.300", "224.0.0.300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.multicast.value_or("(none)"));
    std::uint16_t port = free_port();
    auto r = ridnet_start(sink, state, on(port, c.multicast));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (Json{{"port", port}, {"multicast", c.answered}}));
    EXPECT_EQ(ridnet_status(state)["multicast"], c.answered);
    Socket sender;
    // The port's low byte, then its high one: 40000 is 0x9C40 and gives {0x40, 0x9C}.
    Bytes mark{static_cast<std::uint8_t>(port & 0xff), static_cast<std::uint8_t>(port >> 8)};
    ASSERT_EQ(sender.send("127.0.0.1", port, mark), 0);
    EXPECT_TRUE(sink.wait_data(mark));
  }
}

// 224.0.0.1 is joined by every host; the administratively scoped group only by our join.
TEST_F(RidNetwork, JoinsTheMulticastGroup) {
  for (std::string group : {"224.0.0.1", "239.255.77.1"}) {
    SCOPED_TRACE(group);
    {
      // The receiver ignores a refused join, so the probe finds out first whether this machine can
      // join at all. Its membership ends with this block, leaving the later delivery to the
      // receiver's own join.
      Socket probe;
      ip_mreq m{};
      ::inet_pton(AF_INET, group.c_str(), &m.imr_multiaddr);
      if (::setsockopt(probe.fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0)
        GTEST_SKIP() << "joining " << group << " fails on this machine: " << std::strerror(errno);
    }
    std::uint16_t port = free_port();
    auto r = ridnet_start(sink, state, on(port, group));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["multicast"], group);

    Socket sender;
    // Sender and receiver share a host, so the sent multicast has to be looped back to it.
    int loop = 1;
    ::setsockopt(sender.fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    Bytes mark{0x0D, static_cast<std::uint8_t>(port & 0xff)};
    if (int e = sender.send(group, port, mark)) GTEST_SKIP() << "no multicast route here: " << std::strerror(e);
    EXPECT_TRUE(sink.wait_data(mark));
  }
}

TEST_F(RidNetwork, ReportsEachDatagramWithItsSender) {
  std::uint16_t port = free_port();
  ASSERT_TRUE(ridnet_start(sink, state, on(port)));
  struct Case {
    std::size_t sent, reported;
  };
  // An empty datagram is still reported, with no bytes; one of 3000 is cut to the receiver's
  // 2048-byte buffer and the rest is dropped.
  for (auto [sent, reported] : {Case{0, 0}, Case{25, 25}, Case{3000, 2048}}) {
    SCOPED_TRACE(sent);
    Bytes data(sent);
    for (std::size_t i = 0; i < sent; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + sent);
    Socket sender;
    ASSERT_EQ(sender.send("127.0.0.1", port, data), 0);
    auto p = sink.wait_data(Bytes(data.begin(), data.begin() + reported));
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)["rinfo"], (Json{{"address", "127.0.0.1"}, {"port", sender.port()}}));
  }
}

// The old receiver has let go of the port and said "closed" before the new one answers.
TEST_F(RidNetwork, StartsAgainOnTheSamePortAtOnce) {
  for (bool stop_first : {true, false}) {
    SCOPED_TRACE(stop_first ? "stop, then start" : "start over a running receiver");
    std::uint16_t port = free_port();
    ASSERT_TRUE(ridnet_start(sink, state, on(port)));
    // Counted after the start, because in the second round that start itself closes the receiver
    // left over from the first.
    std::size_t closed = sink.count("ridnet:closed");
    if (stop_first) ridnet_stop(state);
    auto again = ridnet_start(sink, state, on(port));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(sink.count("ridnet:closed"), closed + 1);

    Socket sender;
    Bytes mark{9, static_cast<std::uint8_t>(port & 0xff), stop_first};
    ASSERT_EQ(sender.send("127.0.0.1", port, mark), 0);
    EXPECT_TRUE(sink.wait_data(mark));
    // Longer than the receiver's 250 ms poll, so an old thread that noticed its end only at the
    // time-out would have spoken by now.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(sink.count("ridnet:closed"), closed + 1) << "no late close from the old receiver";
    EXPECT_EQ(ridnet_status(state), status(port, std::nullopt, true));
  }
}

TEST_F(RidNetwork, AReceiveErrorEndsTheReceiverAndClearsItsRunningFlag) {
  std::uint16_t port = free_port();
  ASSERT_TRUE(ridnet_start(sink, state, on(port)));
  // An ICMP port-unreachable queued on the socket makes its next receive fail.
  int fd = state.rid_network_runtime.value.socket->fd();
  int on_ = 1;
  // The receiver reads from a duplicate of this descriptor. Both refer to one socket, so the
  // option and the queued error reach its thread too.
  ASSERT_EQ(::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on_, sizeof on_), 0);
  sockaddr_in nobody{};
  nobody.sin_family = AF_INET;
  nobody.sin_port = htons(free_port());
  nobody.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::uint8_t byte = 1;
  ASSERT_EQ(::sendto(fd, &byte, 1, 0, reinterpret_cast<sockaddr*>(&nobody), sizeof nobody), 1);

  EXPECT_EQ(sink.wait("ridnet:error"), Json(std::system_category().message(ECONNREFUSED)));
  ASSERT_TRUE(sink.wait("ridnet:closed"));
  EXPECT_EQ(sink.names(), (std::vector<std::string>{"ridnet:error", "ridnet:closed"}));
  // No waiting needed: the thread clears the flag before it emits "ridnet:closed".
  EXPECT_FALSE(ridnet_status(state)["running"].get<bool>());

  ASSERT_TRUE(ridnet_start(sink, state, on(port))) << "Start begins afresh";
  EXPECT_TRUE(ridnet_status(state)["running"].get<bool>());
  Socket sender;
  ASSERT_EQ(sender.send("127.0.0.1", port, {4, 2}), 0);
  EXPECT_TRUE(sink.wait_data({4, 2}));
}

// At exit the back end's state goes after the window's event channel.
TEST(RidNetworkAtExit, AReceiverLeftRunningEndsWithoutAWord) {
  // Outlives the state, whose destruction silences the receiver before joining it; even
  // "ridnet:closed" is held back.
  RidSink sink;
  {
    DesktopState state;
    ASSERT_TRUE(ridnet_start(sink, state, on(free_port())));
  }
  EXPECT_EQ(sink.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pellan
