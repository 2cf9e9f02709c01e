// orlato-sphinx: a small offline English speech server over the system's
// pocketsphinx library that answers the same HTTP exchanges as
// whisper-server, so that Linux users have a local model without any
// download. It takes whisper-server's arguments:
//
//   orlato-sphinx -m <model folder> [--host 127.0.0.1] [--port N] [-t N] [-ng | -dev N]
//
// "-m" names the folder that holds "en-us", "en-us.lm.bin" and
// "cmudict-en-us.dict" (/usr/share/pocketsphinx/model/en-us), or a file inside
// it. The server always listens on 127.0.0.1, whatever "--host" says; with
// "--port 0" the system picks the port. "-t", "-ng" and "-dev" concern the
// graphics card and threads of whisper-server and are accepted and ignored.
// When the port is listening, the server writes one line
// "orlato-sphinx: listening on 127.0.0.1:<port>" to the standard error
// stream. It serves one request per connection, several connections at a
// time (connections.h), and decodes one request at a time.
//
// Unlike whisper-server it lets no one in without the key: the environment
// variable ORLATO_SPHINX_KEY must hold it, and every request must carry
// "Authorization: Bearer <key>". ORLATO_SPHINX_MODELS may name the folder
// under which /load may name other models, beside the starting model's own
// folder (access.h).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "base/text.h"
#include "access.h"
#include "connections.h"
#include "model_check.h"
#include "platform/thread_names.h"
#include "server_exchange.h"
#include "sphinx_decoder.h"

namespace orlato::sphinx {
namespace {

struct Options {
    std::string model;
    std::uint16_t port = 0;
};

void say(const std::string& line) {
    std::string text = "orlato-sphinx: " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

Result<Options> parse_options(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "-ng" || name == "--no-gpu") continue;
        const bool takes_value = name == "-m" || name == "--model" || name == "--host" || name == "--port" ||
                                 name == "-t" || name == "--threads" || name == "-dev" || name == "--device";
        if (!takes_value) return fail("unknown argument " + name);
        if (i + 1 >= args.size()) return fail(name + " needs a value");
        const std::string& value = args[++i];
        if (name == "-m" || name == "--model") {
            options.model = value;
        } else if (name == "--port") {
            std::optional<std::uint64_t> port = parse_decimal(value);
            if (!port || *port > 65535) return fail("the port " + value + " is not a port number");
            options.port = static_cast<std::uint16_t>(*port);
        } else if (name == "--host") {
            if (value != "127.0.0.1" && value != "localhost") {
                say("listening on 127.0.0.1 only, not on " + value);
            }
        }
        // -t and -dev do not apply to pocketsphinx.
    }
    if (options.model.empty()) return fail("-m <model folder> is missing");
    return options;
}

std::string system_reason(int code) {
    return std::strerror(code);
}

Result<int> listen_on_loopback(std::uint16_t port, std::uint16_t& bound_port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("creating the socket: " + system_reason(errno));
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0 || listen(fd, 64) < 0) {
        int code = errno;
        close(fd);
        return fail("listening on 127.0.0.1:" + std::to_string(port) + ": " + system_reason(code));
    }
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    bound_port = ntohs(address.sin_port);
    return fd;
}

int run(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[0] == k_check_model_argument) return run_model_check(path_from_utf8(args[1]));
    Result<Options> options = parse_options(args);
    if (!options) {
        say(options.error().text);
        say("usage: orlato-sphinx -m <model folder> [--host 127.0.0.1] [--port N] [-t N] [-ng | -dev N]");
        return 2;
    }
    std::string key = key_from_environment();
    if (key.empty()) {
        say("ORLATO_SPHINX_KEY is not set: give the key that clients must send, so that other users of this PC "
            "cannot use the server");
        return 2;
    }
    const std::filesystem::path model = path_from_utf8(options->model);
    // Tried in a child first, so that a damaged model is reported in words
    // instead of ending this process silently.
    if (Status checked = check_model_in_child(model_folder_of(model)); !checked) {
        say("loading the model failed: " + checked.error().text);
        return 1;
    }
    Result<std::unique_ptr<Decoder>> decoder = Decoder::load(model);
    if (!decoder) {
        say("loading the model failed: " + decoder.error().text);
        return 1;
    }
    ServerExchange exchange(std::move(*decoder), Access(std::move(key), model_roots_from_environment(model)));
    std::uint16_t port = 0;
    Result<int> listener = listen_on_loopback(options->port, port);
    if (!listener) {
        say(listener.error().text);
        return 1;
    }
    say("listening on 127.0.0.1:" + std::to_string(port));
    Status served = serve_connections(*listener, exchange, ConnectionLimits{});
    say(served.error().text);
    return 1;
}

}  // namespace
}  // namespace orlato::sphinx

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    orlato::install_system_thread_names();
    std::vector<std::string> args(argv + 1, argv + argc);
    return orlato::sphinx::run(args);
}
