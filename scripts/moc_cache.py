#!/usr/bin/python3
"""Runs Qt's moc through a cache that every checkout of this project shares.

The compiler cache covers the compilations but not moc, which every fresh clone would otherwise
run again for each target (a few seconds each, hundreds of targets). Called as
    moc_cache.py REAL_MOC ROOT [moc arguments...]
by the launcher the build writes (see the top CMakeLists.txt).

A result is found by the moc binary, the arguments and the contents of the input and --include
files (the checkout's own path written as a placeholder, so other folders hit), and it is used
only while every file moc read for it (its dependency file) is unchanged, as ccache's direct mode
does. Anything unexpected runs the real moc: the cache never breaks a build.
"""
import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile

ROOT_MARK = "@VEXO_ROOT@/"
MAX_CANDIDATES = 6
MAX_BYTES = 1 << 30


def run_real(real, args):
    os.execv(real, [real] + args)


def parse_args(args):
    """The input, the output and the extra outputs of a plain moc run, or None."""
    takes_value = {"-o", "-I", "-F", "-D", "-U", "-M", "-p", "-b", "--include",
                   "--dep-file-path", "--dep-file-rule-name"}
    out = None
    inputs = []
    includes = []
    dep = json_out = False
    dep_path = None
    i = 0
    while i < len(args):
        a = args[i]
        if a.startswith("@") or a in ("--collect-json", "-h", "--help", "-v", "--version", "-E"):
            return None
        if a in takes_value:
            if i + 1 >= len(args):
                return None
            v = args[i + 1]
            if a == "-o":
                out = v
            elif a == "--include":
                includes.append(v)
            elif a == "--dep-file-path":
                dep_path = v
            i += 2
            continue
        if a == "--output-dep-file":
            dep = True
        elif a == "--output-json":
            json_out = True
        elif a.startswith("-o") and len(a) > 2:
            out = a[2:]
        elif not a.startswith("-"):
            inputs.append(a)
        i += 1
    if out is None or len(inputs) != 1 or not dep:
        return None
    outputs = {"out": out, "dep": dep_path or out + ".d"}
    if json_out:
        outputs["json"] = out + ".json"
    return inputs[0], includes, outputs


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class Paths:
    def __init__(self, root):
        self.root = root.rstrip("/") + "/"

    def norm(self, text):
        return text.replace(self.root, ROOT_MARK)

    def real(self, text):
        return text.replace(ROOT_MARK, self.root)


def dep_state(path, paths):
    """What must stay the same for a result that read this file: the contents of the
    checkout's files (their times differ between clones), size and time of the system's."""
    try:
        if path.startswith(paths.root):
            return file_digest(path)
        st = os.stat(path)
        return "%d:%d" % (st.st_size, st.st_mtime_ns)
    except OSError:
        return "missing"


def read_deps(dep_file):
    with open(dep_file, "r", encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    colon = text.find(": ")
    if colon < 0:
        return None
    body = text[colon + 2:].replace("\\\n", " ")
    deps = []
    cur = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body) and body[i + 1] == " ":
            cur.append(" ")
            i += 2
            continue
        if c.isspace():
            if cur:
                deps.append("".join(cur))
                cur = []
        else:
            cur.append(c)
        i += 1
    if cur:
        deps.append("".join(cur))
    return deps


def write_atomic(path, data):
    d = os.path.dirname(path)
    os.makedirs(d, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=d, prefix=".tmp-")
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def prune(cache):
    """Keeps the cache under MAX_BYTES, the least recently used results going first."""
    files = []
    total = 0
    for dirpath, _, names in os.walk(cache):
        for n in names:
            p = os.path.join(dirpath, n)
            try:
                st = os.stat(p)
            except OSError:
                continue
            files.append((st.st_atime, st.st_size, p))
            total += st.st_size
    if total <= MAX_BYTES:
        return
    files.sort()
    for _, size, p in files:
        if total <= MAX_BYTES * 3 // 4:
            break
        try:
            os.remove(p)
            total -= size
        except OSError:
            pass


