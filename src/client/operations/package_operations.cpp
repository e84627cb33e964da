// Package uploads, archiving and removal, and the curated updates. The uploads stream a multipart
// form: a writer task copies the files into a pipe while the transport sends what it reads from the
// other end, so no file is ever held in memory whatever its size.
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <span>

#include "client/multipart_writer.h"
#include "client/operations/package_files.h"
#include "client/operations/quvo_admin_client.h"
#include "client/upload_stream.h"
#include "foundation/io/producer.h"
#include "foundation/util/digest_beside.h"

namespace qv::operations {

using client::Body;
using client::Call;
using client::Esc;
using client::JsonBody;
using client::kJsonType;
using client::MultipartWriter;

namespace {

// The send buffer of a file that goes as the whole request body; set by measurement (see the bench).
constexpr size_t kFileSendBlock = 64 * 1024;

// What a file part must carry to be the file that was checked: its stamp then (size, identity and
// change times) and, for a Python distribution, one of the digests that the form announces (empty:
// not compared).
struct CheckedFile {
  std::string path;
  client::FileStamp stamp;
  std::string digest_hex;
  util::DigestKind digest_kind = util::DigestKind::kSha256;
};

// The files' stamps now, just after they were checked.
Result<std::vector<CheckedFile>> Checked(const std::vector<std::string>& paths) {
  std::vector<CheckedFile> out;
  for (const std::string& p : paths) {
    Result<client::FileStamp> stamp = client::StampFile(p);
    if (!stamp) return stamp.error();
    out.push_back({p, *stamp, "", util::DigestKind::kSha256});
  }
  return out;
}

// Passes a file's bytes on while a second thread takes their digest, so the check costs the send
// almost nothing. Either digest the form announces binds the bytes sent to the bytes digested when
// the file was parsed; the one this processor takes fastest is used.
class DigestingReader final : public io::Reader {
 public:
  // Blocks in flight between the copy and the hashing thread.
  static constexpr size_t kBlocks = 4;
  DigestingReader(io::Reader& inner, util::DigestKind kind)
      : inner_(inner), beside_(kind, client::kUploadBlock, kBlocks) {}
  io::IoResult Read(std::span<char> buf) override {
    std::span<char> block = beside_.Next();
    io::IoResult r = inner_.Read(block.first(std::min(buf.size(), block.size())));
    beside_.Hand(r.n);
    if (r.n > 0) std::memcpy(buf.data(), block.data(), r.n);
    return r;
  }
  std::string HexDigest() { return beside_.HexDigest(); }

