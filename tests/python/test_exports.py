"""velmc's exports read back by independent readers: NumPy for .npz, and ITK
(through plastimatch) for MetaImage, against the numbers of the engine's own
text files."""

import hashlib
import json
import re
import shutil
import subprocess

import numpy as np
import pytest

from conftest import StudyFolder

QUANTITIES = ("total", "total_se", "primary", "primary_se", "scatter", "scatter_se")


def e11_4(value):
    """A dose as the result file writes it (E11.4: .dddd, exponent one higher)."""
    if value == 0:
        return "  .0000E+00"
    mantissa, exponent = f"{value:.3e}".split("e")
    return f"  .{mantissa.replace('.', '')}E{int(exponent) + 1:+03d}"


def result_doses(path):
    """The 2 x 80,000 doses of a result file as the text of their fields."""
    lines = path.read_bytes().split(b"\r\n")
    fields = [line[i : i + 11].decode() for line in lines[15:815] for i in range(0, 2200, 11)]
    return np.array(fields[:80000]).reshape(400, 200), np.array(fields[80000:]).reshape(400, 200)


def uncertainty_rows(path):
    rows = path.read_bytes().decode("ascii").split("\r\n")
    assert rows[2] == "ix,iy,x_cm,y_cm,total,total_se,primary,primary_se,scatter,scatter_se"
    return [row.split(",") for row in rows[3:-1]]


@pytest.fixture(scope="module")
def multi_core(tmp_path_factory):
    """velmc --threads at -30° (a mirrored map) with both exports."""
    study = StudyFolder(tmp_path_factory.mktemp("multi"))
    study.write_phantom("-30.0", "100.0", "55.0", "20.0", "1.5", "2.00E+05", "mc.ddat")
    study.velmc("--threads", "2", "--batch", "--export", "npz,mhd")
    return study


