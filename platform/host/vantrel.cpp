// Stand-in for Vantrel.dll in the host build: records each call.
#include "types.h"
#include "../../vantrel/vantrel.h"
#include "control.h"

extern "C" void Vantrel_SetWindowToForeground(HWND hWnd) { host::RecordForegroundCall(hWnd); }
