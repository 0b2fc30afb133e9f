#pragma once

// A small HTTP/1.1 server on 127.0.0.1 that stands in for the analytics service:
// it records every request it receives and answers it as the test's handler
// says (a status and a body, or no answer at all until the server stops).
// Each connection carries one request and is served on a thread of its own, so
// a held request does not keep the next one out. Free of GoogleTest so
// benchmarks and tools can use it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Orvane
{
    class LoopbackCollector
    {
    public:
        struct Request
        {
            std::string method;
            // The path as the request line gives it, e.g. "/v2/key/events".
            std::string path;
            // Header names in lower case.
            std::map<std::string, std::string> headers;
            std::string body;

            // The last segment of the path: "init" or "events".
            std::string Route() const { return path.substr(path.rfind('/') + 1); }
            std::string Header(const std::string& name) const
            {
                auto found = headers.find(name);
                return found == headers.end() ? "" : found->second;
            }
        };

        struct Answer
        {
            int status = 200;
            std::string body = "{}";
            // Never answer; the connection stays open until the server stops.
            bool hold = false;
        };

        typedef std::function<Answer(const Request&)> Handler;

        // What the analytics service answers: the session's start with its
        // clock, every event with an empty object.
        static Answer ServiceAnswer(const Request& request, const std::string& servertime = "1480000000")
        {
            Answer answer;
            if (request.Route() == "init") answer.body = "{\"enabled\":true,\"server_ts\":" + servertime + ",\"flags\":[]}";
            return answer;
        }

        LoopbackCollector() = default;
        LoopbackCollector(const LoopbackCollector&) = delete;
        LoopbackCollector& operator=(const LoopbackCollector&) = delete;
        ~LoopbackCollector() { Stop(); }

        // Listens on a free port of 127.0.0.1; false when no socket could be had.
        bool Start(Handler handler = [](const Request& request) { return ServiceAnswer(request); })
        {
            respond = std::move(handler);
            listener = ::socket(AF_INET, SOCK_STREAM, 0);
            if (listener < 0) return false;
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof(address);
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 64) != 0 ||
                ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            {
                ::close(listener);
                listener = -1;
                return false;
            }
            port = ntohs(address.sin_port);
            stopping = false;
            acceptor = std::thread([this] { AcceptLoop(); });
            return true;
        }

        // Releases held requests, closes the port and waits for every thread.
        void Stop()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stopping = true;
            }
            released.notify_all();
            if (acceptor.joinable()) acceptor.join();
            // The acceptor has ended: nobody adds workers any more.
            for (Worker& worker : workers) worker.thread.join();
            workers.clear();
            if (listener >= 0) ::close(listener);
            listener = -1;
        }

        int Port() const { return port; }
        std::string BaseURL() const { return "http://127.0.0.1:" + std::to_string(port); }

        std::vector<Request> Requests() const
        {
            std::lock_guard<std::mutex> lock(mutex);
            return requests;
        }

        // The requests of one route, in the order they arrived.
        std::vector<Request> Requests(const std::string& route) const
        {
            std::vector<Request> found;
            for (const Request& request : Requests())
                if (request.Route() == route) found.push_back(request);
            return found;
        }

    private:
        Handler respond;
        int listener = -1;
        int port = 0;
        std::thread acceptor;
        mutable std::mutex mutex;
        std::condition_variable released;
        bool stopping = false;
        struct Worker
        {
            std::thread thread;
            std::shared_ptr<std::atomic<bool>> done;
        };
        // Owned by the acceptor thread while it runs.
        std::vector<Worker> workers;
        std::vector<Request> requests;

        bool Stopping() const
        {
            std::lock_guard<std::mutex> lock(mutex);
            return stopping;
        }

        void AcceptLoop()
        {
            while (!Stopping())
            {
                ReapWorkers();
                pollfd waiting {listener, POLLIN, 0};
                if (::poll(&waiting, 1, 20) <= 0) continue;
                int connection = ::accept(listener, nullptr, nullptr);
                if (connection < 0) continue;
                auto done = std::make_shared<std::atomic<bool>>(false);
                workers.push_back({std::thread([this, connection, done] {
                                       Serve(connection);
                                       *done = true;
                                   }),
                                   done});
            }
        }

        // Many short requests (a benchmark's) must not pile up finished threads.
        void ReapWorkers()
        {
            for (size_t i = 0; i < workers.size();)
            {
                if (!*workers[i].done)
                {
                    ++i;
                    continue;
                }
                workers[i].thread.join();
                if (i + 1 < workers.size()) workers[i] = std::move(workers.back());
                workers.pop_back();
            }
        }

        // Reads until the text holds at least `size` bytes; false when the peer
        // closed, the server stops, or nothing came for a long while.
        bool ReadUntil(int connection, std::string& text, size_t size, const std::string& marker = "")
        {
            for (int idle = 0; idle < 500;)
            {
                if (marker.empty() ? text.size() >= size : text.find(marker) != std::string::npos) return true;
                if (text.size() > (1u << 20)) return false;
                if (Stopping()) return false;
                pollfd waiting {connection, POLLIN, 0};
                int ready = ::poll(&waiting, 1, 20);
                if (ready <= 0)
                {
                    ++idle;
                    continue;
                }
                char buffer[4096];
                ssize_t count = ::recv(connection, buffer, sizeof(buffer), 0);
                if (count <= 0) return false;
                text.append(buffer, size_t(count));
            }
            return false;
        }

        static std::string Lower(std::string text)
        {
            for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
            return text;
        }

        static bool Parse(const std::string& head, Request& request)
        {
            size_t end = head.find("\r\n");
            std::string line = head.substr(0, end);
            size_t first = line.find(' ');
            size_t second = line.find(' ', first + 1);
            if (first == std::string::npos || second == std::string::npos) return false;
            request.method = line.substr(0, first);
            request.path = line.substr(first + 1, second - first - 1);
            while (end != std::string::npos && end + 2 < head.size())
            {
                size_t start = end + 2;
                end = head.find("\r\n", start);
                std::string field = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
                size_t colon = field.find(':');
                if (colon == std::string::npos) continue;
                size_t value = field.find_first_not_of(' ', colon + 1);
                request.headers[Lower(field.substr(0, colon))] = value == std::string::npos ? "" : field.substr(value);
            }
            return true;
        }

        static void Send(int connection, const std::string& text)
        {
            size_t sent = 0;
            while (sent < text.size())
            {
                ssize_t count = ::send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
                if (count <= 0) return;
                sent += size_t(count);
            }
        }

        void Serve(int connection)
        {
            std::string text;
            Request request;
            if (ReadUntil(connection, text, 0, "\r\n\r\n") && Parse(text.substr(0, text.find("\r\n\r\n") + 2), request))
            {
                size_t bodystart = text.find("\r\n\r\n") + 4;
                size_t length = size_t(std::strtoul(request.Header("content-length").c_str(), nullptr, 10));
                if (Lower(request.Header("expect")) == "100-continue") Send(connection, "HTTP/1.1 100 Continue\r\n\r\n");
                if (length <= (1u << 20) && ReadUntil(connection, text, bodystart + length))
                {
                    request.body = text.substr(bodystart, length);
                    Answer answer = respond(request);
                    {
                        std::lock_guard<std::mutex> lock(mutex);
                        requests.push_back(request);
                    }
                    if (answer.hold)
                    {
                        std::unique_lock<std::mutex> lock(mutex);
                        released.wait(lock, [this] { return stopping; });
                    }
                    else
                    {
                        Send(connection, "HTTP/1.1 " + std::to_string(answer.status) + " Answer\r\n" +
                                             "Content-Type: application/json\r\nContent-Length: " +
                                             std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
                                             answer.body);
                    }
                }
            }
            ::close(connection);
        }
    };
}
