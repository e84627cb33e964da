// The package uploads and curated updates against the fake server: the multipart parts each upload
// sends, failures before, during and after the stream, and memory that stays bounded whatever the
// size of the files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "client/client_error.h"
#include "client/client_test_support.h"
#include "client/operations/admin_client.h"
#include "formats/python/test_archives.h"
#include "foundation/json/json.h"
#include "foundation/path/path.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/text/base64.h"
#include "foundation/util/digest_beside.h"

namespace qv::operations {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qv::testing::FakeServer;

// Shared by all the calls below. No test cancels it, so every failure seen here comes from a file,
// the transport or the server, not from the context.
const Ctx kCtx = sync::Background();

// A part as the fake server logged it: name, file name (or null), and body.
json Parts(const json& request) {
  json out = json::array();
  // Each part becomes a bare three-element array, such as ["overwrite", null, "true"]. A part
  // logged without a text body gets a placeholder in the third place, so callers can index any
  // part the same way.
  for (const json& p : request["multipart"])
    out.push_back({p["name"], p["filename"], p.contains("body") ? p["body"] : json("<binary>")});
  return out;
}

// Forwards to another transport, after running a hook when a request is sent.
class HookedTransport final : public client::HttpClient {
 public:
  HookedTransport(std::shared_ptr<client::HttpClient> inner, std::function<void()> hook)
      : inner_(std::move(inner)), hook_(std::move(hook)) {}
  // The hook runs on the sending side, after the client has stamped or opened its files and before
  // the inner transport reads the body. For a form, the writer task has been started by then and
  // may already have filled the pipe with the first bytes.
  Result<client::Response> Do(client::Request req) override {
    hook_();
    return inner_->Do(std::move(req));
  }
  Result<client::Response> Get(const sync::Context& ctx, std::string url) override { return inner_->Get(ctx, url); }
  Result<client::Response> Post(const sync::Context& ctx, std::string url, std::string content_type,
                                std::string body) override {
    return inner_->Post(ctx, url, content_type, body);
  }
  // Hands out the inner transport's variant unwrapped, so the hook does not run for requests sent
  // through the result. The same holds for Get and Post, which forward directly.
  std::shared_ptr<client::HttpClient> WithNoTimeout() const override { return inner_->WithNoTimeout(); }

 private:
  std::shared_ptr<client::HttpClient> inner_;
  std::function<void()> hook_;
};

// Reads a streamed body through a small buffer and answers 204, counting what it read.
class DrainingTransport final : public client::HttpClient {
 public:
  // Body bytes read so far, over all requests. The test keeps its own pointer to the transport and
  // reads this after the upload has returned.
  uint64_t bytes = 0;
  Result<client::Response> Do(client::Request req) override {
    // The buffer is reused for every read and nothing is kept, so the memory the bounded-memory
    // test measures is that of the upload itself and not of a body piling up here.
    std::vector<char> buf(16 * 1024);
    for (;;) {
      io::IoResult r = req.body.stream()->Read(buf);
      // Counted before the error is looked at, so bytes that arrive together with the end or with
      // a failure are not lost from the total.
      bytes += r.n;
      // The end of the stream is the normal way out. Any other error, such as one from the form's
      // writer, is returned as a failed exchange, as a real transport would do.
      if (r.err.Is(io::Eof())) break;
      if (r.err) return r.err;
    }
    client::Response resp;
    // The status PackageInstall expects; with another one the drained upload would be reported as
    // a failure.
    resp.status = 204;
    return resp;
  }
  Result<client::Response> Get(const sync::Context&, std::string) override { return Error::New("unused"); }
  Result<client::Response> Post(const sync::Context&, std::string, std::string, std::string) override {
    return Error::New("unused");
  }
  std::shared_ptr<client::HttpClient> WithNoTimeout() const override { return nullptr; }
};

// Gives each test a client for the fake server and a directory with five source packages,
// p0.tar.gz to p4.tar.gz, and one zipped binary package, w.zip. Tests script the server's answers,
// run an operation and then look at the logged request. Those that need a fault between the checks
// and the send take the plain client from Quvo, wrap its transport and build the admin client
// themselves.
class PackageOperationsTest : public client::testing::SharedServerTest {
 protected:
  void SetUp() override {
    SharedServerTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this test the
    // set-up would carry on without a usable server.
    if (HasFatalFailure()) return;
    for (int i = 0; i < 5; ++i) {
      std::string name = "p" + std::to_string(i);
      ASSERT_TRUE(python::WriteArchive(P(name + ".tar.gz"), python::ArchiveKind::kUstarGzip,
                                       {{name + "/DESCRIPTION", "Package: " + name + "\n"}}));
    }
    // Valid only as a binary upload: the tests send it with the distribution "windows" and also
    // use it as a file that PackageInstall must refuse.
    ASSERT_TRUE(python::WriteArchive(P("w.zip"), python::ArchiveKind::kZip, {{"w/DESCRIPTION", "Package: w\n"}}));
  }

