// The metadata commands: create metadata, create bulk-metadata, delete metadata and list metadata.
#include "commands/metadata_commands.h"

#include <sstream>

#include "client/operations/admin_client.h"
#include "commands/metadata_csv.h"
#include "commands/metadata_printers.h"
#include "commands/output.h"
#include "commands/piped_input.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "foundation/io/read_file.h"
#include "foundation/json/json.h"

namespace qv::commands {

namespace {

// The flag values of the commands in this file, grouped by command so that names such as path and
// version do not mix. An empty string stands for a flag that was not given.
struct MetadataOptions {
  struct {
    std::string package_name, source, repo, version, key, value;
    bool succeed_on_existing = false, update_existing = false;
  } create;
  struct {
    std::string path, csv_in;
    bool fail_all = false, show_example = false;
  } bulk;
  std::string delete_ids;
};

// The flags hold pointers into this object from registration on, so it is a single static instance
// and not a value made for each run.
MetadataOptions& Options() {
  static MetadataOptions o;
  return o;
}

Error RunCreateMetadata(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const auto& o = Options().create;
  // One of the four is enough: --version alone passes, as does --package-name alone.
  if (o.package_name.empty() && o.source.empty() && o.repo.empty() && o.version.empty())
    return Error::New("arguments must include at least one of '--package-name', '--source', '--repo', or '--version'");
  // Empty and missing are the same here, so --value= is refused just like leaving out the flag.
  if (o.key.empty() || o.value.empty()) return Error::New("arguments must include '--key' and '--value'");
  operations::MetadataRequest request;
  request.PackageName = o.package_name;
  request.Source = o.source;
  request.Repo = o.repo;
  request.Version = o.version;
  request.Key = o.key;
  request.Value = o.value;
  // Lets the request change an entry that has the same constraints and key. It is separate from
  // --succeed-on-existing, which is not sent and matters only once the request has failed.
  request.AllowUpdate = o.update_existing;
  Result<metadata::Metadata> created = (*client)->MetadataCreate(Ctx(), request);
  // Every failed request goes through this call, whatever its cause, and what it returns is the
  // result of the command.
  if (!created) return SucceedOnExisting(o.succeed_on_existing, created.error(), cmd.Out(), "Metadata already exists.");
  return PrintMetadata(cmd.Out(), *created, "Metadata successfully created.");
}

Error RunDeleteMetadata(cli::Command& cmd, const cli::Args&) {
  const std::string& ids = Options().delete_ids;
  // Checked before the client is made, so a missing ID is reported without any connection set-up.
  if (ids.empty()) return Error::New("must specify a valid ID to delete metadata");
  auto client = Client();
  if (!client) return client.error();
  // The text goes out as typed. Neither a list such as 3,4,9 nor the word all is taken apart on
  // this side.
  if (Error err = (*client)->MetadataDelete(Ctx(), ids)) return err;
  return Print(cmd.Out(), "Metadata successfully deleted.\n");
}

Error RunListMetadata(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  Result<std::vector<metadata::Metadata>> entries = (*client)->MetadataList(Ctx());
  if (!entries) return entries.error();
  // The sources are asked for too, though not shown: a server that cannot list them fails the command.
  if (auto sources = (*client)->SourceList(Ctx()); !sources) return sources.error();
  return PrintMetadataList(cmd.Out(), *entries);
}

// Picks one source of records, turns it into a request and prints the outcome. Standard input goes
// first, then the file of --path, then the one of --csv-in. The first two are JSON and travel in
// the same variable; CSV is read inside BulkMetadataRecords.
Error RunBulkCreateMetadata(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const auto& o = Options().bulk;
  if (o.show_example) {
    Result<std::string> example = json::MarshalIndent(ExampleMetadataRequests(), "", "  ");
    if (!example) return example.error();
    return Print(cmd.Out(), *example + "\n\nSee also 'quvo create metadata --help'\n");
  }
  // Has to be read before the options are judged, because records on standard input make both file
  // options unnecessary.
  Result<std::string> input = BulkStandardInput(cmd);
  if (!input) return input.error();
  // Empty standard input counts as none, so the command then falls back to the file options.
  const bool piped = !input->empty();
  if (!piped && o.path.empty() && o.csv_in.empty()) return Error::New("'--path' must be set to a valid file");
  // Giving both options is refused even when standard input holds records, although either one
  // alone would then be ignored.
  if (!o.path.empty() && !o.csv_in.empty()) return Error::New("cannot use '--path' and '--csv-in' at the same time");
  if (!piped && !o.path.empty()) {
    // The file replaces the empty input, so from here on piped text and the file of --path are
    // handled alike.
    input = io::ReadInputFile(Ctx(), o.path);
    if (!input) return Errorf("unable to open file '{}': {}", o.path, input.error().Message());
  }
  // The CSV path is handed over only when there is no JSON text. Piped records together with
  // --csv-in are therefore parsed as JSON and the CSV file is not opened.
  Result<json::EncodedList<operations::MetadataRequest>> records =
      BulkMetadataRecords(*input, input->empty() ? o.csv_in : std::string());
  if (!records) return records.error();
  std::string().swap(*input);  // the records are held encoded; the text need not be held while they are sent

  // The records are moved into the request, so the local list must not be used after this line.
  operations::MetadataBulkRequest request{std::move(*records), o.fail_all};
  // The answer can hold an error and a value together, so both have to be looked at: a refused
  // request may still say which records were refused.
  operations::WithError<operations::MetadataResponse> answer = (*client)->MetadataBulkCreate(Ctx(), request);
  // An error is returned only if nothing was affected. With an error, no affected entries and one
  // rejected record, the record is printed and the error follows. With three affected and one
  // rejected, control passes to the last line and the printer's outcome decides. If printing the
  // rejected records fails, that write error is returned instead of the server's.
  if (answer.err && answer.value.Affected.empty()) {
    // A refusal that names the refused records shows them before the error.
    if (!answer.value.Rejected.empty())
      if (Error err = PrintMetadataBulkResult(cmd.Out(), answer.value)) return err;
    return answer.err;
  }
  return PrintMetadataBulkResult(cmd.Out(), answer.value);
}

// The literals join into one text. The Open VSX command is spread over two of them, so the space
// at the end of the first is needed to keep its options apart.
constexpr std::string_view kCreateExample =
    "  # Set a key and value for a package by name\n"
    "  quvo create metadata --package-name=ggplot2 --key=score --value=10\n"
    "\n"
    "  # For one version of a package\n"
    "  quvo create metadata --package-name=ggplot2 --version=3.4.0 --key=score --value=10\n"
    "\n"
    "  # For a package in one source\n"
    "  quvo create metadata --package-name=ggplot2 --source=cran --key=score --value=10\n"
    "\n"
    "  # For a package in one repo\n"
    "  quvo create metadata --package-name=ggplot2 --repo=public-repo --key=score --value=10\n"
    "\n"
    "  # Create the entry, or update the value of an entry with the same constraints and key\n"
    "  quvo create metadata --package-name=ggplot2 --key=score --value=9 --update-existing\n"
    "\n"
    "  # For a VS Code extension by name\n"
    "  quvo create metadata --package-name=ms-python.python --key=approved --value=yes\n"
    "\n"
    "  # For one version of an extension in an Open VSX source\n"
    "  quvo create metadata --package-name=ms-python.python --version=2024.0.1 --source=openvsx --key=approved "
    "--value=yes\n"
    "\n"
    "  # For an extension in a VSX repo\n"
    "  quvo create metadata --package-name=ms-python.python --repo=vsx --key=approved --value=yes\n";

constexpr std::string_view kBulkExample =
    "  # bulk.json holds an array of records:\n"
    "  # [\n"
    "  #   {\n"
    "  #     \"package_name\": \"ggplot2\",\n"
    "  #     \"key\": \"score\",\n"
    "  #     \"value\": \"10\",\n"
    "  #     \"source\": \"approved-source\",\n"
    "  #     \"repo\": \"public-repo\",\n"
    "  #     \"version\": \"2.0.3\"\n"
    "  #   },\n"
    "  #   {\n"
    "  #     \"package_name\": \"tidyverse\",\n"
    "  #     \"key\": \"score\",\n"
    "  #     \"value\": \"9\",\n"
    "  #     \"repo\": \"public-repo\",\n"
    "  #     \"version\": \"2.0.3\"\n"
    "  #   },\n"
    "  #   {\n"
    "  #     \"package_name\": \"plumber\",\n"
    "  #     \"key\": \"approved\",\n"
    "  #     \"value\": \"yes\",\n"
    "  #     \"version\": \"2.0.3\"\n"
    "  #   }\n"
    "  # ]\n"
    "  quvo create bulk-metadata --path=bulk.json\n";

constexpr std::string_view kDeleteExample =
    "  # Find the IDs of the entries\n"
    "  quvo list metadata\n"
    "\n"
    "  # Delete one entry\n"
    "  quvo delete metadata --id=3\n"
    "\n"
    "  # Delete a list of entries\n"
    "  quvo delete metadata --id=3,4,9\n"
    "\n"
    "  # Delete every entry\n"
    "  quvo delete metadata --id=all\n";

}  // namespace

// JSON text takes precedence over the CSV path. Each failure, be it reading the file or parsing
// either format, gets the same "unable to parse input" prefix with the cause wrapped inside.
Result<json::EncodedList<operations::MetadataRequest>> BulkMetadataRecords(const std::string& json_bytes,
                                                                            const std::string& csv_path) {
  json::EncodedList<operations::MetadataRequest> records;
  // The second test sends the case where both arguments are empty to the JSON parser, for instance
  // when the file of --path has no content. The CSV branch can thus count on having a path.
  if (!json_bytes.empty() || csv_path.empty()) {
    if (Error err = json::Unmarshal(json_bytes, records)) return Wrap(err, "unable to parse input");
    return records;
  }
  Result<std::string> text = io::ReadInputFile(Ctx(), csv_path);
  if (!text) return Wrap(text.error(), "unable to parse input");
  // The text is not used after this, so it is handed to the stream that the CSV reader takes.
  std::istringstream in(std::move(*text));
  Result<json::EncodedList<operations::MetadataRequest>> read = ReadMetadataCSV(in);
  if (!read) return Wrap(read.error(), "unable to parse input");
  return read;
}

// Ties the four commands to their run functions and their flags to the fields of Options(). A new
// flag needs a field there, a binding here and a use in the run function, since the values are not
// passed as arguments.
void RegisterMetadataCommands(CommandTree& tree) {
  MetadataOptions& o = Options();

  cli::Command& create = tree.At("create metadata");
  create.run = RunCreateMetadata;
  create.example = std::string(kCreateExample);
  cli::FlagSet& cf = create.Flags();
  cf.String(&o.create.package_name, "package-name", 0, "", "The name of the package.");
  cf.String(&o.create.source, "source", 0, "", "The name of the source.");
  cf.String(&o.create.repo, "repo", 0, "", "The name of the repo.");
  cf.String(&o.create.version, "version", 0, "", "The package version.");
  cf.String(&o.create.key, "key", 0, "", "The metadata key.");
  cf.String(&o.create.value, "value", 0, "", "The metadata value.");
  cf.Bool(&o.create.succeed_on_existing, "succeed-on-existing", 0, false,
          "Do not return an error when the metadata already exists.");
  cf.Bool(&o.create.update_existing, "update-existing", 0, false,
          "Update existing metadata with the same constraints and key");

  cli::Command& bulk = tree.At("create bulk-metadata");
  bulk.run = RunBulkCreateMetadata;
  bulk.example = std::string(kBulkExample);
  cli::FlagSet& bf = bulk.Flags();
  bf.String(&o.bulk.path, "path", 0, "", "Path to json file. Ignored if STDIN is used");
  bf.String(&o.bulk.csv_in, "csv-in", 0, "", "Path to csv file. Ignored if STDIN is used");
  bf.Bool(&o.bulk.fail_all, "fail-all", 0, false, "Fail all if at least one fails");
  bf.Bool(&o.bulk.show_example, "show-example", 0, false, "Shows example metadata records");

  cli::Command& del = tree.At("delete metadata");
  del.run = RunDeleteMetadata;
  del.example = std::string(kDeleteExample);
  // Bound as text and not as a number, so that one flag can take a single ID, a comma-separated
  // list or the word all.
  del.Flags().String(&o.delete_ids, "id", 0, "", "The metadata ID(s). Required.");

  cli::Command& list = tree.At("list metadata");
  list.run = RunListMetadata;
  list.example = "  quvo list metadata\n  quvo list metadata --output-format=json\n";
}

}  // namespace qv::commands
