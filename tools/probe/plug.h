// A recorded plug: the devices present when the recording started, then
// every arrival and departure of a device and every WM_DEVICECHANGE the
// recording's window received, in the order they happened.
//
// On disk (watch --json, watch --record, learn) a plug is one JSON object a
// line, each with "op" and "t", the milliseconds since the recording
// started; a reader skips unknown ops and unknown fields:
//
//   {"op":"start","t":0,"version":"1.0.0","computer":"PC1","time":"2027-01-03T10:00:00Z"}
//   {"op":"present","t":0,"class":"USB","text":"USB\\VID_1234&PID_5678","name":"USB Input Device","instance":"USB\\VID_1234&PID_5678\\5&1A2B&0&1"}
//   {"op":"arrive","t":1234,"class":"HID","text":"...","name":"...","instance":"..."}
//   {"op":"depart","t":1573,"class":"HID","text":"...","name":"...","instance":"..."}
//   {"op":"notify","t":1236,"event":7}
//   {"op":"notify","t":1240,"event":32768,"devicetype":5}
//
// "event" is the notification's wParam (7 DBT_DEVNODES_CHANGED, 32768
// DBT_DEVICEARRIVAL, 32772 DBT_DEVICEREMOVECOMPLETE, ...); "devicetype" is
// the dbch_devicetype of its DEV_BROADCAST_HDR, absent when lParam was null.
#ifndef QUORVEL_PLUG_H
#define QUORVEL_PLUG_H

#include <string>
#include <vector>

#include "platform/platform.h"

enum PlugOp { PLUG_PRESENT, PLUG_ARRIVE, PLUG_DEPART, PLUG_NOTIFY };

#define PLUG_NO_DEVICE_TYPE 0xFFFFFFFFu

struct PlugEvent {
    PlugOp op;
    unsigned long t;        // ms since the recording started
    std::string className;  // a class name of the class table, e.g. "USB"
    std::string text;       // the device's hardware-ID text
    std::string name;       // its friendly name or description; may be empty
    std::string instance;   // its instance ID
    unsigned int event;     // PLUG_NOTIFY: the notification's wParam
    unsigned int deviceType;  // PLUG_NOTIFY: dbch_devicetype, or PLUG_NO_DEVICE_TYPE
};

typedef std::vector<PlugEvent> Plug;

// The JSON line of one event, without its line end: the "present",
// "arrive", "depart" or "notify" object above, its texts escaped as JSON
// (control bytes and bytes from 0x7F up as \u00XX).
std::string PlugEventJson(const PlugEvent &event);
// The "start" line that opens a recording: t 0, the probe's version, the
// computer's name and the time (UTC) the recording starts.
std::string PlugStartJson(void);

struct PROBE;
// Records a plug from now: the present devices, then every change and
// notification, until dwQuietMs pass without a change of devices after the
// first change (at most dwMaxMs; closing the watch window, as Ctrl+C does,
// ends it early).  Plain lines go to pProbe as the watch prints them.
// lpRecordPath, when not null, gets the JSON lines as they come, as watch
// --record writes them; a file that cannot be written leaves the recording
// in memory going on, and *pbRecordWritten (when given) says whether the
// file holds it whole.  FALSE when the devices cannot be looked at.
BOOL RecordPlug(PROBE *pProbe, DWORD dwQuietMs, DWORD dwMaxMs, LPCSTR lpRecordPath, BOOL *pbRecordWritten,
                Plug *pPlug);

#endif
