/*
 * Serves each accepted connection through httplib's request loop over a stream in which every wait
 * has a deadline, and caps how many connections one peer address holds open.
 * process_and_close_socket admits the connection by its peer address and then moves the read
 * deadline as the connection goes on. It gives limits_.headers from the start, limits_.body once
 * process_request's callback runs, limits_.idle between requests, and headers again when input
 * comes. At the end it releases the address and closes the socket. Waits poll in 100 ms slices and
 * stop once the listening socket is INVALID_SOCKET, and read bytes are wiped from the buffer as
 * they are handed out.
 */
#include "guarded_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/wipe.hpp"

namespace lumenvine::devserver {
namespace {

using Clock = std::chrono::steady_clock;

// A wait is cut in slices, so that a stopped server does not wait out an idle client.
constexpr std::chrono::milliseconds wait_slice{100};

// INET6_ADDRSTRLEN fits both families. Any other family, or a failed inet_ntop, gives an empty
// string.
std::string address_of(const sockaddr_storage& address) {
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* raw = nullptr;
    if (address.ss_family == AF_INET) {
        raw = &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr;
    } else if (address.ss_family == AF_INET6) {
        raw = &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
    }
    if (raw == nullptr || inet_ntop(address.ss_family, raw, text.data(), text.size()) == nullptr) {
        return {};
    }
    return text.data();
}

// The port is turned to host order; any other family gives 0.
int port_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    return 0;
}

// peer picks getpeername, otherwise getsockname. On failure ip is empty and port 0.
void ends_of(socket_t sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    const int got = peer ? getpeername(sock, raw, &size) : getsockname(sock, raw, &size);
    ip = got == 0 ? address_of(address) : std::string();
    port = got == 0 ? port_of(address) : 0;
}

// One connection's socket as httplib reads and writes it, every wait bounded by the deadline
// of what is being read. Reads are buffered across requests, so a pipelined request is kept.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(socket_t sock, const std::atomic<socket_t>& listening,
                   const ConnectionLimits& limits)
        : sock_(sock), listening_(listening), limits_(limits) {}
    DeadlineStream(const DeadlineStream&) = delete;
    DeadlineStream& operator=(const DeadlineStream&) = delete;
    // The whole buffer is wiped, including bytes never handed out.
    ~DeadlineStream() override { secure_wipe(buffer_.data(), buffer_.size()); }

    void read_until(Clock::time_point deadline) { read_deadline_ = deadline; }
    // Whether some wait ran out of its time: the request was cut off.
    [[nodiscard]] bool timed_out() const { return timed_out_; }

    // Whether bytes are waiting, or arrive before the read deadline.
    bool has_input() const { return begin_ < end_ || wait_for(POLLIN, read_deadline_); }

    bool is_readable() const override { return has_input(); }
    bool is_writable() const override { return wait_for(POLLOUT, Clock::now() + limits_.write); }

    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            // A refill waits no longer than the read deadline nor the stall limit from now. With
            // 30 s left to the deadline and a 5 s stall limit, silence ends the read after 5 s. A
            // timeout or a stop gives -1, and recv's 0 for a closed peer or its error is passed
            // through.
            if (!wait_for(POLLIN, std::min(read_deadline_, Clock::now() + limits_.stall))) {
                return -1;
            }
            const ssize_t got = recv_some(buffer_.data(), buffer_.size());
            if (got <= 0) {
                return got;
            }
            begin_ = 0;
            end_ = static_cast<std::size_t>(got);
        }
        // Whatever is not taken stays buffered for the next read, which is how a pipelined request
        // survives between requests.
        const std::size_t taken = std::min(size, end_ - begin_);
        std::copy_n(buffer_.data() + begin_, taken, ptr);
        // What was read may be a typed text: the buffer lives as long as the connection.
        secure_wipe(buffer_.data() + begin_, taken);
        begin_ += taken;
        return static_cast<ssize_t>(taken);
    }

    ssize_t write(const char* ptr, size_t size) override {
        // write waits at most limits_.write. send may take fewer bytes than size and that count is
        // returned. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        if (!is_writable()) {
            return -1;
        }
        ssize_t sent = 0;
        do {
            sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ends_of(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ends_of(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    ssize_t recv_some(char* into, std::size_t size) const {
        ssize_t got = 0;
        do {
            got = ::recv(sock_, into, size, 0);
        } while (got < 0 && errno == EINTR);
        return got;
    }

    // Polls in slices until the socket is ready, the deadline passes or the server stops.
    bool wait_for(short events, Clock::time_point deadline) const {
        for (;;) {
            // A stopped server fails the wait without marking a timeout.
            if (listening_ == INVALID_SOCKET) {
                return false;
            }
            // Rounding up means a fraction of a millisecond left still polls, and only a passed
            // deadline times out. 250 ms left polls 100, 100 and then 50 ms.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                timed_out_ = true;
                return false;
            }
            pollfd watched{sock_, events, 0};
            const int ready =
                ::poll(&watched, 1, static_cast<int>(std::min(left, wait_slice).count()));
            if (ready > 0) {
                return true;
            }
            // EINTR and an expired slice both loop back to recheck the stop and the deadline; any
            // other poll error fails.
            if (ready < 0 && errno != EINTR) {
                return false;
            }
        }
    }

    socket_t sock_;
    const std::atomic<socket_t>& listening_;
    const ConnectionLimits& limits_;
    Clock::time_point read_deadline_;
    std::array<char, 4096> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    // Mutable because it is set from wait_for, which const members such as is_readable call.
    mutable bool timed_out_ = false;
};

}  // namespace

std::size_t GuardedServer::open_from(const std::string& address) const {
    const std::lock_guard held(mutex_);
    const auto found = open_.find(address);
    return found == open_.end() ? 0 : found->second;
}

// operator[] starts an unseen address at zero. With per_address 4, a fifth connection open at once
// from one address is refused.
bool GuardedServer::admit(const std::string& address) {
    const std::lock_guard held(mutex_);
    std::size_t& open = open_[address];
    if (open >= limits_.per_address) {
        return false;
    }
    ++open;
    return true;
}

void GuardedServer::release(const std::string& address) {
    const std::lock_guard held(mutex_);
    // The entry is erased at zero, so open_ holds only addresses with connections open.
    if (const auto found = open_.find(address); found != open_.end() && --found->second == 0) {
        open_.erase(found);
    }
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    std::string address;
    int port = 0;
    // A peer whose address cannot be read gets the empty string, so all such connections share one
    // count.
    ends_of(sock, true, address, port);
    bool served = false;
    if (admit(address)) {
        DeadlineStream stream(sock, svr_sock_, limits_);
        // The first request's headers are due from the connection's start; a later request's
        // from its first byte, which may come after an idle wait.
        stream.read_until(Clock::now() + limits_.headers);
        // count == 1 tells process_request that this is the last request the connection may carry.
        for (std::size_t count = keep_alive_max_count_; count > 0; --count) {
            bool closed = false;
            served = process_request(stream, count == 1, closed, [&](httplib::Request&) {
                stream.read_until(Clock::now() + limits_.body);
            });
            // The loop stops on a failed request, a request that closes the connection, or any
            // wait that ran out.
            if (!served || closed || stream.timed_out()) {
                break;
            }
            stream.read_until(Clock::now() + limits_.idle);
            // Buffered bytes count as input at once; otherwise bytes must arrive within
            // limits_.idle.
            if (!stream.has_input()) {
                break;
            }
            stream.read_until(Clock::now() + limits_.headers);
        }
        release(address);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

}  // namespace lumenvine::devserver