def count(outcome):
    log = os.environ.get("VEXO_MOC_STATSLOG")
    if log:
        try:
            with open(log, "a") as f:
                f.write(outcome + "\n")
        except OSError:
            pass


def main():
    real, root, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    if os.environ.get("VEXO_MOC_CACHE", "1") == "0":
        run_real(real, args)
    parsed = parse_args(args)
    if parsed is None:
        run_real(real, args)
    source, includes, outputs = parsed
    paths = Paths(os.path.realpath(root))
    cache = os.environ.get("VEXO_MOC_CACHE_DIR") or os.path.join(
        os.path.expanduser("~"), ".cache", "vexo-moc")

    st = os.stat(real)
    key = hashlib.sha256()
    key.update(("%s\0%d\0%d\0" % (real, st.st_size, st.st_mtime_ns)).encode())
    for a in args:
        a = os.path.abspath(a) if a == source else a
        # "-I<root>" names the checkout without a slash after it
        key.update(paths.norm(a + "/")[:-1].encode("utf-8", "surrogateescape") + b"\0")
    for f in [source] + includes:
        key.update(file_digest(f).encode() + b"\0")
    key = key.hexdigest()
    manifest_path = os.path.join(cache, "manifests", key[:2], key)

    # Each candidate: a line of the result's id, then "state\tpath" lines of what it read.
    candidates = []
    try:
        with open(manifest_path, "r", encoding="utf-8", errors="surrogateescape") as f:
            candidates = [c for c in f.read().split("\n\n") if c.strip()]
    except OSError:
        pass
    seen = {}
    for cand in candidates:
        lines = cand.split("\n")
        result = lines[0]
        ok = True
        for line in lines[1:]:
            state, _, p = line.partition("\t")
            p = paths.real(p)
            if p not in seen:
                seen[p] = dep_state(p, paths)
            if seen[p] != state:
                ok = False
                break
        if not ok:
            continue
        rdir = os.path.join(cache, "results", result[:2], result)
        try:
            blobs = {}
            for name in list(outputs) + ["stderr"]:
                with open(os.path.join(rdir, name), "rb") as f:
                    blobs[name] = f.read()
        except OSError:
            continue
        for name, path in outputs.items():
            text = blobs[name].decode("utf-8", "surrogateescape")
            write_atomic(path, paths.real(text).encode("utf-8", "surrogateescape"))
        sys.stderr.buffer.write(blobs["stderr"])
        count("hit")
        return 0

    count("miss")
    proc = subprocess.run([real] + args, stderr=subprocess.PIPE)
    sys.stderr.buffer.write(proc.stderr)
    if proc.returncode != 0:
        return proc.returncode
    try:
        deps = read_deps(outputs["dep"])
        if deps is None:
            return 0
        lines = []
        for p in deps:
            if p == source or os.path.abspath(p) == os.path.abspath(source):
                continue
            lines.append("%s\t%s" % (dep_state(p, paths), paths.norm(p)))
        blobs = {}
        for name, path in outputs.items():
            with open(path, "rb") as f:
                text = f.read().decode("utf-8", "surrogateescape")
            blobs[name] = paths.norm(text).encode("utf-8", "surrogateescape")
        blobs["stderr"] = proc.stderr
        result = hashlib.sha256(key.encode() + "\n".join(lines).encode(
            "utf-8", "surrogateescape")).hexdigest()
        rdir = os.path.join(cache, "results", result[:2], result)
        for name, data in blobs.items():
            write_atomic(os.path.join(rdir, name), data)
        entry = result + "\n" + "\n".join(lines)
        kept = [c for c in candidates if not c.startswith(result)][: MAX_CANDIDATES - 1]
        write_atomic(manifest_path, "\n\n".join([entry] + kept).encode(
            "utf-8", "surrogateescape"))
        if random.random() < 0.01:
            prune(cache)
    except Exception as e:  # a cache that cannot be written only costs the next build time
        sys.stderr.write("moc cache: not stored (%s)\n" % e)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except SystemExit:
        raise
    except Exception as e:
        sys.stderr.write("moc cache: %s, running moc itself\n" % e)
        run_real(sys.argv[1], sys.argv[3:])