 private:
  io::Reader& inner_;
  util::DigestBeside beside_;
};

// One file part: the file's content under field, named by its path. The file must still be the
// checked one when it is opened and when its last byte has been read, with exactly the checked
// size (and digest); otherwise the part fails before the form is closed, so the server never
// receives a complete form with other bytes than were checked.
Error createFormFile(MultipartWriter& form, const CheckedFile& want, const std::string& field) {
  Result<std::unique_ptr<client::SentFile>> file = client::SentFile::Open(want.path, want.stamp);
  if (!file) return file.error();
  if (Error err = form.CreateFormFile(field, want.path)) return err;
  // A part is digested only when there is a digest to meet.
  std::optional<DigestingReader> digesting;
  if (!want.digest_hex.empty()) digesting.emplace(**file, want.digest_kind);
  io::Reader& src = digesting ? static_cast<io::Reader&>(*digesting) : **file;
  const auto size = static_cast<uint64_t>(want.stamp.size);
  io::CopyResult copied = client::CopyUploadBlocks(form.Out(), src, size);
  if (copied.err && !copied.err.Is(io::Eof())) return copied.err;
  // The read after the last byte finds the end; an empty file is checked by this one.
  char extra;
  if (Error err = src.Read(std::span<char>(&extra, 1)).err; err && !err.Is(io::Eof())) return err;
  if (copied.n != size || (digesting && digesting->HexDigest() != want.digest_hex))
    return client::SentFile::Changed(want.path);
  return {};
}

using FormParts = std::function<Error(MultipartWriter&)>;

// Sends POST path with the form that parts writes, produced by a second task while the transport
// reads it. A failed exchange or an unexpected status is a ClientError (code -1 when no answer came);
// writer_err receives the writer's own outcome.
Result<client::Response> StreamForm(const client::QUVOClient& c, const Ctx& ctx, const std::string& path,
                                    int expect, FormParts parts, Error& writer_err) {
  std::pair<io::BufferedPipeReader, io::BufferedPipeWriter> pipe = client::UploadPipe();
  MultipartWriter form(pipe.second);
  if (!c.boundary.empty())
    if (Error err = form.SetBoundary(c.boundary)) return err;
  // A failing writer ends the body at once, so that the transport aborts the request instead of waiting.
  io::Producer<io::BufferedPipeReader, io::BufferedPipeWriter> producer(
      ctx, pipe, [&form, parts = std::move(parts)](const Ctx&, io::BufferedPipeWriter&) {
        Error err = parts(form);
        return err ? err : form.Close();
      });

  Call call{"POST", path, {},
            http::Body::Stream(std::make_shared<io::BufferedPipeReader>(producer.reader()), -1,
                               form.FormDataContentType())};
  call.expect = expect;
  call.upload = true;
  call.header.Set("Boundary", form.Boundary());
  call.on_transport = client::OnTransport::kClientError;
  call.on_status = client::OnStatus::kClientError;
  Result<client::Response> resp = client::Send(c, ctx, call);
  // Whatever the transport left unread must not keep the writer waiting.
  Error produced = producer.Finish();
  if (!resp) return resp.error();
  if (Error err = client::CheckStatus(call, *resp)) return err;
  writer_err = produced;
  return resp;
}

const char* Switch(bool on) { return on ? "true" : "false"; }

struct RUpload {
  std::vector<CheckedFile> files;
  bool overwrite = false;
  bool binary = false;
  std::string distribution, repository, snapshot, special_path;
};

Error WriteRParts(MultipartWriter& form, const RUpload& u) {
  for (size_t i = 0; i < u.files.size(); ++i)
    if (Error err = createFormFile(form, u.files[i], "file" + std::to_string(i))) return err;
  if (Error err = form.WriteField("overwrite", Switch(u.overwrite))) return err;
  if (u.binary) {
    if (Error err = form.WriteField("distro", u.distribution)) return err;
    if (!u.repository.empty()) {
      if (Error err = form.WriteField("repo", u.repository)) return err;
      if (!u.snapshot.empty())
        if (Error err = form.WriteField("snapshot", u.snapshot)) return err;
    }
  }
  if (!u.special_path.empty())
    if (Error err = form.WriteField("special_path", u.special_path)) return err;
  return {};
}

Error WritePythonParts(MultipartWriter& form, const python::PackageFile& file, const std::vector<CheckedFile>& checked,
                       bool overwrite) {
  if (Error err = createFormFile(form, checked[0], "content")) return err;
  if (checked.size() > 1)
    if (Error err = createFormFile(form, checked[1], "gpg_signature")) return err;
  if (Error err = form.WriteField("overwrite", Switch(overwrite))) return err;
  for (const auto& [name, values] : file.MetadataMap()) {
    if (!values) continue;
    for (const std::string& v : *values)
      if (Error err = form.WriteField(name, v)) return err;
  }
  return {};
}

}  // namespace

Result<std::int64_t> QUVOAdminClient::PackageInstall(const Ctx& ctx, const std::string& source,
                                                     const std::string& paths, const std::string& list_file,
                                                     bool overwrite) {
  Result<std::vector<std::string>> files = multiPackageInput(ctx, list_file, paths, "");
  if (!files) return files.error();
  Result<std::vector<CheckedFile>> checked = Checked(*files);
  if (!checked) return checked.error();
  auto upload = std::make_shared<RUpload>();
  upload->files = std::move(*checked);
  upload->overwrite = overwrite;
  Error writer_err;
  Result<client::Response> resp = StreamForm(
      client_, ctx, "/sources/" + Esc(source) + "/packages", 204,
      [upload](MultipartWriter& form) { return WriteRParts(form, *upload); }, writer_err);
  if (!resp) return resp.error();
  if (writer_err) return writer_err;
  return static_cast<std::int64_t>(files->size());
}

Result<BinaryInstallOutcome> QUVOAdminClient::BinaryInstall(const Ctx& ctx, const std::string& source,
                                                            const std::string& paths, const std::string& list_file,
                                                            bool overwrite, const std::string& distribution,
                                                            const std::string& repository,
                                                            const std::string& snapshot,
                                                            const std::string& special_path) {
  Result<std::vector<std::string>> files = multiPackageInput(ctx, list_file, paths, distribution);
  if (!files) return files.error();
  Result<std::vector<CheckedFile>> checked = Checked(*files);
  if (!checked) return checked.error();
  auto upload = std::make_shared<RUpload>(RUpload{std::move(*checked), overwrite, true, distribution, repository,
                                                  snapshot, special_path});
  Error writer_err;
  Result<client::Response> resp = StreamForm(
      client_, ctx, "/sources/" + Esc(source) + "/binaries", 200,
      [upload](MultipartWriter& form) { return WriteRParts(form, *upload); }, writer_err);
  if (!resp) return resp.error();
  BinaryInstallOutcome out;
  if (Error err = client::DecodeBody(Call{}, *resp, out.Results)) return err;
  if (writer_err) return writer_err;
  out.Count = static_cast<std::int64_t>(out.Results.size());
  return out;
}

Error QUVOAdminClient::PythonPackageInstall(const Ctx& ctx, const std::string& source,
                                            const python::PackageFile& file, bool overwrite) {
  // The distribution must be sent as it was digested; the signature as it is now.
  std::vector<std::string> paths = {file.Filename};
  if (file.GPGSignature && !file.GPGSignature->Bytes.empty()) paths.push_back(file.SignedFilename);
  Result<std::vector<CheckedFile>> checked = Checked(paths);
  if (!checked) return checked.error();
  util::DigestKind kind = util::FastestDigest();
  (*checked)[0].digest_kind = kind;
  (*checked)[0].digest_hex = kind == util::DigestKind::kSha256 ? file.SHA2Digest : file.Blake2_256Digest;
  Error writer_err;
  Result<client::Response> resp = StreamForm(
      client_, ctx, "/sources/" + Esc(source) + "/packages", 200,
      [&file, &checked, overwrite](MultipartWriter& form) { return WritePythonParts(form, file, *checked, overwrite); },
      writer_err);
  if (!resp) return resp.error();
  return writer_err;
}

Result<VSXInstallResult> QUVOAdminClient::VSXPackageInstall(const Ctx& ctx, const std::string& source,
                                                            const std::string& path) {
  // The body is held to the file as it was opened: a file that changes while it is sent fails the read
  // that would complete the body.
  Result<std::unique_ptr<client::SentFile>> file = client::SentFile::Open(path);
  if (!file) {
    const auto* os = file.error().As<PathError>();
    std::string context = os && os->op == "stat" ? "failed to stat vsix file: " : "failed to open vsix file: ";
    return WrapMessage(file.error(), context + file.error().Message());
  }
  const int64_t size = (*file)->Stamp().size;
  Call call{"POST", "/sources/" + Esc(source) + "/vsx", {},
            http::Body::Stream(std::shared_ptr<io::Reader>(std::move(*file)), size, "application/octet-stream")};
  call.upload = true;
  // libcurl reads the file itself, between its sends: a block about the socket's own buffer keeps
  // the connection fed, where a large one leaves it idle while the next block is read.
  call.send_block = kFileSendBlock;
  call.on_status = client::OnStatus::kClientError;
  call.decode_context = "failed to parse response: ";
  VSXInstallResult out;
  if (Error err = Execute(client_, ctx, std::move(call), out)) return err;
  return out;
}

Error QUVOAdminClient::VSXPackageDelete(const Ctx& ctx, const std::string& source, const std::string& extension,
                                        const std::string& scope) {
  Call call{"DELETE", "/sources/" + Esc(source) + "/vsx/" + Esc(extension), {}, JsonBody(VSXDeletePayload{scope})};
  call.expect = 204;
  return Execute(client_, ctx, call);
}

Error QUVOAdminClient::PackageArchive(const Ctx& ctx, const std::string& source, const std::string& package) {
  Call call{"POST", "/sources/" + Esc(source) + "/packages/" + Esc(package) + "/archive", {},
            Body::None(std::string(kJsonType))};
  call.expect = 204;
  return Execute(client_, ctx, call);
}

Error QUVOAdminClient::PackageDelete(const Ctx& ctx, const std::string& source, const std::string& package,
                                     const std::string& scope, const std::string& comment) {
  Call call{"DELETE", "/sources/" + Esc(source) + "/packages/" + Esc(package), {},
            JsonBody(PackageDeletePayload{scope, comment}, false)};
  call.expect = 204;
  return Execute(client_, ctx, call);
}

namespace {

Call CuratedCall(const std::string& path, const CuratedUpdatePayload& payload) {
  Call call{"POST", path, {}, JsonBody(payload)};
  call.long_running = true;
  return call;
}

}  // namespace

Result<CuratedPyPIUpdateResponse> QUVOAdminClient::CuratedPyPIUpdate(const Ctx& ctx, const std::string& source,
                                                                     const std::string& requirements,
                                                                     const std::string& snapshot, bool dry_run) {
  return Run<CuratedPyPIUpdateResponse>(
      client_, ctx,
      CuratedCall("/sources/" + Esc(source) + "/curated-pypi-update", {requirements, snapshot, dry_run}));
}

Result<CuratedCRANRSFUpdateResponse> QUVOAdminClient::CuratedCRANUpdateRSF(const Ctx& ctx, const std::string& source,
                                                                           const std::string& requirements,
                                                                           const std::string& snapshot, bool dry_run,
                                                                           bool add) {
  std::string path = "/sources/" + Esc(source) + (add ? "/curated-cran-add" : "/curated-cran-update");
  return Run<CuratedCRANRSFUpdateResponse>(client_, ctx, CuratedCall(path, {requirements, snapshot, dry_run}));
}

Result<CRANSnapshotRSFUpdateResponse> QUVOAdminClient::CRANSnapshotUpdateRSF(const Ctx& ctx,
                                                                             const std::string& source,
                                                                             const std::string& snapshot,
                                                                             bool dry_run) {
  return Run<CRANSnapshotRSFUpdateResponse>(
      client_, ctx, CuratedCall("/sources/" + Esc(source) + "/cran-snapshot-update", {"", snapshot, dry_run}));
}

}  // namespace qv::operations