  // A non-empty boundary reaches SetBoundary in StreamForm, which makes the Content-Type header
  // predictable enough to compare as a whole. Passing an invalid one is how a test provokes the
  // failure before the request.
  client::QUVOClient Quvo(std::string boundary = "fixed-boundary") {
    client::QUVOClient c = client::testing::ClientFor(*server_, client::testing::Via::kTcp);
    c.boundary = std::move(boundary);
    return c;
  }
  std::shared_ptr<AdminClient> Client(std::string boundary = "fixed-boundary") {
    return NewAdminClient(Quvo(std::move(boundary)));
  }
  std::string P(const std::string& name) const { return dir_ / name; }
  static std::string FileBody(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // GoogleTest builds a new fixture object for each test, so files that one test truncates,
  // replaces or removes are not seen by the next.
  qv::testing::TempDir dir_;
};

TEST_F(PackageOperationsTest, SourcePackagesAreOneFormWithAFieldPerFile) {
  server_->Answer("POST", "/__api__/sources/my+src/packages", {{"status", 204}});
  std::string paths;
  // Builds one comma-separated list with no leading comma. Its order matters: the position in the
  // list gives the field name, so p0.tar.gz must arrive as file0 and p4.tar.gz as file4.
  for (int i = 0; i < 5; ++i) paths += (i ? "," : "") + P("p" + std::to_string(i) + ".tar.gz");
  // The space in the source name checks the path escaping: "my src" must go out as "my+src", or
  // the scripted answer above does not match.
  Result<std::int64_t> n = Client()->PackageInstall(kCtx, "my src", paths, "", true);
  ASSERT_TRUE(n) << n.error().Message();
  // The count comes from the client's own file list, since a 204 answer has no body to take it
  // from.
  EXPECT_EQ(*n, 5);
  json req = OnlyRequest();
  EXPECT_EQ(req["target"], "/__api__/sources/my+src/packages");
  EXPECT_EQ(FakeServer::Header(req, "Content-Type"), "multipart/form-data; boundary=fixed-boundary");
  EXPECT_EQ(FakeServer::Header(req, "Boundary"), "fixed-boundary");
  // Five file parts and the overwrite field, which WriteRParts writes after the last file.
  ASSERT_EQ(req["multipart"].size(), 6u);
  for (int i = 0; i < 5; ++i) {
    const json& part = req["multipart"][i];
    EXPECT_EQ(part["name"], "file" + std::to_string(i));
    EXPECT_EQ(part["filename"], P("p" + std::to_string(i) + ".tar.gz"));
    EXPECT_EQ(part["headers"][1], json({"Content-Type", "application/octet-stream"}));
    // The archives are compressed, so their content is compared in base64, byte for byte with the
    // file on disk.
    EXPECT_EQ(part["body_b64"], text::kStdEncoding.Encode(FileBody(P("p" + std::to_string(i) + ".tar.gz"))));
  }
  EXPECT_EQ(Parts(req)[5], json({"overwrite", nullptr, "true"}));
  EXPECT_TRUE(req["body"].is_null());  // binary content: logged as base64 only
}

TEST_F(PackageOperationsTest, BinaryUploadFields) {
  struct Case {
    std::string name, repo, snapshot, special;
    json tail;  // the parts after the file
  };
  // The tails follow the nesting in WriteRParts: the snapshot is written only inside the
  // repository branch, while the special path depends on neither. So an empty repository with
  // snapshot "2024-01-02" leaves just overwrite and distro, and a special path still goes out
  // without a repository.
  std::vector<Case> cases = {
      {"distribution only", "", "", "", json::array({{"overwrite", nullptr, "false"}, {"distro", nullptr, "windows"}})},
      {"snapshot without a repository is not sent", "", "2024-01-02", "",
       json::array({{"overwrite", nullptr, "false"}, {"distro", nullptr, "windows"}})},
      {"repository and snapshot", "cran", "2024-01-02", "",
       json::array({{"overwrite", nullptr, "false"},
                    {"distro", nullptr, "windows"},
                    {"repo", nullptr, "cran"},
                    {"snapshot", nullptr, "2024-01-02"}})},
      {"special path without a repository", "", "", "bin/windows/contrib/4.4",
       json::array({{"overwrite", nullptr, "false"},
                    {"distro", nullptr, "windows"},
                    {"special_path", nullptr, "bin/windows/contrib/4.4"}})},
  };
  // An array with one record, so the outcome's Count, taken from the number of decoded results,
  // must be 1.
  json answer = json::array({{{"BinaryRecord", {{"id", 3}, {"distro", "windows"}}},
                              {"packagerecord", {{"name", "w"}}},
                              {"Replaced", true}}});
  server_->Answer("POST", "/__api__/sources/s/binaries", {{"status", 200}, {"json", answer}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one script and one log; clearing it leaves only this case's request for
    // OnlyRequest to find.
    server_->ClearLog();
    Result<BinaryInstallOutcome> got =
        Client()->BinaryInstall(kCtx, "s", P("w.zip"), "", false, "windows", c.repo, c.snapshot, c.special);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Count, 1);
    ASSERT_EQ(got->Results.size(), 1u);
    EXPECT_EQ(got->Results[0].BinaryRecord.Id, 3u);
    EXPECT_EQ(got->Results[0].PackageRecord.Name, "w");
    EXPECT_TRUE(got->Results[0].Replaced);
    json parts = Parts(OnlyRequest());
    // Guards the index and the erase below, which both need at least one part.
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts[0][0], "file0");
    // The file part is the same in every case, so it is taken off and the rest compared as a
    // whole. That way an unexpected extra field or a changed order fails too, not just a missing
    // field.
    parts.erase(parts.begin());
    EXPECT_EQ(parts, c.tail);
  }
}

TEST_F(PackageOperationsTest, UploadFailures) {
  // Local checks fail before anything is sent.
  Result<std::int64_t> local = Client()->PackageInstall(kCtx, "s", P("w.zip"), "", false);
  // A search that may only match at position 0 is a prefix test. The zip is refused here because
  // PackageInstall checks the files with an empty distribution, while BinaryInstall accepts the
  // same file for "windows".
  EXPECT_EQ(local.error().Message().rfind("there was an error reading the packages provided:\n", 0), 0u);
  // PackageInstall returns the error of the local check before it reaches StreamForm, so no
  // ClientError is wrapped around it.
  EXPECT_EQ(client::FindClientError(local.error()), nullptr);
  EXPECT_TRUE(server_->Requests().empty());

  // A refusal carries the server's status.
  server_->Answer("POST", "/__api__/sources/s/packages", {{"status", 409}, {"json", {{"error", "exists"}}}});
  Error refused = Client()->PackageInstall(kCtx, "s", P("p0.tar.gz"), "", false).error();
  ASSERT_NE(client::FindClientError(refused), nullptr) << refused.Message();
  // The status differs from the 204 that the call expects, so it becomes the error's code, and the
  // server's own text stays in the message.
  EXPECT_EQ(client::FindClientError(refused)->Code, 409);
  EXPECT_NE(refused.Message().find("exists"), std::string::npos) << refused.Message();

  // A binary answer that cannot be decoded.
  server_->Answer("POST", "/__api__/sources/s/binaries", {{"status", 200}, {"body", "not json"}});
  // The status is the expected 200, so the upload itself succeeds and the error can only come from
  // decoding the body.
  EXPECT_TRUE(Client()->BinaryInstall(kCtx, "s", P("w.zip"), "", false, "windows", "", "", "").error());

  // An invalid fixed boundary fails before the request.
  server_->ClearLog();
  // A quote may not appear in a multipart boundary. StreamForm sets the boundary before it starts
  // the producer, so the error returns with no writer running and nothing sent.
  Error boundary = Client("bad\"boundary")->PackageInstall(kCtx, "s", P("p0.tar.gz"), "", false).error();
  EXPECT_EQ(boundary.Message(), "mime: invalid boundary character");
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(PackageOperationsTest, FileGoneDuringTheUploadEndsTheRequestAtOnce) {
  // The server stands ready to accept, so a failure can only come from the client's side.
  server_->Answer("POST", "/__api__/sources/s/packages", {{"status", 204}});
  client::QUVOClient c = Quvo();
  // The first file is larger than the pipe holds, so the writer can reach the second one only once
  // the transport reads, which is after the file is gone.
  std::string first = P("first.tar.gz");
  ASSERT_TRUE(python::WriteArchive(first, python::ArchiveKind::kUstarGzip, {{"first/DESCRIPTION", "x"}}));
  // Truncating upwards extends the archive with zeros to 4 MiB. The package checks must still
  // accept it, as the test needs both files to pass them and the failure to come later, in the
  // form's writer.
  ASSERT_EQ(::truncate(first.c_str(), off_t{4} << 20), 0);
  std::string second = P("p1.tar.gz");
  // Both files have been stamped when the hook removes the second one, so it is SentFile::Open in
  // the writer that finds it gone. The right-hand side reads the old transport before the
  // assignment replaces it.
  c.TransportClient = std::make_shared<HookedTransport>(c.TransportClient, [&] { ::unlink(second.c_str()); });
  auto start = std::chrono::steady_clock::now();
  Error err = NewAdminClient(c)->PackageInstall(kCtx, "s", first + "," + second, "", false).error();
  // The writer's error has to end the body at once. If the transport were left waiting for more of
  // the form, the call would last until some timeout instead.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  const client::ClientError* ce = client::FindClientError(err);
  ASSERT_NE(ce, nullptr) << err.Message();
  // The code for an exchange that got no answer: the request was aborted before the server could
  // send its 204.
  EXPECT_EQ(ce->Code, -1);
  EXPECT_NE(err.Message().find("open " + second + ": no such file or directory"), std::string::npos)
      << err.Message();
}

TEST_F(PackageOperationsTest, FileChangedWhileItIsSentFailsTheUpload) {
  // Large enough that no buffer between file and socket holds it whole when the change comes.
  const off_t kSize = off_t{64} << 20;
  const std::string pkg = P("big.tar.gz");
  std::string noise(16 << 20, '\0');
  uint32_t x = 1;
  // A linear congruential generator fills 16 MiB with bytes that compression cannot shrink, so the
  // wheel stays large and the byte changed at 8 MiB lies within it. The unsigned product wraps by
  // definition, and the top byte is taken because the low bits repeat quickly. The first state is
  // 1103527590, whose top byte is 65.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  const std::string wheel = P("big-1.0-py3-none-any.whl");
  ASSERT_TRUE(python::WriteArchive(wheel, python::ArchiveKind::kZip,
                                   {{"big-1.0.dist-info/METADATA", "Metadata-Version: 2.1\nName: big\nVersion: 1.0\n"},
                                    {"big/data.bin", noise}}));
  // The digests are taken once, before the loop, and unlike the package the wheel is not written
  // again for each case. A further case that sends it after the byte was changed would start from
  // content that no longer matches this record.
  Result<python::PackageFile> checked_wheel = python::NewPackageFile(wheel);
  ASSERT_TRUE(checked_wheel) << checked_wheel.error().Message();
  // A file sent after the first one, whose part begins only once the transport reads.
  const std::string second = P("p1.tar.gz");

  // One byte inside the stored data turned over: the size stays, the content does not.
  auto flip_byte = [](const std::string& path) {
    // Opening for both reading and writing keeps the existing content; opening for output alone
    // would empty the file.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    char b = 0;
    f.seekg(8 << 20);
    f.get(b);
    // Reading moved the position past the byte, so this goes back to it. A file stream also needs
    // a seek between a read and a write.
    f.seekp(8 << 20);
    // The complement differs from every possible byte value, so the content is certain to change.
    f.put(static_cast<char>(~b));
  };
  // The same bytes under the same name, in another file.
  auto replace_by_copy = [](const std::string& path) {
    // The copy gets its own identity and times while size and bytes stay equal, so only the stamp
    // can tell the files apart. Renaming it over the old name then swaps the two in one step.
    std::string copy = path + ".copy";
    std::filesystem::copy_file(path, copy);
    ASSERT_EQ(::rename(copy.c_str(), path.c_str()), 0);
  };
  enum class Upload { kSource, kBinary, kPython, kExtension };
  struct Case {
    const char* label;
    Upload upload;
    std::string changed;  // the file whose part must fail
    std::function<void()> change;
  } cases[] = {
      {"shrinks", Upload::kSource, pkg, [&] { ASSERT_EQ(::truncate(pkg.c_str(), 1 << 20), 0); }},
      {"grows", Upload::kSource, pkg, [&] { ASSERT_EQ(::truncate(pkg.c_str(), kSize + 1), 0); }},
      {"other bytes, same size", Upload::kSource, pkg, [&] { flip_byte(pkg); }},
      {"binary: other bytes, same size", Upload::kBinary, pkg, [&] { flip_byte(pkg); }},
      {"later file replaced before its part", Upload::kSource, second, [&] { replace_by_copy(second); }},
      {"wheel: other bytes, same size", Upload::kPython, wheel, [&] { flip_byte(wheel); }},
      {"extension shrinks", Upload::kExtension, pkg, [&] { ASSERT_EQ(::truncate(pkg.c_str(), 1 << 20), 0); }},
      {"extension grows", Upload::kExtension, pkg, [&] { ASSERT_EQ(::truncate(pkg.c_str(), kSize + 1), 0); }},
      {"extension: other bytes, same size", Upload::kExtension, pkg, [&] { flip_byte(pkg); }},
  };
  // Each case runs one upload whose files change at the moment the request is sent, and expects an
  // error that names the changed file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Written anew for each case, because the case before may have shrunk, grown or altered it.
    // The truncate then brings it back to 64 MiB.
    ASSERT_TRUE(python::WriteArchive(pkg, python::ArchiveKind::kUstarGzip, {{"big/DESCRIPTION", "x"}}));
    ASSERT_EQ(::truncate(pkg.c_str(), kSize), 0);
    // Timestamps of an hour ago, so that a change within the clock's last tick still shows in them.
    for (const std::string& f : {pkg, wheel, second}) {
      // The first element sets the access time and the second the modification time. This must
      // come before the upload, whose stamps then record the old time, while the hook's change
      // moves it to the present.
      struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), old, 0), 0);
    }
    auto rule = [](const char* path, json answer) {
      return json{{"method", "POST"}, {"path", path}, {"responses", json::array({std::move(answer)})}};
    };
    // Every endpoint would accept the upload, so an error can only mean that the client noticed
    // the change.
    server_->SetScript({{"rules",
                         {rule("/__api__/sources/s/packages", {{"status", 204}}),
                          rule("/__api__/sources/s/binaries", {{"status", 200}, {"json", json::array()}}),
                          rule("/__api__/sources/s/vsx", {{"status", 200}, {"json", {{"id", 1}}}})}}});
    server_->ClearLog();
    client::QUVOClient q = Quvo();
    q.TransportClient = std::make_shared<HookedTransport>(q.TransportClient, c.change);
    std::shared_ptr<AdminClient> admin = NewAdminClient(q);
    Error err;
    switch (c.upload) {
      case Upload::kSource:
        // When the later file is the one to change, the large package goes first: it holds the
        // writer back, so the second part is not opened until the transport reads, after the hook
        // has run.
        err = admin->PackageInstall(kCtx, "s", c.changed == second ? pkg + "," + second : pkg, "", false).error();
        break;
      case Upload::kBinary:
        err = admin->BinaryInstall(kCtx, "s", pkg, "", false, "jammy", "", "", "").error();
        break;
      case Upload::kPython:
        err = admin->PythonPackageInstall(kCtx, "s", *checked_wheel, false);
        break;
      case Upload::kExtension:
        err = admin->VSXPackageInstall(kCtx, "s", pkg).error();
        break;
    }
    if (!err) {
      // Reports the failure and moves on, so the remaining cases still run and the checks below do
      // not work on an empty error.
      ADD_FAILURE() << "the upload went through";
      continue;
    }
    // A form's writer fails under a request that got no answer; the extension's body is the file.
    if (c.upload != Upload::kExtension) {
      const client::ClientError* ce = client::FindClientError(err);
      ASSERT_NE(ce, nullptr) << err.Message();
      EXPECT_EQ(ce->Code, -1);
    }
    EXPECT_NE(err.Message().find("file " + c.changed + " changed while it was being sent"), std::string::npos)
        << err.Message();
    // The body was never completed, so the server took no upload.
    EXPECT_EQ(server_->Requests().size(), 0u);
  }
}

