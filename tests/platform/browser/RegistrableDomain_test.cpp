#include "platform/browser/RegistrableDomain.hpp"

#include <gtest/gtest.h>

namespace pelisk {
namespace {

TEST(RegistrableDomain, FollowsThePublicAndPrivateSections) {
    struct Case {
        const char* host;
        const char* domain;
    };
    const Case cases[] = {
        {"example.test", "example.test"},  // an unknown suffix counts as one label
        {"accounts.google.com", "google.com"},
        {"WWW.Example.COM.", "example.com"},
        {"shop.example.co.uk", "example.co.uk"},
        {"a.github.io", "a.github.io"},  // private section: each tenant is a site
        {"x.y.blogspot.com", "y.blogspot.com"},
        {"co.uk", ""},
        {"github.io", ""},
        {"127.0.0.1", ""},
        {"[::1]", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(pslRegistrableDomain(c.host), c.domain) << c.host;
}

TEST(RegistrableDomain, TenantsOfOneHostingDomainNeverMatch) {
    EXPECT_TRUE(sameRegistrableDomain("login.example.com", "example.com"));
    EXPECT_FALSE(sameRegistrableDomain("a.github.io", "b.github.io"));
    EXPECT_FALSE(sameRegistrableDomain("example.com", "example.com.evil.test"));
    EXPECT_FALSE(sameRegistrableDomain("co.uk", "co.uk"));  // no registrable domain: no match
    EXPECT_FALSE(sameRegistrableDomain("10.0.0.1", "10.0.0.1"));
}

}  // namespace
}  // namespace pelisk
