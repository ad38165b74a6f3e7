// The stalled share: a FUSE server on a thread of the test whose root is an empty directory
// and whose every lookup of a name in it goes unanswered until the test releases it.
#include "tests/stalled_share.h"

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

stalled_share* share_of(fuse_req_t request)
{
    return static_cast<stalled_share*>(fuse_req_userdata(request));
}

void share_lookup(fuse_req_t request, fuse_ino_t, const char*)
{
    stalled_share* share = share_of(request);
    std::lock_guard<std::mutex> hold(share->lock);
    if (share->released)
        fuse_reply_err(request, EIO);
    else
        share->held.push_back(request);
}

// Only the root exists: the kernel asks for its attributes when the share is mounted.
void share_getattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*)
{
    if (inode != FUSE_ROOT_ID) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    struct stat root {};
    root.st_ino = FUSE_ROOT_ID;
    root.st_mode = S_IFDIR | 0755;
    root.st_nlink = 2;
    fuse_reply_attr(request, &root, 0);
}

}  // namespace

stalled_share::stalled_share(std::string at) : mountpoint(std::move(at))
{
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
        error = std::string("no /dev/fuse to use: ") + std::strerror(errno);
        return;
    }
    fuse_lowlevel_ops operations{};
    operations.lookup = share_lookup;
    operations.getattr = share_getattr;
    char program[] = "stalled_share";
    char* argv[] = {program, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    session = fuse_session_new(&args, &operations, sizeof operations, this);
    fuse_opt_free_args(&args);  // libfuse may have added options of its own
    if (session == nullptr) {
        error = "libfuse made no session";
        return;
    }
    if (fuse_session_mount(session, mountpoint.c_str()) != 0) {
        error = "cannot mount a FUSE file system at " + mountpoint;
        fuse_session_destroy(session);
        session = nullptr;
        return;
    }
    server = std::thread([this] { fuse_session_loop(session); });
}

std::size_t stalled_share::holding()
{
    std::lock_guard<std::mutex> hold(lock);
    return held.size();
}

void stalled_share::release()
{
    std::lock_guard<std::mutex> hold(lock);
    released = true;
    for (fuse_req_t request : held)
        fuse_reply_err(request, EIO);
    held.clear();
}

stalled_share::~stalled_share()
{
    if (session == nullptr)
        return;
    release();
    fuse_session_exit(session);
    // The server's read of /dev/fuse ends when the kernel drops the connection at the unmount.
    fuse_session_unmount(session);
    umount2(mountpoint.c_str(), MNT_DETACH);  // in case it was still mounted: never blocks
    if (server.joinable())
        server.join();
    fuse_session_destroy(session);
}
