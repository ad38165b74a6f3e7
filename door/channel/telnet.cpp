// Telnet's escaping of the caller's output: with --telnet every 0xFF is sent twice, so that the
// caller's telnet client shows it instead of taking it for a command. The write itself is the
// platform's (channel_write_all).
#include "door/channel/state.h"

#include <cstring>
#include <string>

bool channel_write(const char* bytes, std::size_t length)
{
    if (!channel_link.telnet || std::memchr(bytes, channel_telnet_iac, length) == nullptr)
        return channel_write_all(bytes, length);
    std::string escaped;
    escaped.reserve(length + 16);
    for (std::size_t i = 0; i < length; ++i) {
        escaped += bytes[i];
        if (static_cast<unsigned char>(bytes[i]) == channel_telnet_iac)
            escaped += bytes[i];
    }
    return channel_write_all(escaped.data(), escaped.size());
}
