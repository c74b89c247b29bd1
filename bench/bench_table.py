"""Turns the raw lines that scripts/bench collects into its one Markdown table.

Lines are "round N KEY VALUES..." for the measures taken in every round, and "KEY VALUES..." for
the ones taken once. A ratio is always formed within one round and then the median of the rounds'
ratios is shown, since the machine's speed drifts between rounds.
"""

import statistics
import sys
from collections import defaultdict

# Files of the verification benchmark: the large one and the seed-sized one.
LARGE = "large.exe"
SEED = "seed.exe"
MIB = 1 << 20


def read(path):
    rounds = defaultdict(lambda: defaultdict(list))
    once = defaultdict(list)
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            words = line.split()
            if not words:
                continue
            if words[0] == "round":
                rounds[int(words[1])][words[2]].append(words[3:])
            else:
                once[words[0]].append(words[1:])
    return [rounds[n] for n in sorted(rounds)], once


def per_file(entries, name):
    """(bytes, seconds) of the entry for a file, from "NAME BYTES SECONDS" or "NAME SECONDS"."""
    for entry in entries:
        if entry[0] == name:
            return float(entry[-1])
    raise KeyError(name)


def median(values):
    return statistics.median(values) if values else float("nan")


class Table:
    def __init__(self):
        self.rows = []

    def add(self, measure, value, beside="", ratio="", target="", met=""):
        self.rows.append((measure, value, beside, ratio, target, met))

    def print(self):
        print("| Measure | Value | Beside | Ratio | Target | Met |")
        print("|---|---|---|---|---|---|")
        for row in self.rows:
            print("| " + " | ".join(row) + " |")


def gbps(value):
    return f"{value / 1e9:.2f} GB/s"


def met(ok):
    return "yes" if ok else "**no**"


