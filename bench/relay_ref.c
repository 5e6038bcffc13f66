// The yardstick for the simulator link forwarder: the least a relay does to share the simulator's
// TCP port with one TCP client and any number of UDP peers. One plain poll() loop, no threads.
//
//   relay_ref [-t seconds] <simulator port> <tcp port> <udp port> [127.x.y.z:port]...
//
// Connects to 127.0.0.1:<simulator port> (retrying for up to 5 s while it is not listening),
// listens on 127.0.0.1:<tcp port> for one client at a time (a further one is closed at once) and
// binds 127.0.0.1:<udp port>; port 0 picks a free one. Bytes from the simulator go to the TCP
// client (a complete blocking write) and, one datagram per read, to every UDP peer: the fixed
// targets given (loopback only) and every address a datagram came from. Bytes from the client
// or any UDP peer go to the simulator. Reads use 4096 bytes, as the forwarder's do.
//
// Prints one line when ready: {"event":"ready","tcpPort":N,"udpPort":M}. Exits 0 when the
// simulator closes its end, 1 on a failure, and by SIGALRM after -t seconds (default 600).
// Build: cc -O2 -o relay_ref relay_ref.c
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define BUFFER_BYTES 4096
#define MAX_PEERS 64

static struct sockaddr_in peers[MAX_PEERS];
static int peer_count = 0;

static void fail(const char *what) {
  fprintf(stderr, "relay_ref: %s: %s\n", what, strerror(errno));
  exit(1);
}

static long parse_number(const char *text, long max) {
  char *end = NULL;
  long value = strtol(text, &end, 10);
  if (!*text || *end || value < 0 || value > max) {
    fprintf(stderr, "relay_ref: not a number from 0 to %ld: %s\n", max, text);
    exit(2);
  }
  return value;
}

static int parse_port(const char *text) { return (int)parse_number(text, 65535); }

static struct sockaddr_in loopback(int port) {
  struct sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

static int bound_port(int fd) {
  struct sockaddr_in a;
  socklen_t len = sizeof a;
  if (getsockname(fd, (struct sockaddr *)&a, &len) != 0) fail("getsockname");
  return ntohs(a.sin_port);
}

static void add_peer(const struct sockaddr_in *from) {
  for (int i = 0; i < peer_count; i++) {
    if (peers[i].sin_addr.s_addr == from->sin_addr.s_addr && peers[i].sin_port == from->sin_port) return;
  }
  if (peer_count < MAX_PEERS) peers[peer_count++] = *from;
}

// Only this machine is ever a target.
static void add_target(const char *text) {
  char host[64];
  const char *colon = strrchr(text, ':');
  struct sockaddr_in a = loopback(0);
  if (!colon || (size_t)(colon - text) >= sizeof host) goto bad;
  memcpy(host, text, (size_t)(colon - text));
  host[colon - text] = '\0';
  if (inet_pton(AF_INET, host, &a.sin_addr) != 1 || (ntohl(a.sin_addr.s_addr) >> 24) != 127) goto bad;
  int port = parse_port(colon + 1);
  if (port == 0) goto bad;
  a.sin_port = htons((unsigned short)port);
  add_peer(&a);
  return;
bad:
  fprintf(stderr, "relay_ref: a target is 127.x.y.z:port, not %s\n", text);
  exit(2);
}

static int write_all(int fd, const char *bytes, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    bytes += n;
    length -= (size_t)n;
  }
  return 0;
}

static int connect_simulator(int port) {
  struct sockaddr_in a = loopback(port);
  for (int attempt = 0; attempt < 50; attempt++) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) fail("socket");
    if (connect(fd, (struct sockaddr *)&a, sizeof a) == 0) {
      int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return fd;
    }
    close(fd);
    if (errno != ECONNREFUSED) fail("connect to the simulator");
    nanosleep(&(struct timespec){0, 100 * 1000 * 1000}, NULL);
  }
  fail("connect to the simulator");
  return -1;
}

int main(int argc, char **argv) {
  unsigned lifetime = 600;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "-t") == 0) {
    lifetime = (unsigned)parse_number(argv[2], 86400);
    first = 3;
  }
  if (argc - first < 3) {
    fprintf(stderr, "usage: relay_ref [-t seconds] <simulator port> <tcp port> <udp port> [127.x.y.z:port]...\n");
    return 2;
  }
  int sim_port = parse_port(argv[first]);
  int tcp_port = parse_port(argv[first + 1]);
  int udp_port = parse_port(argv[first + 2]);
  for (int i = first + 3; i < argc; i++) add_target(argv[i]);
  signal(SIGPIPE, SIG_IGN);
  alarm(lifetime);

  int sim = connect_simulator(sim_port);

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  struct sockaddr_in tcp_address = loopback(tcp_port);
  if (listener < 0) fail("socket");
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listener, (struct sockaddr *)&tcp_address, sizeof tcp_address) != 0) fail("bind tcp");
  if (listen(listener, 8) != 0) fail("listen");

  int udp = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in udp_address = loopback(udp_port);
  if (udp < 0) fail("socket");
  if (bind(udp, (struct sockaddr *)&udp_address, sizeof udp_address) != 0) fail("bind udp");

  printf("{\"event\":\"ready\",\"tcpPort\":%d,\"udpPort\":%d}\n", bound_port(listener), bound_port(udp));
  fflush(stdout);

  int client = -1;
  char buffer[BUFFER_BYTES];
  for (;;) {
    struct pollfd fds[4] = {
        {sim, POLLIN, 0}, {listener, POLLIN, 0}, {udp, POLLIN, 0}, {client, POLLIN, 0},
    };
    if (poll(fds, client >= 0 ? 4 : 3, -1) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    if (fds[0].revents) {
      ssize_t n = read(sim, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("read from the simulator");
      if (n == 0) return 0;
      if (client >= 0 && write_all(client, buffer, (size_t)n) != 0) {
        close(client);
        client = -1;
      }
      for (int i = 0; i < peer_count; i++) {
        sendto(udp, buffer, (size_t)n, 0, (struct sockaddr *)&peers[i], sizeof peers[i]);
      }
    }
    if (fds[1].revents & POLLIN) {
      int fd = accept(listener, NULL, NULL);
      if (fd >= 0 && client >= 0) {
        close(fd);
      } else if (fd >= 0) {
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        client = fd;
      }
    }
    if (fds[2].revents & POLLIN) {
      struct sockaddr_in from;
      socklen_t length = sizeof from;
      ssize_t n = recvfrom(udp, buffer, sizeof buffer, 0, (struct sockaddr *)&from, &length);
      if (n >= 0) {
        add_peer(&from);
        if (write_all(sim, buffer, (size_t)n) != 0) fail("write to the simulator");
      }
    }
    if (client >= 0 && fds[3].fd == client && fds[3].revents) {
      ssize_t n = read(client, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(client);
        client = -1;
      } else if (write_all(sim, buffer, (size_t)n) != 0) {
        fail("write to the simulator");
      }
    }
  }
}
