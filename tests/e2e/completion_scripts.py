"""Loads a program's completion script as a user's shell loads it (bash's `source`, fish's `source`) and gives
what the shell said: a script that loads leaves nothing on standard error, and the shell then lists the
completions it registered for the program."""
import os
import subprocess

SHELLS = {
    "bash": lambda path, program: ["bash", "--norc", "--noprofile", "-c", 'source "$1" && complete -p "$2"', "bash",
                                   path, program],
    "fish": lambda path, program: ["fish", "--no-config", "-c", "source $argv[1]; and complete -c $argv[2]", path,
                                   program],
}


def load(work, program, shell, text):
    """The finished shell (returncode, stdout, stderr) after it loaded text, the script of program for shell."""
    path = os.path.join(work, "%s-completion.%s" % (program, shell))
    with open(path, "w") as f:
        f.write(text)
    # A home of the test's own: fish keeps its state below it.
    r = subprocess.run(SHELLS[shell](path, program), capture_output=True, text=True, timeout=60,
                       env={"PATH": "/usr/bin:/bin", "HOME": work})
    return r.returncode, r.stdout, r.stderr
