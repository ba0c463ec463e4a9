// A small HTTP server on 127.0.0.1 for the upload tests: it records every
// request and answers with a chosen status, or holds the connection
// without an answer for a while. One connection at a time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace veltro::testing {

// The constructor starts a thread that accepts and handles connections until the destructor stops
// it. The mutex guards requests_, status_, stall_ and stopping_, which that thread shares with the
// test; changed_ announces new requests, calls of answer() and the shutdown.
class TestHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;
        std::string content_type;
        std::string body;
        int status = 0;  // the status answered; 0 when closed without an answer
    };

    TestHttpServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, which getsockname() reads back below for
        // endpoint().
        addr.sin_port = 0;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 64) != 0)
            std::abort();
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~TestHttpServer() {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock, so a handler waiting out a stall cannot miss it between testing
            // its condition and going to sleep.
            stopping_ = true;
        }
        changed_.notify_all();
        // Joined before the listener is closed, because serve() still polls it; a request in
        // progress is waited for as well.
        thread_.join();
        ::close(listener_);
    }

    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Answer every later request with this status.
    void answer(int status) {
        std::lock_guard lock(mutex_);
        status_ = status;
        // Clearing the stall and notifying releases a request now on hold, which is then answered
        // with the new status.
        stall_ = std::chrono::milliseconds(0);
        changed_.notify_all();
    }

    // Hold every later request this long without an answer, then close it
    // (a call of answer() ends a hold at once).
    void stall(std::chrono::milliseconds how_long) {
        std::lock_guard lock(mutex_);
        stall_ = how_long;
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Waits until n requests have come (or the time is up).
    bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // The predicate is tested before waiting, so requests that came earlier count; after a
        // timeout the result is false unless n was reached.
        return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
    }

private:
    void serve() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            pollfd p{listener_, POLLIN, 0};
            // The 50 ms timeout lets the loop look at stopping_ regularly even when no client
            // connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            handle(fd);
            ::close(fd);
        }
    }

    static std::string lower(std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    }

    // Reads up to `want` bytes in all (headers until the blank line first).
    static bool read_more(int fd, std::string& data) {
        pollfd p{fd, POLLIN, 0};
        // A client silent for two seconds is given up: handle() returns, the request is not
        // recorded and the connection closes.
        if (::poll(&p, 1, 2000) <= 0) return false;
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    void handle(int fd) {
        std::string data;
        std::size_t header_end;
        while ((header_end = data.find("\r\n\r\n")) == std::string::npos)
            if (!read_more(fd, data)) return;
        Request request;
        const std::string head = data.substr(0, header_end);
        const std::size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        request.method = first.substr(0, first.find(' '));
        const std::size_t target_start = first.find(' ') + 1;
        request.target = first.substr(target_start, first.find(' ', target_start) - target_start);
        std::size_t length = 0;
        // `at` stands on the CRLF before a header line, hence the + 2 to reach its text. The last
        // line has no CRLF after it within head, so `next` becomes npos and ends the loop.
        for (std::size_t at = line_end; at != std::string::npos && at < head.size();) {
            const std::size_t next = head.find("\r\n", at + 2);
            const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                const std::string name = lower(line.substr(0, colon));
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                // Names are lower-cased because HTTP header names ignore case. Without this header
                // the length stays 0 and the body is taken as empty.
                if (name == "content-length") length = std::strtoul(value.c_str(), nullptr, 10);
                if (name == "content-type") request.content_type = value;
            }
            at = next;
        }
        const std::size_t body_start = header_end + 4;
        while (data.size() < body_start + length)
            if (!read_more(fd, data)) return;
        request.body = data.substr(body_start, length);
        std::unique_lock lock(mutex_);
        // Recorded before any answer, with status 0, so a test can see a request that is still on
        // hold.
        requests_.push_back(std::move(request));
        const std::size_t index = requests_.size() - 1;
        changed_.notify_all();
        if (stall_.count() > 0) {
            const auto until = std::chrono::steady_clock::now() + stall_;
            // The wait releases the lock, so answer(), requests() and the destructor can run
            // meanwhile.
            changed_.wait_until(lock, until, [&] { return stopping_ || stall_.count() == 0; });
            // answer() sets the stall to 0, so a positive value here means the time ran out.
            if (stall_.count() > 0 || stopping_) return;  // closed without an answer
        }
        // A client that gave up meanwhile gets no answer.
        pollfd p{fd, POLLRDHUP, 0};
        // Zero means no event is pending, so the client has not hung up; otherwise the record
        // keeps status 0.
        if (::poll(&p, 1, 0) != 0) return;
        requests_[index].status = status_;
        const std::string response = "HTTP/1.1 " + std::to_string(status_) +
                                     " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        // Sending needs no shared data, so the lock is not held while the socket may block.
        lock.unlock();
        (void)::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
    }

    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Request> requests_;
    int status_ = 200;
    std::chrono::milliseconds stall_{0};
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace veltro::testing
