"""The same study run by `velmc --threads N` (a process, from files) and by
`velmora.run(threads=N)` (in-process), in turns, with the time of each and
their ratio; the two result files are compared to the byte.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_vs_velmc.py [photons] [rounds] [estimator] [threads]

The default is the default study: 80 kV, 2.5 mm Al (X-TUBEX's model), 30°,
FID 100, FSD 55, field 20, couch 1.5, 10^7 photons, track-length, all cores.
"""

import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import velmora

TOP = Path(__file__).resolve().parents[1]


def main():
    photons = float(sys.argv[1]) if len(sys.argv) > 1 else 1e7
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    estimator = sys.argv[3] if len(sys.argv) > 3 else "track-length"
    threads = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    velmc = TOP / "build" / "bin" / "velmc"
    spectrum, _ = velmora.xtubex_beam(80, 2.5)
    folder = Path(tempfile.mkdtemp(prefix="velmora-python-bench-"))
    try:
        for table in ("Water.mix", "Water.xfs", "Mus-XP.dat"):
            shutil.copy(TOP / "data" / table, folder / table)
        (folder / "B_TUBEX.dat").write_bytes(spectrum)
        (folder / "Phantom.dat").write_bytes(
            f"30.0\r\n100.0\r\n55.0\r\n20.0\r\n1.5\r\n{photons!r}\r\nbench.ddat\r\n".encode("ascii"))
        (folder / "py").mkdir()
        print(f"{photons:.3g} photons, {estimator}, threads {threads or 'all'} ({len(range(rounds))} rounds, in turns)")
        # Wall time, and processor time (user + system of all threads), which a
        # shared machine disturbs less.
        times = {"velmc": [], "python": []}
        cpu = {"velmc": [], "python": []}

        def used(who):
            usage = resource.getrusage(who)
            return usage.ru_utime + usage.ru_stime

        for _ in range(rounds):
            start, start_cpu = time.perf_counter(), used(resource.RUSAGE_CHILDREN)
            subprocess.run([str(velmc), "--threads", str(threads), "--estimator", estimator, "--batch"],
                           cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
            times["velmc"].append(time.perf_counter() - start)
            cpu["velmc"].append(used(resource.RUSAGE_CHILDREN) - start_cpu)
            start, start_cpu = time.perf_counter(), used(resource.RUSAGE_SELF)
            velmora.run(spectrum=spectrum, angle_deg=30, fid_cm=100, fsd_cm=55, field_cm=20, couch_cm=1.5,
                        photons=photons, estimator=estimator, threads=threads, save=folder / "py" / "bench.ddat")
            times["python"].append(time.perf_counter() - start)
            cpu["python"].append(used(resource.RUSAGE_SELF) - start_cpu)
        same = (folder / "bench.ddat").read_bytes() == (folder / "py" / "bench.ddat").read_bytes()
        for label, table in (("wall", times), ("cpu", cpu)):
            for name, values in table.items():
                print(f"{label:4s} {name:7s} " + "  ".join(f"{t:6.2f} s" for t in values)
                      + f"   median {statistics.median(values):.2f} s")
            ratios = [p / v for p, v in zip(table["python"], table["velmc"])]
            print(f"{label:4s} python / velmc, each round: " + "  ".join(f"{r:.3f}" for r in ratios)
                  + f"   median {statistics.median(ratios):.3f}")
        print("result files identical:", same)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