TEST_F(PackageOperationsTest, LargeUploadRunsInBoundedMemory) {
  // Peak memory of this process, once the peak has been reset; nothing when the kernel cannot.
  auto peak_kb = []() -> long {
    std::ifstream in("/proc/self/status");
    // The kernel writes the peak resident size as a line such as "VmHWM:   20480 kB". The six
    // characters of the label are cut off, and stol skips the blanks and stops at the unit, giving
    // 20480.
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
  };
  const uint64_t kSize = uint64_t{512} << 20;
  ASSERT_TRUE(python::WriteArchive(P("big.tar.gz"), python::ArchiveKind::kUstarGzip, {{"big/DESCRIPTION", "x"}}));
  ASSERT_EQ(::truncate(P("big.tar.gz").c_str(), static_cast<off_t>(kSize)), 0);  // sparse tail
  // Writing 5 here makes Linux reset the peak to the current resident size. Without it, the peak
  // of an earlier test in the same process could hide what this upload uses.
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) GTEST_SKIP() << "cannot reset the memory peak";
  long before = peak_kb();

  client::QUVOClient c = Quvo();
  auto drain = std::make_shared<DrainingTransport>();
  c.TransportClient = drain;
  Result<std::int64_t> n = NewAdminClient(c)->PackageInstall(kCtx, "s", P("big.tar.gz"), "", false);
  ASSERT_TRUE(n) << n.error().Message();
  // More than the file's 536870912 bytes, since the form adds part headers, the overwrite field
  // and the closing boundary. This also proves that the whole file was streamed.
  EXPECT_GT(drain->bytes, kSize);
  // The limit is 65536 kB, or 64 MiB, an eighth of the file. Holding the file in memory would add
  // at least 524288 kB.
  EXPECT_LT(peak_kb() - before, 64 * 1024) << "kB more at the peak";
}

