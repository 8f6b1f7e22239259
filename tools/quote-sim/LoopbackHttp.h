/*
 * Serves each loopback connection on its own detached thread. acceptLoop polls the listening
 * socket and a wake pipe; serve reads one request, passes it to the handler and writes the reply;
 * finish closes the socket. The set of open sockets and the count of active connections share one
 * mutex, which lets stop() shut every open connection and then wait for the count to reach zero.
 * Nothing is served until listen() succeeds, and stop() does its work only once, including when
 * the destructor calls it.
 */
#pragma once
// A small HTTP/1.1 server for loopback stand-ins of outside services (the demo
// quote service and the tests' fake). One connection per request (the answer
// closes it), one thread per connection (stop() waits for them), no limit on the request line: a quote
// request for thousands of symbols is a long URL, longer than the 8 KB that
// common server libraries accept.
//
// Header-only and plain C++ (POSIX sockets), so that both the tool and the test
// support library can compile it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace loopback {

// A query text's %XX escapes decoded; with `plusIsBlank` (form data) a "+" is a blank.
inline std::string percentDecoded(const std::string& s, bool plusIsBlank = false)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape needs two hex digits after the "%"; a "%" without them, as in "50%" or "%G1",
        // is kept as text.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += plusIsBlank && s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

struct HttpRequest {
    std::string method;
    std::string target;   // path and query as sent
    std::string path;
    std::string query;    // after "?", raw
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string header(const std::string& name) const
    {
        // Returns the first header of that name, matched without regard to case. It gives an empty
        // string when none was sent, which serve reads as no body.
        for (const auto& h : headers)
            if (equalNoCase(h.first, name)) return h.second;
        return {};
    }
    static bool equalNoCase(const std::string& a, const std::string& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    }
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Send the headers with a length and then close without the body.
    bool dropAfterHeaders = false;
};

class HttpServer {
public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

    explicit HttpServer(Handler handler) : handler_(std::move(handler)) {}
    ~HttpServer() { stop(); }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port (0 = any free port) and starts answering. False on failure.
    bool listen(const char* host = "127.0.0.1", int port = 0)
    {
        // Close-on-exec is set on the socket and both pipe ends, so none of them is inherited
        // across exec.
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0) return false;
        int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::inet_pton(AF_INET, host, &addr.sin_addr) != 1) return false;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
        if (::listen(listenFd_, 128) != 0) return false;
        socklen_t len = sizeof addr;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        // With port 0 the system picks the port, and getsockname reads back which one, for port().
        port_ = ntohs(addr.sin_port);
        // The pipe only serves to wake acceptLoop out of its poll when stop() writes to it.
        if (::pipe2(wake_, O_CLOEXEC) != 0) return false;
        acceptor_ = std::thread([this] { acceptLoop(); });
        return true;
    }

    int port() const { return port_; }

    // Stops accepting, ends open connections and waits for their threads.
    void stop()
    {
        // The exchange makes any second call, such as the destructor's after an explicit stop(),
        // return at once.
        if (stopped_.exchange(true)) return;
        if (wake_[1] >= 0) {
            const char c = 1;
            (void)!::write(wake_[1], &c, 1);
        }
        // The acceptor is joined before the open sockets are shut down, so no connection can join
        // open_ after the shutdown pass.
        if (acceptor_.joinable()) acceptor_.join();
        {
            std::unique_lock<std::mutex> lock(mu_);
            // shutdown wakes a serving thread that is blocked in recv, so it reaches finish and
            // lowers active_. The wait ends after the last one has done so.
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
            idle_.wait(lock, [this] { return active_ == 0; });
        }
        for (int* fd : {&listenFd_, &wake_[0], &wake_[1]})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

private:
    void acceptLoop()
    {
        for (;;) {
            // Any event on the wake pipe ends the loop. It is checked before accepting, so a
            // pending connection is not taken after stop().
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(mu_);
            // The flag is checked under the lock, so a connection accepted just as stop() begins
            // is closed rather than counted.
            if (stopped_) {
                ::close(fd);
                return;
            }
            open_.insert(fd);
            // The connection is counted before its thread starts, so stop() waits for it even if
            // the thread has not run yet.
            ++active_;
            std::thread([this, fd] { serve(fd); }).detach();
        }
    }

    static bool sendAll(int fd, const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size()) {
            // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a
            // SIGPIPE.
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }

    static const char* reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        // Codes not listed still get a reason phrase: the word "Status".
        default: return "Status";
        }
    }

    void serve(int fd)
    {
        std::string in;
        char buf[16384];
        size_t headerEnd = std::string::npos;
        // Reads until the blank line that ends the headers, with no limit on the length of any one
        // line. If 64 MiB are buffered without finding that line, the connection is dropped.
        while (headerEnd == std::string::npos) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return finish(fd);
            in.append(buf, size_t(n));
            headerEnd = in.find("\r\n\r\n");
            if (in.size() > (64u << 20)) return finish(fd);
        }
        HttpRequest req;
        {
            const std::string head = in.substr(0, headerEnd);
            size_t lineEnd = head.find("\r\n");
            const std::string requestLine = head.substr(0, lineEnd);
            const size_t s1 = requestLine.find(' ');
            // The target lies between the first and last blanks. A line with a single blank, such
            // as "GET /", is rejected.
            const size_t s2 = requestLine.rfind(' ');
            if (s1 == std::string::npos || s2 == s1) return finish(fd);
            req.method = requestLine.substr(0, s1);
            req.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
            const size_t q = req.target.find('?');
            req.path = req.target.substr(0, q);
            if (q != std::string::npos) req.query = req.target.substr(q + 1);
            // Each line after the request line is read as a header. A line without ":" is skipped,
            // and each value loses its leading blanks and tabs.
            while (lineEnd != std::string::npos && lineEnd < head.size()) {
                const size_t start = lineEnd + 2;
                lineEnd = head.find("\r\n", start);
                const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos
                                                                                          : lineEnd - start);
                const size_t colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(" \t"));
                req.headers.emplace_back(line.substr(0, colon), value);
            }
        }
        // Bytes already read past the headers start the body. Reading continues until
        // Content-Length is met, and any excess is cut off.
        req.body = in.substr(headerEnd + 4);
        const std::string lengthText = req.header("Content-Length");
        const size_t length = lengthText.empty() ? 0 : size_t(std::strtoull(lengthText.c_str(), nullptr, 10));
        while (req.body.size() < length) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return finish(fd);
            req.body.append(buf, size_t(n));
        }
        req.body.resize(std::min(req.body.size(), length));

        HttpResponse res;
        handler_(req, res);
        std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
        out += "Content-Type: " + res.contentType + "\r\n";
        for (const auto& h : res.headers) out += h.first + ": " + h.second + "\r\n";
        // With dropAfterHeaders, the length claims 100 bytes more than the body and no body
        // follows, so the client sees the connection close short of the length it was promised.
        out += "Content-Length: " + std::to_string(res.dropAfterHeaders ? res.body.size() + 100 : res.body.size())
               + "\r\nConnection: close\r\n\r\n";
        if (!res.dropAfterHeaders) out += res.body;
        sendAll(fd, out);
        finish(fd);
    }

    void finish(int fd)
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Closing under the same lock that stop() holds keeps stop() from shutting down a
        // descriptor number that was already closed and reused.
        open_.erase(fd);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        if (--active_ == 0) idle_.notify_all();
    }

    Handler handler_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stopped_{false};
    std::thread acceptor_;
    std::mutex mu_;
    std::set<int> open_;
    int active_ = 0;   // connections being served (their threads are detached)
    std::condition_variable idle_;
};

} // namespace loopback
