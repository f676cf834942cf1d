// SESSION_MANAGER as the session client judges it before libICE sees it: what session
// managers write is taken, and junk of every kind is refused whole, so that the program
// says one line and runs without a session.
#include <gtest/gtest.h>

#include <string>

#include "ui/session.h"

namespace ui {
namespace {

// One value of the variable and the verdict expected for it. Value is a std::string since many
// rows are joined or repeated at run time; Name says in a failure message which row it was.
struct AddressCase {
    const char* Name;
    std::string Value;
    bool Taken;
};

TEST(SessionAddressTest, TakesManagersListsAndRefusesJunk) {
    const std::string local = "local/host:@/tmp/.ICE-unix/1234";
    const std::string unix_socket = "unix/host:/tmp/.ICE-unix/1234";
    // The local address n times, comma-separated.
    const auto times = [&](size_t n) {
        // Starts from one copy, so the loop adds n - 1 more and no comma is left at either end: 3
        // gives two commas. At 31 bytes an address, n copies take 32n - 1 bytes, which for the
        // largest list taken must also fit in kMostSessionBytes.
        std::string v = local;
        for (size_t i = 1; i < n; ++i) v += "," + local;
        return v;
    };
    // Most refused rows break one rule of a form that is taken, so a failure points at that rule.
    // Limits are tried at their edge: the slash and 107 letters make a path of 108 bytes, which
    // fills a Linux sun_path and leaves no room for the closing null.
    const AddressCase cases[] = {
        {"local and unix, as libICE lists its listeners", local + "," + unix_socket, true},
        {"one local address", "local/my-host.example:/tmp/.ICE-unix/99", true},
        {"an empty host", "local/:/tmp/.ICE-unix/99", true},
        {"tcp", "tcp/host.example:40123", true},
        {"inet6 with a bracketed host", "inet6/[::1]:40123", true},
        {"tcp with a bare IPv6 host, its port after the last colon", "tcp/::1:40123", false},
        {"the most addresses", times(kMostSessionAddresses), true},
        {"one address too many", times(kMostSessionAddresses + 1), false},
        {"only commas", std::string(65536, ','), false},
        {"a trailing comma", local + ",", false},
        {"a leading comma", "," + local, false},
        {"two commas in a row", local + ",," + unix_socket, false},
        {"longer than the bound", "local/" + std::string(kMostSessionBytes, 'h') + ":/s", false},
        {"no transport", "host:/tmp/.ICE-unix/1", false},
        {"an unknown transport", "decnet/host:/tmp/.ICE-unix/1", false},
        {"no colon", "local/host/tmp/.ICE-unix/1", false},
        {"a relative path", "local/host:tmp/.ICE-unix/1", false},
        {"an empty path", "local/host:", false},
        {"a path too long for a socket", "unix/host:/" + std::string(107, 'p'), false},
        {"a space", "local/host:/tmp/ICE unix/1", false},
        {"a line break", "local/host:/tmp/.ICE-unix/1\nlocal/host:/x", false},
        {"a control character in the host", "tcp/ho\x01st:4000", false},
        {"a byte past ASCII", "local/h\xc3\xa9:/tmp/.ICE-unix/1", false},
        {"a port of letters", "tcp/host:port", false},
        {"port 0", "tcp/host:0", false},
        {"a port past 65535", "tcp/host:65536", false},
        {"a port of six digits", "tcp/host:000080", false},
        {"no port", "tcp/host:", false},
        {"no host before a port", "tcp/:4000", false},
        {"a host with a slash", "tcp/a/b:4000", false},
        {"an empty value", "", false},
    };
    // EXPECT rather than ASSERT, so one wrong verdict does not hide those of the rows after it.
    for (const AddressCase& c : cases) EXPECT_EQ(IsSessionAddressList(c.Value), c.Taken) << c.Name;
}

}  // namespace
}  // namespace ui
