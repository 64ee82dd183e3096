#pragma once
// The registrable domain of a host under the Public Suffix List, private
// section included, so two tenants of one hosting domain (a.github.io and
// b.github.io) are two sites. Used before a secret is typed into a page.
#include <string>
#include <string_view>

namespace pelisk {

// Lower-case registrable domain of `host` (a trailing dot is dropped); empty
// for an IP address, a public suffix itself or a host the list cannot place.
std::string pslRegistrableDomain(std::string_view host);

// Whether two hosts belong to the same registrable domain; false when either
// has none.
bool sameRegistrableDomain(std::string_view hostA, std::string_view hostB);

}  // namespace pelisk
