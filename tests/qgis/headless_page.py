"""A page of this program as headless Chromium builds it from its file,
without a network: the DOM after its script ran, and what the console said."""
import os
import subprocess
import tempfile


def dump_dom(path, fragment=""):
    """(returncode, DOM, console lines) of the page at PATH opened as file://PATH#FRAGMENT."""
    with tempfile.TemporaryDirectory() as profile:
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--enable-logging=stderr", "--v=0"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        url = "file://" + os.path.abspath(path) + ("#" + fragment if fragment else "")
        page = subprocess.run(["/usr/bin/chromium", *flags, "--dump-dom", url], capture_output=True, text=True,
                              timeout=120)
    console = [line for line in page.stderr.splitlines() if "CONSOLE" in line or "Uncaught" in line]
    return page.returncode, page.stdout, console, page.stderr


def names_no_other_file(source):
    """True when the page's source refers to no other file or address."""
    return all(s not in source.replace('xmlns="http://www.w3.org/2000/svg"', "")
               for s in ("http://", "https://", " src=", " href=", "@import", "url("))