def test_npz_holds_the_engines_numbers_exactly(multi_core):
    folder = multi_core.path
    with np.load(folder / "mc.npz", allow_pickle=False) as archive:
        assert archive.files == [*QUANTITIES, "x_cm", "y_cm", "meta"]
        arrays = {name: archive[name] for name in archive.files}
    for name in QUANTITIES:
        assert arrays[name].dtype == np.float32 and arrays[name].shape == (400, 200)

    # The uncertainty file prints the same floats: doses to %.6g, errors to %.3g;
    # its total is the two components added in double, which the export rounds to float.
    rows = uncertainty_rows(folder / "mc.ddat.unc.csv")
    primary64 = arrays["primary"].astype(np.float64).ravel()
    scatter64 = arrays["scatter"].astype(np.float64).ravel()
    assert np.array_equal(arrays["total"].ravel(), (primary64 + scatter64).astype(np.float32))
    for k, row in enumerate(rows):
        assert row[:4] == [str(k // 200 + 1), str(k % 200 + 1), f"{arrays['x_cm'][k // 200]:.2f}",
                           f"{arrays['y_cm'][k % 200]:.2f}"]
        assert row[4] == "%.6g" % (primary64[k] + scatter64[k])
        assert row[6] == "%.6g" % primary64[k] and row[8] == "%.6g" % scatter64[k]
        for column, name in ((5, "total_se"), (7, "primary_se"), (9, "scatter_se")):
            se = float(arrays[name].ravel()[k])
            if row[column] != "%.3g" % se:
                # The file prints the error before its rounding to float: the two
                # differ only where that rounding crosses a three-digit boundary.
                half_unit = 0.5 * 10.0 ** (np.floor(np.log10(float(row[column]))) - 2)
                float_step = float(np.spacing(np.float32(se)))
                assert abs(se - float(row[column])) <= half_unit + float_step, (k, name, row[column], se)

    # The result file rounds the same values to four digits.
    primary_text, scatter_text = result_doses(folder / "mc.ddat")
    for ix in range(400):
        assert [e11_4(v) for v in arrays["primary"][ix].astype(np.float64)] == list(primary_text[ix]), ix
        assert [e11_4(v) for v in arrays["scatter"][ix].astype(np.float64)] == list(scatter_text[ix]), ix

    meta = json.loads(str(arrays["meta"]))
    assert meta["result_sha256"] == hashlib.sha256((folder / "mc.ddat").read_bytes()).hexdigest()
    assert meta["run_parameters"] == {"incidence_angle_deg": -30, "fid_cm": 100, "fsd_cm": 55,
                                      "field_size_at_fid_cm": 20, "couch_water_equivalent_cm": 1.5,
                                      "photon_count": 200000}
    assert (meta["mode"], meta["estimator"], meta["layer"]["thickness_cm"]) == ("multi-core", "analog", 0.2)
    assert meta["program"].startswith("velmc ")
    # The central 1 x 1 cm (x -0.5 ... 0.5 cm, |y| < 0.5 cm) of the maps, with its error from the batches.
    central = meta["central_region"]
    for name in ("total", "primary", "scatter"):
        assert central[name] == pytest.approx(arrays[name][195:205, :5].astype(np.float64).mean(), rel=1e-5)
        assert 0 < central[name + "_se"] < 0.5 * central[name]
    air_kerma = float(re.search(rb"Air kerma = +(\S+)", (folder / "mc.ddat").read_bytes()).group(1))
    assert f"{meta['air_kerma_gy']:.2e}" == f"{air_kerma:.2e}"


@pytest.mark.skipif(shutil.which("plastimatch") is None, reason="plastimatch is not installed")
def test_metaimage_read_by_itk_in_place(multi_core):
    folder = multi_core.path
    with np.load(folder / "mc.npz", allow_pickle=False) as archive:
        maps = {name: archive[name] for name in QUANTITIES}
    for name in QUANTITIES:
        header = (folder / f"mc.{name}.mhd").read_text()
        assert header.splitlines()[-1] == f"ElementDataFile = mc.{name}.raw"
        # The raw file: x fastest, so its (200, 400) view is the map transposed.
        raw = np.fromfile(folder / f"mc.{name}.raw", dtype="<f4").reshape(200, 400)
        assert np.array_equal(raw.T, maps[name])

    shown = subprocess.run(["plastimatch", "header", str(folder / "mc.total.mhd")],
                           capture_output=True, text=True, check=True).stdout
    assert re.search(r"Origin = -199\.5000 0\.5000 0\.0000", shown), shown
    assert re.search(r"Size = 400 200 1", shown), shown
    assert re.search(r"Spacing = 1\.0000 1\.0000 1\.0000", shown), shown

    # Values at physical points (mm): bin centres x = (ix - 200.5) mm, |y| = (iy - 0.5) mm.
    bins = [(1, 1), (200, 1), (201, 1), (230, 12), (400, 200)]
    locations = ";".join(f"{ix - 200.5} {iy - 0.5} 0" for ix, iy in bins)
    for name in ("total", "scatter_se"):
        probed = subprocess.run(["plastimatch", "probe", "-l", locations, str(folder / f"mc.{name}.mhd")],
                                capture_output=True, text=True, check=True).stdout.splitlines()
        for (ix, iy), line in zip(bins, probed):
            # plastimatch prints six decimals
            assert line.split(";")[-1].strip() == f"{float(maps[name][ix - 1, iy - 1]):f}", (name, ix, iy)


def test_reference_run_exports_have_no_standard_errors(study):
    study.write_phantom("30.0", "100.0", "55.0", "20.0", "1.5", "2.00E+04", "ref.ddat")
    study.velmc("--export", "npz")
    with np.load(study.path / "ref.npz", allow_pickle=False) as archive:
        assert archive.files == ["total", "primary", "scatter", "x_cm", "y_cm", "meta"]
        primary = archive["primary"]
        meta = json.loads(str(archive["meta"]))
    assert (meta["mode"], meta["standard_errors"]) == ("reference", None)
    assert "central_region" not in meta
    primary_text, _ = result_doses(study.path / "ref.ddat")
    assert [e11_4(v) for v in primary[199].astype(np.float64)] == list(primary_text[199])
    assert not (study.path / "ref.total.mhd").exists()
