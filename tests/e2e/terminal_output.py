"""What programs wrote to a pseudo-terminal, read from its other side."""
import os


def read_to_end(master):
    """Everything written to the terminal of master until its last writer closed it; closes master."""
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal's other end is closed
            break
        if not chunk:
            break
        out += chunk
    os.close(master)
    return out
