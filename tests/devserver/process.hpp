#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace lumenvine::test {

// Output and exit of a process run to its end.
struct Finished {
    int exit_code = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs the devserver binary with these arguments until it exits (at most 30 s).
Finished run_devserver(const std::vector<std::string>& args);

// A running devserver: started with the arguments, its one line of standard output read.
// Killed if a test ends without stopping it.
class DevServer {
public:
    explicit DevServer(const std::vector<std::string>& args);
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;
    ~DevServer();

    [[nodiscard]] const std::string& line() const { return line_; }
    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] const std::string& token() const { return token_; }

    // Sends the signal and waits for the exit; returns the exit code (-1 when killed by a
    // signal). `rest` receives whatever the server wrote to standard output after its line.
    int stop(int signal, std::string* rest = nullptr);

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string line_;
    int port_ = 0;
    std::string token_;
};

// One raw HTTP/1.1 exchange on a fresh connection; returns everything the server sent.
std::string raw_exchange(int port, const std::string& request);

}  // namespace lumenvine::test
