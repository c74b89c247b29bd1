#!/usr/bin/python3
"""Writes the seed corpus of the PE fuzzer: the sample images of the test image builder.

    tests/fuzz/make_pe_corpus.py BUILD_DIR

BUILD_DIR is a host build (cmake --preset host) that has built write_pe_samples. The seeds are
small (a few KiB each) so that the fuzzer mutates headers rather than padding.
"""
import pathlib
import subprocess
import sys

LIMIT = 4096


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tool = pathlib.Path(sys.argv[1]) / "write_pe_samples"
    corpus = pathlib.Path(__file__).resolve().parent / "corpus" / "pe_image"
    corpus.mkdir(parents=True, exist_ok=True)
    subprocess.run([str(tool), str(corpus)], check=True)
    for seed in corpus.iterdir():
        if seed.stat().st_size >= LIMIT:
            sys.exit(f"{seed.name} is {seed.stat().st_size} bytes; seeds must stay under {LIMIT}")


if __name__ == "__main__":
    main()
