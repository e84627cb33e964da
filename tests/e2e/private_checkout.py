"""A copy of the files of the source tree that a script needs, in a folder below one that only its owner may
enter (mode 0700, as root's home is on Debian): the tests of the scripts run them from there, as from a clone
in such a folder, so that a program they start as another user from the caller's folder shows up."""
import os
import shutil

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def make(base, paths):
    """Copies the files and folders paths (relative to the source tree's top) into base/private/checkout,
    base/private being of mode 0700, and returns the checkout's path."""
    private = os.path.join(base, "private")
    os.mkdir(private)
    os.chmod(private, 0o700)
    checkout = os.path.join(private, "checkout")
    for path in paths:
        source, target = os.path.join(ROOT, path), os.path.join(checkout, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.isdir(source):
            shutil.copytree(source, target, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            shutil.copy2(source, target)
    return checkout

