// The conversions between NetAddress and the system's socket addresses
// (and getaddrinfo's lists of them),
// which Berkeley sockets and Winsock lay out alike. Included by each
// system's socket parts after its own socket headers; `Address` is that
// side's SocketAddress (a sockaddr_storage and its size).
#pragma once

#include <cstring>
#include <vector>

#include "kelmlog/platform/socket.h"

namespace kelm::platform {

template <typename Address>
Address InetAddressOf(const NetAddress &address) {
  Address a;
  if (address.v6) {
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(address.port);
    std::memcpy(&in6.sin6_addr, address.host6.data(), 16);
    std::memcpy(&a.storage, &in6, sizeof in6);
    a.size = sizeof in6;
    return a;
  }
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(address.port);
  in.sin_addr.s_addr = htonl(address.host);
  std::memcpy(&a.storage, &in, sizeof in);
  a.size = sizeof in;
  return a;
}

inline bool NetAddressOf(const sockaddr *address, NetAddress &out) {
  out = {};
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 in6;
    std::memcpy(&in6, address, sizeof in6);
    out.v6 = true;
    std::memcpy(out.host6.data(), &in6.sin6_addr, 16);
    out.port = ntohs(in6.sin6_port);
    return true;
  }
  if (address->sa_family != AF_INET) return false;
  sockaddr_in in;
  std::memcpy(&in, address, sizeof in);
  out.host = ntohl(in.sin_addr.s_addr);
  out.port = ntohs(in.sin_port);
  return true;
}

// The IPv4 and IPv6 addresses of a getaddrinfo list, each given `port`.
template <typename AddressInfo>  // addrinfo
std::vector<NetAddress> AddressesOf(const AddressInfo *list, uint16_t port) {
  std::vector<NetAddress> addresses;
  for (const AddressInfo *at = list; at; at = at->ai_next) {
    NetAddress address;
    if (!NetAddressOf(at->ai_addr, address)) continue;
    address.port = port;
    addresses.push_back(address);
  }
  return addresses;
}

}  // namespace kelm::platform
