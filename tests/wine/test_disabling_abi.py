"""What a disabling hands to SETUPAPI, on the real 32-bit ABI under Wine.

Wine's class installer refuses DIF_PROPERTYCHANGE, so the real calls show
nothing; disablecheck links the system's removal and points its own import
entries of SetupDiSetClassInstallParamsA and SetupDiChangeState at
recorders.  A disabling section that selects one of two staged devices must
hand over exactly the 20 bytes of SP_PROPCHANGE_PARAMS (header size 8,
DIF_PROPERTYCHANGE, DICS_DISABLE, DICS_FLAG_GLOBAL, profile 0) with the size
20, then change the state of that same device in that same set; with the
parameters refused, no state change follows."""
import os
import struct

import winelib

PAD = "USB\\VID_ABAB&PID_0001"
OTHER = "USB\\VID_ABAB&PID_0002"
CONFIG = """[Remove Device]
Device 1=Pad
[Pad]
Class=USB
HardwareID 1=%s
Disable Device=1
""" % PAD

DIF_PROPERTYCHANGE = 0x12
DICS_DISABLE = 2
DICS_FLAG_GLOBAL = 1
PARAMS = struct.pack("<5I", 8, DIF_PROPERTYCHANGE, DICS_DISABLE, DICS_FLAG_GLOBAL, 0).hex()


def fields(line):
    kind, rest = line.split(" ", 1)
    return kind, dict(item.split("=", 1) for item in rest.split(" "))


def main():
    args = winelib.arguments()
    t = winelib.Checks("wine disabling at the ABI")
    with winelib.Wine(args.dist, args.helpers) as wine:
        wine.write_config(CONFIG, "disable.CFG")
        wine.helper("devtool.exe", "create", "USB", OTHER)
        wine.helper("devtool.exe", "create", "USB", PAD)
        config = winelib.windows_path(wine.path("disable.CFG"))

        out = wine.helper("disablecheck.exe", config)[1].splitlines()
        print("     disablecheck: %s" % out)
        t.equal(out[:1], ["pointer=4"], "the helper is a 32-bit program")
        calls = [fields(line) for line in out[1:]]
        t.equal([kind for kind, _ in calls], ["params", "state"],
                "one disabling: the parameters, then the state change")
        if len(calls) == 2:
            (_, params), (_, state) = calls
            t.equal(params.get("ids"), PAD, "the parameters go to the selected device")
            t.equal(params.get("size"), "20", "the parameters' size is 20")
            t.equal(params.get("cbsize"), "8", "the header's size is 8")
            t.equal(params.get("bytes"), PARAMS, "the 20 bytes: 8, DIF_PROPERTYCHANGE, DICS_DISABLE, "
                    "DICS_FLAG_GLOBAL, profile 0")
            t.equal((state.get("set"), state.get("devinst"), state.get("ids")),
                    (params.get("set"), params.get("devinst"), PAD),
                    "the state change is made on the same device of the same set")

        out = wine.helper("disablecheck.exe", config, "refuse")[1].splitlines()
        print("     disablecheck refuse: %s" % out)
        t.equal([line.split(" ", 1)[0] for line in out[1:]], ["params"],
                "refused parameters: no state change")
        t.equal(wine.device_texts("USB"), sorted([PAD, OTHER]), "the recorders left both devices as they were")
    t.finish()


if __name__ == "__main__":
    main()
