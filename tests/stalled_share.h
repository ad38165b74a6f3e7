// A file system whose server stops answering, as a network or FUSE share does when its server
// hangs: a FUSE server of the tests' own that holds every lookup unanswered until the test
// ends, then answers each with EIO, so nothing the test started stays stuck after it.
#pragma once

// The libfuse 3 interface of Debian 12 (3.14) and later.
#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct stalled_share {
    std::string mountpoint;           // an empty directory, the share's root while mounted
    std::string error;                // why it could not be mounted; empty once mounted
    fuse_session* session = nullptr;  // libfuse's, while mounted
    std::thread server;               // answers the kernel's requests
    std::mutex lock;                  // over held and released
    std::vector<fuse_req_t> held;     // lookups left unanswered
    bool released = false;            // from now on every lookup fails at once

    explicit stalled_share(std::string at);
    // Answers what it held, unmounts (lazily if it must) and stops the server.
    ~stalled_share();
    stalled_share(const stalled_share&) = delete;
    stalled_share& operator=(const stalled_share&) = delete;
    // How many lookups are being held now.
    std::size_t holding();
    // Answers every held lookup with EIO, and every later one at once.
    void release();
};
