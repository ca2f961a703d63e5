"""The cost of the device checks over Wine's real SETUPAPI and profile
functions, counted, not timed: one round (the installing check, then the
installed check and the removal sharing one view) makes one scan per tick
and as many profile calls with 40 devices as with 10, while the old walk's
calls grow with the devices.  The small first point of ./bench.sh."""
import bench
import winelib


def round_figures(wine, sections, values, devices):
    wine.helper("benchtool.exe", "stage", str(devices), timeout=300)
    wine.helper("benchtool.exe", "config", str(sections), str(values), str(devices), timeout=60)
    _, out = wine.helper("benchtool.exe", "round", str(sections), str(values), str(devices), "1", "old",
                         timeout=300)
    print(out.rstrip())
    return bench.parse_round(out)


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine check cost")
    with winelib.Wine(args.dist, args.helpers) as wine:
        small = round_figures(wine, 3, 4, 10)
        large = round_figures(wine, 3, 4, 40)
    for name, f in (("10 devices", small), ("40 devices", large)):
        t.equal(f.get("answers"), "installing=1 installed=1", "%s: both checks answer 1" % name)
        t.equal(f.get("scans"), 2, "%s: one scan of the class in each of the two ticks" % name)
        t.equal(f.get("scans_floor"), 1, "%s: the floor scans the class once" % name)
    t.equal(large.get("profile"), small.get("profile"), "the round's profile calls do not grow with the devices")
    t.equal(large.get("setup"), large.get("setup_floor", 0) * 2, "the round's SETUPAPI calls are two scans' worth")
    t.check(large.get("old_profile", 0) > small.get("old_profile", 0), "the old walk's profile calls do grow",
            (small.get("old_profile"), large.get("old_profile")))
    t.finish()


if __name__ == "__main__":
    main()