TEST_F(PackageOperationsTest, PythonUpload) {
  // Requires-Dist appears twice, to give one metadata field with more than one value.
  const std::string meta = "Metadata-Version: 2.1\nName: my_pkg\nVersion: 1.0\nRequires-Dist: a\nRequires-Dist: b\n";
  std::string wheel = P("my_pkg-1.0-py3-none-any.whl");
  ASSERT_TRUE(python::WriteArchive(wheel, python::ArchiveKind::kZip, {{"my_pkg-1.0.dist-info/METADATA", meta}}));
  Result<python::PackageFile> file = python::NewPackageFile(wheel);
  ASSERT_TRUE(file) << file.error().Message();
  // The temporary stream is closed at the end of the statement, so the signature is on disk before
  // any upload reads it.
  std::ofstream(file->SignedFilename) << "SIGNATURE";

  server_->Answer("POST", "/__api__/sources/py/packages", {{"status", 200}});
  auto names = [](const json& parts) {
    std::vector<std::string> out;
    for (const json& p : parts) out.push_back(p[0]);
    return out;
  };
  // A signature record without bytes sends no signature part.
  file->GPGSignature = python::Signature{file->SignedBaseFilename, ""};
  ASSERT_FALSE(Client()->PythonPackageInstall(kCtx, "py", *file, false));
  json parts = Parts(OnlyRequest());
  std::vector<std::string> expected = {"content", "overwrite"};
  // Repeats the name once per value and skips fields without a value list, the same walk that
  // WritePythonParts makes, so the order of the parts is checked as well.
  for (const auto& [name, values] : file->MetadataMap())
    for (size_t i = 0; values && i < values->size(); ++i) expected.push_back(name);
  EXPECT_EQ(names(parts), expected);
  EXPECT_EQ(parts[0][1], wheel);
  EXPECT_EQ(parts[1], json({"overwrite", nullptr, "false"}));
  // Every value of a field is one part of that name, in order.
  std::vector<std::string> requires_dist;
  for (const json& p : parts)
    if (p[0] == "requires_dist") requires_dist.push_back(p[2]);
  EXPECT_EQ(requires_dist, (std::vector<std::string>{"a", "b"}));

  server_->ClearLog();
  file->GPGSignature = python::Signature{file->SignedBaseFilename, "SIGNATURE"};
  ASSERT_FALSE(Client()->PythonPackageInstall(kCtx, "py", *file, true));
  parts = Parts(OnlyRequest());
  // The signature goes between the content and the overwrite field, which moves that field from
  // index 1 to 2. Its body is read from the signature file, while the record only decides that it
  // is sent.
  EXPECT_EQ(parts[1], json({"gpg_signature", file->SignedFilename, "SIGNATURE"}));
  EXPECT_EQ(parts[2], json({"overwrite", nullptr, "true"}));

  server_->Answer("POST", "/__api__/sources/py/packages", {{"status", 400}, {"json", {{"error", "bad wheel"}}}});
  Error refused = Client()->PythonPackageInstall(kCtx, "py", *file, false);
  ASSERT_NE(client::FindClientError(refused), nullptr);
  EXPECT_EQ(client::FindClientError(refused)->Code, 400);
  EXPECT_NE(refused.Message().find("bad wheel"), std::string::npos) << refused.Message();

  // The bytes sent are held to a digest that the form announces, the one this processor takes
  // fastest: a record whose digest is not the file's never completes a form.
  server_->Answer("POST", "/__api__/sources/py/packages", {{"status", 200}});
  server_->ClearLog();
  // A reference to the digest that PythonPackageInstall will compare, chosen by the same rule. A
  // change to the other digest would only alter a form field and the upload would go through.
  std::string& checked =
      util::FastestDigest() == util::DigestKind::kSha256 ? file->SHA2Digest : file->Blake2_256Digest;
  const std::string digest = checked;
  // Replaces the first hex digit by a different one, whatever it was: "0" becomes "1" and anything
  // else becomes "0".
  checked[0] = digest[0] == '0' ? '1' : '0';
  Error stale = Client()->PythonPackageInstall(kCtx, "py", *file, false);
  // Restored through the reference before the assertions, so the last upload below works with a
  // correct record again.
  checked = digest;
  ASSERT_NE(client::FindClientError(stale), nullptr) << stale.Message();
  EXPECT_EQ(client::FindClientError(stale)->Code, -1);
  EXPECT_NE(stale.Message().find("file " + wheel + " changed while it was being sent"), std::string::npos)
      << stale.Message();
  EXPECT_EQ(server_->Requests().size(), 0u);

  // Nothing listens on a port just released.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is still zero from the initialisation, which lets the kernel pick a free one;
  // getsockname then reports which. Closing the socket releases it, so a connection there is
  // refused.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(s);
  auto closed = NewAdminClient(client::NewRemoteQUVOClient("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)),
                                                           "", "", client::testing::kVersion,
                                                           client::testing::FixedEnvOptions()));
  Error refused_conn = closed->PythonPackageInstall(kCtx, "py", *file, false);
  ASSERT_NE(client::FindClientError(refused_conn), nullptr) << refused_conn.Message();
  // The same code as for an aborted form, since here too no answer came. The call must also return
  // although nothing ever read the pipe that the writer fills.
  EXPECT_EQ(client::FindClientError(refused_conn)->Code, -1);
}