def main():
    rounds, once = read(sys.argv[1])
    sizes = {entry[0]: (int(entry[1]), int(entry[2])) for entry in once["size"]}
    inputs = {entry[0]: entry[1] for entry in once["inputs"]}
    seed_bytes = sizes["launcher"][1]
    table = Table()

    # Verification: every speed of a round beside that round's OpenSSL in-process speed, and
    # `Verify` beside its bound of the same round: a copy of the file (read_only) followed by the
    # hash of bytes in memory (memory_sha256) on one thread, the two times added.
    openssl = [float(r["openssl_speed"][0][0]) * 1000 for r in rounds]
    for name, label in ((LARGE, "64 MiB"), (SEED, "11 MiB")):
        size = {LARGE: 64 * MIB, SEED: seed_bytes}[name]
        kinds = (
            ("verify", f"`Verify`, {label} file (wine)", True),
            ("memory_sha256", f"libgcrypt SHA-256 over the same bytes in memory (wine), {label}", False),
            ("openssl_dgst", f"`openssl dgst -sha256`, {label} file", False),
            ("sha256sum", f"`sha256sum`, {label} file", False),
        )
        for key, measure, targeted in kinds:
            speeds = [size / per_file(r[key], name) for r in rounds]
            ratios = [s / o for s, o in zip(speeds, openssl)]
            goal = 0.95 if name == LARGE else 0.90
            table.add(measure, gbps(median(speeds)), f"OpenSSL in-process {gbps(median(openssl))}",
                      f"{median(ratios):.2f}", f"≥ {goal:.2f}" if targeted else "",
                      met(median(ratios) >= goal) if targeted else "")
        if all(r["read_only"] for r in rounds):
            bound = [size / (per_file(r["read_only"], name) + per_file(r["memory_sha256"], name))
                     for r in rounds]
            verify = [size / per_file(r["verify"], name) for r in rounds]
            table.add(f"`Verify`, {label} file, beside its bound (wine)", gbps(median(verify)),
                      f"bound {gbps(median(bound))}: a copy then the hash on one thread, measured "
                      f"in the round (the read alone "
                      f"{gbps(median([size / per_file(r['read_only'], name) for r in rounds]))})",
                      f"{median([v / b for v, b in zip(verify, bound)]):.2f} of the bound")

    # Start latency: the launcher beside the bare starter, and the limit of the same round. The
    # client's process is created while the worker hashes, so the limit is the bare starter and
    # 3 ms when the hashing fits inside the creation; the limit of before (the larger file hashed
    # once at OpenSSL speed besides) is shown beside it.
    staged = inputs.get("staged_sha256", "?")
    started_staged = all(staged in r["launcher_client"][0][0] for r in rounds)
    launcher = [float(r["launcher_ms"][0][0]) for r in rounds]
    bare = [float(r["bare_ms"][0][0]) for r in rounds]
    imports = [float(r["imports_ms"][0][0]) for r in rounds]
    hash_ms = [seed_bytes / o * 1000 for o in openssl]
    old_limits = [b + h + 3 for b, h in zip(bare, hash_ms)]
    limits = [b + 3 for b in bare]
    of_limit = median([l / m for l, m in zip(launcher, limits)])
    what = "staged release" if started_staged else "seed (no staged release started)"
    table.add(f"Start latency: launcher to the client's entry, 11 MiB seed + 11 MiB staged release, "
              f"started the {what}", f"{median(launcher):.1f} ms",
              f"bare starter {median(bare):.1f} ms; limit = bare + 3 ms = {median(limits):.1f} ms "
              f"(the old limit, bare + {median(hash_ms):.1f} ms hashing the larger file at OpenSSL "
              f"speed + 3 ms = {median(old_limits):.1f} ms)",
              f"{median([l / b for l, b in zip(launcher, bare)]):.2f} of bare; "
              f"{of_limit:.2f} of limit "
              f"({median([l / m for l, m in zip(launcher, old_limits)]):.2f} of the old)",
              "≤ 1.00 of limit", met(of_limit <= 1.0))
    table.add("Start latency: bare starter that loads user32, winhttp, advapi32 and ws2_32 at start "
              "(the launcher's load-time DLLs before they were delay-loaded)",
              f"{median(imports):.1f} ms", f"bare starter {median(bare):.1f} ms",
              f"{median([i / b for i, b in zip(imports, bare)]):.2f}")
    own = [l - b for l, b in zip(launcher, bare)]
    verify_ms = [per_file(r["verify"], SEED) * 1000 for r in rounds]
    table.add("Launcher's own time (launcher − bare starter), and its hashing",
              f"{median(own):.1f} ms",
              f"`Verify` of one 11 MiB file in the same round (the two run at once): "
              f"{median(verify_ms):.1f} ms",
              f"hashing {median([v / o for v, o in zip(verify_ms, own)]):.0%} of own time, "
              f"{median([v / l for v, l in zip(verify_ms, launcher)]):.0%} of the launcher's latency")

    # Discovery, beside the signature checks it makes: one per receipt.
    signature = median([float(r["signature"][0][0]) for r in rounds if r["signature"]])
    for count in ("1", "4", "16"):
        micros = [per_file(r["candidates"], count) for r in rounds]
        checks = int(count) * signature
        table.add(f"`Candidates`, {count} receipt{'s' if count != '1' else ''} (wine)",
                  f"{median(micros) / 1000:.2f} ms per call",
                  f"{count} signature check{'s' if count != '1' else ''} of "
                  f"{signature:.0f} µs: {checks / 1000:.2f} ms",
                  f"signatures {checks / median(micros):.0%} of the call",
                  "≤ 5 ms" if count == "16" else "",
                  met(median(micros) <= 5000) if count == "16" else "")
    parts = {part: median([float(r[f"candidates_{part}"][0][0]) for r in rounds])
             for part in ("list", "read", "decode")}
    if all(r["round_trip"] for r in rounds):
        # The call's time per receipt less its signature check, in wineserver round trips.
        trips = [(per_file(r["candidates"], "16") / 16 - float(r["signature"][0][0]))
                 / float(r["round_trip"][0][0]) for r in rounds]
        reads = [float(r["candidates_read"][0][0]) / 16 / float(r["round_trip"][0][0])
                 for r in rounds]
        round_trip = median([float(r["round_trip"][0][0]) for r in rounds])
        table.add("`Candidates`, 16 receipts: round trips per receipt (wine)",
                  f"{median(trips):.1f} per receipt (its reading alone {median(reads):.1f})",
                  f"one wineserver round trip in the same round: {round_trip:.1f} µs",
                  f"{median(trips) / 3:.2f} of the floor of three (open, read, close)")
    table.add("`Candidates`, 16 receipts taken apart (wine)",
              f"list {parts['list'] / 1000:.2f} ms, read {parts['read'] / 1000:.2f} ms, "
              f"decode {parts['decode'] / 1000:.2f} ms",
              f"of which signature checks {16 * signature / 1000:.2f} ms",
              f"reading {parts['read'] / sum(parts.values()):.0%} of the parts")

    # Staging, when it ran: "stage round N KEY VALUE" per round (Stage, the bare WinHTTP
    # downloader and curl, taken in turns) and "stage peak_working_set RELEASE BYTES".
    stage_rounds = defaultdict(dict)
    stage_peaks = {}
    for entry in once["stage"]:
        if len(entry) == 4 and entry[0] == "round":
            stage_rounds[int(entry[1])][entry[2]] = float(entry[3])
        elif len(entry) == 3 and entry[0] == "peak_working_set":
            stage_peaks[entry[1]] = float(entry[2])
    staged = [r for r in stage_rounds.values()
              if all(f"{who}_mib_per_s" in r for who in ("stage", "bare", "curl"))]
    if staged:
        def values(key):
            return [r[key] for r in staged]

        def ratios(key, peer):
            return [r[key] / r[peer] for r in staged]

        speed, bare_speed, curl_speed = (median(values(f"{who}_mib_per_s"))
                                         for who in ("stage", "bare", "curl"))
        to_bare = median(ratios("stage_mib_per_s", "bare_mib_per_s"))
        table.add("Staging a 256 MiB release from nginx over HTTPS on loopback (wine), `Stage`",
                  f"{speed:.0f} MiB/s", f"bare WinHTTP downloader {bare_speed:.0f} MiB/s",
                  f"{to_bare:.2f}", "≥ 0.80", met(to_bare >= 0.8))
        table.add("Staging: `Stage` beside curl, same server and file", f"{speed:.0f} MiB/s",
                  f"curl {curl_speed:.0f} MiB/s",
                  f"{median(ratios('stage_mib_per_s', 'curl_mib_per_s')):.2f}")
        cpu, bare_cpu, curl_cpu = (median(values(f"{who}_cpu_ms_per_mib"))
                                   for who in ("stage", "bare", "curl"))
        table.add("Staging: CPU time per MiB staged (user + kernel; wine: the process and the "
                  "wineserver)", f"{cpu:.1f} ms/MiB",
                  f"curl {curl_cpu:.1f} ms/MiB; bare WinHTTP downloader {bare_cpu:.1f} ms/MiB",
                  f"{median(ratios('stage_cpu_ms_per_mib', 'curl_cpu_ms_per_mib')):.1f} of curl")
    if "256MiB" in stage_peaks and "16MiB" in stage_peaks:
        peak, small_peak = stage_peaks["256MiB"], stage_peaks["16MiB"]
        table.add("Staging: peak working set, 256 MiB release", f"{peak / MIB:.1f} MiB",
                  f"16 MiB release {small_peak / MIB:.1f} MiB", f"{peak / small_peak:.2f}",
                  "no growth with size", met(peak / small_peak < 1.1))

    # Memory and size.
    peak = median([float(r["launcher_peak_working_set"][0][0]) for r in rounds])
    bare_peak = median([float(r["bare_peak_working_set"][0][0]) for r in rounds])
    imports_peak = median([float(r["imports_peak_working_set"][0][0]) for r in rounds])
    table.add("Launcher's peak working set while it waits for the client (wine)",
              f"{peak / MIB:.1f} MiB",
              f"bare starter {bare_peak / MIB:.1f} MiB; import-matched starter "
              f"{imports_peak / MIB:.1f} MiB", f"+{(peak - imports_peak) / MIB:.1f} MiB over "
              "import-matched")
    if all(r["offline_launcher_peak_working_set"] for r in rounds):
        offline = median([float(r["offline_launcher_peak_working_set"][0][0]) for r in rounds])
        beside = median([float(r["offline_imports_peak_working_set"][0][0]) for r in rounds])
        table.add("Launcher's peak working set, the feed's name does not resolve (wine)",
                  f"{offline / MIB:.1f} MiB",
                  f"the launcher above (its feed refuses the connection), in turns with it: "
                  f"{beside / MIB:.1f} MiB", f"{offline / beside:.2f}")
    load_time_dlls = once["imports"][0] if once["imports"] else []
    loaded_late = [dll for dll in load_time_dlls if dll.lower() in ("user32.dll", "winhttp.dll")]
    table.add("DLLs the loader maps for the launcher before `main`", ", ".join(load_time_dlls), "", "",
              "neither user32 nor winhttp (delay-loaded)", met(not loaded_late))
    launcher_bytes, seed_size = sizes["launcher"]
    small_bytes, small_seed = sizes["small_launcher"]
    table.add("Launcher executable without the seed", f"{(launcher_bytes - seed_size) / 1024:.0f} KiB",
              f"with the 11 MiB seed {launcher_bytes:,} B − seed {seed_size:,} B; with the "
              f"{small_seed // 1024} KiB test client as seed {(small_bytes - small_seed) / 1024:.0f} KiB")
    table.print()

    hwflist = rounds[0]["hwflist"][0][0] if rounds and rounds[0]["hwflist"] else "unknown"
    print()
    print(f"Machine: {' '.join(once['machine'][0])}; CPU SHA extensions (sha_ni): "
          f"{once['sha_ni'][0][0]}; libgcrypt uses SHA extensions: "
          f"{'yes' if 'intel-shaext' in hwflist else 'no'} ({hwflist}).")
    print(f"Rounds: {len(rounds)}; start runs per program per round: "
          f"{len(rounds[0]['launcher_samples_ms'][0])}.")


if __name__ == "__main__":
    main()
