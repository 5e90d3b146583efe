/*
 * Runs a private mosquitto broker as a child process for the tests, together with a libmosquitto
 * subscriber. The constructor makes a temporary folder, picks a loopback port and writes the
 * configuration, adding a password file or test certificates when the options ask for them. start
 * forks and execs the broker, then polls until it accepts connections; stop ends it, and pause and
 * resume freeze it with signals. TestSubscriber works on the library's own network thread: it
 * subscribes in its connect callback and stores messages under a mutex, so a test can wait for a
 * condition on them.
 */
#include "support/test_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace kestovan::testing {

namespace {

using namespace std::chrono_literals;

// A port nothing listens on now, chosen by the system.
int free_port() {
    // Binding to port 0 makes the system choose a port, which getsockname reads back; the socket
    // is then closed so the broker can bind that port.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

bool accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A completed TCP connect on loopback is taken to mean that the broker is listening.
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
}

std::string mosquitto_program() {
    // The first of the two paths that is executable is used.
    for (const char* path : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"})
        if (access(path, X_OK) == 0) return path;
    throw std::runtime_error("mosquitto is not installed (tools/install-deps.sh test installs it)");
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

}  // namespace

int run_shell(const std::string& command) {
    int status = std::system(command.c_str());
    // Any end other than a normal exit, such as death by a signal, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestBroker::TestBroker(BrokerOptions options) : options_(std::move(options)) {
    // mkdtemp replaces the XXXXXX in place, so the array must be writable; it is then copied into
    // folder_.
    char folder[] = "/tmp/kestovan-broker.XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error("no folder for the broker");
    folder_ = folder;
    port_ = free_port();
    std::string config = "listener " + std::to_string(port_) + " 127.0.0.1\n" +
                         "user root\n"
                         "log_dest file " +
                         folder_ +
                         "/broker.log\n"
                         "log_type all\n"
                         "max_queued_messages 0\n"
                         "persistence " +
                         (options_.persistence ? "true" : "false") + "\n" +
                         "persistence_location " + folder_ + "/\n";
    if (options_.user.empty()) {
        config += "allow_anonymous true\n";
    } else {
        std::string passwords = folder_ + "/passwords";
        // The password file is created empty first; mosquitto_passwd -b then adds the user with
        // the password given on its command line.
        write_file(passwords, "");
        if (run_shell("mosquitto_passwd -b '" + passwords + "' '" + options_.user + "' '" +
                      options_.password + "' >/dev/null 2>&1") != 0)
            throw std::runtime_error("mosquitto_passwd failed");
        config += "allow_anonymous false\npassword_file " + passwords + "\n";
    }
    if (options_.tls) {
        // The certificate files are made before the configuration names them.
        make_tls_files();
        config += "cafile " + folder_ + "/ca.crt\ncertfile " + folder_ + "/server.crt\nkeyfile " +
                  folder_ + "/server.key\n";
    }
    write_file(folder_ + "/mosquitto.conf", config);
}

TestBroker::~TestBroker() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void TestBroker::make_tls_files() {
    // A CA, and a certificate it signs for the address the client connects to.
    std::string f = folder_;
    std::string commands =
        "cd '" + f +
        "' && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 "
        "-subj /CN=kestovan-test-ca && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
        "-subj /CN=127.0.0.1 && "
        "printf 'subjectAltName=IP:127.0.0.1\\n' > server.ext && "
        "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial "
        "-out server.crt -days 2 -extfile server.ext";
    // All output is thrown away; any step that fails ends the && chain and gives a non-zero
    // status.
    if (run_shell("(" + commands + ") >/dev/null 2>&1") != 0)
        throw std::runtime_error("openssl could not make the test certificates");
}

std::string TestBroker::url(const std::string& user, const std::string& prefix) const {
    return std::string(options_.tls ? "mqtts://" : "mqtt://") + (user.empty() ? "" : user + "@") +
           "127.0.0.1:" + std::to_string(port_) + (prefix.empty() ? "" : "/" + prefix);
}

void TestBroker::start() {
    // Does nothing when the broker is already running.
    if (pid_ > 0) return;
    std::string program = mosquitto_program();
    std::string config = folder_ + "/mosquitto.conf";
    pid_ = fork();
    if (pid_ == 0) {
        // Its complaints go to its log; standard error stays for the test's own.
        int null = open("/dev/null", O_WRONLY);
        // Only standard error is redirected; the broker itself logs to its file.
        dup2(null, 2);
        execl(program.c_str(), program.c_str(), "-c", config.c_str(), static_cast<char*>(nullptr));
        // _exit skips the atexit handlers and the stdio buffers the child inherited from the test
        // process; the status 127 marks a failed exec.
        _exit(127);
    }
    // Polls every 20 ms for up to 10 s; a child that has already exited ends the wait at once.
    for (auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
        if (accepts(port_)) return;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) break;
    }
    // stop also reaps a child that has already exited.
    stop();
    throw std::runtime_error("mosquitto did not start; see " + folder_ + "/broker.log");
}

void TestBroker::stop() {
    if (pid_ <= 0) return;
    // SIGCONT comes first so that a paused broker can act on the SIGTERM.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    // Waits up to 500 × 10 ms = 5 s for a clean exit before falling back to SIGKILL.
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void TestBroker::pause() {
    // SIGSTOP cannot be caught, so the broker freezes at once.
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void TestBroker::resume() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

TestSubscriber::TestSubscriber(const TestBroker& broker, const std::string& filter)
    : filter_(filter) {
    mosquitto_lib_init();
    // The process id plus a counter shared by all subscribers keeps client ids distinct, both
    // within one run and across test processes running at the same time.
    static int serial = 0;
    std::string id =
        "kestovan-test-subscriber-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    // The false here turns clean_session off, so the broker keeps this client's session; this
    // object is passed to the callbacks as their user data.
    client_ = mosquitto_new(id.c_str(), false, this);
    mosquitto_message_callback_set(client_, on_message);
    mosquitto_connect_callback_set(client_, on_connect);
    // Back as soon as the broker is: before any publisher, which waits longer.
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    // Starts the library's network thread, which runs the callbacks; from here on, messages_ and
    // subscribed_ are shared with that thread under mutex_.
    mosquitto_loop_start(client_);
    mosquitto_connect_async(client_, "127.0.0.1", broker.port(), 30);
    std::unique_lock lock(mutex_);
    // subscribed_ is set once the subscribe request has been sent, without waiting for the broker
    // to acknowledge it.
    if (!arrived_.wait_for(lock, 10s, [this] { return subscribed_; }))
        throw std::runtime_error("the test subscriber could not subscribe");
}

TestSubscriber::~TestSubscriber() {
    mosquitto_disconnect(client_);
    // The network thread is stopped before the client it uses is destroyed.
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

void TestSubscriber::on_connect(struct mosquitto* client, void* self, int code) {
    // Also runs on every reconnect, subscribing again at QoS 1; a refused connection leaves
    // subscribed_ unset, so the constructor times out.
    if (code != 0) return;
    auto& me = *static_cast<TestSubscriber*>(self);
    mosquitto_subscribe(client, nullptr, me.filter_.c_str(), 1);
    std::lock_guard lock(me.mutex_);
    me.subscribed_ = true;
    me.arrived_.notify_all();
}

void TestSubscriber::on_message(struct mosquitto*, void* self, const struct mosquitto_message* m) {
    auto& me = *static_cast<TestSubscriber*>(self);
    std::lock_guard lock(me.mutex_);
    // The payload is copied using its stated length, so zero bytes inside it are kept.
    me.messages_.push_back(
        {m->topic,
         std::string(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen)),
         m->retain});
    me.arrived_.notify_all();
}

bool TestSubscriber::wait_for(const std::function<bool(const std::vector<ReceivedMessage>&)>& done,
                              double seconds) {
    std::unique_lock lock(mutex_);
    // done is checked under the lock at once and after each notify, so messages already present
    // count; when time runs out, the result is done's last value.
    return arrived_.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return done(messages_); });
}

std::vector<ReceivedMessage> TestSubscriber::messages() {
    std::lock_guard lock(mutex_);
    // Returns a copy, so callers can look through it without holding the lock.
    return messages_;
}

std::vector<ReceivedMessage> TestSubscriber::on(const std::string& topic) {
    std::vector<ReceivedMessage> found;
    for (const ReceivedMessage& m : messages())
        if (m.topic == topic) found.push_back(m);
    return found;
}

}  // namespace kestovan::testing
