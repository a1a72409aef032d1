// The whole-process tests:
//   e2e_test [gtest options] PATH_OF_PLYCONV [PATH_OF_MAKE_MESH [PATH_OF_FAIL_ALLOCATIONS]]
// The paths may be relative to the folder e2e_test is started in: the tests start their
// children in folders of their own, so each path is made absolute first.
#include <gtest/gtest.h>

#include <limits.h>
#include <signal.h>
#include <stdlib.h>

#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

// The absolute path of a file that exists; the path as given when it does not.
std::string absolute_path(const char* path) {
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) != nullptr ? std::string(resolved) : std::string(path);
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv); // takes the gtest options out of argv
    if (argc >= 2)
        set_plyconv_path(absolute_path(argv[1]));
    if (argc >= 3)
        set_make_mesh_path(absolute_path(argv[2]));
    if (argc >= 4)
        set_fail_allocations_path(absolute_path(argv[3]));
    // A program that ends before it has read every key must fail a test, not end this one.
    ::signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
