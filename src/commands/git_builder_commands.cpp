// The git builder commands: create, edit and list git builders, list their builds, and run or rerun
// one. Builds are waited for inside the server while the request is open; nothing here polls.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "client/operations/admin_client.h"
#include "commands/git_builder_printers.h"
#include "commands/output.h"
#include "commands/process.h"
#include "commands/registration.h"

namespace qv::commands {

namespace {

using operations::AdminClient;
using operations::GitBuilderWithSource;

// The parsed flag values of these commands, one group per command, with run and rerun sharing the
// last group. RegisterGitBuilderCommands hands out the addresses of these fields to the flag sets,
// and the handlers read the same fields when a command runs. A new flag therefore needs a field
// here, a binding there and a use in the handler.
struct GitBuilderOptions {
  struct {
    std::string name, source, url, branch, ssh_key, credential, build_trigger, sub_dir;
    bool wait = false, no_wait = false, succeed_on_existing = false;
    // Zero submodule depth and a clone depth of 1 repeat the defaults passed at registration, so
    // keep the two places in step.
    std::uint64_t recurse_submodules = 0, clone_depth = 1;
  } create;
  struct {
    // A non-empty build_dir turns the edit into a different operation that looks at none of the
    // other fields.
    std::string name, source, new_url, new_ssh_key, new_credential, new_branch, new_sub_dir, build_dir;
    bool remove_credential = false, remove_sub_dir = false;
    // These defaults are not sent by themselves: the edit handler forwards a depth only when its
    // flag was given on the command line.
    std::uint64_t recurse_submodules = 0, clone_depth = 1;
  } edit;
  struct {
    std::string source;
  } list;
  struct {
    std::string source, name;
    // The count of 100 takes effect when --page is given without --count; with neither flag,
    // RunListGitBuilds asks for a single build.
    std::int64_t count = 100, page = 1;
    bool all = false;
  } builds;
  // run and rerun.
  struct {
    std::string name, source, tag, commit_sha;
    bool wait = false, no_wait = false;
  } run;
};

// The function-local static is built on the first call and lives until the process ends, so the
// field addresses bound to flags stay valid after registration has returned. Returning a copy
// would cut the handlers off from the parsed values.
GitBuilderOptions& Options() {
  static GitBuilderOptions o;
  return o;
}

// The notes that tell where to follow the new builder's builds.
std::string StatusHint(const std::string& builder, const std::string& source) {
  return fmt::format("\nTo view the status of {} builds, run:\nquvo list git-builds --source={} --name={}\n", builder,
                     source, builder);
}

// Creates the builder, then takes one of two paths by payload.Wait. When waiting, it fetches the
// run records of the candidates in the reply and has them printed and checked; otherwise it sends
// a separate run request and returns without looking at build results. Both paths end with the
// status hint, which is skipped if an earlier step fails.
Error createGitBuilder(cli::Command& cmd, AdminClient& client, const std::string& source,
                       const operations::GitBuilderCreatePayload& payload, bool succeed_on_existing) {
  Result<operations::GitBuilderCreateResponse> created = client.GitBuilderCreate(Ctx(), source, payload);
  // No "already exists" line of its own: the server's message says which builder it is.
  if (!created) return SucceedOnExisting(succeed_on_existing, created.error(), cmd.Out(), created.error().Message());
  // The name comes from the reply because the request may have left it empty, which
  // RunCreateGitBuilder allows for sources that are not Python ones. The reference points into
  // created, which has to stay alive to the end of the function.
  const std::string& name = created->GitBuilder.Name;
  if (payload.Wait) {
    // The page size is the number of candidates in the reply: with 3 candidates this asks for 3
    // records on page 1. If any of the expected builds is not among them, the candidate check in
    // PrintGitBuilderRunWaitResponse reports it.
    auto records = client.GitBuilderRunRecords(Ctx(), name, source, std::int64_t(created->Candidates.size()), 1);
    if (!records) return records.error();
    if (Error err = PrintGitBuilderRunWaitResponse(cmd.Out(), cmd.Err(), *created, std::move(*records), source))
      return err;
  } else {
    // The new builder is started by its id, with rerun and wait both false and no tag or commit
    // SHA. An error here is returned although the builder has already been created.
    if (auto run = client.GitBuilderRun(Ctx(), created->GitBuilder.Id, false, false, "", ""); !run) return run.error();
    if (Error err = Print(cmd.Err(), fmt::format("The '{}' package is being downloaded. It will be built and added to "
                                                 "'{}'.\n\n",
                                                 name, source)))
      return err;
  }
  // The hint goes to the error stream, as do the other progress texts of create, which leaves
  // standard output to the build listing.
  return Print(cmd.Err(), StatusHint(name, source));
}

// Checks the flags and the source before anything is created, then fills the payload for
// createGitBuilder. The client is obtained first, so a client error is reported ahead of a missing
// flag.
Error RunCreateGitBuilder(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const auto& o = Options().create;
  // The deprecated --ssh-key wins when both flags are given; --credential is used only if
  // --ssh-key is empty. Either one ends up in the payload's single Key field.
  const std::string& credential = o.ssh_key.empty() ? o.credential : o.ssh_key;
  if (o.url.empty()) return Error::New("The --url flag is required.");
  if (o.source.empty()) return Error::New("The --source flag is required.");
  if (o.wait && o.no_wait) return Error::New("Cannot use the --wait and --no-wait flags together.");
  // Waiting is the default, so only --no-wait changes the outcome. The wait field matters just for
  // the conflict check above.
  const bool wait = !o.no_wait;

  // An empty --build-trigger counts as commits, like the flag's default. Any other text than the
  // two known words is refused, so 'tag' without the s is an error.
  git::GitBuildTriggerType trigger = git::kTriggerCommits;
  if (o.build_trigger == "tags") {
    trigger = git::kTriggerTags;
  } else if (o.build_trigger != "commits" && !o.build_trigger.empty()) {
    return Error::New("The build trigger must be either 'commits' or 'tags'.");
  }
  // This is a warning and not a refusal: the command carries on, and the branch is still copied
  // into the payload's Ref.
  if (trigger == git::kTriggerTags && !o.branch.empty())
    if (Error err = Print(cmd.Err(),
                          "Deprecated warning: The --build-trigger=tags option does not use the --branch flag. This "
                          "will be removed in a future release.\n"))
      return err;

  // The source is looked up before the create request because its type decides two rules: it must
  // be a git or a Python git source, and the Python kind needs an explicit name.
  Result<records::SourceRecord> src = (*client)->SourceGetByName(Ctx(), o.source);
  if (!src) return src.error();
  if (src->Type != source::kGit && src->Type != source::kGitPython)
    return Error::New("Git builders may only be created in git sources");
  if (src->Type == source::kGitPython && o.name.empty())
    return Error::New("A name must be provided for Python Git builders");

  // Printed before the create request, which can stay open for a long time when wait is set; the
  // user would otherwise see nothing until the reply arrives.
  if (Error err = Print(
          cmd.Err(), std::string(wait ? "Cloning repo and waiting for initial package builds..." : "Cloning repo...") +
                         "\n\nThis could take some time depending on the size of the repo and the "
                         "number of package builds...\n\n"))
    return err;

  // The payload carries the raw flag values. An empty Name or Ref is passed on as it is, which the
  // flag help describes as using the package's own name and the repository's default branch.
  operations::GitBuilderCreatePayload payload;
  payload.BuildTriggerType = trigger;
  payload.Name = o.name;
  payload.Url = o.url;
  payload.Ref = o.branch;
  payload.Key = credential;
  payload.SubDir = o.sub_dir;
  payload.Wait = wait;
  payload.RecurseSubmodules = o.recurse_submodules;
  payload.CloneDepth = o.clone_depth;
  return createGitBuilder(cmd, **client, o.source, payload, o.succeed_on_existing);
}

// What differs between run and rerun: the word in the messages and what is sent.
struct RunKind {
  // The verb is inserted into messages and flag help, and also serves as the command's path in the
  // tree, so it must match a registered command. Both uses rely on it viewing a string literal
  // that outlives the registration loop.
  std::string_view verb;  // "run" or "rerun"
  bool rerun;
};

// Finds the builder by name within the source, starts it and, when waiting, prints its builds. The
// source name is first resolved to an id, so an unknown source fails on its own lookup and not as
// a missing builder. The loop goes through the whole list and returns at the first error.
Error runGitBuilder(cli::Command& cmd, AdminClient& client, const std::string& source, const std::string& name,
                    const std::string& tag, const std::string& sha, bool rerun, bool wait) {
  Result<records::SourceRecord> src = client.SourceGetByName(Ctx(), source);
  if (!src) return src.error();
  Result<operations::GitBuilderListResponse> builders = client.GitBuilderList(Ctx());
  if (!builders) return builders.error();
  // Set as soon as a builder fits, before it is run. This keeps a builder that exists but had
  // nothing to build apart from one that could not be found, which is the error after the loop.
  bool matched = false;
  for (const GitBuilderWithSource& b : builders->GitBuilders) {
    const git::GitBuilderRecord& r = b.GitBuilderRecord;
    if (r.Name != name || r.SourceId != src->Id) continue;
    matched = true;
    // Checked before the run request, so a tag given for a builder that follows commits starts
    // nothing. An empty tag, which is what plain run passes, skips the check.
    if (!tag.empty() && r.BuildTriggerType != git::kTriggerTags)
      return Error::New("Tags can only be rerun for git-builders that use a \"tags\" trigger");
    Result<operations::GitBuilderCreateResponse> ran = client.GitBuilderRun(Ctx(), r.Id, rerun, wait, tag, sha);
    if (!ran) return ran.error();
    // Without waiting there are no results to fetch, so the message only says that the work was
    // scheduled.
    if (!wait) {
      if (Error err = Print(cmd.Out(), fmt::format("Git-builder '{}' from source '{}' scheduled for {}.\n", name,
                                                   source, rerun ? "rerun" : "building")))
        return err;
      continue;
    }
    // Stays empty when the reply has no candidates, which avoids a request with a page size of 0
    // and leads straight to the note below.
    std::vector<git::GitBuilderRunRecordWithVersion> records;
    if (!ran->Candidates.empty()) {
      auto fetched =
          client.GitBuilderRunRecords(Ctx(), ran->GitBuilder.Name, source, std::int64_t(ran->Candidates.size()), 1);
      if (!fetched) return fetched.error();
      records = std::move(*fetched);
    }
    // Reached both when the server found no candidates and when the fetch returned no records.
    // Either case prints a note and is not an error, so the command still succeeds and the
    // candidate check is not made.
    if (records.empty()) {
      const std::string note =
          tag.empty() ? "No package candidates found to run. Please ensure that the intended change exists in the "
                        "remote git repo.\n"
                      : "No package candidates found to run for tag '" + tag +
                            "'. Please ensure that the tag exists in the remote git repo.\n";
      if (Error err = Print(cmd.Out(), note)) return err;
      continue;
    }
    // records is moved here and must not be used afterwards; each pass of the loop declares a
    // fresh one.
    if (Error err = PrintGitBuilderRunWaitResponse(cmd.Out(), cmd.Err(), *ran, std::move(records), source)) return err;
  }
  if (!matched) return Errorf("Could not locate git-builder '{}' for source '{}'.", name, source);
  return {};
}

// The shared handler of both commands: it validates the flags and the type argument, then calls
// runGitBuilder. The checks run in a fixed order, so a call with neither a name nor a type reports
// the missing --name first.
Error RunOrRerun(cli::Command& cmd, const cli::Args& args, const RunKind& kind) {
  auto client = Client();
  if (!client) return client.error();
  const auto& o = Options().run;
  if (o.wait && o.no_wait) return Error::New("Cannot use the --wait and --no-wait flags together.");
  if (o.name.empty()) return Errorf("To {} please use the --name flag.", kind.verb);
  const bool wait = !o.no_wait;
  // The type is a positional argument and not part of the command path: in 'run git-builder
  // --name=x' the command is run and args[0] is git-builder. The empty test must come first, since
  // it guards the index.
  if (args.empty() || args[0] != "git-builder")
    return Errorf("{} requires a type of 'git-builder'.", kind.rerun ? "Rerun" : "Run");
  if (o.source.empty()) return Errorf("To {} a git-builder please use the --source flag.", kind.verb);
  // A plain run passes an empty tag and SHA, whatever the shared option fields hold.
  const std::string tag = kind.rerun ? o.tag : "";
  const std::string sha = kind.rerun ? o.commit_sha : "";
  return runGitBuilder(cmd, **client, o.source, o.name, tag, sha, kind.rerun, wait);
}

// Handles two separate operations. With --build-dir it sets the build directory and returns;
// otherwise it finds the builder, checks the new values against its trigger type and sends a
// single edit request. The lookup is needed because the rules on branch and URL depend on a
// trigger that only the server's list gives.
Error RunEditGitBuilder(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const auto& o = Options().edit;
  if (!o.build_dir.empty()) {
    if (Error err = (*client)->GitBuilderSetBuildDir(Ctx(), o.build_dir)) return err;
    return Print(cmd.Out(), "Successfully updated git build dir to " + o.build_dir + "\n");
  }
  if (o.name.empty()) return Error::New("To edit a git-builder, please use the --name flag");
  if (o.source.empty()) return Error::New("To edit a git-builder, please use the --source flag");
  if (o.remove_sub_dir && !o.new_sub_dir.empty())
    return Error::New("Cannot use --sub-dir and --remove-sub-dir flags together");

  // Only a depth given on the command line changes; 0 is a depth like any other.
  records::NullInt64 recursion, depth;
  // Changed separates an omitted flag from one given with its default value. For example,
  // --clone-depth=0 yields the value 0 marked as set, while leaving the flag out keeps depth as
  // constructed, although the option field itself holds 1.
  if (cmd.Changed("recurse-submodules")) recursion = {std::int64_t(o.recurse_submodules), true};
  if (cmd.Changed("clone-depth")) depth = {std::int64_t(o.clone_depth), true};

  Result<operations::GitBuilderListResponse> builders = (*client)->GitBuilderList(Ctx());
  if (!builders) return builders.error();
  // Points into the builders list, so that list has to outlive each use of target. A null pointer
  // after the loop means no match.
  const GitBuilderWithSource* target = nullptr;
  for (const GitBuilderWithSource& b : builders->GitBuilders)
    if (b.GitBuilderRecord.Name == o.name && b.SourceName == o.source) {
      target = &b;
      break;
    }
  // An id of 0 is treated like no match, because it does not stand for a stored builder here. The
  // null test has to come first.
  if (!target || target->GitBuilderRecord.Id == 0)
    return Errorf(
        "Could not locate builder '{}' for source '{}', please use the list command to locate the correct "
        "git-builder and source.",
        o.name, o.source);

  // A tags builder does not accept a new branch, and a commits builder must name one whenever its
  // URL changes. So --new-url alone is refused for commits but accepted for tags. An unknown
  // trigger type is refused, so a type added later has to be handled here before such builders can
  // be edited.
  const git::GitBuildTriggerType trigger = target->GitBuilderRecord.BuildTriggerType;
  if (trigger == git::kTriggerTags) {
    if (!o.new_branch.empty()) return Error::New("Cannot use --new-branch when the builder trigger type is 'tags'");
  } else if (trigger == git::kTriggerCommits) {
    if (!o.new_url.empty() && o.new_branch.empty())
      return Error::New(
          "Must use --new-branch when the --new-url flag is set and the builder trigger type is 'commits'");
  } else {
    return Errorf("Build trigger type '{}' not handled", trigger.String());
  }

  // As in create, the deprecated SSH key flag takes precedence over the credential flag when both
  // are given.
  const std::string& credential = o.new_ssh_key.empty() ? o.new_credential : o.new_ssh_key;
  // Values for flags that were not given go out as empty strings, next to the two remove flags and
  // the optional depths. On failure the server's message is shortened by GitBuilderEditFailure
  // unless verbose output is on.
  if (Error err = (*client)->GitBuilderEdit(Ctx(), o.source, o.name, o.new_url, credential, o.new_branch, o.new_sub_dir,
                                            o.remove_sub_dir, o.remove_credential, recursion, depth))
    return WrapMessage(err, "Could not update git-builder: " + GitBuilderEditFailure(err.Message(), Verbose()));
  return Print(cmd.Out(),
               "Successfully updated git-builder. Please monitor future package builds to ensure they are correct.\n");
}

// Lists the builders of one source, or of every source when the name is empty. A given source is
// looked up first, so a failed lookup is reported as an error, while a source without builders
// gives an empty listing.
Error ListGitBuilders(std::ostream& out, const std::string& source) {
  auto client = Client();
  if (!client) return client.error();
  std::vector<GitBuilderWithSource> shown;
  if (!source.empty()) {
    Result<records::SourceRecord> src = (*client)->SourceGetByName(Ctx(), source);
    if (!src) return src.error();
    Result<operations::GitBuilderListResponse> all = (*client)->GitBuilderList(Ctx());
    if (!all) return all.error();
    // Compares ids, which is why the lookup of the source record is needed before the list can be
    // filtered.
    for (const GitBuilderWithSource& b : all->GitBuilders)
      if (b.GitBuilderRecord.SourceId == src->Id) shown.push_back(b);
  } else {
    Result<operations::GitBuilderListResponse> all = (*client)->GitBuilderList(Ctx());
    if (!all) return all.error();
    shown = all->GitBuilders.items();
  }
  return PrintGitBuilders(out, shown);
}

// Fetches the first record of each builder, with one request per builder on top of the list
// request. A single failed request ends the whole listing with that error, and nothing gathered so
// far is printed.
Result<json::List<GitBuildRun>> ListAllGitBuilds(AdminClient& client) {
  Result<operations::GitBuilderListResponse> builders = client.GitBuilderList(Ctx());
  if (!builders) return builders.error();
  json::List<GitBuildRun> runs;
  for (const GitBuilderWithSource& b : builders->GitBuilders) {
    // Entries with id 0 are passed over here, where ListGitBuilds would report such a builder as
    // not found.
    if (b.GitBuilderRecord.Id == 0) continue;
    auto records = client.GitBuilderRunRecords(Ctx(), b.GitBuilderRecord.Name, b.SourceName, 1, 1);
    if (!records) return records.error();
    // A builder without any builds still gets an entry with an empty record list, so it appears in
    // the output by name. The builder is copied in because the list it comes from ends with this
    // function.
    runs.push_back(GitBuildRun{json::List<git::GitBuilderRunRecordWithVersion>(std::move(*records)), b});
  }
  return runs;
}

// Returns a list with exactly one entry, so that the printer can treat one builder and all
// builders alike. The builder is located first, both to report a wrong name clearly and because
// the printer needs its trigger type and branch.
Result<json::List<GitBuildRun>> ListGitBuilds(AdminClient& client, const std::string& source, const std::string& name,
                                              std::int64_t count, std::int64_t page) {
  Result<operations::GitBuilderListResponse> builders = client.GitBuilderList(Ctx());
  if (!builders) return builders.error();
  const GitBuilderWithSource* builder = nullptr;
  for (const GitBuilderWithSource& b : builders->GitBuilders)
    if (b.GitBuilderRecord.Name == name && b.SourceName == source) {
      builder = &b;
      break;
    }
  if (!builder || builder->GitBuilderRecord.Id == 0)
    return Errorf("Could not locate git-builder '{}' for source '{}'.", name, source);
  auto records = client.GitBuilderRunRecords(Ctx(), name, source, count, page);
  if (!records) return records.error();
  json::List<GitBuildRun> runs;
  runs.push_back(GitBuildRun{json::List<git::GitBuilderRunRecordWithVersion>(std::move(*records)), *builder});
  return runs;
}

// Chooses between the latest build, a page of builds of one builder, and the latest build of every
// builder. The range check comes before the client is created, so bad numbers are refused without
// it.
Error RunListGitBuilds(cli::Command& cmd, const cli::Args&) {
  const auto& o = Options().builds;
  if (o.page < 1 || o.count < 1)
    return Error::New("The --page and --count flags need to be greater than or equal to 1.");
  // True only if neither paging flag was given, even with its default value. No flags give count 1
  // and page 1; --count=10 gives 10 and 1; --page=2 alone gives 100 and 2.
  const bool latest_only = !cmd.Changed("page") && !cmd.Changed("count");
  auto client = Client();
  if (!client) return client.error();
  if (!o.all && (o.source.empty() || o.name.empty()))
    return Error::New("The list git-builds command requires both the --source and --name flag.");
  const std::int64_t count = latest_only ? 1 : o.count;
  const std::int64_t page = latest_only ? 1 : o.page;
  // With --all, the source, name, count and page are not passed on, since ListAllGitBuilds always
  // takes one record per builder.
  Result<json::List<GitBuildRun>> runs =
      o.all ? ListAllGitBuilds(**client) : ListGitBuilds(**client, o.source, o.name, count, page);
  if (!runs) return runs.error();
  return PrintGitBuilderRunRecords(cmd.Out(), *runs, latest_only, o.all);
}

constexpr std::string_view kCreateExample =
    "  quvo create git-builder --source=[source name] --url=[git url] --no-wait\n"
    "  quvo create git-builder --source=[source name] --url=[git url] --credential=[credential name] "
    "--branch=[branch]\n"
    "  quvo create git-builder --source=[source name] --url=[git url] --build-trigger=tags\n"
    "  quvo create git-builder --source=[source name] --url=[git url] --name=[custom name]\n"
    "  quvo create git-builder --source=[source name] --url=[git url] --recurse-submodules=2\n"
    "  quvo create git-builder --source=[source name] --url=[git url] --clone-depth=0\n";

constexpr std::string_view kEditLong =
    "Command to edit git-builder properties.\n\n"
    "A git-builder's URL and credential must fit each other at all times: to move a builder from an SSH URL to an "
    "HTTPS URL, change its credential from an SSH key to an HTTPS credential in the same command. To rotate a "
    "credential, create a new one and point the git-builder at it with this command.";

constexpr std::string_view kEditExample =
    "  quvo edit git-builder --name=[name] --source=[source name] --new-url=[git url] --new-branch=[branch]\n"
    "  quvo edit git-builder --name=[name] --source=[source name] --new-credential=[credential name]\n"
    "  quvo edit git-builder --name=[name] --source=[source name] --new-branch=[branch]\n"
    "  quvo edit git-builder --name=[name] --source=[source name] --new-sub-dir=[sub directory]\n"
    "  quvo edit git-builder --name=[name] --source=[source name] --remove-credential\n"
    "  quvo edit git-builder --name=[name] --source=[source name] --remove-sub-dir\n"
    "  quvo edit git-builder --name=[name] --source=[source name] --recurse-submodules=2\n"
    "  quvo edit git-builder --name=[name] --source=[source name] --clone-depth=0\n";

constexpr std::string_view kListBuildersExample =
    "  # List the git-builders of every source\n"
    "  quvo list git-builders\n"
    "\n"
    "  # List the git-builders of one source\n"
    "  quvo list git-builders --source=[source name]\n";

constexpr std::string_view kListBuildsExample =
    "  # The latest build of one git-builder\n"
    "  quvo list git-builds --source=[source name] --name=[git-builder name]\n"
    "\n"
    "  # More builds of one git-builder\n"
    "  quvo list git-builds --source=[source name] --name=[git-builder name] --count=10 --page=1\n"
    "\n"
    "  # The latest build of every git-builder\n"
    "  quvo list git-builds --all\n";

}  // namespace

// Connects handlers, help texts and flags to commands of the tree. Flags are bound by address to
// the single Options() object, and the handlers read it back from there, so this has to run before
// the command line is parsed.
void RegisterGitBuilderCommands(CommandTree& tree) {
  GitBuilderOptions& o = Options();

  cli::Command& create = tree.At("create git-builder");
  create.run = RunCreateGitBuilder;
  create.example = std::string(kCreateExample);
  cli::FlagSet& cf = create.Flags();
  cf.String(&o.create.name, "name", 0, "",
            "The name of the git-builder. Git builders for R packages use the name in the DESCRIPTION file by "
            "default. Git builders for Python packages require a value for the --name flag.");
  cf.String(&o.create.source, "source", 0, "", "The name of the source.");
  cf.String(&o.create.url, "url", 0, "", "Specify the git URL for package building.");
  cf.String(&o.create.branch, "branch", 0, "",
            "Specify the git branch to track for package building. If no branch is provided, it will use the "
            "default branch of the repository.");
  cf.String(&o.create.ssh_key, "ssh-key", 0, "",
            "For git-builders with private repos, specify the name of the ssh key (deprecated in favor of "
            "--credential flag).");
  cf.String(&o.create.credential, "credential", 0, "",
            "For git-builders with private repos, specify the name of the git credential.");
  cf.String(&o.create.build_trigger, "build-trigger", 0, "commits",
            "Specify either 'commits' or 'tags'. Defaults to 'commits'");
  cf.String(&o.create.sub_dir, "sub-dir", 0, "", "Specify the sub directory where the package is stored.");
  // Bound mainly so that giving it together with --no-wait can be refused; waiting is already the
  // default.
  cf.Bool(&o.create.wait, "wait", 0, false, "Waits for the initial build(s) and prints helpful information. (default)");
  cf.Bool(&o.create.no_wait, "no-wait", 0, false, "Do not wait for initial build(s).");
  cf.Uint64(&o.create.recurse_submodules, "recurse-submodules", 0, 0, "Include Git submodules to this depth.");
  cf.Uint64(&o.create.clone_depth, "clone-depth", 0, 1,
            "Include Git commits to this depth. Defaults to a shallow clone of depth 1. Set to 0 for a full "
            "unshallow clone.");
  cf.Bool(&o.create.succeed_on_existing, "succeed-on-existing", 0, false,
          "Do not return an error if the Git builder already exists.");

  cli::Command& edit = tree.At("edit git-builder");
  edit.run = RunEditGitBuilder;
  edit.long_help = std::string(kEditLong);
  edit.example = std::string(kEditExample);
  cli::FlagSet& ef = edit.Flags();
  ef.String(&o.edit.name, "name", 0, "", "The name of the git-builder.");
  ef.String(&o.edit.source, "source", 0, "", "The name of the source.");
  ef.String(&o.edit.new_url, "new-url", 0, "", "Specify the new git URL for package building.");
  ef.String(&o.edit.new_ssh_key, "new-ssh-key", 0, "",
            "For git-builders with private repos, specify the name of a new SSH key. Deprecated in favor of "
            "--new-credential");
  ef.String(&o.edit.new_credential, "new-credential", 0, "",
            "For git-builders with private repos, specify the name of a new git credential.");
  // The defaults given for the two depths are not applied to the builder, because the edit handler
  // checks whether each flag was changed.
  ef.Uint64(&o.edit.recurse_submodules, "recurse-submodules", 0, 0,
            "For git-builders, update the submodule recursion depth.");
  ef.Uint64(&o.edit.clone_depth, "clone-depth", 0, 1, "For git-builders, update the Git commit clone depth.");
  ef.Bool(&o.edit.remove_credential, "remove-credential", 0, false,
          "Remove a git credential from a git builder (don't attempt authentication for this builder).");
  ef.String(&o.edit.new_branch, "new-branch", 0, "", "Specify the new git branch to track for package building.");
  ef.String(&o.edit.new_sub_dir, "new-sub-dir", 0, "", "Specify the new sub directory where the package is stored.");
  ef.Bool(&o.edit.remove_sub_dir, "remove-sub-dir", 0, false,
          "Remove the existing sub directory. Use --remove-sub-dir or --remove-sub-dir=true");
  ef.String(&o.edit.build_dir, "build-dir", 0, "",
            "Specify the new local directory where git builder intermediaries should live.");
  // Hiding the flag does not disable it: when given, it still takes over the whole edit command.
  edit.MarkHidden("build-dir");

  cli::Command& list = tree.At("list git-builders");
  // The lambda fits ListGitBuilders to the handler signature. It reads the source inside its body,
  // when the command runs, because no flags have been parsed at registration.
  list.run = [](cli::Command& cmd, const cli::Args&) { return ListGitBuilders(cmd.Out(), Options().list.source); };
  list.example = std::string(kListBuildersExample);
  list.Flags().String(&o.list.source, "source", 0, "", "The name of the source.");

  cli::Command& builds = tree.At("list git-builds");
  builds.run = RunListGitBuilds;
  builds.example = std::string(kListBuildsExample);
  cli::FlagSet& bf = builds.Flags();
  bf.String(&o.builds.source, "source", 0, "", "The name of the source.");
  bf.String(&o.builds.name, "name", 0, "", "The name of the git package to search for.");
  bf.Int64(&o.builds.count, "count", 0, 100, "The number of git-builds to list per page.");
  bf.Int64(&o.builds.page, "page", 0, 1, "The page or offset to use.");
  bf.Bool(&o.builds.all, "all", 0, false, "List all git-builds.");

  // Registers run and rerun from one body, both bound to the same option fields. What differs is
  // carried by kind, which the handler captures by value because the loop variable is gone by the
  // time the command runs.
  for (const RunKind kind : {RunKind{"run", false}, RunKind{"rerun", true}}) {
    cli::Command& c = tree.At(kind.verb);
    c.run = [kind](cli::Command& cmd, const cli::Args& args) { return RunOrRerun(cmd, args, kind); };
    const std::string verb(kind.verb);
    cli::FlagSet& f = c.Flags();
    f.String(&o.run.name, "name", 0, "", "The name of the git-builder to " + verb + ".");
    f.String(&o.run.source, "source", 0, "", "The name of the source of the git-builder to " + verb + ".");
    // Only rerun gets these two flags, matching RunOrRerun, which sends an empty tag and SHA for a
    // plain run.
    if (kind.rerun) {
      f.String(&o.run.tag, "tag", 0, "", "The tag to rerun against.");
      f.String(&o.run.commit_sha, "commit-sha", 0, "", "The commit SHA to rerun against.");
    }
    f.Bool(&o.run.wait, "wait", 0, false, "Waits for the build(s) and prints helpful information. (default)");
    f.Bool(&o.run.no_wait, "no-wait", 0, false, "Do not wait for initial build(s).");
  }
  tree.At("run").example = "  quvo run git-builder --name=[git-builder name] --source=[source name]\n";
  tree.At("rerun").example =
      "  quvo rerun git-builder --name=[git-builder name] --source=[source name]\n"
      "  quvo rerun git-builder --name=[git-builder name] --source=[source name] --tag=[tag]\n"
      "  quvo rerun git-builder --name=[git-builder name] --source=[source name] --commit-sha=[commit SHA]\n";
}

}  // namespace qv::commands
