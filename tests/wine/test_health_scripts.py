"""The health check's PowerShell scripts (docs/health/*.ps1) against the
probe's real output under Wine.  No PowerShell runs here: the test reads
every field the scripts take from a probe document ($check.<path> of
"check --json", $warning.<path> of its warnings, $instance.<path> of
"instance --json") and every exit code of check they compare with, and
requires each to exist in what QuorvelProbe.exe really prints and ends
with: check of a clean file (exit 0), of a file with warnings only (a
Keyboard section, exit 1) and of none at all (exit 2); instance with no
copy and with a copy running.
"""
import os
import re

import repair
import winelib
from winelib import MAIN_CLASS

HERE = os.path.dirname(os.path.abspath(__file__))
HEALTH = os.path.join(os.path.dirname(os.path.dirname(HERE)), "docs", "health")
SCRIPTS = ("Detect-Quorvel.ps1", "Remediate-Quorvel.ps1")

KEYBOARD = repair.CONFIG.replace("Class=HID", "Class=Keyboard")


def uses(text):
    """{document: set of dotted paths}, and the exit codes of check compared."""
    paths = {"check": set(), "warning": set(), "instance": set()}
    for name, path in re.findall(r"\$(check|warning|instance)((?:\.[A-Za-z]\w*)+)", text):
        paths[name].add(path[1:])
    codes = {int(code) for code in re.findall(r"\$checkExit\s+-(?:eq|ne|gt|ge|lt|le)\s+(\d+)", text)}
    return paths, codes


def has(document, path):
    for part in path.split("."):
        if not isinstance(document, dict) or part not in document:
            return False
        document = document[part]
    return True


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine health scripts")
    text = ""
    for name in SCRIPTS:
        with open(os.path.join(HEALTH, name)) as f:
            text += f.read()
    paths, codes = uses(text)
    t.check(paths["check"] and paths["instance"] and codes, "the scripts read the probe's documents",
            (paths, codes))
    with winelib.Wine(args.dist, args.helpers) as wine:
        checks = {}
        for step, config in (("clean", repair.CONFIG), ("warnings", KEYBOARD), ("no file", None)):
            if config is None:
                os.remove(wine.path("Quorvel.CFG"))
            else:
                wine.write_config(config)
            code, document = winelib.probe_json(wine, t, "check", "--json")
            checks[step] = (code, document)
            t.equal(document.get("exitCode"), code, "check %s: the document's exitCode is the exit code" % step)
        t.equal([checks[step][0] for step in ("clean", "warnings", "no file")], [0, 1, 2],
                "check ends with 0 clean, 1 with warnings only, 2 without a file")
        seen_codes = {code for code, _ in checks.values()}
        t.check(codes <= seen_codes, "every exit code the scripts compare with is one check gives",
                (sorted(codes), sorted(seen_codes)))

        for step, (code, document) in checks.items():
            # The warnings are read only when check ends with 1; every
            # other field in every case, since the scripts print them all.
            wanted = paths["check"] - ({"warnings"} if code != 1 else set())
            missing = sorted(path for path in wanted if not has(document, path))
            t.equal(missing, [], "check %s: every field the scripts read is in its document" % step)
        warnings = checks["warnings"][1].get("warnings") or []
        t.check(warnings, "check with warnings: the document lists them")
        missing = sorted(path for path in paths["warning"] for w in warnings if not has(w, path))
        t.equal(missing, [], "check with warnings: every field the scripts read of a warning is there")

        instances = {}
        _, instances["no copy"] = winelib.probe_json(wine, t, "instance", "--json")
        wine.write_config(repair.CONFIG)
        program = wine.start("Quorvel.exe")
        t.check(wine.wait_window(MAIN_CLASS, 60), "Quorvel.exe runs")
        _, instances["a copy runs"] = winelib.probe_json(wine, t, "instance", "--json")
        t.equal(wine.close_running(program)[1], 18, "Quorvel.exe ends with 18")
        for step, document in instances.items():
            missing = sorted(path for path in paths["instance"] if not has(document, path))
            t.equal(missing, [], "instance, %s: every field the scripts read is in its document" % step)
        if all(has(d, "running") for d in instances.values()):
            t.equal((instances["no copy"]["running"], instances["a copy runs"]["running"]), (False, True),
                    "instance: running is what the scripts take it for")
    t.finish()


if __name__ == "__main__":
    main()
