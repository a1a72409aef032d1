// The end request's flag, and what raising it does to the output.
#include "platform/console/end_request.h"

#include "platform/console/blocking_output.h"

std::atomic<bool> g_end_request{false};

void raise_end_request() {
    // The flag first: a write that the wake ends looks at it to give up.
    g_end_request = true;
    unblock_output();
}
