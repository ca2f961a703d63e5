// Vantrel.dll: the companion utility library.
#ifndef VANTREL_H
#define VANTREL_H

#ifdef _WIN32
#ifdef VANTREL_BUILD
#define VANTREL_API __declspec(dllexport)
#else
#define VANTREL_API __declspec(dllimport)
#endif
#else
#define VANTREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Brings the window to the foreground, above the windows of other
// applications.  Does nothing for null or for a window that no longer exists.
VANTREL_API void Vantrel_SetWindowToForeground(HWND hWnd);

#ifdef __cplusplus
}
#endif

#endif
