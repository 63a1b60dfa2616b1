// Host names of the system's servers: a base name, a number and one of two server
// domains.
#pragma once

#include <cstdint>

constexpr uint32_t DNS_NAME_FLAG_ABSOLUTE = 1; // a final "."
constexpr uint32_t DNS_NAME_FLAG_INSTANCE = 2; // the instance suffix even for instance 1

constexpr int DNS_BASE_MAKER = 0;    // the maker's servers (auth and file servers)
constexpr int DNS_BASE_PLATFORM = 1; // the publisher's platform

// Writes base name, number, ".instance" (when instance is not 1 or the flag asks,
// at most 3 characters), ".", the domain, and "." for an absolute name.
void DnsNameGet(int dnsBase, const char16_t* baseName, uint32_t number, int instance,
                uint32_t chars, char16_t* out, uint32_t flags);