TEST_F(PackageOperationsTest, ExtensionUpload) {
  std::string vsix = P("ext.vsix");
  std::ofstream(vsix) << "PK-extension-bytes";
  server_->Answer("POST", "/__api__/sources/vs/vsx",
                  {{"status", 200},
                   {"json", {{"id", 9}, {"namespace", "ns"}, {"name", "ext"}, {"version", "1.2"}, {"platform", "x"}}}});
  Result<VSXInstallResult> got = Client()->VSXPackageInstall(kCtx, "vs", vsix);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(got->ID, 9u);
  EXPECT_EQ(got->Namespace + "/" + got->Name + "@" + got->Version + " " + got->Platform, "ns/ext@1.2 x");
  json req = OnlyRequest();
  EXPECT_EQ(req["body"], "PK-extension-bytes");
  // The size is known from the opened file, so the body goes out with a Content-Length and not in
  // chunks. "PK-extension-bytes" has 18 characters, the length checked below.
  EXPECT_FALSE(req["chunked"].get<bool>());
  EXPECT_EQ(FakeServer::Header(req, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(FakeServer::Header(req, "Content-Length"), "18");

  EXPECT_EQ(Client()->VSXPackageInstall(kCtx, "vs", P("gone.vsix")).error().Message(),
            "failed to open vsix file: open " + P("gone.vsix") + ": no such file or directory");
  server_->Answer("POST", "/__api__/sources/vs/vsx", {{"status", 200}, {"body", "{"}});
  EXPECT_EQ(Client()->VSXPackageInstall(kCtx, "vs", vsix).error().Message().rfind("failed to parse response: ", 0),
            0u);
  server_->Answer("POST", "/__api__/sources/vs/vsx", {{"status", 403}, {"json", {{"error", "no"}}}});
  Error refused = Client()->VSXPackageInstall(kCtx, "vs", vsix).error();
  ASSERT_NE(client::FindClientError(refused), nullptr);
  EXPECT_EQ(client::FindClientError(refused)->Code, 403);
}

TEST_F(PackageOperationsTest, ExtensionUploadRefusesWhatIsNotARealFile) {
  // A success is scripted so that an upload that does get through shows up by its extension name
  // in the comparison, not as some unrelated error.
  server_->Answer("POST", "/__api__/sources/vs/vsx", {{"status", 200}, {"json", {{"id", 9}, {"name", "ext"}}}});
  // A device has no size to announce: its body would go out empty, or never end.
  for (const char* device : {"/dev/zero", "/dev/urandom"}) {
    SCOPED_TRACE(device);
    // Gives zero.vsix and urandom.vsix. Opening follows the link, so the check has to judge the
    // device behind the name and not the link.
    std::string link = P(path::Base(device) + ".vsix");
    ASSERT_EQ(::symlink(device, link.c_str()), 0);
    Result<VSXInstallResult> got = Client()->VSXPackageInstall(kCtx, "vs", link);
    EXPECT_EQ(got ? "sent as extension " + got->Name : got.error().Message(),
              "failed to open vsix file: " + link + " is not a real file");
  }
  // On Linux a directory can be opened for reading, so a successful open is not enough to accept a
  // path.
  std::filesystem::create_directory(P("folder.vsix"));
  Result<VSXInstallResult> folder = Client()->VSXPackageInstall(kCtx, "vs", P("folder.vsix"));
  EXPECT_EQ(folder ? "sent" : folder.error().Message(),
            "failed to open vsix file: " + P("folder.vsix") + " is not a real file");
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(PackageOperationsTest, RemovalsAndCuratedUpdates) {
  struct Case {
    std::string name;
    json answer;
    std::function<json(AdminClient&)> run;  // the result as JSON, or the error text
    std::string method, target;
    // Empty means that the header must be absent, which is what PackageDelete asks for and the
    // other calls do not.
    std::optional<std::string> content_type;
    json body;
    json result;
  };
  const std::optional<std::string> kJson = "application/json", kNone;
  // Success becomes JSON null, matching the nullptr in the table; an error becomes its text.
  auto done = [](const Error& err) { return err ? json(err.Message()) : json(); };
  auto as_json = [](const auto& r) -> json {
    if (!r) return r.error().Message();
    // Serialised and parsed again, so the comparison covers every field of the result, including
    // those the server left out, and does not depend on the order of keys.
    return json::parse(*qv::json::Marshal(*r));
  };
  const json k204 = {{"status", 204}};
  // Used by both curated CRAN cases. It leaves out updated, deleted, dryrun and needs_compilation,
  // which must come back as null, null, false and an empty string.
  json cran = {{"packages", {{"a", {"1.0"}}}},
               {"added", {{{"name", "a"}, {"versions", {"1.0"}}, {"action", "add"}, {"dependency", true}}}},
               {"result_message", "ok"},
               {"snapshot", "2024-05-01"}};
  std::vector<Case> cases = {
      {"extension removal", k204, [&](AdminClient& c) { return done(c.VSXPackageDelete(kCtx, "v s", "ns.ext", "x")); },
       "DELETE", "/sources/v+s/vsx/ns.ext", kJson, R"({"scope":"x"})", nullptr},
      {"archive", k204, [&](AdminClient& c) { return done(c.PackageArchive(kCtx, "s", "a/b")); }, "POST",
       "/sources/s/packages/a%2Fb/archive", kJson, "", nullptr},
      {"removal without a content type", k204,
       [&](AdminClient& c) { return done(c.PackageDelete(kCtx, "s", "pkg", "all", "bye <now>")); }, "DELETE",
       "/sources/s/packages/pkg", kNone, R"({"scope":"all","comment":"bye \u003cnow\u003e"})", nullptr},
      {"refused removal is the status error", {{"status", 404}, {"json", {{"error", "not found"}}}},
       [&](AdminClient& c) { return done(c.PackageDelete(kCtx, "s", "pkg", "", "")); }, "DELETE",
       "/sources/s/packages/pkg", kNone, R"({"scope":"","comment":""})", "not found"},
      {"curated PyPI",
       {{"status", 200},
        {"json", {{"packages", {{"x", {"1", "2"}}}}, {"dryrun", true}, {"sparse", true}, {"snapshot", "s1"}}}},
       [&](AdminClient& c) { return as_json(c.CuratedPyPIUpdate(kCtx, "py", "x==1\n", "s1", true)); }, "POST",
       "/sources/py/curated-pypi-update", kJson, R"({"requirements":"x==1\n","snapshot":"s1","dryrun":true})",
       {{"packages", {{"x", {"1", "2"}}}},
        {"result_message", ""},
        {"dryrun", true},
        {"sparse", true},
        {"snapshot", "s1"}}},
      {"curated CRAN add", {{"status", 200}, {"json", cran}},
       [&](AdminClient& c) { return as_json(c.CuratedCRANUpdateRSF(kCtx, "cr", "a", "", false, true)); }, "POST",
       "/sources/cr/curated-cran-add", kJson, R"({"requirements":"a","snapshot":"","dryrun":false})",
       {{"packages", {{"a", {"1.0"}}}},
        {"added",
         {{{"name", "a"}, {"versions", {"1.0"}}, {"action", "add"}, {"needs_compilation", ""}, {"dependency", true}}}},
        {"updated", nullptr},
        {"deleted", nullptr},
        {"result_message", "ok"},
        {"dryrun", false},
        {"snapshot", "2024-05-01"}}},
      {"curated CRAN update", {{"status", 200}, {"json", cran}},
       [&](AdminClient& c) {
         // The add case already compares the full result, so here the message is enough; what
         // matters is the other path and the dry-run flag in the body.
         auto r = c.CuratedCRANUpdateRSF(kCtx, "cr", "a", "2024-05-01", true, false);
         return r ? json(r->ResultMessage) : json(r.error().Message());
       },
       "POST", "/sources/cr/curated-cran-update", kJson,
       R"({"requirements":"a","snapshot":"2024-05-01","dryrun":true})", "ok"},
      {"CRAN snapshot sends empty requirements",
       {{"status", 200}, {"json", {{"snapshot", "2024-06-01"}, {"update_available", true}}}},
       [&](AdminClient& c) { return as_json(c.CRANSnapshotUpdateRSF(kCtx, "cr", "2024-06-01", false)); }, "POST",
       "/sources/cr/cran-snapshot-update", kJson, R"({"requirements":"","snapshot":"2024-06-01","dryrun":false})",
       {{"snapshot", "2024-06-01"}, {"update_available", true}, {"result_message", ""}, {"dryrun", false}}},
  };
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A default answer with no path attached, so a request to a wrong target is still answered and
    // is then reported by the target check below.
    server_->SetScript({{"default", c.answer}});
    server_->ClearLog();
    json got = c.run(*client);
    // A string is looked for inside the result, because an error message may carry more text
    // around the server's "not found". Other results must match exactly.
    if (c.result.is_string())
      EXPECT_NE(got.get<std::string>().find(c.result.get<std::string>()), std::string::npos) << got;
    else
      EXPECT_EQ(got, c.result);
    json req = OnlyRequest();
    EXPECT_EQ(req["method"], c.method);
    EXPECT_EQ(req["target"], "/__api__" + c.target);
    EXPECT_EQ(req["body"], c.body);
    EXPECT_EQ(FakeServer::Header(req, "Content-Type"), c.content_type);
  }
}

}  // namespace
}  // namespace qv::operations
