// The update check: the version order and the notes rules on their own, then the whole
// check against a loopback HTTPS server with a certificate made here and trusted only here.
#include "app/update_check.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "util/version.hpp"

// Handed to posix_spawnp so that the openssl child gets this process's environment.
extern char** environ;

namespace moravox {
namespace {

namespace fs = std::filesystem;
// The failure replies below spell out this same version, so the two must change together.
constexpr std::string_view kCurrent = "0.3.76";
constexpr std::string_view kDownload = "https://host.test/#download";

TEST(UpdateCheckTest, VersionTextsCompareAsListsOfNumbers) {
  struct Case {
    std::string_view latest;
    bool newer;
  };
  for (const Case c : {Case{"0.3.77", true}, {"0.3.76", false}, {"0.3", false}, {"0.3.75", false},
                       {"0.3.76.1", true}, {"0.3.76.0", true}, {"0.10.0", true}, {"v0.10.0", true},
                       {"vv0.4", true}, {"  0.3.77\n", true}, {"beta", false}, {"V1", false}, {"", false},
                       {"0.0.0", false}, {"1.0-rc1", true}, {"0.3.76-beta", false},
                       {"99999999999999999999.1", false}, {"18446744073709551615", true}}) {
    EXPECT_EQ(version_is_newer(c.latest, kCurrent), c.newer) << c.latest;
  }
  using V = std::vector<std::uint64_t>;
  EXPECT_EQ(version_numbers("1.4.2-beta"), (V{1, 4, 2}));
  EXPECT_EQ(version_numbers("v1.4.2-beta"), (V{1, 4, 2}));
  // An empty part counts as 0, and an empty text still gives one number rather than an empty list.
  EXPECT_EQ(version_numbers("2..5"), (V{2, 0, 5}));
  EXPECT_EQ(version_numbers(""), (V{0}));
}

TEST(UpdateCheckTest, ManifestFieldsAndNotesMakeTheReply) {
  struct Case {
    std::string_view body;
    std::string_view latest, url, notes;
    bool newer;
  };
  // Builds a JSON array of n1 to n20, more entries than the reply keeps; the expected notes stop
  // at n12.
  const std::string twenty = [] {
    std::string list = "[";
    for (int i = 1; i <= 20; ++i) list += (i > 1 ? ",\"n" : "\"n") + std::to_string(i) + "\"";
    return list + "]";
  }();
  const std::string twenty_body = R"({"latest":"1","notes":)" + twenty + "}";
  // Fifteen entries, two of them blank. The reply still holds twelve lines, a to l, so blanks are
  // dropped before the limit is counted; counting first would end at j.
  const std::string with_blanks = R"({"latest":"1","notes":["", " ", "a","b","c","d","e","f","g","h","i","j","k","l","m"]})";
  // The rows also fix which field wins: latest goes before version unless it is empty, and an
  // empty url gives way to the download address.
  for (const Case& c : {
           Case{R"({"version":"0.3.77"})", "0.3.77", kDownload, "", true},
           {R"({"latest":"0.3.76","version":"9","url":"https://x/get"})", "0.3.76", "https://x/get", "", false},
           {R"({"latest":"","version":"0.4"})", "0.4", kDownload, "", true},
           {R"({"latest":"0.4","url":"","notes":"  new things \n"})", "0.4", kDownload, "new things", true},
           {R"({"latest":"0.4","notes":["  first ","","second"]})", "0.4", kDownload, "first\nsecond", true},
           {twenty_body, "1", kDownload, "n1\nn2\nn3\nn4\nn5\nn6\nn7\nn8\nn9\nn10\nn11\nn12", true},
           {with_blanks, "1", kDownload, "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl", true},
           {R"({"unknown":[1,2],"latest":"0.3.76.0"})", "0.3.76.0", kDownload, "", true},
           {R"({})", "", kDownload, "", false}}) {
    const auto manifest = read_manifest(c.body);
    ASSERT_TRUE(manifest) << c.body << ": " << manifest.error();
    const UpdateReply reply = reply_from_manifest(*manifest, kCurrent, kDownload);
    EXPECT_EQ(reply.current, kCurrent);
    EXPECT_EQ(reply.latest, c.latest) << c.body;
    EXPECT_EQ(reply.newer, c.newer) << c.body;
    EXPECT_EQ(reply.url, c.url) << c.body;
    EXPECT_EQ(reply.notes, c.notes) << c.body;
  }
  // Unknown keys are ignored, but a known key of the wrong type, a key given twice or a top level
  // that is not an object refuses the whole manifest.
  for (const std::string_view bad : {R"({"notes":5})", R"({"notes":["a",5]})", R"({"latest":1})", R"({"url":true})",
                                     R"({"latest":"1","latest":"2"})", "[]", "\"0.4\"", "{", ""}) {
    EXPECT_FALSE(read_manifest(bad)) << bad;
  }
}

TEST(UpdateCheckTest, ReplyKeepsItsKeyOrderAndEscapesTexts) {
  const UpdateReply reply{"0.3.76", "1<b>\"", true, "https://x/", "a\nb"};
  EXPECT_EQ(update_reply_json(reply),
            R"({"current":"0.3.76","latest":"1<b>\"","newer":true,"url":"https://x/","notes":"a\nb"})");
}

// Runs `openssl` with the arguments in `folder`, its output thrown away; the child's id.
pid_t spawn_openssl(const fs::path& folder, std::vector<std::string> args) {
  // Must come before the pointers are collected: argv points into these strings, so the vector may
  // not change again until the child is started.
  args.insert(args.begin(), "openssl");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the folder for the child only, so the arguments can name files relative to it while
  // the test process stays where it is.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawnp returns an error number and leaves pid unspecified on failure, so -1 is set again
  // as the mark that callers test for.
  if (posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool run_openssl(const fs::path& folder, std::vector<std::string> args) {
  const pid_t pid = spawn_openssl(folder, std::move(args));
  int status = 0;
  // The pid test has to come first: waitpid with -1 would wait for any child, such as the running
  // server. Success means a normal exit with code 0; a child ended by a signal counts as failed.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool make_certificate(const fs::path& folder, const std::string& stem) {
  // The certificate is self-signed, so the .crt file also serves as the trust root for clients.
  // The key stays unencrypted because a passphrase prompt could not be answered with input from
  // /dev/null. The address is listed as an alternative name because the client connects by IP and
  // checks it against the certificate.
  return run_openssl(folder, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", stem + ".key", "-out",
                              stem + ".crt", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                              "subjectAltName=IP:127.0.0.1"});
}

// A loopback port that was free a moment ago.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick; getsockname then reads the choice back, and closing the socket
  // frees the port for the server.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Opens a bare TCP connection and drops it without a TLS handshake, so it tells that something
// listens, not that HTTPS works.
bool accepts_connections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// One HTTPS server on 127.0.0.1 for the suite: it answers GET /version.json with the file
// version.json of its folder, which holds the whole HTTP response (status line included).
class UpdateServerTest : public ::testing::Test {
 protected:
  // Runs once for the suite. A failure at any step leaves ready_ false, which SetUp turns into a
  // skip of each test.
  static void SetUpTestSuite() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/moravox-update-XXXXXX";
    folder_ = new fs::path(mkdtemp(tmpl));
    // The server presents the first certificate; the second exists only as a wrong trust root for
    // the case that must fail.
    ready_ = make_certificate(*folder_, "server") && make_certificate(*folder_, "stranger");
    if (!ready_) return;
    port_ = free_port();
    server_ = spawn_openssl(*folder_, {"s_server", "-quiet", "-HTTP", "-accept", "127.0.0.1:" + std::to_string(port_),
                                       "-cert", "server.crt", "-key", "server.key"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms for up to 10 seconds, since the child needs time before it listens. A
    // failed spawn leaves server_ at -1 and skips the wait.
    while (server_ > 0 && !accepts_connections(port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ready_ = server_ > 0 && accepts_connections(port_);
  }
  static void TearDownTestSuite() {
    // Without this check, kill with -1 would send the signal to every process this user may
    // signal.
    if (server_ > 0) {
      kill(server_, SIGTERM);
      int status = 0;
      // Reaps the server before its folder is removed.
      waitpid(server_, &status, 0);
    }
    std::error_code ignored;
    fs::remove_all(*folder_, ignored);
    delete folder_;
  }
  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "no openssl server could be started";
  }

  static void serve(std::string_view response) {
    const fs::path part = *folder_ / "version.json.part";
    // The temporary stream closes at the end of this statement, so the data is on file before the
    // rename. The rename within one folder swaps the file in one step, and the server cannot pick
    // up a half-written response.
    std::ofstream(part, std::ios::binary).write(response.data(), static_cast<std::streamsize>(response.size()));
    fs::rename(part, *folder_ / "version.json");
  }
  // No length header is given, so under HTTP/1.0 the body ends where the connection closes.
  static std::string ok(std::string_view body) { return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + std::string(body); }

  // Returns a fresh set that should succeed; the failing cases change a single field of it, so
  // that field is the cause.
  UpdateSettings settings() const {
    UpdateSettings s;
    s.host = "https://127.0.0.1:" + std::to_string(port_);
    s.current = std::string(kCurrent);
    s.ca_file = (*folder_ / "server.crt").string();
    return s;
  }
  // Compares the whole JSON, so a partly filled reply, such as a version kept from a refused
  // manifest, fails as well.
  static void expect_failed(const UpdateReply& reply, std::string_view what) {
    EXPECT_EQ(update_reply_json(reply), R"({"current":"0.3.76","latest":"","newer":false,"url":"","notes":""})")
        << what;
  }

  // Static because GoogleTest builds a new fixture object for each test, while the folder, port
  // and server are shared by the suite.
  static inline fs::path* folder_ = nullptr;
  static inline bool ready_ = false;
  static inline int port_ = 0;
  static inline pid_t server_ = -1;
};

TEST_F(UpdateServerTest, AReadableManifestFromATrustedHostAnswersTheVersionAndDownloadAddress) {
  serve(ok(R"({"version":"0.3.77","notes":["  first ","","second"]})"));
  const UpdateReply reply = check_for_update(settings());
  EXPECT_EQ(reply.current, "0.3.76");
  EXPECT_EQ(reply.latest, "0.3.77");
  EXPECT_TRUE(reply.newer);
  EXPECT_EQ(reply.url, settings().host + "/#download");
  EXPECT_EQ(reply.notes, "first\nsecond");

  // A body of exactly the largest size still reads.
  const std::string manifest = R"({"latest":"v0.10.0","url":"https://x/y"})";
  // Spaces after the object are valid JSON, so the padding changes only the size: manifest.size()
  // plus the rest makes exactly kManifestLimit bytes.
  serve(ok(manifest + std::string(kManifestLimit - manifest.size(), ' ')));
  const UpdateReply at_limit = check_for_update(settings());
  EXPECT_EQ(at_limit.latest, "v0.10.0");
  EXPECT_TRUE(at_limit.newer);
  EXPECT_EQ(at_limit.url, "https://x/y");
}

TEST_F(UpdateServerTest, EveryProblemAnswersTheFailureReplyWithTheCurrentVersion) {
  const std::string good = R"({"latest":"9.9"})";
  struct Case {
    std::string what;
    std::string response;
  };
  // The status rows carry a manifest that would read as 9.9, so only the status can make them
  // fail. The size rows are valid JSON with trailing spaces; the second is just one byte above the
  // limit that the test before accepts.
  for (const Case& c : std::vector<Case>{
           {"404", "HTTP/1.0 404 Not Found\r\n\r\n" + good},
           {"500", "HTTP/1.0 500 Internal Server Error\r\n\r\n" + good},
           {"302", "HTTP/1.0 302 Found\r\nLocation: /elsewhere\r\n\r\n" + good},
           {"70,000-byte body", ok(good + std::string(70000 - good.size(), ' '))},
           {"one byte too long", ok(good + std::string(kManifestLimit + 1 - good.size(), ' '))},
           {"bad JSON", ok(R"({"latest":"9.9")")},
           {"notes as a number", ok(R"({"latest":"9.9","notes":3})")},
           {"key given twice", ok(R"({"latest":"9.9","latest":"9.8"})")},
           {"not UTF-8", ok("{\"latest\":\"9.9\",\"notes\":\"\xff\"}")},
       }) {
    serve(c.response);
    expect_failed(check_for_update(settings()), c.what);
  }

  // Puts a good response back first, so the cases below fail on their settings and not on the last
  // bad body.
  serve(ok(good));
  UpdateSettings stranger = settings();
  stranger.ca_file = (*folder_ / "stranger.crt").string();
  expect_failed(check_for_update(stranger), "certificate trusted by another");
  UpdateSettings system_roots = settings();
  // With no file named, trust falls back to the system's roots, which do not include a certificate
  // made for this run.
  system_roots.ca_file.clear();
  expect_failed(check_for_update(system_roots), "self-signed certificate, system roots");
  UpdateSettings plain = settings();
  plain.host = "http://127.0.0.1:" + std::to_string(port_);
  expect_failed(check_for_update(plain), "not HTTPS");
  UpdateSettings none = settings();
  none.host.clear();
  expect_failed(check_for_update(none), "no host");
  // The same settings do reach the server: the failures above are the cases' own.
  EXPECT_EQ(check_for_update(settings()).latest, "9.9");
}

TEST_F(UpdateServerTest, AHostThatNeverAnswersTimesOut) {
  // A listening socket that nobody accepts on: the connection opens, the handshake never ends.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  UpdateSettings s = settings();
  s.host = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  s.timeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  expect_failed(check_for_update(s), "time-out");
  // The limit is 300 ms; 3 seconds leaves room for a loaded machine and still catches a check that
  // ignores its timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  close(fd);
}

TEST(UpdateCommandTest, WithoutAConfiguredHostTheCommandAnswersTheFailureReply) {
  const char* saved = std::getenv("MORAVOX_UPDATE_URL");
  // Copied into a string because the pointer from getenv may no longer be valid once the
  // environment changes.
  const std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
  // Done before the state is made and the command called, so neither can see an address set on the
  // developer's machine.
  unsetenv("MORAVOX_UPDATE_URL");
  TaskPool pool(1);
  auto state = make_app_state();
  const test::Outcome out = test::call(pool, state, "app_check_update", "{}");
  EXPECT_TRUE(out.resolved);
  EXPECT_EQ(out.text, R"({"current":")" + std::string(program_version()) +
                          R"(","latest":"","newer":false,"url":"","notes":""})");
  // Puts the variable back for later tests in this process. The checks above are EXPECT, not
  // ASSERT, so a failed one does not return before this line.
  if (keep) setenv("MORAVOX_UPDATE_URL", keep->c_str(), 1);
}

}  // namespace
}  // namespace moravox
